// Kernels of the program that no host class dispatches: resize filters, the two-stage histogram
// and the running-sum box blur. Each is launched through a bare Function and checked against a
// scalar reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "TextureTestSupport.h"
#include "korvesta/gpu/Command.h"

namespace korvesta {
namespace {

using testing::make_float_texture;
using testing::read_pixels;

using LibraryKernels = testing::QueueTest;

// Goes through raw bytes because that is the form get_contents fills; a true result from it means
// an error. The check is EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value, so after a failure the caller still gets a vector and should check its size
// before indexing.
std::vector<float> read_buffer_floats(const MemoryHolder& buffer) {
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(buffer.get_contents(bytes));
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// ----- resize filters ------------------------------------------------------------------------

std::shared_ptr<TextureHolder> run_directional(cl_command_queue queue, const std::string& kernel,
                                               const std::shared_ptr<TextureHolder>& source, arma::fvec2 direction) {
  // The destination takes the source's descriptor, so sizes and format match and the launch grid
  // below has one item per pixel.
  auto destination = TextureHolder::Make(queue, source->get_desc());
  auto function = std::make_shared<Function>(queue, kernel, true);
  function->execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    encoder.set(direction, 2);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
  return destination;
}

// A filter whose weights sum to 1 must return a flat image unchanged, edges included. With the
// Lanczos sum of 0.99998 the answer is off by about 0.625 x 0.00002 = 0.0000125, well inside the
// 1e-4 tolerance.
TEST_F(LibraryKernels, gauss_and_lanczos_keep_a_constant_image) {
  // The Gauss weights sum to 1 (0.29411764 + 2 x 0.35294117); the Lanczos ones to 0.99998.
  EXPECT_NEAR(0.29411764 + 2 * 0.35294117, 1.0, 1e-7);
  constexpr std::uint64_t w = 16, h = 12;
  auto source = make_float_texture(queue, std::vector<float>(w * h * 4, 0.625f), w, h);
  for (const char* kernel : {"kernel_gauss", "kernel_lanczos"}) {
    // Both axes are run, on an image whose width and height differ, so a mix-up of the two has a
    // chance to show.
    for (arma::fvec2 direction : {arma::fvec2{1.0f, 0.0f}, arma::fvec2{0.0f, 1.0f}}) {
      for (float v : read_pixels(*run_directional(queue, kernel, source, direction))) {
        EXPECT_NEAR(v, 0.625f, 1e-4f) << kernel;
      }
    }
  }
}

// On a horizontal ramp (red = column) the symmetric taps cancel, so the filter answers the ramp at
// the centre tap's texel coordinate u x width - 0.5 with u = x / (width - 1).
TEST_F(LibraryKernels, gauss_samples_a_ramp_at_the_normalised_texel_coordinate) {
  constexpr std::uint64_t w = 32, h = 4;
  std::vector<float> ramp;
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) ramp.insert(ramp.end(), {static_cast<float>(x), 0.0f, 0.0f, 1.0f});
  auto source = make_float_texture(queue, ramp, w, h);
  const auto out = read_pixels(*run_directional(queue, "kernel_gauss", source, {1.0f, 0.0f}));
  // Three columns at each end are left out: taps near the border can reach past the ramp, where it
  // is no longer linear and they stop cancelling. Column 3 gives u = 3 / 31, so the expected red
  // is 3.097 - 0.5 = 2.597, not 3.
  for (std::uint64_t x = 3; x + 3 < w; ++x) {
    const float u = static_cast<float>(x) / static_cast<float>(w - 1);
    EXPECT_NEAR(out[(1 * w + x) * 4], u * w - 0.5f, 2e-3f) << x;
  }
}

// ----- histogram -----------------------------------------------------------------------------

constexpr int kBins = 257;
// Four runs of 257 counters lie one after another: red from 0, green from 257, blue from 514 and
// luma from 771, 1028 in all.
constexpr int kHistogram = kBins * 4;

// Rounding up gives bin 0 to zero and below alone: 0.001 goes to bin 1, 0.5 to 128 and 1.0 to 256,
// hence 257 bins. NaN has to be caught first, because clamp passes it through and converting it to
// int is undefined. Infinities need no case of their own, as clamp turns them into 0 or 1.
int reference_bin(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::ceil(std::clamp(v, 0.0f, 1.0f) * 256.0f));
}

TEST_F(LibraryKernels, histogram_counts_every_pixel_once_with_clamped_bins) {
  // Not a multiple of any work-group size: items outside the image still reach the barriers.
  constexpr std::uint64_t w = 37, h = 29;
  std::mt19937 engine(11);
  // The range runs a quarter past each end, so about a third of the values need clamping.
  std::uniform_real_distribution<float> value(-0.25f, 1.25f);
  std::vector<float> image;
  for (std::uint64_t i = 0; i < w * h; ++i) {
    image.insert(image.end(), {value(engine), value(engine), value(engine), 1.0f});
  }
  // Exact white, NaN, infinities and negatives.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::array<float, 3>> specials = {{1, 1, 1}, {nan, 0.5f, -inf}, {inf, nan, -3.0f}, {0, 0, 0}};
  // Overwrites red, green and blue of the first four pixels and leaves their alpha at 1.
  for (std::size_t i = 0; i < specials.size(); ++i) std::copy_n(specials[i].begin(), 3, image.begin() + i * 4);

  auto texture = make_float_texture(queue, image, w, h);
  auto stage1 = std::make_shared<Function>(queue, "kernel_histogram_image", true);
  // The group count has to be known before the partial buffer is allocated, since stage one gets a
  // histogram's worth of room per work group. The size asked for here must stay the same as the
  // one stage one returns below. A grid of 48 x 32 in blocks of 16 x 16, for example, would make 3
  // x 2 = 6 groups and a partial buffer of 6 x 1028 counters.
  const auto geometry = stage1->ask_launch_size(w, h, 1);
  const std::uint64_t groups = (geometry.grid.width / geometry.block.width) * (geometry.grid.height / geometry.block.height);
  auto partial = MemoryHolder::Make(queue, nullptr, groups * kHistogram * sizeof(std::uint32_t));
  auto histogram = MemoryHolder::Make(queue, nullptr, kHistogram * sizeof(std::uint32_t));
  const std::int32_t luma_type = 1;  // YUV weights
  const auto group_count = static_cast<std::int32_t>(groups);

  stage1->execute([&](CommandEncoder& encoder) {
    encoder.set(*texture, 0);
    encoder.set(luma_type, 1);
    encoder.set(*partial, 2);
    encoder.set(group_count, 3);
    return CommandEncoder::Size{w, h, 1};
  });
  // Stage two reads the partial histograms, so it must come after stage one and get the same group
  // count. It is launched with one item per final counter, not per pixel.
  auto stage2 = std::make_shared<Function>(queue, "kernel_sum_partial_histogram_image", true);
  stage2->execute([&](CommandEncoder& encoder) {
    encoder.set(*partial, 0);
    encoder.set(group_count, 1);
    encoder.set(*histogram, 2);
    return CommandEncoder::Size{kHistogram, 1, 1};
  });

  std::vector<std::uint32_t> expected(kHistogram, 0);
  // These must agree with the weights that luma_type 1 selects in the kernel. They sum to 1, so a
  // white pixel keeps a luma of 1 up to rounding.
  const float weights[3] = {0.2125f, 0.7154f, 0.0721f};
  for (std::uint64_t i = 0; i < w * h; ++i) {
    const float* c = &image[i * 4];
    for (int k = 0; k < 3; ++k) ++expected[k * kBins + reference_bin(c[k])];
    const float luma = c[0] * weights[0] + c[1] * weights[1] + c[2] * weights[2];
    // Only finite lumas are compared bin for bin; the others must land inside the histogram.
    ++expected[3 * kBins + reference_bin(luma)];
  }

  std::vector<std::uint8_t> bytes;
  ASSERT_FALSE(histogram->get_contents(bytes));
  std::vector<std::uint32_t> counts(kHistogram);
  // The length comes from the buffer, so counts must hold at least as much; both are sized from
  // kHistogram.
  std::memcpy(counts.data(), bytes.data(), bytes.size());
  for (int k = 0; k < 4; ++k) {
    std::uint64_t total = 0;
    // Every channel must add up to 37 x 29 = 1073. A pixel that is dropped, counted twice or put
    // into a neighbouring channel's range changes a total, and so does an item outside the image
    // that counts something.
    for (int b = 0; b < kBins; ++b) total += counts[k * kBins + b];
    EXPECT_EQ(total, w * h) << "channel " << k;
  }
  // Colour bins must match exactly, since host and kernel bin the same stored floats; the loop
  // ends before the luma range at 771.
  for (int b = 0; b < 3 * kBins; ++b) EXPECT_EQ(counts[b], expected[b]) << "channel " << b / kBins << " bin " << b % kBins;
  // Luma bins may differ by one rounding step from the host's dot product; white lands in 256.
  EXPECT_GE(counts[3 * kBins + 256], 1u);
  EXPECT_EQ(counts[256], expected[256]);
}

// ----- box blur ------------------------------------------------------------------------------

std::vector<float> box_reference(const std::vector<float>& in, int w, int h, int r, bool horizontal) {
  // Sums the whole window afresh for each sample, so it shares no running state with the kernels
  // it checks and can't repeat a drift of theirs.
  std::vector<float> out(in.size());
  const int lines = horizontal ? h : w;
  const int length = horizontal ? w : h;
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < length; ++i) {
      // Double precision keeps the reference's own rounding far below the tolerance of the
      // comparison.
      double sum = 0.0;
      for (int j = i - r; j <= i + r; ++j) {
        // Positions past an end repeat the end sample and still count, so the divisor stays 2r +
        // 1. With length 7, r = 8 and i = 0, sample 0 is taken 9 times, samples 1 to 5 once each
        // and sample 6 three times: 17 in all.
        const int k = std::clamp(j, 0, length - 1);
        sum += horizontal ? in[static_cast<std::size_t>(line) * w + k] : in[static_cast<std::size_t>(k) * w + line];
      }
      const std::size_t at = horizontal ? static_cast<std::size_t>(line) * w + i : static_cast<std::size_t>(i) * w + line;
      out[at] = static_cast<float>(sum / (2 * r + 1));
    }
  }
  return out;
}

TEST_F(LibraryKernels, box_blur_averages_with_repeated_ends_even_past_the_line) {
  constexpr int w = 10, h = 7;
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> input(w * h);
  for (float& v : input) v = value(engine);

  // r = 8 makes the window (17) wider than a row (10) and a column (7).
  for (int r : {0, 2, 8}) {
    for (bool horizontal : {true, false}) {
      auto source = MemoryHolder::Make(queue, input.data(), input.size() * sizeof(float));
      auto target = MemoryHolder::Make(queue, nullptr, input.size() * sizeof(float));
      auto blur = std::make_shared<Function>(
          queue, horizontal ? "box_blur_horizontal_kernel" : "box_blur_vertical_kernel", true);
      blur->execute([&](CommandEncoder& encoder) {
        encoder.set(*source, 0);
        encoder.set(*target, 1);
        encoder.set(std::int32_t{w}, 2);
        encoder.set(std::int32_t{h}, 3);
        encoder.set(std::int32_t{r}, 4);
        // One item per row (second index) or per column (first index).
        return horizontal ? CommandEncoder::Size{1, h, 1} : CommandEncoder::Size{w, 1, 1};
      });
      const auto expected = box_reference(input, w, h, r, horizontal);
      const auto actual = read_buffer_floats(*target);
      // Stops here on a size mismatch, because the loop below indexes both vectors by the expected
      // size.
      ASSERT_EQ(actual.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // A running sum adds and subtracts floats along the line and picks up rounding that the
        // fresh sums don't have, so equality would be too strict.
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << (horizontal ? "row pass" : "column pass") << " r " << r << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
