/*
 * Renders a ramp image with the film saturation pass at three saturation values and compares it
 * with the formula on the CPU. The value is a percentage taken from the print options of the
 * State.
 */
#include "korvesta/framework/pipeline/FilmSaturation.h"

#include <gtest/gtest.h>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 32;
constexpr std::uint64_t kHeight = 24;

// Colour at grey + s^2 (input - grey) with the YCbCr grey; alpha 1.
TEST(FilmSaturationKernel, saturation_moves_the_colour_toward_its_ycbcr_grey) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  for (float value : {100.0f, 50.0f, 0.0f}) {
    State state = default_state();
    state.print_options.saturation.value = value;
    const float s = value / 100.0f;
    FilmSaturationKernel pass(test::gpu_queue(), state);
    const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
    for (std::uint64_t i = 0; i < kWidth * kHeight; i += 11) {
      const test::Rgba in = test::texel(image, kWidth, i % kWidth, i / kWidth);
      const float grey = test::lum601(in);
      for (int c = 0; c < 3; ++c) {
        // The scale is squared: 50 gives s = 0.5 and keeps 0.25 of the distance to the grey. 100
        // leaves the colour as it was, 0 leaves only the grey.
        EXPECT_NEAR(out[i * 4 + c], grey + s * s * (in[c] - grey), 1e-5f) << value << " channel " << c;
      }
      // Alpha is written as 1, not copied from the input.
      EXPECT_EQ(out[i * 4 + 3], 1.0f);
    }
  }
}

}  // namespace
}  // namespace korvesta
