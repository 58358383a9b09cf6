// The bloom pass: its derived defaults, the emitter's threshold and the blender against scalar
// references, and the whole pass on small frames (identity at zero impact, the mask view, the glow).
#include "korvesta/framework/pipeline/FilmBloom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using test::Rgba;

// Pins the numbers derived from a default state. They keep simple ratios: 268.8 is 32 times 8.4,
// 25.2 is 3 times 8.4 and 1.375 is 2.5 times 0.55, so a changed default can move several
// expectations at once.
TEST(BloomNumbers, derived_defaults) {
  const states::Bloom bloom;
  const FilmBloomEmitterKernel::Options options = FilmBloomEmitterKernel::make_options(bloom);
  EXPECT_FLOAT_EQ(options.threshold_level, 0.6f);
  EXPECT_NEAR(options.diffusion_size, 8.4f, 1e-5f);
  EXPECT_NEAR(options.brightness, 0.55f, 1e-6f);
  EXPECT_NEAR(options.inverse_radius, 268.8f, 1e-3f);
  EXPECT_NEAR(options.falloff, 0.3f, 1e-6f);
  EXPECT_NEAR(bloom.diffusion_radius(), 25.2f, 1e-4f);

  FilmBloomEmitterKernel emitter(test::gpu_queue(), options);
  EXPECT_NEAR(emitter.brightness_level(), 1.375f, 1e-5f);
  // Reads the level as an exponent of two: 2^1.375 is about 2.594.
  EXPECT_NEAR(std::exp2(emitter.brightness_level()), 2.594f, 1e-3f);
}

TEST(BloomNumbers, threshold_factor_runs_from_one_to_one_half) {
  struct Case {
    states::Thresholds thresholds;
    float expected;
  };
  // The expected factors lie on 1 - 0.5 * t, where t is the place of the first number between the
  // second and the third: 80 in 0 to 100 gives 1 - 0.4 = 0.6. 5 in 0 to 10 gives the same 0.75 as
  // 50 in 0 to 100, so only the relative place counts.
  const Case cases[] = {
      {{0.0f, 0.0f, 100.0f}, 1.0f},   {{100.0f, 0.0f, 100.0f}, 0.5f}, {{80.0f, 0.0f, 100.0f}, 0.6f},
      {{50.0f, 0.0f, 100.0f}, 0.75f}, {{5.0f, 0.0f, 10.0f}, 0.75f},
      {{40.0f, 40.0f, 40.0f}, 1.0f},  // no extent: no division by zero
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(bloom_option_factor(c.thresholds), c.expected) << c.thresholds.upper_value;
  }
}

TEST(BloomKernels, upper_threshold_keeps_light_areas_and_scales_the_rest_by_one_minus_falloff) {
  // Lumas 0.2, 0.59, 0.61 and 1.0 around the default level 0.6, on both rows of a 4 x 2 frame.
  const std::vector<float> row = {0.2f, 0.2f, 0.2f, 0.5f, 0.59f, 0.59f, 0.59f, 1.0f,
                                  0.61f, 0.61f, 0.61f, 0.7f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<float> pixels = row;
  pixels.insert(pixels.end(), row.begin(), row.end());
  const auto source = test::make_texture(4, 2, pixels);
  const auto out = test::make_texture(4, 2);
  test::launch("kernel_glowUpperThreshold", source, out, [](CommandEncoder& encoder) {
    encoder.set(0.6f, 2);
    encoder.set(0.3f, 3);
  });
  const auto result = test::read_pixels(*out);
  // The gain is a step, not a ramp: luma 0.59 already gets the full 1 - 0.3 = 0.7, and 0.61 gets
  // 1. The texels are grey, so each one's luma equals its channel value.
  const float gains[] = {0.7f, 0.7f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(result[i * 4 + c], pixels[i * 4 + c] * gains[i], 1e-6f) << i;
    // Alpha is not scaled with the colour: the first texel keeps 0.5 although its gain is 0.7.
    EXPECT_FLOAT_EQ(result[i * 4 + 3], pixels[i * 4 + 3]) << i;
  }
}

TEST(BloomEmitter, keeps_its_inverse_texture_while_the_source_description_holds) {
  const states::Bloom bloom;
  FilmBloomEmitterKernel emitter(test::gpu_queue(), FilmBloomEmitterKernel::make_options(bloom));
  const auto source = test::make_texture(16, 12, test::spot_image(16, 12, {0.0f, 0.0f, 0.0f, 1.0f},
                                                                  {1.0f, 1.0f, 1.0f, 1.0f}, 8, 6, 1));
  const auto destination = test::make_texture(16, 12);
  emitter.process(source, destination);
  const auto inverse = emitter.get_inverse_texture();
  ASSERT_NE(inverse, nullptr);
  EXPECT_EQ(inverse->get_width(), 16u);
  emitter.process(source, destination);
  // Comparing pointers is conclusive here because `inverse` still owns the first texture, so a
  // newly allocated one could not have the same address.
  EXPECT_EQ(emitter.get_inverse_texture(), inverse);
  // A source of another size must replace the kept texture, otherwise the mask would stay 16
  // texels wide for an 8-texel frame.
  const auto smaller = test::make_texture(8, 6);
  emitter.process(smaller, test::make_texture(8, 6));
  EXPECT_EQ(emitter.get_inverse_texture()->get_width(), 8u);

  // The emitted glow is finite and not negative; the bright texel emits.
  const auto glow = test::read_pixels(*destination);
  // The third call wrote to a destination of its own, so this one still holds the 16 x 12 result
  // of the second call.
  for (const float v : glow) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << v;
  EXPECT_GT(test::texel(glow, 16, 8, 6)[0], 0.0f);
}

// The cases fill this by position, so the order of the fields matters. `overscan` is not a kernel
// argument of its own: it decides whether the kernel gets a full-size mask or the one-texel
// placeholder.
struct BlenderParameters {
  bool mode;
  float lights_mask_level;
  float impact;
  float saturation;
  bool overscan;
};

// Scalar model of the blender for one texel: `in` is the image, `b` the blurred glow, `m` the
// emitted light and `mask` the overscan mask. It isolates what the glow adds, clamps and
// desaturates that alone, then adds the image back unless the mask view is on. A change to the
// kernel's formula has to be repeated here.
Rgba blender_reference(const Rgba& in, const Rgba& b, const Rgba& m, const Rgba& mask, const BlenderParameters& p) {
  using test::clamp01;
  using test::mixf;
  const float luma = test::lum601(in[0], in[1], in[2]);
  const float mask_opacity = clamp01(std::max(m[0], m[1]));
  // Falls with the fourth root of the luma: at level 1 a luma of 0.0625 gives 1 - 0.5 = 0.5, and a
  // luma of 1 gives 0. The inner max matters because a negative base with a fractional exponent
  // gives NaN, and the input images hold negative values.
  const float luma_mask = clamp01(1.0f - p.lights_mask_level * std::pow(std::max(luma, 0.0f), 0.25f));
  Rgba glow;
  // Both factors lie in [0, 1], so a channel of zero or more comes out as `b` itself; only
  // negative ones change, as -0.2 with factors of 0.5 and 0.5 becomes -0.05.
  for (int c = 0; c < 4; ++c) glow[c] = std::max(b[c] * mask_opacity * luma_mask, b[c]);
  if (p.overscan) {
    for (int c = 0; c < 4; ++c) glow[c] *= mask[c];
  }
  Rgba result;
  for (int c = 0; c < 4; ++c) {
    // The max drops negative glow. With in 0.2, glow 0.5, luma mask 0.5 and impact 0.6 the value
    // goes to 0.45, then 0.35, and the subtraction leaves 0.15 as the glow's share.
    result[c] = mixf(in[c], std::max(in[c], in[c] + glow[c]), luma_mask);
    result[c] = mixf(in[c], result[c], p.impact);
    result[c] = clamp01(result[c] - in[c]);
  }
  const float g = 0.299f * result[0] + 0.587f * result[1] + 0.114f * result[2];
  // Saturation acts on the glow's share only, before the image returns, so the image's own colours
  // are never greyed: 0 gives a grey glow, 1 leaves it unchanged.
  for (int c = 0; c < 3; ++c) result[c] = mixf(g, result[c], p.saturation);
  if (!p.mode) {
    for (int c = 0; c < 4; ++c) result[c] += in[c];
  }
  // Comes last because the loops over four channels have altered alpha too.
  result[3] = in[3];
  return result;
}

TEST(BloomKernels, blender_matches_the_scalar_reference) {
  // The ranges reach below 0 and above 1 so that the clamps and the max operations of the formula
  // take part in the comparison.
  constexpr std::uint64_t w = 16, h = 12;
  const auto in = test::random_image(w, h, 31, -0.1f, 1.1f);
  const auto blurred = test::random_image(w, h, 32, -0.2f, 1.5f);
  const auto emitted = test::random_image(w, h, 33, 0.0f, 1.2f);
  const auto overscan = test::random_image(w, h, 34, 0.0f, 1.0f);
  const auto t_in = test::make_texture(w, h, in);
  const auto t_b = test::make_texture(w, h, blurred);
  const auto t_m = test::make_texture(w, h, emitted);
  const auto t_full_mask = test::make_texture(w, h, overscan);
  // One texel stands for no mask. As it is zero, a kernel that multiplied by it would lose the
  // glow and fail the cases without overscan.
  const auto t_no_mask = test::make_texture(1, 1, {0.0f, 0.0f, 0.0f, 0.0f});
  const BlenderParameters cases[] = {
      {false, 1.0f, 0.6f, 1.0f, false},  // defaults
      {true, 1.0f, 0.6f, 0.0f, false},
      {false, 0.3f, 1.0f, 0.5f, true},
      {true, 0.0f, 0.2f, 1.0f, true},
  };
  for (const BlenderParameters& p : cases) {
    const auto out = test::make_texture(w, h);
    test::launch("kernel_glowBlender", t_b, out, [&](CommandEncoder& encoder) {
      encoder.set(*t_in, 2);
      encoder.set(*t_m, 3);
      encoder.set(p.mode, 4);
      encoder.set(p.lights_mask_level, 5);
      encoder.set(p.impact, 6);
      encoder.set(p.saturation, 7);
      encoder.set(p.overscan ? *t_full_mask : *t_no_mask, 8);
      // Keeps the glow in full floats: rounding to half floats can move a value near 1 by about
      // 2.4e-4, far beyond the tolerance below.
      encoder.set(false, 9);
    });
    std::vector<float> expected;
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const Rgba e = blender_reference(test::texel(in, w, x, y), test::texel(blurred, w, x, y),
                                         test::texel(emitted, w, x, y), test::texel(overscan, w, x, y), p);
        expected.insert(expected.end(), e.begin(), e.end());
      }
    }
    EXPECT_LT(test::max_difference(test::read_pixels(*out), expected), 2e-5f)
        << "mode " << p.mode << " level " << p.lights_mask_level << " impact " << p.impact;
  }
}

// With half colours both blenders round the glow alone to half floats and then add the image in
// float: exactly what a half-float texture of the glow (mask view), added to the image afterwards,
// gives. The glow is the same kernel's own mask-view output, so the comparison is exact.
TEST(BloomKernels, blenders_round_the_glow_to_half_floats_before_adding_the_image) {
  constexpr std::uint64_t w = 16, h = 12;
  const auto in = test::random_image(w, h, 41, -0.1f, 1.1f);
  const auto blurred = test::random_image(w, h, 42, -0.2f, 1.5f);
  const auto emitted = test::random_image(w, h, 43, 0.0f, 1.2f);
  const auto t_in = test::make_texture(w, h, in);
  const auto t_b = test::make_texture(w, h, blurred);
  const auto t_m = test::make_texture(w, h, emitted);
  const auto t_no_mask = test::make_texture(1, 1, {0.0f, 0.0f, 0.0f, 0.0f});
  const auto buffer = [&](const std::vector<float>& pixels) {
    return MemoryHolder::Make(test::gpu_queue(), pixels.data(), pixels.size() * sizeof(float));
  };
  const auto b_in = buffer(in);
  const auto b_b = buffer(blurred);
  const auto b_m = buffer(emitted);
  // Runs either form of the blender with the same levels. Each form is later compared with its own
  // float glow, so the two need not agree with each other to the last bit.
  const auto blend = [&](bool from_buffers, bool mode, bool half_colours) {
    const auto out = test::make_texture(w, h);
    if (!from_buffers) {
      test::launch("kernel_glowBlender", t_b, out, [&](CommandEncoder& encoder) {
        encoder.set(*t_in, 2);
        encoder.set(*t_m, 3);
        encoder.set(mode, 4);
        encoder.set(0.7f, 5);
        encoder.set(0.6f, 6);
        encoder.set(0.8f, 7);
        encoder.set(*t_no_mask, 8);
        encoder.set(half_colours, 9);
      });
      return test::read_pixels(*out);
    }
    const auto size = static_cast<std::int32_t>(w), rows = static_cast<std::int32_t>(h);
    Function(test::gpu_queue(), "kernel_glowBlenderBuffer", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*b_b, 0);
      encoder.set(size, 1);
      encoder.set(rows, 2);
      encoder.set(*out, 3);
      encoder.set(*b_in, 4);
      encoder.set(size, 5);
      encoder.set(rows, 6);
      encoder.set(*b_m, 7);
      encoder.set(size, 8);
      encoder.set(rows, 9);
      encoder.set(mode, 10);
      encoder.set(0.7f, 11);
      encoder.set(0.6f, 12);
      encoder.set(0.8f, 13);
      encoder.set(*t_no_mask, 14);
      encoder.set(half_colours, 15);
      return CommandEncoder::Size{w, h, 1};
    });
    return test::read_pixels(*out);
  };
  for (const bool from_buffers : {false, true}) {
    const std::vector<float> glow = blend(from_buffers, true, false);
    std::vector<float> rounded = glow;
    bool any_rounding = false;
    for (std::size_t i = 0; i < glow.size(); ++i) {
      if (i % 4 == 3) continue;  // alpha is the image's, never rounded
      // The trip through _Float16 rounds to the nearest half float: 0.1 becomes about 0.099976.
      rounded[i] = static_cast<float>(static_cast<_Float16>(glow[i]));
      any_rounding = any_rounding || rounded[i] != glow[i];
    }
    // Without a value that rounding changes, the equalities below would also hold for a kernel
    // that ignores the flag.
    ASSERT_TRUE(any_rounding);
    std::vector<float> laid = rounded;
    // The order shows in the result: glow 0.1 on image 0.5 gives about 0.599976, while rounding
    // the sum would give about 0.600098.
    for (std::size_t i = 0; i < laid.size(); ++i) laid[i] = i % 4 == 3 ? in[i] : rounded[i] + in[i];
    EXPECT_EQ(blend(from_buffers, true, true), rounded) << "buffers " << from_buffers;
    EXPECT_EQ(blend(from_buffers, false, true), laid) << "buffers " << from_buffers;
  }
}

// Exercises the scalar reference alone, without the GPU. Luma 1 at level 1 makes the luma mask 0,
// so the mix returns the image and the glow's share is zero.
TEST(BloomKernels, a_full_luma_pixel_under_the_full_lights_mask_receives_no_glow) {
  const Rgba white = {1.0f, 1.0f, 1.0f, 1.0f};
  const Rgba strong_glow = {0.8f, 0.6f, 0.4f, 1.0f};
  const Rgba out = blender_reference(white, strong_glow, strong_glow, {}, {false, 1.0f, 1.0f, 1.0f, false});
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], 1.0f);
}

// The whole pass on a 64 x 48 frame: a dark background with a bright square.
class BloomPass : public ::testing::Test {
 protected:
  static constexpr std::uint64_t w = 64, h = 48;

  void SetUp() override {
    state.bloom_options.enabled = true;
    image = test::spot_image(w, h, {0.1f, 0.1f, 0.1f, 1.0f}, {0.95f, 0.9f, 0.85f, 1.0f}, 32, 24, 5);
    source = test::make_texture(w, h, image);
  }

  // Builds a new pass for each call, so nothing the pass keeps carries over between runs. It reads
  // `source`, not `image`: a test that replaces the image must rebuild the texture as well.
  std::vector<float> run(const State& s) {
    const auto destination = test::make_texture(w, h);
    FilmBloomKernel pass(test::gpu_queue(), s, source, destination);
    pass.process();
    return test::read_pixels(*destination);
  }

  State state;
  std::vector<float> image;
  std::shared_ptr<TextureHolder> source;
};

TEST_F(BloomPass, zero_impact_returns_the_input) {
  state.bloom_options.impact.value = 0.0f;
  EXPECT_LT(test::max_difference(run(state), image), 1e-6f);
  // Values outside [0, 1] must come back unchanged too: the clamp applies to the glow's share, not
  // to the image.
  image = test::random_image(w, h, 41, -0.5f, 2.0f);
  source = test::make_texture(w, h, image);
  EXPECT_LT(test::max_difference(run(state), image), 1e-6f);
}

TEST_F(BloomPass, adds_a_glow_that_spreads_from_the_light_area) {
  const auto out = run(state);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_GE(out[i], image[i] - 1e-6f) << i;  // the glow only adds
  }
  // Eight columns right of the square's centre, on the background, so a gain here can only come
  // from spreading.
  const Rgba near_in = test::texel(image, w, 40, 24);
  const Rgba near_out = test::texel(out, w, 40, 24);
  EXPECT_GT(near_out[0] - near_in[0], 1e-3f);
  EXPECT_FLOAT_EQ(near_out[3], near_in[3]);
}

TEST_F(BloomPass, mask_view_outputs_the_glow_alone_clamped_and_desaturated) {
  const auto full = run(state);
  state.bloom_options.mask_view.mode = true;
  const auto glow = run(state);
  for (std::size_t i = 0; i < glow.size(); ++i) {
    // Alpha is the image's in both views, so the difference would be 0 where the mask view holds
    // 1.
    if (i % 4 == 3) continue;
    ASSERT_GE(glow[i], 0.0f);
    ASSERT_LE(glow[i], 1.0f);
    EXPECT_NEAR(glow[i], full[i] - image[i], 1e-5f) << i;
  }
  state.bloom_options.saturation.value = 0.0f;
  const auto grey = run(state);
  for (std::size_t i = 0; i < grey.size(); i += 4) {
    EXPECT_NEAR(grey[i], grey[i + 1], 1e-6f);
    EXPECT_NEAR(grey[i], grey[i + 2], 1e-6f);
  }
}

TEST_F(BloomPass, overscan_mask_of_zeros_removes_the_glow) {
  const auto destination = test::make_texture(w, h);
  FilmBloomKernel pass(test::gpu_queue(), state, source, destination);
  // Set before `process`, which is why this test does not go through `run`. The mask has the
  // frame's size because a single texel would count as no mask.
  pass.set_overscan_texture(test::make_texture(w, h, std::vector<float>(w * h * 4, 0.0f)));
  pass.process();
  EXPECT_LT(test::max_difference(test::read_pixels(*destination), image), 1e-6f);
}

}  // namespace
}  // namespace korvesta
