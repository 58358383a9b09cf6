// The output blend against its scalar formula: rgb = s + (c - s) x opacity / 100, alpha from s.
#include "korvesta/framework/pipeline/OutputBlend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// Runs the kernel once per stored opacity and repeats the mix on the CPU for every texel. The
// source alpha is built from the processed green, apart from the processed alpha, which must not
// reach the output.
TEST(OutputBlendKernel, mixes_the_blend_source_back_by_opacity_with_its_alpha) {
  const std::uint64_t w = 24, h = 16;
  const auto processed = test::ramp_image(w, h);
  std::vector<float> source(processed.size());
  for (std::size_t i = 0; i < source.size(); i += 4) {
    source[i] = 1.0f - processed[i];
    source[i + 1] = 0.3f;
    source[i + 2] = processed[i + 2] * 0.5f;
    source[i + 3] = 0.8f - 0.6f * processed[i + 1];
  }
  // 150 lies past full opacity and is not clamped: where the processed red is 0.2 the source red
  // is 0.8, and the output is 0.8 + (0.2 - 0.8) x 1.5 = -0.1.
  for (float stored : {0.0f, 50.0f, 100.0f, 150.0f}) {
    SCOPED_TRACE(stored);
    State state = default_state();
    state.output.opacity.value = stored;
    auto destination = test::make_texture(w, h);
    OutputBlendKernel kernel(test::gpu_queue(), state, test::make_texture(w, h, source),
                             test::make_texture(w, h, processed), destination);
    // The state holds a percentage, the kernel a factor, which is already set after construction
    // and before process().
    EXPECT_FLOAT_EQ(kernel.opacity(), stored / 100.0f);
    kernel.process();
    const auto out = test::read_pixels(*destination);
    const float f = stored / 100.0f;
    for (std::size_t i = 0; i < out.size(); i += 4) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(out[i + k], source[i + k] + (processed[i + k] - source[i + k]) * f, 1e-5f) << i;
      }
      ASSERT_FLOAT_EQ(out[i + 3], source[i + 3]) << i;
    }
  }
}

// Next to a source of 2^24 and more, s + (c - s) x opacity loses the processed colour: full opacity
// gave 0 instead of it. Both ends are exact, and a mid opacity stays finite and in proportion.
TEST(OutputBlendKernel, huge_sources_keep_the_processed_colour_at_full_opacity_and_themselves_at_zero) {
  // From 2^24 on, neighbouring floats are 2 apart: 0.25 - 16777216 rounds to -16777216, and adding
  // the source back leaves 0. The largest finite values also catch an intermediate result that
  // overflows.
  const float huge[] = {16777216.0f, 3e7f, 1e30f, std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max()};
  const std::uint64_t w = std::size(huge), h = 2;
  std::vector<float> source(w * h * 4), processed(w * h * 4);
  for (std::size_t i = 0; i < source.size(); ++i) {
    // i / 4 is the texel, so each column holds one huge value in all four channels, in both rows.
    source[i] = huge[(i / 4) % w];
    // 0.25, 0.375 and 0.5 are exact in binary, which lets the full-opacity case compare for
    // equality.
    processed[i] = 0.25f + 0.125f * static_cast<float>(i % 4);
  }
  for (const float stored : {0.0f, 50.0f, 100.0f}) {
    SCOPED_TRACE(stored);
    State state = default_state();
    state.output.opacity.value = stored;
    auto destination = test::make_texture(w, h);
    OutputBlendKernel(test::gpu_queue(), state, test::make_texture(w, h, source), test::make_texture(w, h, processed),
                      destination)
        .process();
    const auto out = test::read_pixels(*destination);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i % 4 == 3) continue;
      if (stored == 0.0f) {
        ASSERT_EQ(out[i], source[i]) << i;
      } else if (stored == 100.0f) {
        ASSERT_EQ(out[i], processed[i]) << i;
      } else {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        // The processed colour vanishes beside half the source, so the ratio is 0.5. An absolute
        // tolerance would mean nothing at 1e30.
        ASSERT_NEAR(out[i] / source[i], 0.5f, 1e-6f) << i;
      }
    }
  }
}

TEST(OutputBlendKernel, a_smaller_blend_source_is_sampled_to_the_output_size) {
  State state = default_state();
  // At opacity 0 the grey processed picture must drop out entirely, leaving the resized source
  // alone.
  state.output.opacity.value = 0.0f;
  auto destination = test::make_texture(8, 8);
  const std::vector<float> small = {0, 0, 0, 1, 1, 1, 1, 1};  // 2 x 1: black, white
  OutputBlendKernel kernel(test::gpu_queue(), state, test::make_texture(2, 1, small),
                           test::make_texture(8, 8, std::vector<float>(8 * 8 * 4, 0.5f)),
                           destination);
  kernel.process();
  // Sampled as every pass samples a source of another size.
  auto resized = test::make_texture(8, 8);
  // PassKernel resizes the same 2 x 1 texture. Exact equality holds only if the blend samples at
  // the same positions with the same filter.
  PassKernel(test::gpu_queue(), test::make_texture(2, 1, small), resized).process();
  EXPECT_EQ(test::read_pixels(*destination), test::read_pixels(*resized));
}

}  // namespace
}  // namespace korvesta
