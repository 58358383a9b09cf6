#include "korvesta/framework/pipeline/ColorHead.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 32;
constexpr std::uint64_t kHeight = 24;

// A look that visibly changes every pixel: strong yellow and cyan filters, toning on.
State tinted_state() {
  State state = default_state();
  state.print_options.color_head.yellow.value = 40.0f;
  state.print_options.color_head.cyan.value = -30.0f;
  state.print_options.color_head.preserve_exposure.value = 50.0f;
  state.print_options.toning.enabled = true;
  state.print_options.toning.shadows.value = 60.0f;
  state.print_options.toning.highlights.value = -60.0f;
  return state;
}

std::vector<float> run_with_mask(const State& state, const std::shared_ptr<TextureHolder>& mask,
                                 const std::vector<float>& image) {
  ColorHeadKernel pass(test::gpu_queue(), state);
  pass.set_overscan_mask(mask);
  return test::run_pass(pass, image, kWidth, kHeight);
}

float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// Masks of width or height 1 are placeholders: the result is the unmasked one, as with a white mask.
TEST(ColorHeadKernel, masks_one_texel_wide_or_high_are_ignored) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const std::vector<float> unmasked = run_with_mask(tinted_state(), nullptr, image);
  ASSERT_GT(max_difference(unmasked, image), 0.05f);

  const test::Rgba black{0, 0, 0, 1};
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes = {{1, 1}, {1, kHeight}, {kWidth, 1}};
  for (const auto& [w, h] : sizes) {
    const auto mask = test::make_texture(w, h, test::flat_image(w, h, black));
    EXPECT_EQ(run_with_mask(tinted_state(), mask, image), unmasked) << w << "x" << h;
  }
  const auto white = test::make_texture(8, 6, test::flat_image(8, 6, {1, 1, 1, 1}));
  EXPECT_LT(max_difference(run_with_mask(tinted_state(), white, image), unmasked), 1e-6f);
}

TEST(ColorHeadKernel, a_black_mask_keeps_the_input_colour) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const auto black = test::make_texture(kWidth, kHeight, test::flat_image(kWidth, kHeight, {0, 0, 0, 1}));
  const std::vector<float> out = run_with_mask(tinted_state(), black, image);
  EXPECT_LT(max_difference(out, image), 1e-5f);
}

// KRVS_Color keeps the input's luma and takes only the colour of the effect.
TEST(ColorHeadKernel, preserve_density_keeps_the_input_luma) {
  State state = tinted_state();
  state.print_options.color_head.preserve_density = true;
  const test::Rgba grey{0.45f, 0.45f, 0.45f, 1.0f};
  const std::vector<float> image = test::flat_image(kWidth, kHeight, grey);
  const std::vector<float> out = run_with_mask(state, nullptr, image);
  const test::Rgba o = test::texel(out, kWidth, 3, 4);
  EXPECT_NEAR(test::lum601(o), test::lum601(grey), 1e-4f);
  EXPECT_GT(max_difference(out, image), 0.01f);
}

// Neutral filters with toning off return the input up to the Lab round trip and the white balance
// at temperature 0.
TEST(ColorHeadKernel, neutral_settings_stay_close_to_the_input) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const std::vector<float> out = run_with_mask(default_state(), nullptr, image);
  EXPECT_LT(max_difference(out, image), 0.02f);
}

}  // namespace
}  // namespace korvesta
