#include "korvesta/framework/pipeline/EdgesDetector.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 48;
constexpr std::uint64_t height = 32;

std::vector<float> edges_of(const std::vector<float>& input) {
  auto source = test::make_texture(width, height, input);
  auto destination = test::make_texture(width, height);
  EdgesDetector detector(test::gpu_queue(), EdgesDetector::Options{1.0f, 2.0f, 3.0f, 4.0f, 1.0f}, source, destination, true);
  detector.process();
  return test::read_pixels(*destination);
}

// x carries the horizontal derivative, y the vertical one.
TEST(EdgesDetector, a_vertical_edge_lights_x_and_a_horizontal_edge_lights_y) {
  std::vector<float> vertical(width * height * 4, 1.0f);
  std::vector<float> horizontal(width * height * 4, 1.0f);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        vertical[(y * width + x) * 4 + c] = x < width / 2 ? 0.1f : 0.9f;
        horizontal[(y * width + x) * 4 + c] = y < height / 2 ? 0.1f : 0.9f;
      }
    }
  }
  const std::vector<float> v = edges_of(vertical);
  const std::vector<float> h = edges_of(horizontal);
  const auto at = [](const std::vector<float>& image, std::uint64_t x, std::uint64_t y, int c) {
    return image[(y * width + x) * 4 + static_cast<std::uint64_t>(c)];
  };
  EXPECT_GT(at(v, width / 2, height / 2, 0), 0.5f);
  EXPECT_LT(at(v, width / 2, height / 2, 1), 0.05f);
  EXPECT_GT(at(h, width / 2, height / 2, 1), 0.5f);
  EXPECT_LT(at(h, width / 2, height / 2, 0), 0.05f);
  // Away from the edge there is nothing.
  EXPECT_LT(at(v, 4, height / 2, 0), 0.01f);
  EXPECT_LT(at(h, width / 2, 2, 1), 0.01f);

  const std::vector<float> flat(width * height * 4, 0.5f);
  for (float value : edges_of(flat)) ASSERT_LT(value, 1e-3f);
}

}  // namespace
}  // namespace korvesta
