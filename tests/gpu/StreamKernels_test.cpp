// "kernel_stream_transform_ext" and "kernel_gamma": the curve sequence of a stream space, its
// table lookup and the final mix with the clamped input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "support/GpuTest.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {
namespace {


// The sides differ, so a result with rows and columns swapped cannot match. One image is 8 * 5 * 4
// = 160 floats, and each index with i % 4 == 3 is an alpha.
constexpr std::uint64_t kWidth = 8;
constexpr std::uint64_t kHeight = 5;

// Settings that run() passes to the kernel. The defaults zero both curves, so their enabled flags
// are 0, and a default instance at impact 1 returns its input unchanged.
struct StreamArgs {
  KRVS_GammaParameters gamma = {};
  KRVS_LogParameters log = {};
  KRVS_TransformDirection direction = KRVS_Forward;
  bool lut = false;
  bool function = true;
  float impact = 1.0f;
};

// Scalar references of the two curves.
float gamma_forward(float x, const KRVS_GammaParameters& p) {
  // With rec709_gamma(), x = 0.01 takes the linear side and gives 0.045, while x = 1 takes the
  // power side and gives 1.099 - 0.099 = 1.
  return x < p.lin_side_break ? x * p.lin_side_coeff : p.lin_side_slope * std::pow(x, p.base) - p.lin_side_offset;
}
float gamma_inverse(float x, const KRVS_GammaParameters& p) {
  // The break compares the encoded value, not the linear one: 0.045 lies below 0.081 and returns
  // to 0.045 / 4.5 = 0.01.
  return x < p.gamma_side_break ? x / p.lin_side_coeff
                                : std::pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}
float log_forward(float x, const KRVS_LogParameters& p) {
  if (x < p.log_side_break) return (x - p.linear_offset) / p.linear_slope;
  // A power of the log base written as a power of two, so log2_base has to equal log2(base); base
  // itself is not read here. With test_log(), x = 0.6 gives exp2(0) = 1 and the result (1 - 0.1) /
  // 2 = 0.45.
  const float y = std::exp2((x - p.log_side_offset) * (p.log2_base / p.log_side_slope));
  return (y - p.lin_side_offset) / p.lin_side_slope;
}
float log_inverse(float x, const KRVS_LogParameters& p) {
  if (x < p.lin_side_break) return p.linear_slope * x + p.linear_offset;
  // The floor keeps log2 away from zero and negative arguments. With test_log(), x = -0.5 gives
  // -0.9, which is raised to FLT_MIN.
  const float y = std::max(FLT_MIN, x * p.lin_side_slope + p.lin_side_offset);
  return std::log2(y) * (p.log_side_slope / p.log2_base) + p.log_side_offset;
}

// A Rec.709-like gamma: 4.5 x below 0.018, 1.099 x^0.45 - 0.099 above.
KRVS_GammaParameters rec709_gamma() {
  KRVS_GammaParameters p{};
  p.enabled = 1;
  p.base = 0.45f;
  p.lin_side_break = 0.018f;
  p.lin_side_coeff = 4.5f;
  p.lin_side_offset = 0.099f;
  p.lin_side_slope = 1.099f;
  // Equals 0.018 * 4.5, the linear break after encoding, so both directions change branch at the
  // same point. Changing the break or the coefficient means changing this too.
  p.gamma_side_break = 0.081f;
  return p;
}

// A log curve whose linear side reaches zero at x = -0.05.
KRVS_LogParameters test_log() {
  KRVS_LogParameters p{};
  p.enabled = 1;
  p.base = 10.0f;
  // Derived from base; the scalar references read just this field, so the two must change
  // together.
  p.log2_base = std::log2(10.0f);
  p.log_side_slope = 0.25f;
  p.log_side_offset = 0.6f;
  p.lin_side_slope = 2.0f;
  p.lin_side_offset = 0.1f;
  // Below every input the tests feed to log_inverse, the lowest being -0.9, so the linear branch
  // does not hide the FLT_MIN floor.
  p.lin_side_break = -1.0f;
  // Negative inputs to log_forward take the linear side, which with slope 1 and offset 0 returns
  // them unchanged.
  p.log_side_break = 0.0f;
  p.linear_slope = 1.0f;
  p.linear_offset = 0.0f;
  return p;
}

// Spaces the values evenly from lo to hi, both included, counting through channels as well as
// pixels. Neighbouring channels therefore differ, which exposes swapped ones, and alpha gets ramp
// values too instead of a constant 1.
std::vector<float> ramp_image(float lo, float hi) {
  std::vector<float> texels(kWidth * kHeight * 4);
  for (std::size_t i = 0; i < texels.size(); ++i)
    texels[i] = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(texels.size() - 1);
  return texels;
}

// Holds the queue and the one path through which the stream tests reach the kernel; the
// kernel_gamma and BGR tests use the queue but encode their own arguments.
class StreamKernelsTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();

 protected:
  std::vector<float> run(const std::vector<float>& input, const StreamArgs& args,
                         std::shared_ptr<TextureHolder> lut = nullptr) {
    auto source = test::make_texture(kWidth, kHeight, input);
    // No expected result equals -9, so a texel the kernel fails to write shows up as a mismatch.
    auto destination = test::make_texture(kWidth, kHeight, std::vector<float>(input.size(), -9.0f));
    // The table is bound even when args.lut is false, because OpenCL refuses to enqueue a kernel
    // that has an unset argument.
    if (!lut) {
      TextureDesc desc;
      desc.width = desc.height = desc.depth = 2;
      desc.type = TextureDesc::texture_3d;
      lut = TextureHolder::Make(queue, desc, identity_lut().data());
    }
    Function function(queue, "kernel_stream_transform_ext", true);
    // Used for both matrix arguments, so expected values depend on the curves, the table and the
    // impact alone.
    const arma::fmat44 identity = arma::eye<arma::fmat>(4, 4);
    function.execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*destination, 1);
      encoder.set(*lut, 2);
      encoder.set_struct(args.gamma, 3);
      encoder.set_struct(args.log, 4);
      encoder.set(identity, 5);
      encoder.set(identity, 6);
      encoder.set(args.direction, 7);
      // OpenCL C does not allow bool as a kernel argument type, so both flags travel as 32-bit
      // integers.
      encoder.set(static_cast<std::uint32_t>(args.lut), 8);
      encoder.set(static_cast<std::uint32_t>(args.function), 9);
      encoder.set(args.impact, 10);
      return CommandEncoder::Size{kWidth, kHeight, 1};
    });
    return test::read_pixels(*destination);
  }

  // A 2 x 2 x 2 table holding its own coordinates: linear filtering at 0 and 1 gives 0 and 1.
  static std::vector<float> identity_lut() {
    // Red varies fastest, then green, then blue, matching x, y and z of the 3D texture. The second
    // texel is (1, 0, 0, 1), and the whole table is 8 * 4 = 32 floats.
    std::vector<float> texels;
    for (int b = 0; b < 2; ++b)
      for (int g = 0; g < 2; ++g)
        for (int r = 0; r < 2; ++r) texels.insert(texels.end(), {float(r), float(g), float(b), 1.0f});
    return texels;
  }
};

TEST_F(StreamKernelsTest, identity_space_returns_the_input_at_impact_one_and_the_clamped_input_at_zero) {
  const std::vector<float> input = ramp_image(-0.5f, 1.5f);
  StreamArgs args;  // curves disabled: the identity transform function
  for (KRVS_TransformDirection direction : {KRVS_Forward, KRVS_Inverse, KRVS_None}) {
    args.direction = direction;
    args.impact = 1.0f;
    // Compared exactly: at full impact even -0.5 and 1.5 come back without clamping.
    EXPECT_EQ(run(input, args), input);
    args.impact = 0.0f;
    // At impact 0 the colour is entirely the clamped side of the mix, so -0.5 becomes 0 and 1.5
    // becomes 1.
    const std::vector<float> out = run(input, args);
    for (std::size_t i = 0; i < input.size(); ++i) {
      // Alpha is the input's, never clamped.
      const float expected = i % 4 == 3 ? input[i] : std::clamp(input[i], 0.0f, 1.0f);
      ASSERT_FLOAT_EQ(out[i], expected) << i;
    }
  }
}

TEST_F(StreamKernelsTest, gamma_curves_match_the_scalar_reference_and_none_runs_the_inverse) {
  const std::vector<float> input = ramp_image(0.0f, 1.0f);
  StreamArgs args;
  args.gamma = rec709_gamma();
  struct Case {
    KRVS_TransformDirection direction;
    bool forward_curve;
  };
  // KRVS_None shares the inverse's expectation here, whereas kernel_gamma, tested below, passes
  // the input through for it.
  for (const Case c : {Case{KRVS_Forward, true}, Case{KRVS_Inverse, false}, Case{KRVS_None, false}}) {
    args.direction = c.direction;
    const std::vector<float> out = run(input, args);
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (i % 4 == 3) {
        EXPECT_FLOAT_EQ(out[i], input[i]);
        continue;
      }
      const float expected = c.forward_curve ? gamma_forward(input[i], args.gamma) : gamma_inverse(input[i], args.gamma);
      ASSERT_NEAR(out[i], expected, 2e-5f) << "direction " << c.direction << " index " << i;
    }
  }
}

TEST_F(StreamKernelsTest, forward_runs_log_then_gamma_and_inverse_gamma_then_log) {
  // Both curves on: the order of the two and the derived log constants show in every texel.
  const std::vector<float> input = ramp_image(-0.2f, 1.0f);
  // Starting the ramp at -0.2 takes texels through the linear sides of the curves as well as the
  // log and power sides.
  StreamArgs args;
  args.gamma = rec709_gamma();
  args.log = test_log();
  for (KRVS_TransformDirection direction : {KRVS_Forward, KRVS_Inverse}) {
    args.direction = direction;
    const std::vector<float> out = run(input, args);
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_FLOAT_EQ(out[i], input[i]) << "alpha keeps the input's";
        continue;
      }
      const float x = input[i];
      // x = 1 shows the order: log_forward gives about 19.86 and gamma then about 4.12, while
      // gamma first would leave 1 and end at 19.86.
      const float expected = direction == KRVS_Forward ? gamma_forward(log_forward(x, args.log), args.gamma)
                                                       : log_inverse(gamma_inverse(x, args.gamma), args.log);
      // The tolerance grows with results above 1, so 4.12 is allowed about 4.1e-4, while smaller
      // results keep the absolute 1e-4.
      ASSERT_NEAR(out[i], expected, 1e-4f * std::max(1.0f, std::fabs(expected)))
          << "direction " << direction << " input " << x;
    }
  }
}

TEST_F(StreamKernelsTest, log_inverse_never_takes_log2_below_flt_min) {
  // Inputs left of -0.05 make x * slope + offset negative; the curve answers its floor instead of
  // -inf or NaN.
  std::vector<float> input = ramp_image(-0.9f, 0.5f);
  StreamArgs args;
  args.log = test_log();
  args.direction = KRVS_Inverse;
  const std::vector<float> out = run(input, args);
  // log2(FLT_MIN) is -126, so with test_log() the floor is about -126 * 0.0753 + 0.6 = -8.88.
  const float floor_value = std::log2(FLT_MIN) * (args.log.log_side_slope / args.log.log2_base) + args.log.log_side_offset;
  bool saw_floor = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_TRUE(std::isfinite(out[i])) << "input " << input[i];
    ASSERT_NEAR(out[i], log_inverse(input[i], args.log), 1e-4f) << "input " << input[i];
    if (input[i] < -0.05f) {
      EXPECT_NEAR(out[i], floor_value, 1e-4f);
      saw_floor = true;
    }
  }
  // Guards against a changed ramp that no longer goes below -0.05, which would skip the floor
  // check without failing.
  EXPECT_TRUE(saw_floor);
}

TEST_F(StreamKernelsTest, forward_lut_maps_the_code_value_range_onto_the_table) {
  // -0.01 samples the table at 0, 1.009 at 1; values outside clamp to the table's edges.
  const float values[] = {-0.01f, 1.009f, -3.0f, 5.0f};
  const float expected[] = {0.0f, 1.0f, 0.0f, 1.0f};
  // Only the first four pixels are overwritten and checked; the others stay at 0.5.
  std::vector<float> input(kWidth * kHeight * 4, 0.5f);
  for (std::size_t p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) input[p * 4 + c] = values[p];
  StreamArgs args;
  args.function = false;
  args.lut = true;
  args.direction = KRVS_Forward;
  // No table is passed, so run() binds the identity one and the output is the sampled coordinate
  // itself.
  const std::vector<float> out = run(input, args);
  for (std::size_t p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[p * 4 + c], expected[p], 1e-3f) << "value " << values[p];
}

TEST_F(StreamKernelsTest, kernel_gamma_curves_colour_only_and_none_leaves_it) {
  const std::vector<float> input = ramp_image(0.0f, 1.0f);
  auto source = test::make_texture(kWidth, kHeight, input);
  const KRVS_GammaParameters params = rec709_gamma();
  for (KRVS_TransformDirection direction : {KRVS_Forward, KRVS_Inverse, KRVS_None}) {
    auto destination = test::make_texture(kWidth, kHeight, std::vector<float>(input.size(), 0.0f));
    Function function(queue, "kernel_gamma", true);
    // A partial impact tests the curve and the mix together: in the forward direction x = 0.01
    // curves to 0.045 and mixes to 0.01 + 0.035 * 0.75 = 0.03625.
    const float impact = 0.75f;
    function.execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*destination, 1);
      encoder.set_struct(params, 2);
      encoder.set(direction, 3);
      encoder.set(impact, 4);
      return CommandEncoder::Size{kWidth, kHeight, 1};
    });
    const std::vector<float> out = test::read_pixels(*destination);
    for (std::size_t i = 0; i < input.size(); ++i) {
      float expected = input[i];
      // Alpha, and every channel under KRVS_None, must equal the input whatever the impact.
      if (i % 4 != 3 && direction != KRVS_None) {
        const float curved =
            direction == KRVS_Forward ? gamma_forward(input[i], params) : gamma_inverse(input[i], params);
        expected = input[i] + (curved - input[i]) * impact;
      }
      ASSERT_NEAR(out[i], expected, 2e-5f) << "direction " << direction << " index " << i;
    }
  }
}

TEST_F(StreamKernelsTest, bgr8_rows_become_rgba_texels_with_alpha_one) {
  // Tightly packed 3 x 2 BGR pixels, no row padding.
  const std::vector<std::uint8_t> bgr = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
  auto input = MemoryHolder::Make(queue, bgr.data(), bgr.size());
  auto destination = test::make_texture(3, 2);
  const float scale = 1.0f / 255.0f;
  Function(queue, "kernel_bgr8_to_texture", true).execute([&](CommandEncoder& encoder) {
    encoder.set(*input, 0);
    encoder.set(scale, 1);
    encoder.set(*destination, 2);
    return CommandEncoder::Size{3, 2, 1};
  });
  const std::vector<float> out = test::read_pixels(*destination);
  for (std::size_t p = 0; p < 6; ++p) {
    // Red comes from the third byte of a pixel: the first pixel 10, 20, 30 gives red 30 / 255 and
    // blue 10 / 255.
    EXPECT_NEAR(out[p * 4 + 0], bgr[p * 3 + 2] * scale, 1e-6f);
    EXPECT_NEAR(out[p * 4 + 1], bgr[p * 3 + 1] * scale, 1e-6f);
    EXPECT_NEAR(out[p * 4 + 2], bgr[p * 3 + 0] * scale, 1e-6f);
    EXPECT_FLOAT_EQ(out[p * 4 + 3], 1.0f);
  }
}

// A plain TEST, since reading the default record needs no queue.
TEST(StreamSpaceRecord, default_space_is_rec709_and_transforms_nothing) {
  const KRVS_StreamSpace space = default_stream_space();
  EXPECT_EQ(space.id, "rec_709_g22");
  EXPECT_EQ(space.name, "Rec.709");
  EXPECT_EQ(space.type, KRVS_ColorSpace);
  EXPECT_EQ(space.expandable, 0u);
  EXPECT_EQ(space.transform_func.is_identity, 1u);
  EXPECT_EQ(space.transform_func.cs_params.gamma.enabled, 0u);
  EXPECT_EQ(space.transform_func.cs_params.log.enabled, 0u);
  EXPECT_EQ(space.transform_lut.is_identity, 1u);
  EXPECT_EQ(space.transform_lut.forward.enabled, 0u);
  // The disabled table still reports size 1 and 4 channels, not zeros.
  EXPECT_EQ(space.transform_lut.forward.size, 1u);
  EXPECT_EQ(space.transform_lut.forward.channels, 4u);
}

}  // namespace
}  // namespace korvesta
