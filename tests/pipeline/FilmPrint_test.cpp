/*
 * Checks the print pass against a CPU model of its colour curves. The GPU tests put settings into
 * a State, hand it to a FilmPrintKernel, read the baked cube texture back as RGBA floats and
 * compare texels with the scalar references below. Those references chain in a fixed order:
 * exposure rows, then contrast, then colour density across the channels. Two tests run a whole
 * frame through the pass instead, and one checks the opacity number without the GPU.
 */
#include "korvesta/framework/pipeline/FilmPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/CLut.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 32;
constexpr std::uint64_t kHeight = 24;
constexpr int kLut = static_cast<int>(film_print_lut_size);

// Scalar reference of the print exposure curves: rows a v^b + c for -3 .. +3 stops.
struct Weights {
  float a, b, c;
};
// Row index is the stop plus 3, so row 3 belongs to exposure 0. Here that row is the identity (1 *
// v^1 + 0), which lets tests at exposure 0 skip the exposure step.
constexpr Weights kNormalFullRange[7] = {{0.9832f, 2.505f, 0}, {0.9814f, 1.934f, 0}, {0.9838f, 1.489f, 0}, {1, 1, 0},
                                         {0.9939f, 0.7486f, 0}, {0.9923f, 0.5206f, 0}, {1.008f, 0.365f, 0}};
// Unlike the table above, row 3 is not the identity: v = 0 gives 0.004725. The upper rows have
// negative offsets, down to -0.2258 at v = 0, so results can leave 0..1 and callers clamp them.
constexpr Weights kContrastModel[7] = {{0.6838f, 3.058f, 0.02276f}, {0.8579f, 2.281f, 0.02686f},
                                       {0.9322f, 1.593f, 0.02472f}, {0.9869f, 1.0f, 0.004725f},
                                       {1.027f, 0.6384f, -0.03297f}, {1.066f, 0.4477f, -0.07084f},
                                       {1.22f, 0.2479f, -0.2258f}};

float curve(const Weights& w, float v) { return w.a * std::pow(v, w.b) + w.c; }

// Rows clamped to the table on both sides; f is 1 minus the fraction of |exposure|.
float exposure_reference(const Weights* table, float exposure, float v) {
  // trunc rounds toward zero, so index is the row on the zero side of the exposure: 1.5 gives row
  // 4, -1.5 gives row 2. Clamping before the cast keeps a value such as 40 inside the table.
  const int index = static_cast<int>(std::clamp(std::trunc(exposure), -3.0f, 3.0f)) + 3;
  // The neighbour lies one stop further from zero. At 4.5, index is already 6 and next is clamped
  // back from 7 to 6, so both rows are equal and the fraction no longer matters.
  const int next = std::clamp(exposure >= 0.0f ? index + 1 : index - 1, 0, 6);
  const float m = std::fabs(exposure);
  const float f = 1.0f - (m - std::trunc(m));
  const float left = curve(table[index], v);
  const float right = curve(table[next], v);
  // f is the weight of the row nearer zero. For 0.25 it is 0.75, giving three quarters of row 3
  // and one quarter of row 4; at a whole stop it is 1 and next drops out.
  return right + (left - right) * f;
}

// Expects v in 0..1, since both v and 1 - v are raised to a fractional power. A contrast of 0
// returns v, whatever the density.
float contrast_reference(float contrast, float density, float v) {
  float r;
  if (contrast >= 0.0f) {
    const float t = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
    // The steepened line t is blended in with a weight that falls to 0 at v = 0 and v = 1, so both
    // ends stay fixed. The halves meet at v = 0.5, where t equals v.
    r = t < 0.5f ? v + (t - v) * std::pow(v, 1.0f / density) : v + (t - v) * std::pow(1.0f - v, 1.0f / density);
  } else {
    float k = std::pow(v, 1.0f / density);
    // Squeezes k toward the middle. With contrast -0.5 this is (k + 0.5) / 2, so 0..1 becomes
    // 0.25..0.75; the blend below then takes half of it, and v = 0 ends at 0.125.
    k = (k - contrast) / ((1.0f - contrast) - contrast);
    r = v + (k - v) * std::fabs(contrast);
  }
  return test::clamp01(r);
}

// The red channel of the baked LUT along its red axis (green and blue levels 0).
std::vector<float> baked_red_axis(const FilmPrintKernel& pass) {
  const std::vector<float> cube = test::read_pixels(*pass.get_lut_kernel()->get_print_lut()->get_texture());
  std::vector<float> red(kLut);
  // Red is the fastest-running axis of the cube, so its first kLut texels are the red axis; the
  // step of 4 skips green, blue and alpha.
  for (int x = 0; x < kLut; ++x) red[x] = cube[static_cast<std::size_t>(x) * 4];
  return red;
}

// The input value baked at a cube level: level 0 stands for 0 and the last level for exactly 1.
float level(int x) { return static_cast<float>(x) / static_cast<float>(kLut - 1); }

TEST(FilmPrintNumbers, opacity_grows_from_zero_at_neutral_settings) {
  struct Case {
    float exposure;
    float contrast_value;
    bool emulation;
    float opacity;
  };
  // The first two rows differ only in emulation, which alone takes the opacity from 0 to 1. An
  // exposure of 0.003 expects ln 1.5, about 0.405, so a tiny setting fades the effect in rather
  // than switching it fully on.
  for (const Case& c : {Case{0, 0, false, 0.0f}, Case{0, 0, true, 1.0f}, Case{0.003f, 0, false, std::log(1.5f)},
                        Case{-3, 0, false, 1.0f}, Case{0, 10, false, 1.0f}}) {
    states::Print print;
    print.exposure = c.exposure;
    print.tonal_contrast.value = c.contrast_value;
    print.print_film_emulation = c.emulation;
    EXPECT_NEAR(film_print_opacity(print), c.opacity, 1e-5f) << c.exposure << " " << c.contrast_value;
  }
}

TEST(FilmPrintKernel, neutral_settings_leave_the_frame_unchanged) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  FilmPrintKernel pass(test::gpu_queue(), default_state());
  // Compared without tolerance: neutral settings must return the same floats, not merely close
  // ones.
  EXPECT_EQ(test::run_pass(pass, image, kWidth, kHeight), image);
}

// Exposures mix the two rows around them; beyond +-3 stops both rows are clamped to the table.
TEST(FilmPrintKernel, exposure_mixes_the_rows_around_it_and_clamps_to_the_table) {
  State state = default_state();
  FilmPrintKernel pass(test::gpu_queue(), state);
  for (float exposure : {0.0f, 1.5f, -1.5f, 0.25f, 3.0f, -3.0f, 4.5f, -7.0f, 40.0f}) {
    state.print_options.exposure = exposure;
    pass.set_state(state);
    // No frame is run between set_state and this read, so the cube must already hold the new
    // settings by then.
    const std::vector<float> red = baked_red_axis(pass);
    for (int x = 0; x < kLut; x += 4) {
      // The clamp matters at the top: row 6 gives 1.008 at v = 1, while the cube is expected to
      // hold 1.
      const float expected = test::clamp01(exposure_reference(kNormalFullRange, exposure, level(x)));
      EXPECT_NEAR(red[x], expected, 2e-4f) << "exposure " << exposure << " level " << x;
      EXPECT_TRUE(std::isfinite(red[x]));
    }
  }
  // The table rows themselves: +1.5 is the mean of rows 4 and 5, +3 and beyond is row 6 alone.
  const float v = level(40);
  EXPECT_NEAR(exposure_reference(kNormalFullRange, 1.5f, v),
              0.5f * (curve(kNormalFullRange[4], v) + curve(kNormalFullRange[5], v)), 1e-6f);
  EXPECT_NEAR(exposure_reference(kNormalFullRange, -1.5f, v),
              0.5f * (curve(kNormalFullRange[2], v) + curve(kNormalFullRange[1], v)), 1e-6f);
  EXPECT_NEAR(exposure_reference(kNormalFullRange, 4.5f, v), curve(kNormalFullRange[6], v), 1e-6f);
}

TEST(FilmPrintKernel, film_emulation_uses_the_model_rows_and_lifts_blacks) {
  State state = default_state();
  state.print_options.print_film_emulation = true;
  FilmPrintKernel pass(test::gpu_queue(), state);
  pass.set_state(state);
  std::vector<float> red = baked_red_axis(pass);
  // Black and white pass the identity row unchanged, then are scaled by 1 - 0.11403 = 0.88597 and
  // lifted by 0.0516. Black becomes 0.0516 and white 0.93757.
  EXPECT_NEAR(red[0], 0.0516f, 1e-5f);
  EXPECT_NEAR(red[kLut - 1], 0.88597f + 0.0516f, 1e-5f);

  state.print_options.print_model = KRVS_ContrastPrintModel;
  state.print_options.exposure = 1.5f;
  pass.set_state(state);
  red = baked_red_axis(pass);
  for (int x = 0; x < kLut; x += 8) {
    // The exposure result is not clamped before the scale and lift. At level 0, rows 4 and 5
    // average to -0.0519, which ends near 0.0056; clamping first would give 0.0516 and miss the
    // tolerance.
    const float r = exposure_reference(kContrastModel, 1.5f, level(x)) * (1.0f - 0.11403f) + 0.0516f;
    EXPECT_NEAR(red[x], test::clamp01(r), 2e-4f) << x;
  }
}

TEST(FilmPrintKernel, positive_contrast_is_doubled_and_negative_used_as_is) {
  State state = default_state();
  FilmPrintKernel pass(test::gpu_queue(), state);
  for (float value : {25.0f, -25.0f}) {
    state.print_options.tonal_contrast.value = value;
    pass.set_state(state);
    // The mapping comes from the setting itself, so this test covers what the kernel does with the
    // mapped value, not the mapping.
    const float mapped = state.print_options.tonal_contrast.remap_value();
    const float used = mapped > 0.0f ? 2.0f * mapped : mapped;
    const std::vector<float> red = baked_red_axis(pass);
    for (int x = 0; x < kLut; x += 4) {
      // The level goes straight into the contrast curve, which relies on the default exposure
      // leaving levels as they are.
      EXPECT_NEAR(red[x], contrast_reference(used, state.print_options.print_density, level(x)), 2e-4f)
          << value << " level " << x;
    }
  }
}

// The LUT is kept while its settings are unchanged: each setting it is baked from, changed alone,
// still gives a new bake, and going back gives the first bake again.
TEST(FilmPrintKernel, each_setting_of_the_lut_rebakes_it_and_unchanged_settings_keep_it) {
  State base = default_state();
  base.print_options.exposure = 0.5f;
  // Contrast must not be 0 here: print density acts only as an exponent inside the contrast curve,
  // so at zero contrast changing it would leave the cube the same.
  base.print_options.tonal_contrast.value = 25.0f;
  FilmPrintKernel pass(test::gpu_queue(), base);
  // Fetches the texture anew on each call, so it does not depend on a bake reusing the same
  // texture object.
  const auto cube = [&pass] { return test::read_pixels(*pass.get_lut_kernel()->get_print_lut()->get_texture()); };
  pass.set_state(base);
  const std::vector<float> first = cube();

  struct Case {
    const char* name;
    void (*change)(states::Print&);
  };
  const Case cases[] = {
      {"exposure", [](states::Print& p) { p.exposure = -1.25f; }},
      {"film emulation", [](states::Print& p) { p.print_film_emulation = true; }},
      {"tonal contrast", [](states::Print& p) { p.tonal_contrast.value = -30.0f; }},
      {"print density", [](states::Print& p) { p.print_density = 1.5f; }},
      {"colour density", [](states::Print& p) { p.color_density.value = 60.0f; }},
      {"print model", [](states::Print& p) {
         p.print_film_emulation = true;
         p.print_model = KRVS_ContrastPrintModel;
       }},
  };
  // The print model case turns emulation on as well, so differing from the first cube would not
  // show that the model matters. This cube, with emulation alone, is the baseline for that.
  State emulated = base;
  emulated.print_options.print_film_emulation = true;
  pass.set_state(emulated);
  const std::vector<float> emulated_cube = cube();
  for (const Case& c : cases) {
    State changed = base;
    c.change(changed.print_options);
    pass.set_state(changed);
    const std::vector<float> baked = cube();
    EXPECT_NE(baked, first) << c.name;
    // Compared as a string, because == on two char pointers would compare addresses.
    if (std::string(c.name) == "print model") {
      EXPECT_NE(baked, emulated_cube) << c.name;
    }
    // A second frame with the same settings keeps that bake.
    pass.set_state(changed);
    EXPECT_EQ(cube(), baked) << c.name;
    pass.set_state(base);
    // Also leaves the pass on the base settings, so the next case again changes from there.
    EXPECT_EQ(cube(), first) << c.name;
  }
}

// Every texel of the cube, all three channels: each channel through its own exposure and contrast
// curve at its own axis level, then the colour density toward the largest channel.
TEST(FilmPrintKernel, every_cube_texel_is_its_channels_curves_and_the_colour_density) {
  struct Case {
    float exposure;
    float contrast_value;
    float color_density_value;
  };
  State state = default_state();
  FilmPrintKernel pass(test::gpu_queue(), state);
  // The third case leaves exposure and contrast at 0, so colour density works on the plain levels.
  // At -0.75 the mix is a quarter of row 3 and three quarters of row 2.
  for (const Case& c : {Case{1.5f, 25.0f, 60.0f}, Case{-0.75f, -30.0f, -40.0f}, Case{0.0f, 0.0f, 80.0f},
                        Case{2.25f, 10.0f, 0.0f}}) {
    state.print_options.exposure = c.exposure;
    state.print_options.tonal_contrast.value = c.contrast_value;
    state.print_options.color_density.value = c.color_density_value;
    pass.set_state(state);
    const float mapped = state.print_options.tonal_contrast.remap_value();
    const float contrast = mapped > 0.0f ? 2.0f * mapped : mapped;
    const float density = state.print_options.print_density;
    const float d = state.print_options.color_density.remap_value();
    float channel[kLut];
    for (int i = 0; i < kLut; ++i) {
      // Clamped before contrast, because an input above 1 would make 1 - v negative and its
      // fractional power NaN.
      const float exposed = test::clamp01(exposure_reference(kNormalFullRange, c.exposure, level(i)));
      channel[i] = contrast_reference(contrast, density, exposed);
    }
    const std::vector<float> cube = test::read_pixels(*pass.get_lut_kernel()->get_print_lut()->get_texture());
    // An ASSERT, since the loops below index the cube by this size and must not run past a shorter
    // one.
    ASSERT_EQ(cube.size(), static_cast<std::size_t>(kLut) * kLut * kLut * 4);
    int wrong = 0;
    for (int z = 0; z < kLut; ++z) {
      for (int y = 0; y < kLut; ++y) {
        for (int x = 0; x < kLut; ++x) {
          const float rgb[3] = {channel[x], channel[y], channel[z]};
          const float l = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
          const float m = std::max({rgb[0], rgb[1], rgb[2]});
          // The weights of l add up to 1, so a grey texel has m equal to l and stays unchanged.
          // For (1, 0, 0), m - l is 0.701: with d = -0.5 green and blue rise to 0.3505, with d =
          // 0.5 they go negative and clamp to 0. The largest channel never moves.
          const float amount = (m - l) * -d;
          const float* texel = &cube[((static_cast<std::size_t>(z) * kLut + y) * kLut + x) * 4];
          for (int k = 0; k < 3; ++k) {
            const float expected = test::clamp01(rgb[k] + (m - rgb[k]) * amount);
            // The count rises for each mismatch, but just the first five are printed, so a broken
            // bake does not flood the log.
            if (std::fabs(texel[k] - expected) > 3e-4f && ++wrong <= 5) {
              ADD_FAILURE() << "exposure " << c.exposure << " texel " << x << "," << y << "," << z << " channel " << k
                            << ": " << texel[k] << " expected " << expected;
            }
          }
          if (texel[3] != 1.0f && ++wrong <= 5) ADD_FAILURE() << "alpha " << texel[3];
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "exposure " << c.exposure;
  }
}

// The first process after construction bakes the LUT; the frame is read through it.
TEST(FilmPrintKernel, frame_is_read_through_the_baked_lut) {
  State state = default_state();
  state.print_options.exposure = 1.5f;
  FilmPrintKernel pass(test::gpu_queue(), state);

  // A value on the centre of cube level 20 reads that level exactly.
  const float v = 20.5f / static_cast<float>(kLut);
  // Alpha is 0.5 while the cube's own alpha is 1, so the check below shows that the frame's alpha
  // is kept.
  const std::vector<float> image = test::flat_image(kWidth, kHeight, {v, v, v, 0.5f});
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  // Texel centres lie at (n + 0.5) / kLut, but the value stored there was baked for n / (kLut -
  // 1). The expected input is therefore level(20), not v.
  const float expected = exposure_reference(kNormalFullRange, 1.5f, level(20));
  // Looks at every 17th pixel; 17 shares no factor with the width of 32, so the samples move
  // through different columns.
  for (std::size_t i = 0; i < out.size(); i += 4 * 17) {
    EXPECT_NEAR(out[i], expected, 2e-4f);
    EXPECT_NEAR(out[i + 2], expected, 2e-4f);
    EXPECT_EQ(out[i + 3], 0.5f);
  }
}

}  // namespace
}  // namespace korvesta
