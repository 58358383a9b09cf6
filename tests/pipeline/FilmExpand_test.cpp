/*
 * Runs the expand pass on small float images and compares every channel it checks with a formula
 * worked out on the CPU. Each test edits a copy of the default state, builds the pass from it, and
 * reads the result back through the shared run helper. The ramp image drives the per-channel
 * tests, while the luma test uses one flat colour and a reference blend.
 */
#include "korvesta/framework/pipeline/FilmExpand.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 16;
constexpr std::uint64_t kHeight = 12;

// Values below 0 and above 1 in every channel, alpha included.
std::vector<float> wide_image() {
  std::vector<float> image(kWidth * kHeight * 4);
  // The ramp runs from -0.3 to 1.4 in 53 steps. As 53 is odd, its period does not lock to the four
  // channels, so each channel meets every step within the 192 pixels.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = -0.3f + 1.7f * static_cast<float>(i % 53) / 52.0f;
  return image;
}

TEST(FilmExpandKernel, default_settings_only_clamp_the_colour) {
  const std::vector<float> image = wide_image();
  FilmExpandKernel pass(test::gpu_queue(), default_state());
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  for (std::size_t i = 0; i < image.size(); ++i) {
    // Alpha must come through unclamped, even at -0.3 or 1.4.
    const float expected = i % 4 == 3 ? image[i] : test::clamp01(image[i]);
    EXPECT_NEAR(out[i], expected, 1e-6f) << i;
  }
}

TEST(FilmExpandKernel, black_and_white_points_stretch_the_range_between_them) {
  State state = default_state();
  state.expand.blacks.value = 10.0f;
  state.expand.whites.value = 90.0f;
  const std::vector<float> image = wide_image();
  FilmExpandKernel pass(test::gpu_queue(), state);
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i % 4 == 3) continue;
    // Points 10 and 90 act as 0.1 and 0.9, so an input of 0.3 becomes 0.2 / 0.8 = 0.25.
    EXPECT_NEAR(out[i], test::clamp01((image[i] - 0.1f) / 0.8f), 1e-5f) << i;
  }
}

// Both ranges end at 30: meeting points make a hard threshold, never a division by zero.
TEST(FilmExpandKernel, equal_black_and_white_points_give_a_threshold_not_nan) {
  State state = default_state();
  state.expand.blacks.value = 30.0f;
  state.expand.whites.value = 30.0f;
  const std::vector<float> image = wide_image();
  FilmExpandKernel pass(test::gpu_queue(), state);
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_TRUE(std::isfinite(out[i])) << i;
    // Rounding could put a sample at the threshold on either side; this ramp's nearest values are
    // about 0.288 and 0.321.
    if (std::fabs(image[i] - 0.3f) > 1e-4f) {
      EXPECT_EQ(out[i], image[i] > 0.3f ? 1.0f : 0.0f) << i;
    }
  }
}

TEST(FilmExpandKernel, luma_mode_keeps_the_hue_and_takes_the_expanded_lightness) {
  State state = default_state();
  state.expand.blacks.value = 20.0f;
  state.expand.value.mode = states::ExpandColorMode::luma;
  const test::Rgba colour{0.6f, 0.4f, 0.3f, 1.0f};
  // The temporary shared pointer keeps the pass alive until the run returns.
  const std::vector<float> out =
      test::run_pass(*std::make_shared<FilmExpandKernel>(test::gpu_queue(), state),
                     test::flat_image(kWidth, kHeight, colour), kWidth, kHeight);
  test::Rgba expanded;
  // Gives 0.5, 0.25 and 0.125; alpha stays 1, so the reference blend gets an opaque layer.
  for (int c = 0; c < 4; ++c) expanded[c] = test::clamp01((colour[c] - 0.2f) / 0.8f);
  const test::Rgba expected = test::blend_reference(colour, expanded, KRVS_Luminosity, 1.0f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], expected[c], 1e-5f) << c;
  EXPECT_NEAR(test::lum601({out[0], out[1], out[2], 1}), test::lum601(expanded), 1e-5f);
}

}  // namespace
}  // namespace korvesta
