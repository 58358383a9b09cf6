// The colour utilities are inline functions of the kernel program: a probe kernel of the test program
// (the library followed by probes) calls them on a buffer of colours.

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace korvesta
