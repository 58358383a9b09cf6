/*
 * Runs the colour-head pass on small generated frames and checks the pixels in two ways. One test
 * recomputes each texel from the same State with the scalar functions in `reference` and bounds
 * the largest error. The others check properties that need no second implementation: what a mask
 * does, that the luma of a grey survives the colour blend mode, and that neutral settings barely
 * move the picture. In all of them a State is built first, the kernel is constructed from it, an
 * optional mask is bound, and `test::run_pass` then returns RGBA floats, four per texel, row by
 * row.
 */
#include "korvesta/framework/pipeline/ColorHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvesta/base/shared/BlendingMode.h"
#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

// The width is a multiple of eight, so the property tests run on full work items; uneven widths
// are covered by the table of the reference test.
constexpr std::uint64_t kWidth = 32;
constexpr std::uint64_t kHeight = 24;

// A look that visibly changes every pixel: strong yellow and cyan filters, toning on.
State tinted_state() {
  // Starts from the defaults and leaves `preserve_density`, magenta, midtones and opacity as they
  // are, so a test that depends on one of these has to set it itself.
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
  // The kernel gets its settings from `state` at construction, while the mask is bound separately
  // and has to be in place before the pass runs. A null `mask` stands for a run without one.
  ColorHeadKernel pass(test::gpu_queue(), state);
  pass.set_overscan_mask(mask);
  return test::run_pass(pass, image, kWidth, kHeight);
}

// Largest absolute difference over all floats, alpha included. The loop runs to the size of `a`,
// so `b` must be at least as long.
float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// The pass's arithmetic on one texel in plain scalar code (std::pow, std::cbrt), from the State.
namespace reference {

using Rgb = std::array<float, 3>;

// Values at or below 0.04045 take the straight segment. Negative input goes there too, so
// `std::pow` never sees a negative base. Example: 0.5 decodes to (0.555 / 1.055)^2.4, about 0.214.
float srgb_decode(float c) { return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f; }
float srgb_encode(float c) { return c > 0.0031308f ? 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f : 12.92f * c; }
// The offset 16/116 of the linear part cancels the -16 in the lightness formula: t = 0 gives
// 0.1379, and 116 * 0.1379 - 16 is 0.
float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }
// The branch is chosen on the cube of t, because the cube is the value that `lab_f` compared with
// 0.008856. With t = 16/116 the cube is about 0.0026, so the linear part applies and returns 0.
float lab_f_inverse(float t) { return t * t * t > 0.008856f ? t * t * t : (t - 16.0f / 116.0f) / 7.787f; }

// The matrix and the white point are both on a scale of 100, so the scale cancels in each
// quotient. White (1, 1, 1) gives sums of about 95.05, 100 and 108.9, hence lightness 100 and a
// and b close to 0.
Rgb rgb2lab(const Rgb& c) {
  const float r = srgb_decode(c[0]), g = srgb_decode(c[1]), b = srgb_decode(c[2]);
  const float fx = lab_f((41.24f * r + 35.76f * g + 18.05f * b) / 95.047f);
  const float fy = lab_f((21.26f * r + 71.52f * g + 7.22f * b) / 100.0f);
  const float fz = lab_f((1.93f * r + 11.92f * g + 95.05f * b) / 108.883f);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// Works with the white point on a scale of 1, so the matrix yields linear values ready for
// `srgb_encode`. The clamp comes last: whatever went in, the result lies in [0, 1], and `held`
// relies on this to bring shifted colours back into range.
Rgb lab2rgb(const Rgb& lab) {
  const float fy = (lab[0] + 16.0f) / 116.0f;
  const float x = lab_f_inverse(lab[1] / 500.0f + fy) * 0.95047f;
  const float y = lab_f_inverse(fy);
  const float z = lab_f_inverse(fy - lab[2] / 200.0f) * 1.08883f;
  return {test::clamp01(srgb_encode(3.2406f * x - 1.5372f * y - 0.4986f * z)),
          test::clamp01(srgb_encode(-0.9689f * x + 1.8758f * y + 0.0415f * z)),
          test::clamp01(srgb_encode(0.0557f * x - 0.2040f * y + 1.0570f * z))};
}

Rgb white_balance(const Rgb& c, float temperature) {
  // The slope depends on the sign: temperature -0.5 moves x up by 0.05 to 0.36271, while +0.5
  // moves it down by only 0.025 to 0.28771. At 0 the three factors below come to about 1, so the
  // colour is nearly unchanged apart from the clamp.
  const float wx = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
  const float wy = 2.87f * wx - 3.0f * wx * wx - 0.27509507f;
  const float X = wx / wy, Z = (1.0f - wx - wy) / wy;
  const Rgb factors = {0.949237f / (0.7328f * X + 0.4296f - 0.1624f * Z),
                       1.03542f / (-0.7036f * X + 1.6975f + 0.0061f * Z),
                       1.08728f / (0.0030f * X + 0.0136f + 0.9834f * Z)};
  // Divides by the largest magnitude, but never by less than 1, and multiplies it back before the
  // clamp. The steps in between are linear, so the scale cancels except for rounding.
  const float s = std::max({1.0f, std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])});
  const float r = c[0] / s, g = c[1] / s, b = c[2] / s;
  const float l = (0.390405f * r + 0.549941f * g + 0.00892632f * b) * factors[0];
  const float m = (0.0708416f * r + 0.963172f * g + 0.00135775f * b) * factors[1];
  const float v = (0.0231082f * r + 0.128021f * g + 0.936245f * b) * factors[2];
  return {test::clamp01((2.85847f * l - 1.62879f * m - 0.0248910f * v) * s),
          test::clamp01((-0.210182f * l + 1.15820f * m + 3.24281e-4f * v) * s),
          test::clamp01((-0.0418120f * l - 0.118169f * m + 1.06867f * v) * s)};
}

Rgb blend(const Rgb& b, const Rgb& o, int mode, float opacity) {
  // Both layers go in with alpha 1 and the resulting alpha is dropped; `color_head` puts the
  // input's alpha back itself.
  const test::Rgba r = test::blend_reference({b[0], b[1], b[2], 1.0f}, {o[0], o[1], o[2], 1.0f}, mode, opacity);
  return {r[0], r[1], r[2]};
}

// The colour `r` with the lightness of Lab held at `lightness` by `hold`.
Rgb held(const Rgb& r, float lightness, float hold) {
  // The colour goes to Lab and back whatever `hold` is, so even an unheld colour picks up the
  // round trip's rounding and the clamp of `lab2rgb`.
  Rgb lab = rgb2lab(r);
  lab[0] = test::mixf(lab[0], lightness, hold);
  return lab2rgb(lab);
}

test::Rgba color_head(const State& state, const test::Rgba& c, const Rgb& mask) {
  const auto& print = state.print_options;
  const auto& head = print.color_head;
  // Toning off is a factor of 0 on the temperatures, not a skipped step. The white balance still
  // runs at temperature 0, and its clamps still apply.
  const float toning = print.toning.enabled ? 1.0f : 0.0f;
  const int mode = head.preserve_density ? KRVS_Color : KRVS_Normal;
  const float hold = head.preserve_exposure.remap_value();
  const Rgb filters = {head.cyan.remap_value(), head.magenta.remap_value(), head.yellow.remap_value()};
  // Rows are filters in the order of `filters`, columns are red, green and blue. A cyan value of
  // 0.5 alone adds (1 - 29/255) * 0.5 / 3, about 0.148, to red, but only (1 - 203/255) * 0.5 / 3,
  // about 0.034, to green.
  const float transmitted[3][3] = {{29, 203, 234}, {227, 24, 227}, {249, 227, 28}};
  const Rgb rgb = {c[0], c[1], c[2]};
  Rgb r;
  for (int i = 0; i < 3; ++i) {
    float shift = 0.0f;
    for (int f = 0; f < 3; ++f) shift += (1.0f - transmitted[f][i] / 255.0f) * filters[f];
    r[i] = rgb[i] + shift / 3.0f;
  }
  // Lightness is taken from the untouched input, because it is the target for both the filter step
  // and the toning step.
  const float lightness = rgb2lab(rgb)[0];
  // This inner blend runs at full opacity; the opacity of the settings is applied once, in the
  // last blend.
  r = blend(rgb, held(r, lightness, hold), mode, 1.0f);

  // Measured after the filters and before toning, so the three windows weigh the same luma even
  // though `t` changes between them.
  const float luma = 0.2125f * r[0] + 0.7154f * r[1] + 0.0721f * r[2];
  // A Gaussian that is 1 at its centre. For midtones, luma 0.7 lies one width from 0.5 and gets
  // exp(-0.5), about 0.61.
  const auto window = [&](float centre, float width) {
    const float d = (luma - centre) / width;
    return std::exp(-0.5f * d * d);
  };
  const std::array<std::pair<float, float>, 3> tones = {{
      {print.toning.midtones.remap_value() * toning, window(0.5f, 0.2f)},
      {print.toning.shadows.remap_value() * toning, window(-0.05f, 0.3f)},
      {print.toning.highlights.remap_value() * toning, window(1.0f, 0.2f)},
  }};
  Rgb t = r;
  for (const auto& [temperature, weight] : tones) {
    // Each balance starts from `r`, not from the running result, but its colour is mixed into `t`.
    // The order midtones, shadows, highlights therefore matters: a later tone covers part of an
    // earlier one.
    const Rgb toned = white_balance(r, temperature);
    for (int i = 0; i < 3; ++i) t[i] = test::clamp01(test::mixf(t[i], toned[i], weight));
  }
  // Toning shifts the lightness again, so it is held a second time against the same input value.
  t = held(t, lightness, hold);
  // The mask works per channel and before the final blend; where it is 0 the blend receives the
  // input as both layers.
  for (int i = 0; i < 3; ++i) t[i] = test::mixf(rgb[i], t[i], mask[i]);
  const Rgb out = blend(rgb, t, mode, head.blending.opacity.remap_value());
  return {out[0], out[1], out[2], c[3]};
}

}  // namespace reference

// Colours over the whole range the pass meets: below 0, inside [0, 1] and above 1 (scene-linear),
// greys and saturated colours; alpha varying.
std::vector<float> varied_image(std::uint64_t width, std::uint64_t height) {
  std::vector<float> image(width * height * 4);
  std::uint32_t seed = 12345u;
  const auto next = [&] {
    // The unsigned multiply and add wrap modulo 2^32, and the fixed seed gives the same frame in
    // each run. Keeping the top 24 bits and dividing by 2^24 yields a float in [0, 1) without
    // rounding.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (std::size_t p = 0; p < width * height; ++p) {
    const float grey = next();
    for (int i = 0; i < 3; ++i) {
      // Drawn even when the texel turns out grey, so each texel consumes five numbers. The
      // coloured ones span -0.2 up to just below 1.4.
      const float v = next();
      image[p * 4 + i] = p % 5 == 0 ? grey : v * 1.6f - 0.2f;
    }
    image[p * 4 + 3] = next();
  }
  return image;
}

// A mask that varies per texel (a ramp in x and y), the size of the frame.
std::vector<float> varied_mask(std::uint64_t width, std::uint64_t height) {
  std::vector<float> mask(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      float* m = &mask[(y * width + x) * 4];
      // Starts at 0 in the first column and stays below 1, so red is fully masked there and
      // nowhere fully open.
      m[0] = static_cast<float>(x) / static_cast<float>(width);
      m[1] = static_cast<float>(y) / static_cast<float>(height);
      m[2] = (x + y) % 2 == 0 ? 1.0f : 0.25f;
      m[3] = 1.0f;
    }
  }
  return mask;
}

// Every texel of the frame against the scalar reference: eight texels a work item, rows whose
// width is no multiple of eight (the last item's texels past the end are read but never written),
// both blend modes the pass binds, a partial opacity, toning on and off, with and without a mask.
TEST(ColorHeadKernel, every_texel_matches_the_scalar_reference) {
  struct Case {
    std::string name;
    std::uint64_t width;
    std::uint64_t height;
    bool preserve_density;
    bool toning;
    float opacity;  // stored value, 0 to 100
    bool mask;
  };
  // Widths sit just below, on and above eight; 37 leaves five texels for the last item. The masked
  // cases are larger than one texel both ways, since smaller masks would be ignored.
  const std::vector<Case> cases = {
      {"one texel", 1, 1, false, true, 100.0f, false},
      {"seven wide", 7, 3, false, true, 100.0f, false},
      {"eight wide", 8, 3, true, true, 100.0f, false},
      {"nine wide", 9, 4, false, false, 100.0f, true},
      {"odd frame, colour mode", 37, 11, true, true, 60.0f, false},
      {"odd frame, normal mode, mask", 37, 11, false, true, 60.0f, true},
      {"odd frame, colour mode, mask", 29, 5, true, false, 100.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = tinted_state();
    // With magenta and midtones set as well, no filter and no tone is left neutral, so a mix-up
    // between channels or tones shows.
    state.print_options.color_head.magenta.value = 10.0f;
    state.print_options.toning.midtones.value = 40.0f;
    state.print_options.color_head.preserve_density = c.preserve_density;
    state.print_options.toning.enabled = c.toning;
    state.print_options.color_head.blending.opacity.value = c.opacity;
    const std::vector<float> image = varied_image(c.width, c.height);
    const std::vector<float> mask_pixels = varied_mask(c.width, c.height);
    ColorHeadKernel pass(test::gpu_queue(), state);
    // The mask has the size of the frame, so the reference can read it at the same coordinates as
    // the image.
    if (c.mask) pass.set_overscan_mask(test::make_texture(c.width, c.height, mask_pixels));
    const std::vector<float> out = test::run_pass(pass, image, c.width, c.height);

    float worst = 0.0f;
    std::uint64_t worst_x = 0, worst_y = 0;
    for (std::uint64_t y = 0; y < c.height; ++y) {
      for (std::uint64_t x = 0; x < c.width; ++x) {
        const test::Rgba m = test::texel(mask_pixels, c.width, x, y);
        const test::Rgba expected = reference::color_head(
            state, test::texel(image, c.width, x, y), c.mask ? reference::Rgb{m[0], m[1], m[2]} : reference::Rgb{1, 1, 1});
        const test::Rgba got = test::texel(out, c.width, x, y);
        // Alpha is passed through without arithmetic, hence the exact comparison.
        EXPECT_EQ(got[3], expected[3]) << x << "," << y;
        for (int i = 0; i < 3; ++i) {
          const float d = std::fabs(got[i] - expected[i]);
          if (!(d <= worst)) {
            worst = d;
            worst_x = x;
            worst_y = y;
          }
        }
      }
    }
    // 2e-5 is roughly 1/200 of an 8-bit step.
    EXPECT_LT(worst, 2e-5f) << "worst at " << worst_x << "," << worst_y;
  }
}

// Masks of width or height 1 are placeholders: the result is the unmasked one, as with a white mask.
TEST(ColorHeadKernel, masks_one_texel_wide_or_high_are_ignored) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const std::vector<float> unmasked = run_with_mask(tinted_state(), nullptr, image);
  // Makes sure the effect is visible; if the pass returned its input, a mask that took effect
  // would look the same as an ignored one.
  ASSERT_GT(max_difference(unmasked, image), 0.05f);

  // Black is the telling colour: a black mask that took effect would bring back the input instead
  // of the unmasked result.
  const test::Rgba black{0, 0, 0, 1};
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes = {{1, 1}, {1, kHeight}, {kWidth, 1}};
  for (const auto& [w, h] : sizes) {
    const auto mask = test::make_texture(w, h, test::flat_image(w, h, black));
    EXPECT_EQ(run_with_mask(tinted_state(), mask, image), unmasked) << w << "x" << h;
  }
  // Smaller than the frame but more than one texel each way, so this mask does count and is
  // stretched over the picture. It passes through sampling and mixing, hence a tolerance where the
  // ignored masks must match exactly.
  const auto white = test::make_texture(8, 6, test::flat_image(8, 6, {1, 1, 1, 1}));
  EXPECT_LT(max_difference(run_with_mask(tinted_state(), white, image), unmasked), 1e-6f);
}

TEST(ColorHeadKernel, a_black_mask_keeps_the_input_colour) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const auto black = test::make_texture(kWidth, kHeight, test::flat_image(kWidth, kHeight, {0, 0, 0, 1}));
  const std::vector<float> out = run_with_mask(tinted_state(), black, image);
  // Not an exact match, because the final blend still computes on the input colour.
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
  // Without this the luma check would also pass if the grey came back unchanged.
  EXPECT_GT(max_difference(out, image), 0.01f);
}

// Neutral filters with toning off return the input up to the Lab round trip and the white balance
// at temperature 0.
TEST(ColorHeadKernel, neutral_settings_stay_close_to_the_input) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const std::vector<float> out = run_with_mask(default_state(), nullptr, image);
  // 0.02 is about five 8-bit steps, far looser than for the black mask, because here the picture
  // itself goes through the conversions.
  EXPECT_LT(max_difference(out, image), 0.02f);
}

}  // namespace
}  // namespace korvesta
