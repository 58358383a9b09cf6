/*
 * Checks dilation and erosion on the GPU against a scalar version that runs on the host. Each
 * parameterised case builds one of the two kernels behind the shared MorphKernel pointer,
 * processes a random image and compares the destination with the reference texel by texel. The
 * reference repeats a horizontal and then a vertical line pass, feeding each result to the next.
 * Two further tests cover a kernel with no iterations and one that gets its textures only when it
 * is processed.
 */
#include "korvesta/gpu/MorphKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "TextureTestSupport.h"

namespace korvesta {
namespace {

using testing::make_float_texture;
using testing::read_pixels;

// The sides differ, so swapped axes show, and both are shorter than the 25-texel window of the
// size 12 case.
constexpr std::uint64_t kWidth = 17;
constexpr std::uint64_t kHeight = 11;

// Values on a 1/64 grid in [-0.5, 1.5], exact in the half-float work texture.
std::vector<float> test_image() {
  std::mt19937 engine(7);
  std::uniform_int_distribution<int> steps(-32, 96);
  std::vector<float> texels(kWidth * kHeight * 4);
  for (float& v : texels) v = static_cast<float>(steps(engine)) / 64.0f;
  return texels;
}

// One line pass on the host: start colour, then max (dilate) or min (erode) over 2 x size + 1
// texels along (dx, dy), clamped to the edge.
std::vector<float> line_pass(const std::vector<float>& in, int size, int dx, int dy, bool dilate) {
  std::vector<float> out(in.size());
  const int w = static_cast<int>(kWidth);
  const int h = static_cast<int>(kHeight);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The start colour takes part in the result: with size 0, a texel of -0.5 dilates to 0 and
        // one of 1.5 erodes to 1.
        float r = dilate ? 0.0f : 1.0f;
        for (int j = -size; j <= size; ++j) {
          // At x = 0 with size 2 a horizontal pass reads columns 0, 0, 0, 1 and 2.
          const int sx = std::clamp(x + j * dx, 0, w - 1);
          const int sy = std::clamp(y + j * dy, 0, h - 1);
          const float v = in[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
          r = dilate ? std::max(r, v) : std::min(r, v);
        }
        out[(static_cast<std::size_t>(y) * w + x) * 4 + c] = r;
      }
    }
  }
  return out;
}

// A row pass followed by a column pass covers a square of side 2 x size + 1. Two iterations of
// size 2 therefore reach 4 texels each way, and zero iterations return the image as it came.
std::vector<float> reference(std::vector<float> image, int size, int iterations, bool dilate) {
  for (int i = 0; i < iterations; ++i) {
    image = line_pass(line_pass(image, size, 1, 0, dilate), size, 0, 1, dilate);
  }
  return image;
}

// The size is a reach to each side, not a width: 0 means a single texel, 12 means 25. The suite
// below fills the fields by position, so their order matters.
struct MorphCase {
  bool dilate;
  std::uint64_t size;
  std::uint64_t iterations;
};

class MorphKernelTest : public testing::QueueTest, public ::testing::WithParamInterface<MorphCase> {};

TEST_P(MorphKernelTest, matches_the_scalar_reference) {
  const MorphCase& c = GetParam();
  const std::vector<float> input = test_image();
  auto source = make_float_texture(queue, input, kWidth, kHeight);
  auto destination = make_float_texture(queue, std::vector<float>(input.size(), 0.0f), kWidth, kHeight);

  std::shared_ptr<MorphKernel> kernel;
  if (c.dilate) {
    kernel = std::make_shared<DilateKernel>(queue, source, destination, c.size, c.iterations, true);
  } else {
    kernel = std::make_shared<ErodeKernel>(queue, source, destination, c.size, c.iterations, true);
  }
  kernel->process();

  const std::vector<float> expected =
      reference(input, static_cast<int>(c.size), static_cast<int>(c.iterations), c.dilate);
  const std::vector<float> actual = read_pixels(*destination);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // ASSERT ends the test at the first wrong texel, so a broken kernel doesn't report up to 748
    // values.
    ASSERT_FLOAT_EQ(actual[i], expected[i]) << "texel " << i / 4 << " channel " << i % 4;
  }
  // Dilation never answers below 0, erosion never above 1.
  for (float v : actual) {
    if (c.dilate) EXPECT_GE(v, 0.0f);
    else EXPECT_LE(v, 1.0f);
  }
}

// Size 0 copies each pass apart from the start colour's clamp; two iterations run the second pair
// on the first pair's result.
INSTANTIATE_TEST_SUITE_P(Cases, MorphKernelTest,
                         ::testing::Values(MorphCase{true, 0, 1}, MorphCase{false, 0, 1}, MorphCase{true, 1, 1},
                                           MorphCase{false, 1, 1}, MorphCase{true, 2, 2}, MorphCase{false, 2, 2},
                                           MorphCase{true, 0, 2}, MorphCase{false, 12, 1}));

using MorphKernelEdges = testing::QueueTest;

TEST_F(MorphKernelEdges, zero_iterations_leave_the_destination_untouched) {
  const std::vector<float> input = test_image();
  // A flat 0.25 differs from both a cleared texture and a copy of the source, so either kind of
  // write would show.
  const std::vector<float> marker(input.size(), 0.25f);
  auto source = make_float_texture(queue, input, kWidth, kHeight);
  auto destination = make_float_texture(queue, marker, kWidth, kHeight);
  auto kernel = std::make_shared<DilateKernel>(queue, source, destination, 3, 0, true);
  kernel->process();
  EXPECT_EQ(read_pixels(*destination), marker);
}

TEST_F(MorphKernelEdges, process_with_textures_sets_them_first) {
  const std::vector<float> input = test_image();
  auto source = make_float_texture(queue, input, kWidth, kHeight);
  auto destination = make_float_texture(queue, std::vector<float>(input.size(), 0.0f), kWidth, kHeight);
  // Null textures are accepted at construction here because process(source, destination) supplies
  // both before the passes run.
  auto kernel = std::make_shared<ErodeKernel>(queue, nullptr, nullptr, 1, 1, true);
  kernel->process(source, destination);
  // Exact comparison works because erosion only selects among input values and the start colour;
  // nothing is computed that could round.
  EXPECT_EQ(read_pixels(*destination), reference(input, 1, 1, false));
}

}  // namespace
}  // namespace korvesta
