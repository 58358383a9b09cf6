/*
 * Compares the white-balance kernel with a double-precision reference on the CPU. Each test builds
 * an image, passes it with user settings through run, which makes fresh textures and a fresh
 * kernel per call, and checks the pixels read back. run takes user values in [-100, 100], while
 * white_balance takes the scaled ones, so the tests do the scaling themselves. The inputs go
 * beyond 1 and up to the end of the float range to exercise the final clamp.
 */
#include "korvesta/framework/pipeline/WhiteBalance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 32;
constexpr std::uint64_t height = 24;

// Scalar reference of the white-balance kernel.
std::array<float, 3> white_balance(const float* rgb, float t1, float t2) {
  // Temperature moves the assumed white along x: t1 = -0.8 gives 0.31271 + 0.08 = 0.39271, t1 =
  // 0.8 gives 0.31271 - 0.04 = 0.27271. y follows x along a parabola, and tint shifts it off that
  // curve.
  const double x = 0.31271 - t1 * (t1 < 0.0f ? 0.1 : 0.05);
  const double y = (2.87 * x - 3.0 * x * x - 0.27509507) + t2 * 0.05;
  const double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
  const double L = 0.7328 * X + 0.4296 * Y - 0.1624 * Z;
  const double M = -0.7036 * X + 1.6975 * Y + 0.0061 * Z;
  const double S = 0.0030 * X + 0.0136 * Y + 0.9834 * Z;
  // The numerators are the L, M and S of the white at zero settings, so the gains are then about
  // 1. At t1 = -0.8, S falls to about 0.567 and its gain rises to about 1.92, while the L gain
  // drops to about 0.88: blue goes up, red down.
  const double balance[3] = {0.949237 / L, 1.03542 / M, 1.08728 / S};
  const double A[3][3] = {{0.390405, 0.549941, 0.00892632},
                          {0.0708416, 0.963172, 0.00135775},
                          {0.0231082, 0.128021, 0.936245}};
  const double B[3][3] = {{2.85847, -1.62879, -0.0248910},
                          {-0.210182, 1.15820, 3.24281e-4},
                          {-0.0418120, -0.118169, 1.06867}};
  double lms[3];
  // Sums stay in double, whose range leaves ample room for inputs at the largest float; the clamp
  // comes last, after the gains and both matrices.
  for (int i = 0; i < 3; ++i) lms[i] = (A[i][0] * rgb[0] + A[i][1] * rgb[1] + A[i][2] * rgb[2]) * balance[i];
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    out[static_cast<std::size_t>(i)] =
        static_cast<float>(std::clamp(B[i][0] * lms[0] + B[i][1] * lms[1] + B[i][2] * lms[2], 0.0, 1.0));
  }
  return out;
}

// Ramps reaching 1.4, so the clamp above 1 shows.
std::vector<float> bright_image() {
  std::vector<float> image = test::ramp_image(width, height);
  for (std::size_t i = 0; i < image.size(); i += 4) {
    // Only red and green are scaled; blue and alpha keep the ramp's values.
    image[i] *= 1.4f;
    image[i + 1] *= 1.4f;
  }
  return image;
}

std::vector<float> run(float temperature, float tint, const std::vector<float>& input) {
  State state;
  state.input.wb.temperature.value = temperature;
  state.input.wb.tint.value = tint;
  auto source = test::make_texture(width, height, input);
  auto destination = test::make_texture(width, height);
  WBKernel kernel(test::gpu_queue(), state, source, destination, true);
  kernel.process();
  return test::read_pixels(*destination);
}

TEST(WBKernel, neutral_settings_keep_the_image_within_1e3_and_clamp_above_one) {
  const std::vector<float> input = bright_image();
  const std::vector<float> out = run(0.0f, 0.0f, input);
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Alpha passes through unclamped. The tolerance is wider than in the reference tests because
    // the rounded matrices A and B are inverses only approximately.
    const float expected = i % 4 == 3 ? input[i] : std::clamp(input[i], 0.0f, 1.0f);
    ASSERT_NEAR(out[i], expected, 1e-3f) << "index " << i << " input " << input[i];
  }
}

TEST(WBKernel, matches_the_scalar_reference_over_the_setting_range) {
  const std::vector<float> input = bright_image();
  // User values; the record maps [-100, 100] to [-0.8, 0.8]. Negative temperatures move twice as
  // fast as positive ones.
  const std::array<std::array<float, 2>, 6> settings = {
      {{0.0f, 0.0f}, {100.0f, 0.0f}, {-100.0f, 0.0f}, {-50.0f, 0.0f}, {0.0f, 60.0f}, {30.0f, -80.0f}}};
  for (const auto& [temperature, tint] : settings) {
    const std::vector<float> out = run(temperature, tint, input);
    // For example, a temperature of 30 becomes 0.24 and a tint of -80 becomes -0.64.
    const float t1 = temperature / 100.0f * 0.8f;
    const float t2 = tint / 100.0f * 0.8f;
    for (std::size_t i = 0; i < input.size(); i += 4) {
      const auto expected = white_balance(&input[i], t1, t2);
      for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_NEAR(out[i + c], expected[c], 1e-4f) << "temperature " << temperature << " tint " << tint;
      }
      ASSERT_EQ(out[i + 3], input[i + 3]);
    }
  }
  // A negative temperature assumes a warmer white and turns a mid grey blue; a positive one turns it
  // red.
  const std::vector<float> grey(width * height * 4, 0.5f);
  const std::vector<float> negative = run(-100.0f, 0.0f, grey);
  const std::vector<float> positive = run(100.0f, 0.0f, grey);
  // The frame is uniform, so the first texel's red minus blue speaks for all of it.
  EXPECT_LT(negative[0] - negative[2], -0.05f);
  EXPECT_GT(positive[0] - positive[2], 0.05f);
}

// Colours next to the end of the float range (uploads make infinities the largest float): the
// matrices once overflowed into inf - inf, and the NaN clamped to 0 (a white pixel came out green).
TEST(WBKernel, colours_near_the_float_range_end_match_the_reference) {
  constexpr float top = std::numeric_limits<float>::max();
  const std::array<std::array<float, 3>, 5> colours = {
      {{top, top, top}, {top, 0.0f, 0.0f}, {top, -top, 1e38f}, {1e38f, top, 2e38f}, {-top, 0.5f, top}}};
  std::vector<float> input(width * height * 4, 1.0f);
  for (std::size_t i = 0; i < input.size(); i += 4) {
    // Texel n gets colour n % 5, so each setting meets all five colours.
    for (std::size_t c = 0; c < 3; ++c) input[i + c] = colours[(i / 4) % colours.size()][c];
  }
  const std::array<std::array<float, 2>, 3> settings = {{{0.0f, 0.0f}, {100.0f, 0.0f}, {-50.0f, 60.0f}}};
  for (const auto& [temperature, tint] : settings) {
    SCOPED_TRACE("temperature " + std::to_string(temperature) + " tint " + std::to_string(tint));
    const std::vector<float> out = run(temperature, tint, input);
    for (std::size_t i = 0; i < input.size(); i += 4) {
      const auto expected = white_balance(&input[i], temperature / 100.0f * 0.8f, tint / 100.0f * 0.8f);
      for (std::size_t c = 0; c < 3; ++c) {
        // A NaN in the output fails this check too, as no comparison with it holds. White at the
        // largest float must come back as 1 in each channel at zero settings.
        ASSERT_NEAR(out[i + c], expected[c], 1e-4f) << "colour " << (i / 4) % colours.size() << " channel " << c;
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
