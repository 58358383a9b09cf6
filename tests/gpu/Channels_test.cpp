/*
 * Checks on the GPU that an image can be split into one float buffer per colour channel and merged
 * back. ChannelsInput reads a texture and, once process() has run, exposes a holder of buffers;
 * ChannelsOutput takes that holder and writes the active channels into a destination texture. Most
 * tests build a synthetic texture, run the split, then either copy a buffer back to the host or
 * merge and read the destination's pixels. The holder stays null for channels switched off in the
 * active mask, and those components must survive a merge unchanged.
 */
#include "korvesta/gpu/Channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/SamplingReference.h"

namespace korvesta {
namespace {


// The sides differ, so swapped axes would show up, and both divide by 4, so a 0.25 scale gives a
// whole 16 x 12 buffer.
constexpr std::uint64_t kWidth = 64;
constexpr std::uint64_t kHeight = 48;

// A smooth image, so that a quarter-size copy upsampled again stays close to it.
std::vector<float> smooth_image() {
  std::vector<float> texels(kWidth * kHeight * 4);
  for (std::uint64_t y = 0; y < kHeight; ++y)
    for (std::uint64_t x = 0; x < kWidth; ++x) {
      // Dividing by kWidth - 1 makes u run from exactly 0 in the first column to 63 / 63 = 1 in
      // the last. With v doing the same over the rows, every component stays between 0.2 and 0.8,
      // so the log2 taken by the log transform test is always finite.
      const float u = static_cast<float>(x) / (kWidth - 1);
      const float v = static_cast<float>(y) / (kHeight - 1);
      float* p = &texels[(y * kWidth + x) * 4];
      p[0] = 0.2f + 0.6f * u;
      p[1] = 0.5f + 0.3f * std::sin(3.0f * v);
      p[2] = 0.3f + 0.2f * u + 0.3f * v;
      p[3] = 0.25f + 0.5f * u * v;
    }
  return texels;
}

// Channel buffers are device-only: copy one into a host-readable buffer to look at it.
std::vector<float> read_channel(cl_command_queue queue, const ChannelsHolder& holder, std::size_t channel) {
  // The channel must be an active one: an inactive channel gives null here, and the next line
  // dereferences it.
  const auto buffer = holder.get_channel(channel);
  auto readable = MemoryHolder::Make(queue, nullptr, buffer->get_length());
  EXPECT_EQ(clEnqueueCopyBuffer(queue, buffer->get_memory(), readable->get_memory(), 0, 0, buffer->get_length(), 0,
                                nullptr, nullptr),
            CL_SUCCESS);
  std::vector<std::uint8_t> bytes;
  Error error = readable->get_contents(bytes);
  EXPECT_FALSE(error) << error.get_message();
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), bytes.size());
  return values;
}

// One (x, y) factor pair per channel, all equal.
ChannelScales uniform_scales(float s) {
  return {math::float2{s, s}, math::float2{s, s}, math::float2{s, s}, math::float2{s, s}};
}

class ChannelsTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();
};

TEST_F(ChannelsTest, split_at_full_scale_copies_each_active_channel) {
  const std::vector<float> image = smooth_image();
  auto source = test::make_texture(kWidth, kHeight, image);
  ChannelsInput input(queue, source, {}, uniform_scales(1.0f), {1, 0, 1, 1}, true);
  input.process();
  const auto holder = input.get_channels();
  ASSERT_NE(holder, nullptr);
  // An inactive channel is a null entry, while an index past the fourth channel throws, as the
  // last check of this test shows.
  EXPECT_EQ(holder->get_channel(1), nullptr);
  for (std::size_t c : {0u, 2u, 3u}) {
    const std::vector<float> values = read_channel(queue, *holder, c);
    ASSERT_EQ(values.size(), kWidth * kHeight);
    // The buffer is planar and the image interleaved: value p of channel c matches float p * 4 + c
    // of the image.
    for (std::size_t p = 0; p < values.size(); ++p) ASSERT_FLOAT_EQ(values[p], image[p * 4 + c]);
  }
  EXPECT_THROW(holder->get_channel(4), std::out_of_range);
}

TEST_F(ChannelsTest, quarter_scale_round_trip_keeps_colours_and_leaves_inactive_alpha_untouched) {
  const std::vector<float> image = smooth_image();
  auto source = test::make_texture(kWidth, kHeight, image);
  ChannelsInput input(queue, source, {}, uniform_scales(0.25f), {1, 1, 1, 0}, true);
  input.process();
  const auto holder = input.get_channels();
  EXPECT_EQ(holder->get_width(0), kWidth / 4);
  EXPECT_EQ(holder->get_height(0), kHeight / 4);
  EXPECT_EQ(holder->get_channel(3), nullptr);

  // The destination's alpha differs from the source's: the merge must leave it as it was.
  std::vector<float> before(image.size(), 0.0f);
  // Alpha varies from pixel to pixel, so a merge that moved alpha values around would fail as well
  // as one that overwrote them.
  for (std::size_t p = 0; p < kWidth * kHeight; ++p) before[p * 4 + 3] = 0.125f + 0.0001f * static_cast<float>(p);
  auto destination = test::make_texture(kWidth, kHeight, before);
  ChannelsOutput output(queue, destination, holder, {}, true);
  output.process();
  const std::vector<float> out = test::read_pixels(*destination);
  double error_sum = 0.0;
  for (std::uint64_t y = 0; y < kHeight; ++y)
    for (std::uint64_t x = 0; x < kWidth; ++x) {
      const std::size_t p = y * kWidth + x;
      // Exact equality, because an inactive component must not go through any arithmetic.
      ASSERT_EQ(out[p * 4 + 3], before[p * 4 + 3]) << "alpha of pixel " << p;
      for (int c = 0; c < 3; ++c) {
        const float diff = std::fabs(out[p * 4 + c] - image[p * 4 + c]);
        // The sum also takes in the border pixels that the per-pixel check skips, so the average
        // still bounds the error there.
        error_sum += diff;
        // The bicubic buffer sampler fades towards the buffer's far edges; inside they agree.
        if (x < kWidth - 8 && y < kHeight - 8 && x >= 4 && y >= 4) {
          ASSERT_LT(diff, 0.05f) << x << "," << y << " c" << c;
        }
      }
    }
  EXPECT_LT(error_sum / (kWidth * kHeight * 3), 0.05);
}

// The merge's upsampling of a cw x ch buffer at destination pixel (x, y) of a w x h image: the
// bicubic buffer sampler at (x cw / w, y ch / h), computed in floats as the kernel does.
double merged_value(const std::vector<float>& buffer, int cw, int ch, int w, int h, int x, int y) {
  // No half-pixel offset is added: with cw = 16 and w = 64, destination x = 10 samples the buffer
  // at 2.5.
  const float sx = static_cast<float>(x) * static_cast<float>(cw) / static_cast<float>(w);
  const float sy = static_cast<float>(y) * static_cast<float>(ch) / static_cast<float>(h);
  return test::channel_bicubic_reference(buffer, cw, ch, sx, sy);
}

TEST_F(ChannelsTest, merge_upsamples_a_smaller_channel_bicubically_into_its_component) {
  const std::vector<float> image = smooth_image();
  auto source = test::make_texture(kWidth, kHeight, image);
  ChannelScales scales = uniform_scales(1.0f);
  // Different factors per axis give a 16 x 24 buffer, so mixing up the horizontal and vertical
  // scale would fail the size checks.
  scales[1] = math::float2{0.25f, 0.5f};
  ChannelsInput input(queue, source, {}, scales, {0, 1, 0, 0}, true);
  input.process();
  const auto holder = input.get_channels();
  const int cw = static_cast<int>(holder->get_width(1));
  const int ch = static_cast<int>(holder->get_height(1));
  ASSERT_EQ(cw, 16);
  ASSERT_EQ(ch, 24);
  // The reference starts from the buffer the split really produced, so downsampling error does not
  // enter the comparison and the tolerance can be tight.
  const std::vector<float> green = read_channel(queue, *holder, 1);

  std::vector<float> before(image.size());
  // The pattern repeats every 97 floats, which is not a multiple of 4, so it does not line up with
  // the components and neighbouring values differ.
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = 0.01f * static_cast<float>(i % 97);
  auto destination = test::make_texture(kWidth, kHeight, before);
  ChannelsOutput(queue, destination, holder, {}, true).process();
  const std::vector<float> out = test::read_pixels(*destination);
  for (int y = 0; y < static_cast<int>(kHeight); ++y)
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * kWidth + x;
      ASSERT_NEAR(out[p * 4 + 1], merged_value(green, cw, ch, kWidth, kHeight, x, y), 1e-5) << x << "," << y;
      for (int c : {0, 2, 3}) ASSERT_EQ(out[p * 4 + c], before[p * 4 + c]) << x << "," << y << " c" << c;
    }
}

TEST_F(ChannelsTest, log_transform_on_split_is_undone_by_the_inverted_merge) {
  const std::vector<float> image = smooth_image();
  auto source = test::make_texture(kWidth, kHeight, image);
  ChannelsTransform transform;
  transform.type = KRVS_log_linear;
  transform.slope = {4.0f, 4.0f, 4.0f, 4.0f};
  transform.offset = {1.0f, 1.0f, 1.0f, 1.0f};
  transform.enabled = {1, 1, 0, 0};
  // The split runs the inverse direction and the merge gets transform.inverted(). For a red of 0.2
  // the split stores (-2.322 + 1) / 4 = -0.330, and the merge has to return 2^(4 * -0.330 - 1) =
  // 0.2.
  transform.direction = KRVS_Inverse;
  ChannelsInput input(queue, source, transform, uniform_scales(1.0f), {1, 1, 1, 1}, true);
  input.process();
  // Split: (log2(v) + offset) / slope for the enabled channels, plain values for the others.
  const std::vector<float> red = read_channel(queue, *input.get_channels(), 0);
  const std::vector<float> blue = read_channel(queue, *input.get_channels(), 2);
  for (std::size_t p = 0; p < kWidth * kHeight; ++p) {
    ASSERT_NEAR(red[p], (std::log2(image[p * 4]) + 1.0f) / 4.0f, 1e-5f);
    ASSERT_FLOAT_EQ(blue[p], image[p * 4 + 2]);
  }
  // The image has no value near 0, so a component the merge failed to write would stay 0 and be
  // caught.
  auto destination = test::make_texture(kWidth, kHeight, std::vector<float>(image.size(), 0.0f));
  ChannelsOutput(queue, destination, input.get_channels(), transform.inverted(), true).process();
  const std::vector<float> out = test::read_pixels(*destination);
  for (std::size_t i = 0; i < image.size(); ++i) ASSERT_NEAR(out[i], image[i], 1e-5f) << i;
}

TEST_F(ChannelsTest, a_source_of_another_size_drops_the_holder) {
  auto source = test::make_texture(kWidth, kHeight, smooth_image());
  ChannelsInput input(queue, source, {}, uniform_scales(1.0f), {1, 1, 1, 1}, true);
  input.process();
  const auto first = input.get_channels();
  input.set_source(test::make_texture(kWidth, kHeight, smooth_image()));
  // A new texture of the same size keeps the same holder, even with no process() call in between.
  EXPECT_EQ(input.get_channels(), first);
  input.set_source(test::make_texture(16, 8, std::vector<float>(16 * 8 * 4, 0.5f)));
  // After a size change the holder is null until process() runs again, so callers must fetch it
  // anew.
  EXPECT_EQ(input.get_channels(), nullptr);
  input.process();
  ASSERT_NE(input.get_channels(), nullptr);
  EXPECT_EQ(input.get_channels()->get_width(0), 16u);
  EXPECT_EQ(input.get_channels()->get_height(0), 8u);
}

TEST_F(ChannelsTest, swap_channels_kernel_copies_a_buffer) {
  std::vector<float> values(12 * 5);
  // Multiples of 0.5 are exact in float and all distinct, which allows the exact comparison at the
  // end and exposes any misplaced value.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f;
  auto from = MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float));
  std::vector<float> zeros(values.size(), 0.0f);
  auto to = MemoryHolder::Make(queue, zeros.data(), zeros.size() * sizeof(float));
  // The callback binds the kernel's arguments by index and returns the dispatch size, here one
  // work item for each of the 12 x 5 values.
  Function(queue, "swap_channels_kernel", true).execute([&](CommandEncoder& encoder) {
    encoder.set(*from, 0);
    encoder.set(*to, 1);
    encoder.set(std::int32_t{12}, 2);
    encoder.set(std::int32_t{5}, 3);
    return CommandEncoder::Size{12, 5, 1};
  });
  std::vector<std::uint8_t> bytes;
  ASSERT_FALSE(to->get_contents(bytes));
  std::vector<float> out(values.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  EXPECT_EQ(out, values);
}

}  // namespace
}  // namespace korvesta
