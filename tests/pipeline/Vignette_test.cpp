/*
 * Checks the vignette in two stages: the mapping from user settings to shader parameters, then the
 * GPU pass that scales a frame's brightness with them. The parameter tests pin exact numbers and
 * need no queue. The kernel tests feed uniform frames, so differences between output texels come
 * from the vignette alone. vignette_gain takes its input from vignette_parameters, so the numbers
 * pinned by the parameter tests underpin the comparison with the shader.
 */
#include "korvesta/framework/pipeline/Vignette.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

TEST(VignetteParameters, defaults_fade_in_from_minus_half_to_one_and_a_half) {
  const VignetteParameters p = vignette_parameters(states::Vignette{});
  EXPECT_FLOAT_EQ(p.start_point, -0.5f);
  EXPECT_FLOAT_EQ(p.end_point, 1.5f);
  EXPECT_FLOAT_EQ(p.exposure, -0.25f);
  EXPECT_FLOAT_EQ(p.ratio, 0.0f);
  EXPECT_FLOAT_EQ(p.opacity, 1.0f);
  EXPECT_FLOAT_EQ(p.center_x, 0.5f);
  EXPECT_FLOAT_EQ(p.center_y, 0.5f);
}

TEST(VignetteParameters, preview_and_zero_feather_draw_a_hard_edge) {
  states::Vignette mask_view;
  mask_view.mask_view.mode = true;
  mask_view.exposure.value = 1.0f;
  mask_view.opacity.value = 20.0f;
  states::Vignette dragging;
  dragging.position.in_progress = true;
  dragging.position.coord = {-1.0f, 1.0f};
  // Both states override the user's values: exposure 1 and opacity 20 give way to -3 (a gain of
  // 2^-3 = 1/8) and full opacity, and the fade shrinks to the band from 0.4999 to 0.501.
  for (const states::Vignette& v : {mask_view, dragging}) {
    const VignetteParameters p = vignette_parameters(v);
    EXPECT_FLOAT_EQ(p.start_point, 0.5f - 0.0001f);
    EXPECT_FLOAT_EQ(p.end_point, 0.5f + 0.001f);
    EXPECT_FLOAT_EQ(p.exposure, -3.0f);
    EXPECT_FLOAT_EQ(p.opacity, 1.0f);
  }
  // Position coordinates run from -1 to 1 across the frame: x = -1 lands on the edge at 0, y = 1
  // on the edge at 1.
  EXPECT_FLOAT_EQ(vignette_parameters(dragging).center_x, 0.0f);
  EXPECT_FLOAT_EQ(vignette_parameters(dragging).center_y, 1.0f);

  states::Vignette sharp;
  sharp.gradient[1].value = 0.0f;
  // Zero feather hardens the edge but, unlike the two states above, leaves the user's exposure in
  // force.
  sharp.exposure.value = 1.5f;
  const VignetteParameters p = vignette_parameters(sharp);
  EXPECT_FLOAT_EQ(p.start_point, 0.5f - 0.0001f);
  EXPECT_FLOAT_EQ(p.end_point, 0.5f + 0.001f);
  EXPECT_FLOAT_EQ(p.exposure, 1.5f);

  states::Vignette tall;
  tall.ratio.value = -100.0f;
  EXPECT_FLOAT_EQ(vignette_parameters(tall).ratio, -1.0f);
}

// Scalar reference of the kernel over the whole frame at opacity 1 (input alpha 1).
float vignette_gain(const VignetteParameters& p, std::uint64_t width, std::uint64_t height, std::uint64_t x,
                    std::uint64_t y) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Horizontal distances in frame-height units, so the shape is round in pixels.
  const float circle_x = w / h;
  // The ratio stretches one axis of the distance and leaves the other at 1. At -1, ey is 2, so
  // vertical distances count double and the shape is half as high as wide; at +1 the same happens
  // to the width.
  const float ex = p.ratio < 0.0f ? 1.0f : 1.0f + p.ratio;
  const float ey = p.ratio < 0.0f ? 1.0f - p.ratio : 1.0f;
  const float u = (static_cast<float>(x) + 0.5f) / w * circle_x * ex;
  const float v = (static_cast<float>(y) + 0.5f) / h * ey;
  // The centre takes the same factors as the texel position; otherwise a ratio would move the
  // shape as well as squeeze it.
  const float cu = p.center_x * circle_x * ex;
  const float cv = p.center_y * ey;
  const float d = std::hypot(u - cu, v - cv);
  return test::mixf(1.0f, std::exp2(p.exposure), test::smoothstepf(p.start_point, p.end_point, d));
}

class VignetteKernelTest : public ::testing::TestWithParam<std::pair<std::uint64_t, std::uint64_t>> {};

TEST_P(VignetteKernelTest, matches_the_scalar_reference) {
  const auto [width, height] = GetParam();
  const test::Rgba grey{0.6f, 0.5f, 0.4f, 1.0f};
  const std::vector<float> image = test::flat_image(width, height, grey);
  struct Case {
    float ratio_value;
    float feather_value;
    float x, y;
  };
  // Fields are ratio, feather and centre offset: a plain wide fade, a squeezed off-centre one, and
  // a hard edge. Exposure -1 makes the full gain 0.5.
  for (const Case& c : {Case{0, 100, 0, 0}, Case{-100, 40, 0.2f, -0.3f}, Case{100, 0, 0, 0}}) {
    State state = default_state();
    state.vignette_options.ratio.value = c.ratio_value;
    state.vignette_options.gradient[1].value = c.feather_value;
    state.vignette_options.position.coord = {c.x, c.y};
    state.vignette_options.exposure.value = -1.0f;
    VignetteKernel pass(test::gpu_queue(), state);
    const std::vector<float> out = test::run_pass(pass, image, width, height);
    const VignetteParameters p = vignette_parameters(state.vignette_options);
    int mismatches = 0;
    for (std::uint64_t y = 0; y < height; ++y) {
      for (std::uint64_t x = 0; x < width; ++x) {
        const float gain = vignette_gain(p, width, height, x, y);
        const test::Rgba o = test::texel(out, width, x, y);
        // A hard edge flips between neighbouring texels; allow those few.
        if (std::fabs(o[0] - grey[0] * gain) > 1e-4f) ++mismatches;
        EXPECT_FLOAT_EQ(o[3], 1.0f);
      }
    }
    // A soft fade must match at each texel. Only the hard edge, whose 0.0011 band is far narrower
    // than a texel (1/48 of the height), may flip up to four.
    EXPECT_LE(mismatches, c.feather_value == 0 ? 4 : 0) << "ratio " << c.ratio_value;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, VignetteKernelTest,
                         ::testing::Values(std::pair<std::uint64_t, std::uint64_t>{64, 48},
                                           std::pair<std::uint64_t, std::uint64_t>{64, 32}));

// On a 2:1 frame the shape is round in pixels: equal pixel distances from the centre, equal gain.
TEST(VignetteKernel, shape_is_round_in_pixels_on_a_wide_frame) {
  const std::uint64_t width = 64, height = 32;
  const std::vector<float> image = test::flat_image(width, height, {0.5f, 0.5f, 0.5f, 1.0f});
  State state = default_state();
  state.vignette_options.exposure.value = -2.0f;
  VignetteKernel pass(test::gpu_queue(), state);
  const std::vector<float> out = test::run_pass(pass, image, width, height);
  // Texel centres 10 pixels right of and 10 pixels below the centre texel (31, 15).
  const float right = test::texel(out, width, 41, 15)[0];
  // The frame centre (32, 16) lies on a texel corner, so the offsets are (9.5, -0.5) and (-0.5,
  // 9.5): equal lengths by symmetry.
  const float below = test::texel(out, width, 31, 25)[0];
  EXPECT_NEAR(right, below, 1e-5f);
  EXPECT_LT(test::texel(out, width, 0, 0)[0], right);
}

TEST(VignetteKernel, default_darkening_grows_with_the_distance_from_the_centre) {
  const std::uint64_t width = 64, height = 48;
  const std::vector<float> image = test::flat_image(width, height, {0.5f, 0.5f, 0.5f, 1.0f});
  VignetteKernel pass(test::gpu_queue(), default_state());
  const std::vector<float> out = test::run_pass(pass, image, width, height);
  const float centre = test::texel(out, width, 32, 24)[0];
  const float edge = test::texel(out, width, 63, 24)[0];
  const float corner = test::texel(out, width, 63, 47)[0];
  // The default fade starts at -0.5, so distance 0 is already a quarter of the way in: smoothstep
  // gives 0.156 and the gain is about 0.975.
  EXPECT_LT(centre, 0.5f);
  EXPECT_LT(edge, centre);
  EXPECT_LT(corner, edge);
  // The corner lies about 0.82 frame heights out, short of the end point 1.5, so it stays above
  // the full gain of 2^-0.25.
  EXPECT_GT(corner, 0.5f * std::exp2(-0.25f) - 1e-6f);
}

}  // namespace
}  // namespace korvesta
