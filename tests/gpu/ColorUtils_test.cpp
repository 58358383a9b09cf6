// The colour utilities are inline functions of the kernel program: a probe kernel of the test program
// (the library followed by probes) calls them on a buffer of colours.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <cstdint>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/ProbeProgram.h"

namespace korvesta {
namespace {

enum Mode { lab_round_trip, hsv_round_trip, to_hsv, to_lab, lch_round_trip, yuv_round_trip, acescct_to_cg, srgb_round_trip };

class ColorUtilsTest : public ::testing::Test {
 protected:
  // Runs `mode` over colours given as (r, g, b) triples.
  static std::vector<float> run(Mode mode, const std::vector<float>& colours) {
    cl_command_queue queue = test::gpu_queue();
    const std::size_t bytes = colours.size() * sizeof(float);
    auto in = MemoryHolder::Make(queue, colours.data(), bytes);
    auto out = MemoryHolder::Make(queue, nullptr, bytes);
    const auto count = static_cast<std::int32_t>(colours.size() / 3);
    Function function(queue, "kernel_probe_color_utils", true, test::probe_program());
    function.execute([&](CommandEncoder& encoder) {
      encoder.set(*in, 0);
      encoder.set(*out, 1);
      encoder.set(static_cast<std::int32_t>(mode), 2);
      encoder.set(count, 3);
      return CommandEncoder::Size{static_cast<std::uint64_t>(count), 1, 1};
    });
    std::vector<float> result(colours.size());
    EXPECT_FALSE(out->get_contents(result.data(), bytes));
    return result;
  }

  static std::vector<float> unit_cube() {
    std::vector<float> colours;
    for (int r = 0; r <= 4; ++r)
      for (int g = 0; g <= 4; ++g)
        for (int b = 0; b <= 4; ++b) colours.insert(colours.end(), {r / 4.0f, g / 4.0f, b / 4.0f});
    colours.insert(colours.end(), {0.13f, 0.71f, 0.42f, 0.9f, 0.05f, 0.33f, 0.002f, 0.6f, 0.999f});
    return colours;
  }
};

TEST_F(ColorUtilsTest, round_trips_return_colours_inside_the_unit_cube) {
  struct Case {
    Mode mode;
    float tolerance;
  };
  const std::vector<float> colours = unit_cube();
  for (const Case c : {Case{lab_round_trip, 2e-3f}, Case{lch_round_trip, 2e-3f}, Case{hsv_round_trip, 1e-5f},
                       Case{yuv_round_trip, 1e-3f}, Case{srgb_round_trip, 1e-5f}}) {
    const std::vector<float> out = run(c.mode, colours);
    for (std::size_t i = 0; i < colours.size(); ++i)
      ASSERT_NEAR(out[i], colours[i], c.tolerance) << "mode " << c.mode << " value " << i;
  }
}

TEST_F(ColorUtilsTest, lab_values_and_clamping) {
  // sRGB white is L 100 with (nearly) no chroma; sRGB red is about (53.24, 80.09, 67.20).
  const std::vector<float> lab = run(to_lab, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(lab[0], 100.0f, 0.01f);
  EXPECT_NEAR(lab[1], 0.0f, 0.05f);
  EXPECT_NEAR(lab[2], 0.0f, 0.05f);
  EXPECT_NEAR(lab[3], 53.24f, 0.05f);
  EXPECT_NEAR(lab[4], 80.09f, 0.1f);
  EXPECT_NEAR(lab[5], 67.20f, 0.1f);
  // Colours outside [0, 1] come back clamped from Lab.
  const std::vector<float> out = run(lab_round_trip, {1.4f, 0.5f, -0.2f});
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST_F(ColorUtilsTest, hsv_of_grey_has_no_hue_or_saturation) {
  const std::vector<float> hsv = run(to_hsv, {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_FLOAT_EQ(hsv[0], 0.0f);
  EXPECT_FLOAT_EQ(hsv[1], 0.0f);
  EXPECT_FLOAT_EQ(hsv[2], 0.5f);
  EXPECT_TRUE(std::isfinite(hsv[3]) && std::isfinite(hsv[4]));
  EXPECT_NEAR(hsv[6], 0.0f, 1e-6f);          // red: hue 0
  EXPECT_NEAR(hsv[9], 2.0f / 3.0f, 1e-6f);   // blue: hue 2/3
  EXPECT_NEAR(hsv[10], 1.0f, 1e-6f);
}

TEST_F(ColorUtilsTest, acescct_top_of_range_decodes_to_the_half_float_maximum) {
  const std::vector<float> out = run(acescct_to_cg, {1.4679963120447153f, 2.0f, 0.0729055341958355f});
  EXPECT_FLOAT_EQ(out[0], 65504.0f);
  EXPECT_FLOAT_EQ(out[1], 65504.0f);
  EXPECT_NEAR(out[2], 0.0f, 1e-7f);
}

// The curves of colour planes (eight values a work item) against the C library over the range
// their power branches take: positive bases from the curves' thresholds up to huge values, and the
// exponents those give. Special values: powers of two are exact, +inf stays +inf, exp2 overflows to
// +inf and underflows to 0.
std::vector<float> run_planes(int mode, std::vector<float> values) {
  const std::size_t count = values.size();
  values.resize((count + 7) / 8 * 8, 1.0f);
  cl_command_queue queue = test::gpu_queue();
  const std::size_t bytes = values.size() * sizeof(float);
  auto in = MemoryHolder::Make(queue, values.data(), bytes);
  auto out = MemoryHolder::Make(queue, nullptr, bytes);
  Function function(queue, "kernel_probe_color_planes", true, test::probe_program());
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(*in, 0);
    encoder.set(*out, 1);
    encoder.set(static_cast<std::int32_t>(mode), 2);
    encoder.set(static_cast<std::int32_t>(values.size()), 3);
    return CommandEncoder::Size{values.size() / 8, 1, 1};
  });
  std::vector<float> result(values.size());
  EXPECT_FALSE(out->get_contents(result.data(), bytes));
  result.resize(count);
  return result;
}

// n values from lo to hi, evenly spaced in log2.
std::vector<float> log_spaced(float lo, float hi, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(std::exp2(std::log2(lo) + (std::log2(hi) - std::log2(lo)) * i / (n - 1)));
  return v;
}

TEST(ColorPlanesCurves, match_the_c_library) {
  const auto srgb_decode = [](float c) {
    return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
  };
  const auto srgb_encode = [](float c) {
    return c > 0.0031308f ? 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
  };
  const auto lab_f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
  std::vector<float> exponents;
  for (int i = 0; i <= 2000; ++i) exponents.push_back(-126.0f + 253.9f * static_cast<float>(i) / 2000.0f);
  std::vector<float> curve_values = log_spaced(0.001f, 1e4f, 1500);
  // Both sides of every threshold, and the linear segments.
  curve_values.insert(curve_values.end(), {0.0f, -0.5f, 0.04045f, 0.0405f, 0.0031308f, 0.00314f, 0.008856f,
                                           0.00886f, 1.0f, 0.5f, 0.18f});
  struct Case {
    std::string name;
    int mode;
    std::vector<float> inputs;
    std::function<float(float)> reference;
    // Tolerance relative to the value (a power exp2(y log2 x) in floats keeps log2 x to an ulp, which
    // grows with the size of log2 x), and absolute, for values near 0.
    float relative;
    float absolute;
  };
  const std::vector<Case> cases = {
      {"log2", 0, log_spaced(0.002f, 3e38f, 3000), [](float x) { return std::log2(x); }, 0.0f, 2e-6f},
      {"exp2", 1, exponents, [](float z) { return std::exp2(z); }, 6e-7f, 0.0f},
      {"srgb decode", 2, curve_values, srgb_decode, 4e-6f, 1e-9f},
      {"srgb encode", 3, curve_values, srgb_encode, 4e-6f, 1e-9f},
      {"lab f", 4, curve_values, lab_f, 4e-6f, 1e-9f},
  };
  for (const Case& c : cases) {
    const std::vector<float> out = run_planes(c.mode, c.inputs);
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      const float expected = c.reference(c.inputs[i]);
      EXPECT_NEAR(out[i], expected, c.relative * std::fabs(expected) + c.absolute)
          << c.name << " of " << c.inputs[i];
    }
  }
}

// pow of a base of at least 0 by the series, against std::pow: a table of bases (0, tiny, inside
// [0, 1], above 1, +inf), each with the exponents 1.225, -0.8 and 0.
TEST(ColorPlanesCurves, nonnegative_power_matches_pow) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> bases = {0.0f, 1e-30f, 1e-6f, 0.003f, 0.18f, 0.5f, 0.999f, 1.0f, 1.5f, 7.0f, 1e5f, 1e20f, inf};
  const float exponents[8] = {1.225f, 1.225f, 1.225f, -0.8f, -0.8f, -0.8f, 0.0f, 0.0f};
  for (const float base : bases) {
    const std::vector<float> out = run_planes(5, std::vector<float>(8, base));
    for (int lane = 0; lane < 8; ++lane) {
      const float expected = std::pow(base, exponents[lane]);
      if (std::isinf(expected) || expected == 0.0f) {
        EXPECT_EQ(out[lane], expected) << base << " ^ " << exponents[lane];
      } else {
        // exp2 of y log2 x keeps y log2 x to an ulp, which grows with its size.
        const float tolerance = 1e-7f * (8.0f + std::fabs(std::log2(expected))) * expected;
        EXPECT_NEAR(out[lane], expected, tolerance) << base << " ^ " << exponents[lane];
      }
    }
  }
}

TEST(ColorPlanesCurves, special_values) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> log2 = run_planes(0, {1.0f, 2.0f, 0.5f, 1024.0f, 0x1p-100f, 0x1p100f});
  const std::vector<float> powers = {0.0f, 1.0f, -1.0f, 10.0f, -100.0f, 100.0f};
  for (std::size_t i = 0; i < powers.size(); ++i) EXPECT_EQ(log2[i], powers[i]) << i;
  EXPECT_EQ(run_planes(1, powers), (std::vector<float>{1.0f, 2.0f, 0.5f, 1024.0f, 0x1p-100f, 0x1p100f}));
  EXPECT_EQ(run_planes(1, {128.0f, 200.0f, inf, -127.0f, -500.0f, -inf}),
            (std::vector<float>{inf, inf, inf, 0.0f, 0.0f, 0.0f}));
  for (int mode : {2, 3, 4}) {
    const std::vector<float> out = run_planes(mode, {inf, 1e38f});
    EXPECT_EQ(out[0], inf) << "mode " << mode;
    EXPECT_TRUE(std::isfinite(out[1]) || mode == 2) << "mode " << mode;
  }
}

}  // namespace
}  // namespace korvesta
