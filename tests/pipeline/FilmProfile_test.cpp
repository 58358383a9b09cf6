/*
 * Checks the film and print profile passes, the normalize pass and the 3D-LUT overlay kernel
 * against formulas recomputed on the CPU. The fixture supplies profiles from a map keyed by path,
 * a State names one of those paths, and the pass built from that State looks the profile up and
 * renders a test image. Flat LUTs make the looked-up colour independent of the input, so a wrong
 * pixel points to the mixing rather than to the lookup. A profile has to be in the map before the
 * pass is built or given a new State.
 */
#include "korvesta/framework/pipeline/FilmProfile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"
#include "support/LookProfiles.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 32;
constexpr std::uint64_t kHeight = 24;

// Flat LUTs: whatever colour a pixel has, under reads kUnder, normal kNormal, over kOver.
constexpr test::Rgb8 kUnder{200, 40, 20};
constexpr test::Rgb8 kNormal{60, 120, 180};
constexpr test::Rgb8 kOver{16, 240, 100};

std::array<float, 3> decoded(test::Rgb8 c) { return {test::decoded(c[0]), test::decoded(c[1]), test::decoded(c[2])}; }

class FilmProfileKernelTest : public ::testing::Test {
 protected:
  // The payload order is the slot order the kernel relies on: 0 under, 1 normal, 2 over.
  void SetUp() override {
    profiles.source->films["/film/three.xmp"] = test::make_film_profile(
        test::gpu_queue(), {test::flat_lut_png(kUnder), test::flat_lut_png(kNormal), test::flat_lut_png(kOver)});
  }

  // The directory and the local path join into the map key, "/film/" and "three.xmp" giving
  // "/film/three.xmp". Compression is switched off so that the mixed LUT colour reaches the output
  // without a further curve; tests that want the curve turn it on again.
  static State film_state(const std::string& local_path) {
    State state = default_state();
    state.film.profile.storage_dir_path = "/film/";
    state.film.profile.local_path = local_path;
    state.film.compression_enabled = false;
    return state;
  }

  test::ScopedProfileSource profiles;
  std::vector<float> image = test::ramp_image(kWidth, kHeight);
};

// The function returns the weight of the normal LUT, exp(-0.5 (2 index)^2), and the outer LUT
// takes the rest. Index -1 gives 1 - exp(-2) = 0.8647 and index 0.5 gives 1 - exp(-0.5) = 0.3935.
// The index is squared, so its sign does not change the weight.
TEST(FilmProfileNumbers, mixing_opacity_weighs_the_outer_luts_away_from_index_zero) {
  EXPECT_FLOAT_EQ(film_profile_mixing_opacity(0.0f), 1.0f);
  EXPECT_NEAR(1.0f - film_profile_mixing_opacity(-1.0f), 0.8647f, 1e-4f);
  EXPECT_NEAR(1.0f - film_profile_mixing_opacity(0.5f), 0.3935f, 1e-4f);
}

// The exposure index picks and mixes the LUTs: 0 the normal alone, below 0 toward the under LUT,
// above 0 toward the over LUT.
TEST_F(FilmProfileKernelTest, iso_index_mixes_the_under_normal_and_over_luts) {
  struct Case {
    float iso_index;
    test::Rgb8 outer;
  };
  for (const Case& c : {Case{0.0f, kNormal}, Case{-1.0f, kUnder}, Case{-0.5f, kUnder}, Case{0.5f, kOver},
                        Case{1.5f, kOver}}) {
    State state = film_state("three.xmp");
    state.film.iso_index = c.iso_index;
    FilmProfileKernel pass(test::gpu_queue(), state);
    const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
    // The weight is written out here instead of calling film_profile_mixing_opacity, so the kernel
    // is held to the formula itself. At index 1.5 it is 1 - exp(-4.5) = 0.989, so even there a
    // little of the normal LUT remains.
    const float w = 1.0f - std::exp(-0.5f * (2.0f * c.iso_index) * (2.0f * c.iso_index));
    const auto n = decoded(kNormal);
    const auto o = decoded(c.outer);
    for (std::uint64_t i = 0; i < kWidth * kHeight; i += 37) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(out[i * 4 + ch], test::mixf(n[ch], o[ch], w), 1e-5f) << c.iso_index << " channel " << ch;
      }
      EXPECT_EQ(out[i * 4 + 3], image[i * 4 + 3]);
    }
  }
}

TEST_F(FilmProfileKernelTest, a_missing_lut_among_the_first_three_slots_copies_the_input) {
  profiles.source->films["/film/two.xmp"] =
      test::make_film_profile(test::gpu_queue(), {test::flat_lut_png(kUnder), test::flat_lut_png(kNormal)});
  // The first path has a profile whose slot 2 is empty, the second has no profile at all. Both
  // must give back the input bit for bit, alpha included, which is why whole images are compared
  // without a tolerance.
  for (const char* path : {"two.xmp", "absent.xmp"}) {
    FilmProfileKernel pass(test::gpu_queue(), film_state(path));
    EXPECT_EQ(test::run_pass(pass, image, kWidth, kHeight), image) << path;
  }
}

TEST_F(FilmProfileKernelTest, opacity_zero_with_compression_still_applies_the_compression_curve) {
  State state = film_state("three.xmp");
  state.film.opacity.value = 0.0f;
  state.film.compression_enabled = true;
  state.film.compression_impact.value = 50.0f;
  FilmProfileKernel pass(test::gpu_queue(), state);
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  // A step of 3 over four-channel pixels lands on red, alpha, blue and green in turn, so each
  // colour channel is sampled without visiting every value; the alpha hits are skipped because the
  // curve is not expected there.
  for (std::size_t i = 0; i < image.size(); i += 3) {
    if (i % 4 == 3) continue;
    const float c = image[i];
    const float curve = -0.4416f * c * c * c + 0.9426f * c * c + 0.4978f * c - 0.0003523f;
    // Opacity 0 takes the LUT colour out, so the curve is applied to the input itself. An impact
    // of 50 is a weight of 0.5, halfway between the input and the curve.
    EXPECT_NEAR(out[i], test::mixf(c, curve, 0.5f), 1e-5f) << i;
  }
}

TEST_F(FilmProfileKernelTest, paper_compensation_bends_and_clamps_the_profile_colour) {
  State state = film_state("three.xmp");
  state.film.compensate_paper = true;
  FilmProfileKernel pass(test::gpu_queue(), state);
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  const auto n = decoded(kNormal);
  // With flat LUTs and index 0 each pixel gets the same profile colour, so the first pixel is
  // enough.
  for (int ch = 0; ch < 3; ++ch) {
    const float r = n[ch];
    const float paper = 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
    // The curve dips just below zero at black, where r = 0 gives -0.0004737, and the clamp lifts
    // that to 0. At r = 1 it gives about 0.9895, so white comes out slightly darker.
    EXPECT_NEAR(out[ch], test::clamp01(paper), 1e-5f);
  }
}

TEST_F(FilmProfileKernelTest, print_pass_runs_without_compression_whatever_the_record_says) {
  State state = default_state();
  state.print_options.print_media.profile.storage_dir_path = "/film/";
  state.print_options.print_media.profile.local_path = "three.xmp";
  state.print_options.print_media.compression_enabled = true;
  state.print_options.print_media.compression_impact.value = 100.0f;

  // The State asks for full compression, but the pass keeps its own copy of the record with the
  // switch off. Both ways in, the constructor and set_state, have to clear it; if one did not, the
  // plain LUT colour expected below would be bent by the curve.
  FilmPrintProfileKernel pass(test::gpu_queue(), state);
  EXPECT_FALSE(pass.get_record().compression_enabled);
  pass.set_state(state);
  EXPECT_FALSE(pass.get_record().compression_enabled);

  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  const auto n = decoded(kNormal);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[ch], n[ch], 1e-5f);
}

TEST_F(FilmProfileKernelTest, set_state_loads_the_film_record_of_the_new_state) {
  FilmProfileKernel pass(test::gpu_queue(), film_state("absent.xmp"));
  EXPECT_FALSE(pass.get_profile());
  pass.set_state(film_state("three.xmp"));
  EXPECT_TRUE(pass.get_profile());
  // The value the profile source recorded as its space mode equals the pass's cache value, 2 in
  // both places.
  EXPECT_EQ(pass.get_cache_value(), 2);
  EXPECT_EQ(profiles.source->last_space_mode, 2);
}

TEST(FilmNormalizeKernel, direction_chooses_the_order_of_the_rec709_and_srgb_curves) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  auto rec709_to_linear = [](float x) { return x < 0.081f ? x / 4.5f : std::pow((x + 0.099f) / 1.099f, 1.0f / 0.45f); };
  auto linear_to_srgb = [](float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; };

  FilmNormalizeKernel forward(test::gpu_queue(), {}, {}, false);
  const std::vector<float> encoded = test::run_pass(forward, image, kWidth, kHeight);
  // A step of 5 moves on by one channel per sample, so red, green, blue and alpha are all reached;
  // alpha has to come through unchanged.
  for (std::size_t i = 0; i < image.size(); i += 5) {
    const float expected = i % 4 == 3 ? image[i] : linear_to_srgb(rec709_to_linear(image[i]));
    EXPECT_NEAR(encoded[i], expected, 1e-4f) << i;
  }

  auto srgb_to_linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  auto linear_to_rec709 = [](float x) { return x < 0.018f ? 4.5f * x : 1.099f * std::pow(x, 0.45f) - 0.099f; };
  FilmNormalizeKernel back(test::gpu_queue(), {}, {}, true);
  const std::vector<float> decoded_back = test::run_pass(back, image, kWidth, kHeight);
  for (std::size_t i = 0; i < image.size(); i += 5) {
    const float expected = i % 4 == 3 ? image[i] : srgb_to_linear(linear_to_rec709(image[i]));
    EXPECT_NEAR(decoded_back[i], expected, 1e-4f) << i;
  }
}

// Both directions against the two curves in double precision, on values at and around every toe
// (Rec.709 0.018 and 0.081, sRGB 0.0031308 and 0.04045, and 0.0140889, where the decoded Rec.709 toe
// meets the sRGB one), below 0 and far above 1, each value in one channel with the others elsewhere.
TEST(FilmNormalizeKernel, both_directions_match_the_curves_at_their_toes_and_beyond_one) {
  const std::vector<double> values = {-0.5,   -0.01,   0.0,       1e-4,   0.0031308, 0.0140888, 0.0140889,
                                      0.0141, 0.018,   0.0180001, 0.04,   0.04045,   0.0405,    0.0809999,
                                      0.081,  0.0810001, 0.18,    0.5,    0.999,     1.0,       1.5,
                                      4.0,    16.0,    100.0};
  // The toes compare as the kernel does, in single precision: 0.018f lies below 0.018, so that value
  // itself takes the power.
  const auto f = [](double x) { return static_cast<float>(x); };
  const auto rec709_to_linear = [&](double x) {
    return f(x) < 0.081f ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45);
  };
  const auto linear_to_srgb = [&](double c) {
    return f(c) <= 0.0031308f ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  };
  const auto srgb_to_linear = [&](double c) {
    return f(c) <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const auto linear_to_rec709 = [&](double x) { return f(x) < 0.018f ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; };

  const std::uint64_t w = values.size();
  std::vector<float> image(w * 4);
  for (std::size_t x = 0; x < w; ++x) {
    // Each channel reads the list from a start 7 further on, wrapping at its 24 entries. Pixel 0
    // holds -0.5, 0.0141 and 0.081, so every value appears once per channel and its neighbours
    // fall on other branches of the curves.
    for (std::size_t c = 0; c < 3; ++c) image[x * 4 + c] = static_cast<float>(values[(x + 7 * c) % w]);
    image[x * 4 + 3] = 0.5f;
  }
  for (const bool direction : {false, true}) {
    FilmNormalizeKernel pass(test::gpu_queue(), {}, {}, direction);
    const std::vector<float> out = test::run_pass(pass, image, w, 1);
    for (std::size_t i = 0; i < image.size(); ++i) {
      // The expectation starts from the stored float, the very number the kernel reads, and not
      // from the double in the list, which can lie on the other side of a toe.
      const double x = image[i];
      const double expected = i % 4 == 3 ? x
                              : direction ? srgb_to_linear(linear_to_rec709(x))
                                          : linear_to_srgb(rec709_to_linear(x));
      // The bound grows with the result. With direction true an input of 100 comes out near 157,
      // where an absolute 1e-6 would be finer than a float can resolve; the fixed part covers
      // results near 0.
      EXPECT_NEAR(out[i], expected, 1e-6 + 4e-6 * std::fabs(expected))
          << "direction " << direction << " value " << x;
    }
  }
}

// The library's 3D-LUT overlay: the LUT colour, clamped, mixed over the input by impact on the
// colour channels; the input alpha is kept. Inputs outside [0, 1] read the LUT at the clamped colour.
TEST(FilmProfileLibraryKernels, color_deep_transform_mixes_the_lut_colour_by_impact) {
  const auto profile = test::make_camera_profile(test::gpu_queue(), test::flat_lut_png(kNormal));
  const auto lut = profile->get_lut()->get_texture();
  ASSERT_TRUE(lut);
  // The range reaches below 0 and above 1 on purpose: the mix takes the input as it is, so at
  // impact 0 a value of 1.4 has to come back as 1.4 and not as 1.
  const std::vector<float> image = test::random_image(kWidth, kHeight, 31, -0.3f, 1.4f);
  const auto source = test::make_texture(kWidth, kHeight, image);
  const auto n = decoded(kNormal);
  for (const float impact : {0.0f, 0.4f, 1.0f}) {
    const auto destination = test::make_texture(kWidth, kHeight);
    test::launch("kernel_color_deep_transform", source, destination, [&](CommandEncoder& encoder) {
      encoder.set(*lut, 2);
      encoder.set(impact, 3);
    });
    const std::vector<float> out = test::read_pixels(*destination);
    std::vector<float> expected(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
      expected[i] = i % 4 == 3 ? image[i] : test::mixf(image[i], n[i % 4], impact);
    }
    EXPECT_LT(test::max_difference(out, expected), 1e-5f) << "impact " << impact;
  }
}

}  // namespace
}  // namespace korvesta
