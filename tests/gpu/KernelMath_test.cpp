/*
 * Launches probe kernels on the GPU and compares the floats they write with formulas evaluated on
 * the CPU. Each launch goes through Function::execute, whose callback binds the buffers and
 * scalars by index and returns the grid; the output buffer is then read back with get_contents.
 * Results are compared exactly where the operation is exact, and within a tolerance where the
 * device may round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <array>
#include <cstring>
#include <utility>
#include <limits>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/ProbeProgram.h"
#include "support/SamplingReference.h"

namespace korvesta {
namespace {

// Stride of the result: the values of input i sit at out[i * 16] to out[i * 16 + 15], so this has
// to agree with what the probe writes per input.
constexpr std::size_t math_outputs = 16;

// One work item per input, so eight inputs answer 128 floats. The read is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<float> run_math_probe(const std::vector<float>& inputs) {
  Function function(test::gpu_queue(), "kernel_probe_math", true, test::probe_program());
  auto in = MemoryHolder::Make(test::gpu_queue(), inputs.data(), inputs.size() * sizeof(float));
  auto out = MemoryHolder::Make(test::gpu_queue(), nullptr, inputs.size() * math_outputs * sizeof(float));
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(*in, 0);
    encoder.set(*out, 1);
    encoder.set(static_cast<std::uint32_t>(inputs.size()), 2);
    return CommandEncoder::Size{inputs.size(), 1, 1};
  });
  std::vector<float> result(inputs.size() * math_outputs);
  EXPECT_FALSE(out->get_contents(result.data(), result.size() * sizeof(float)));
  return result;
}

// Keeps the 23 mantissa bits and forces the exponent of 1.0, which gives a float in [1, 2), then
// subtracts 1. For 0x00400000 the word becomes 0x3FC00000, that is 1.5, and the answer is 0.5.
float float_construct_reference(std::uint32_t word) {
  word = (word & 0x007FFFFFu) | 0x3F800000u;
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value - 1.0f;
}

TEST(KernelMath, library_functions_match_their_formulas) {
  // Negative, zero and positive inputs reach the three branches below, and -1.75 tells truncation
  // (-1) from floor (-2).
  const std::vector<float> inputs = {-1.75f, -0.25f, 0.0f, 0.18f, 0.5f, 1.0f, 2.5f, 7.25f};
  const auto out = run_math_probe(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const double x = inputs[i];
    const float* o = &out[i * math_outputs];
    SCOPED_TRACE("x = " + std::to_string(x));
    const double frac = x - std::floor(x);
    EXPECT_NEAR(o[0], frac, 1e-6);
    // The tolerance scales with the result, which runs from 2^-1.875 at x = -1.75 to 2^2.625 at x
    // = 7.25.
    EXPECT_NEAR(o[1], std::exp2(x * 0.5 - 1.0), 1e-4 * std::exp2(x * 0.5 - 1.0));
    if (x > 0) {
      // Inverse of the curve in o[1]: x = 1 gives 2, and 2 put into that curve gives 2^0 = 1.
      EXPECT_NEAR(o[2], (std::log2(x) + 1.0) / 0.5, 1e-4);
      EXPECT_NEAR(o[4], std::pow(x, 2.2), 1e-4 * std::pow(x, 2.2) + 1e-6);
      EXPECT_NEAR(o[5], std::pow(x, 1.0 / 2.2), 1e-4);
    } else if (x < 0) {
      EXPECT_TRUE(std::isnan(o[2])) << "nothing clamps the inverse curve";
    } else {
      EXPECT_TRUE(std::isinf(o[2]) && o[2] < 0);
    }
    EXPECT_EQ(o[3], inputs[i]) << "slope 0 returns the input";
    EXPECT_EQ(o[6], inputs[i]) << "direction None returns the input";
    // smoothstep (0, 1, 0.5) is 0.5: halfway between input and curve.
    EXPECT_NEAR(o[7], 0.5 * x + 0.5 * std::exp2(x * 0.5 - 1.0), 1e-4 * (std::abs(x) + 1.0));
    EXPECT_NEAR(o[8], 0.299 * x + 0.587 * (1.0 - x) + 0.114 * 0.5, 1e-5);
    std::uint32_t word;
    std::memcpy(&word, &inputs[i], sizeof(word));
    EXPECT_EQ(o[9], float_construct_reference(word));
    EXPECT_EQ(o[10], std::trunc(inputs[i])) << "float to int truncates toward zero";
    EXPECT_NEAR(o[11], 1.0, 1e-6) << "cubic weights sum to 1";
    EXPECT_NEAR(o[12], 1.0 + 2.0 * x, 1e-5);
    // The sum equals row (4 5 6) times (x, 1, 2); the next check has row (7 8 9) with the same
    // vector.
    EXPECT_NEAR(o[13], 4.0 * x + 5.0 + 12.0, 1e-4) << "row 1 dotted with v";
    EXPECT_NEAR(o[14], 7.0 * x + 8.0 + 18.0, 1e-4) << "M x v with named elements";
    EXPECT_NEAR(o[15], frac + std::abs(x), 1e-5);
  }
  // Index 1 is the input -0.25; a fraction taken by truncation would answer -0.25 here.
  EXPECT_NEAR(out[1 * math_outputs + 0], 0.75f, 1e-7) << "fracf (-0.25) is floor based";
}

TEST(KernelMath, float_construct_spans_zero_to_just_below_one) {
  const std::vector<std::uint32_t> words = {0u, 0xFFFFFFFFu, 0x00400000u, 0x12345678u};
  Function function(test::gpu_queue(), "kernel_probe_float_construct", true, test::probe_program());
  auto in = MemoryHolder::Make(test::gpu_queue(), words.data(), words.size() * 4);
  auto out = MemoryHolder::Make(test::gpu_queue(), nullptr, words.size() * 4);
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(*in, 0);
    encoder.set(*out, 1);
    encoder.set(static_cast<std::uint32_t>(words.size()), 2);
    return CommandEncoder::Size{words.size(), 1, 1};
  });
  std::vector<float> values(words.size());
  ASSERT_FALSE(out->get_contents(values.data(), values.size() * 4));
  EXPECT_EQ(values[0], 0.0f);
  // A full mantissa is 2 - 2^-23 before the subtraction, so 1 itself is not reached.
  EXPECT_EQ(values[1], 1.0f - std::ldexp(1.0f, -23)) << "all mantissa bits: just below 1";
  EXPECT_EQ(values[2], 0.5f);
  EXPECT_EQ(values[3], float_construct_reference(0x12345678u));
}

TEST(KernelMath, buffer_reads_outside_answer_zero_and_fade_bicubic_to_black) {
  const int width = 4;
  const int height = 3;
  std::vector<float> buffer(static_cast<std::size_t>(width * height), 1.0f);
  buffer[1 * width + 1] = 0.25f;
  Function function(test::gpu_queue(), "kernel_probe_channel", true, test::probe_program());
  auto in = MemoryHolder::Make(test::gpu_queue(), buffer.data(), buffer.size() * 4);
  auto out = MemoryHolder::Make(test::gpu_queue(), nullptr, 4 * 4);
  auto probe = [&](float x, float y) {
    function.execute([&](CommandEncoder& encoder) {
      encoder.set(*in, 0);
      // The temporary array lives until the end of this statement, so its pointer is valid only
      // during the call.
      encoder.set(static_cast<const void*>(std::array<std::int32_t, 2>{width, height}.data()), 8, 1);
      encoder.set(*out, 2);
      encoder.set(x, 3);
      encoder.set(y, 4);
      return CommandEncoder::Size{1, 1, 1};
    });
    std::vector<float> values(4);
    EXPECT_FALSE(out->get_contents(values.data(), values.size() * 4));
    return values;
  };
  // Slots 0 and 1 must be zero, slot 2 the 0.25 stored at column 1, row 1; slot 3 is the bicubic
  // value compared further down.
  const auto centre = probe(2.1f, 1.1f);
  EXPECT_EQ(centre[0], 0.0f);
  EXPECT_EQ(centre[1], 0.0f);
  EXPECT_EQ(centre[2], 0.25f);
  // The scalar reference: cubic B-spline over reads that are 0 outside the buffer.
  auto reference = [&](float x, float y) { return test::channel_bicubic_reference(buffer, width, height, x, y); };
  for (auto [x, y] : {std::pair{2.1f, 1.1f}, std::pair{0.1f, 0.1f}, std::pair{3.6f, 2.9f}, std::pair{1.35f, 0.8f}}) {
    EXPECT_NEAR(probe(x, y)[3], reference(x, y), 1e-5) << x << ", " << y;
  }
  // At the corner most taps lie outside and read 0: the filter fades toward black.
  EXPECT_LT(probe(0.1f, 0.1f)[3], 0.75f);
}

}  // namespace
}  // namespace korvesta
