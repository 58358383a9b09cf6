/*
 * Runs the film compression pass on the device and checks it three ways: against a scalar
 * calculation of the same formula, on a dark flat image with the impact at 0, and on a ladder of
 * values up to the largest float. The reference takes the source texel and the state the pass was
 * given, and builds a compressed layer, two blends of it and a weight. Both sides have to use the
 * same state, because the reference reads its settings straight from that record.
 */
#include "korvesta/framework/pipeline/FilmCompression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 32;
constexpr std::uint64_t kHeight = 24;

// Scalar reference of the compression of one texel.
test::Rgba compression_reference(const test::Rgba& c, const states::FilmCompression& record) {
  const float t = record.impact.remap_value();
  const float h = record.range.remap_value();
  float wp = record.white_point.value / 100.0f;
  // A white point of 0 would make the division below 0 / 0 for a black channel, which is NaN. With
  // 0.000001 a black channel stays 0 and a channel of 0.5 is clamped to 1.
  if (wp == 0.0f) wp = 0.000001f;
  const test::Rgba inverted{test::clamp01(1 - c[0]), test::clamp01(1 - c[1]), test::clamp01(1 - c[2]), 0};
  const float luma = test::lum709(inverted);
  const float luma2 = test::lum709(c);
  // The weight is a bell curve over l, which falls from 1 for white (inverted luma 0) to -0.5 for
  // black (inverted luma 1). With h = 0 the centre is 1.6 and the width 0.4, so white gives
  // exp(-1.125), about 0.32, and black practically 0.
  const float l = 1.0f - 1.5f * luma * luma;
  const float mu = 1.6f - h * h;
  const float p = 0.4f + h * h;
  const float bell = std::exp(-0.5f * ((l - mu) / p) * ((l - mu) / p));
  const float weight = test::smoothstepf(0.0f, 1.0f, bell);
  test::Rgba hl{0, 0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    // The channel is raised to the power 1 + 3.5 t: at t = 1 a value of 0.5 becomes about 0.044. A
    // negative channel ends at 0, also at t = 0 where the power is 1.
    hl[i] = test::clamp01(c[i] * std::pow(std::max(c[i], 0.0f), 3.5f * t));
    hl[i] = test::clamp01(hl[i] / wp);
  }
  // The layer's weight stops at 1 for colours brighter than 1.
  const test::Rgba a = test::blend_reference(c, hl, KRVS_Luminosity, test::clamp01(luma2));
  const test::Rgba b = test::blend_reference(c, hl, KRVS_Normal, test::clamp01(luma2));
  const float d = record.color_density.remap_value();
  const float w = test::clamp01(weight);
  test::Rgba out{0, 0, 0, 1};
  // The weighted sum keeps a small layer value beside a huge c. Written as c + (m - c) * w, a c of
  // 3e7 with m = 1 and w = 1 would lose the 1 to float rounding.
  for (int i = 0; i < 3; ++i) out[i] = c[i] * (1.0f - w) + test::mixf(a[i], b[i], d) * w;
  return out;
}

TEST(FilmCompression, matches_the_scalar_reference) {
  std::vector<float> image = test::ramp_image(kWidth, kHeight);
  // Bright and out-of-range texels in the first row.
  for (std::uint64_t x = 0; x < kWidth; ++x) {
    // v runs from 0.7 at x = 0 to about 1.28 at x = 31 and reaches 1 near x = 16, so the row
    // covers both sides of the clamp.
    const float v = 0.7f + 0.6f * static_cast<float>(x) / kWidth;
    image[x * 4] = v;
    image[x * 4 + 1] = v * 0.9f;
    image[x * 4 + 2] = x % 3 == 0 ? -0.1f : v * 0.8f;
  }
  struct Case {
    float impact, white_point, range, color_density;
  };
  // The last case has a white point of 0 and so takes the replacement value in the reference.
  for (const Case& c : {Case{60, 100, 30, 50}, Case{0, 100, 30, 50}, Case{100, 50, 100, 0}, Case{30, 120, 0, 100},
                        Case{60, 0, 30, 50}}) {
    State state = default_state();
    state.film_compression.impact.value = c.impact;
    state.film_compression.white_point.value = c.white_point;
    state.film_compression.range.value = c.range;
    state.film_compression.color_density.value = c.color_density;
    // The pass starts from the default state and gets the case's settings through set_state, so a
    // setting that set_state failed to pass on would show as a mismatch.
    FilmCompression pass(test::gpu_queue(), default_state());
    pass.set_state(state);
    const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
    for (std::uint64_t i = 0; i < kWidth * kHeight; ++i) {
      const test::Rgba expected = compression_reference(test::texel(image, kWidth, i % kWidth, i / kWidth),
                                                        state.film_compression);
      for (int ch = 0; ch < 4; ++ch) {
        ASSERT_TRUE(std::isfinite(out[i * 4 + ch]));
        EXPECT_NEAR(out[i * 4 + ch], expected[ch], 2e-4f)
            << "impact " << c.impact << " white " << c.white_point << " texel " << i << " channel " << ch;
      }
    }
  }
}

TEST(FilmCompression, impact_zero_leaves_dark_pixels_unchanged_and_sets_alpha_one) {
  State state = default_state();
  state.film_compression.impact.value = 0.0f;
  // The input alpha of 0.25 makes sure that the 1 expected in the output is written by the pass
  // and not carried over. The image is flat, so the first texel stands for the rest.
  const test::Rgba dark{0.05f, 0.08f, 0.1f, 0.25f};
  FilmCompression pass(test::gpu_queue(), state);
  const std::vector<float> out = test::run_pass(pass, test::flat_image(kWidth, kHeight, dark), kWidth, kHeight);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], dark[c], 1e-4f);
  EXPECT_EQ(out[3], 1.0f);
}

// Scene-linear highlights far above 1 stay bright: the compressed layer's weight stops at 1 (above
// it the blends extrapolated, so a grey of 4 came out negative and 2^64 and more as -inf) and the
// last mix keeps the compressed colour next to values of 2^24 and more.
TEST(FilmCompression, highlights_far_above_one_stay_bright_and_finite) {
  const float ladder[] = {1.0f, 2.0f, 4.0f, 100.0f, 16777216.0f, 3e7f, 1e20f, 1e30f,
                          std::numeric_limits<float>::max()};
  const std::uint64_t w = std::size(ladder);
  std::vector<float> image(w * 2 * 4, 1.0f);
  for (std::uint64_t i = 0; i < w * 2; ++i) {
    const float v = ladder[i % w];
    image[i * 4] = v;
    image[i * 4 + 1] = v;
    image[i * 4 + 2] = i < w ? v : 0.5f * v;  // grey, then yellowish
  }
  FilmCompression pass(test::gpu_queue(), default_state());
  const std::vector<float> out = test::run_pass(pass, image, w, 2);
  for (std::uint64_t i = 0; i < w * 2; ++i) {
    const test::Rgba texel = test::texel(out, w, i % w, i / w);
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(std::isfinite(texel[c])) << "value " << ladder[i % w] << " channel " << c;
      // Greys stay at least near white in every channel, the yellow at least in its luma.
      if (i < w) {
        EXPECT_GE(texel[c], 0.9f) << "grey " << ladder[i % w] << " channel " << c;
      }
    }
    EXPECT_GE(test::lum709(texel), 0.9f) << "value " << ladder[i % w] << (i < w ? ", grey" : ", yellow");
  }
}

}  // namespace
}  // namespace korvesta
