// The kernel utilities hold no kernels: a probe kernel of the test program (the library followed by
// probes) calls them and writes what they answer into a buffer.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TextureTestSupport.h"
#include "korvesta/gpu/Command.h"
#include "support/ProbeProgram.h"

namespace korvesta {
namespace {

using testing::make_float_texture;

class KernelUtilsTest : public testing::QueueTest {
 protected:
  // Runs the probe at gid with radius over `image`; answers the 51 floats it writes.
  std::vector<float> probe(const TextureHolder& image, std::array<std::int32_t, 2> gid, std::int32_t radius) {
    std::vector<float> out(64, 0.0f);
    auto buffer = MemoryHolder::Make(queue, out.data(), out.size() * sizeof(float));
    // Row-major 4x4 and 2x2 matrices and a vector.
    const std::array<float, 16> m16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Function function(queue, "kernel_probe_kernel_utils", true, test::probe_program());
    function.execute([&](CommandEncoder& encoder) {
      encoder.set(image, 0);
      encoder.set(*buffer, 1);
      encoder.set(static_cast<const void*>(gid.data()), sizeof(gid), 2);
      encoder.set(radius, 3);
      encoder.set(static_cast<const void*>(m16.data()), sizeof(m16), 4);
      encoder.set(math::float4{1.5f, -2.0f, 0.5f, 3.0f}, 5);
      encoder.set(math::float3{0.5f, -1.0f, 2.0f}, 6);
      return CommandEncoder::Size{1, 1, 1};
    });
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(buffer->get_contents(bytes));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
  }
};

TEST_F(KernelUtilsTest, matrix_products_follow_row_major_conventions) {
  auto image = make_float_texture(queue, std::vector<float>(4 * 4 * 4, 0.0f), 4, 4);
  const auto out = probe(*image, {{1, 1}}, 1);
  // Rows (1 2 3), (5 6 7), (9 10 11) times (0.5, -1, 2); both argument orders agree.
  const float expected3[3] = {4.5f, 10.5f, 16.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(out[i], expected3[i]);
    EXPECT_FLOAT_EQ(out[3 + i], expected3[i]);
  }
  // (1.5 -2; 0.5 3) times (0.5, -1).
  EXPECT_FLOAT_EQ(out[6], 2.75f);
  EXPECT_FLOAT_EQ(out[7], -2.75f);
  // The 4x4 rows times (0.5, -1, 2, 1).
  const float expected4[4] = {8.5f, 18.5f, 28.5f, 38.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[8 + i], expected4[i]);
}

// Red holds the column index and green the row index; a linear read at pixel / size lands half a
// texel before the pixel's centre, so it answers index - 0.5 (0 at the first index).
TEST_F(KernelUtilsTest, pixel_neighbourhood_folds_back_at_the_borders) {
  constexpr int w = 8, h = 6;
  std::vector<float> texels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) texels.insert(texels.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f});
  auto image = make_float_texture(queue, texels, w, h);
  auto level = [](int index) { return index == 0 ? 0.0f : static_cast<float>(index) - 0.5f; };

  // Left border: the left sample at x = -1 is mirrored to x = 1.
  auto left = probe(*image, {{0, 2}}, 1);
  const float* mid = &left[12 + 12];
  EXPECT_FLOAT_EQ(mid[0], level(1));  // left colour, red
  EXPECT_FLOAT_EQ(mid[3], level(0));  // centre
  EXPECT_FLOAT_EQ(mid[6], level(1));  // right
  EXPECT_FLOAT_EQ(mid[9], mid[0]) << "intensities are the red components";
  EXPECT_FLOAT_EQ(mid[10], mid[3]);
  EXPECT_FLOAT_EQ(mid[11], mid[6]);

  // Bottom border: the row below reads y = height - radius.
  auto bottom = probe(*image, {{3, h - 1}}, 1);
  const float* below = &bottom[12 + 24];
  EXPECT_FLOAT_EQ(below[1], level(h - 1));  // left colour, green
  EXPECT_FLOAT_EQ(below[4], level(h - 1));
  EXPECT_FLOAT_EQ(below[7], level(h - 1));
  const float* above = &bottom[12];
  EXPECT_FLOAT_EQ(above[4], level(h - 2));

  // Right border: x past the width becomes width - radius.
  auto right = probe(*image, {{w - 1, 2}}, 2);
  EXPECT_FLOAT_EQ(right[12 + 12 + 6], level(w - 2));

  // Lumas of the middle row use the YCbCr weights.
  const float* m = &left[12 + 12];
  EXPECT_NEAR(left[48], 0.299f * m[0] + 0.587f * m[1] + 0.114f * m[2], 1e-6f);
  EXPECT_NEAR(left[49], 0.299f * m[3] + 0.587f * m[4] + 0.114f * m[5], 1e-6f);
  EXPECT_NEAR(left[50], 0.299f * m[6] + 0.587f * m[7] + 0.114f * m[8], 1e-6f);
}

}  // namespace
}  // namespace korvesta
