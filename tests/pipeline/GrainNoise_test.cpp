// The grain noise functions of the kernel program, through probe kernels: exact where the functions
// are exact (hash, random, blendOverlay, coord_rot with angle 0, noise at lattice points), and the
// shared-lattice forms of the noise against the every-corner form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "korvesta/base/FrameRandom.h"
#include "support/GpuTest.h"
#include "support/GrainProbe.h"

namespace korvesta {
namespace {

std::uint32_t hash_ref(std::uint32_t x) {
  x += x << 10;
  x ^= x >> 6;
  x += x << 3;
  x ^= x >> 11;
  x += x << 15;
  return x;
}

float construct_ref(std::uint32_t m) {
  m = (m & 0x007FFFFFu) | 0x3F800000u;
  float f;
  std::memcpy(&f, &m, sizeof f);
  return f - 1.0f;
}

std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(GrainNoise, hash_and_random_match_the_integer_reference) {
  std::vector<std::uint32_t> inputs = {0u, 1u, 2u, 0x3F800000u, 0x7FFFFFFFu, 0xFFFFFFFCu, 12345678u};
  std::mt19937 engine(7);
  for (int i = 0; i < 57; ++i) inputs.push_back(engine());
  const auto out = test::run_uint_probe(test::gpu_queue(), "kernel_grain_probe_hash", inputs, inputs.size(), 8);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::uint32_t x = inputs[i];
    const std::uint32_t h2 = hash_ref(x ^ hash_ref(x + 1));
    const std::uint32_t h3 = hash_ref(x ^ hash_ref(x + 1) ^ hash_ref(x + 2));
    const std::uint32_t h4 = hash_ref(x ^ hash_ref(x + 1) ^ hash_ref(x + 2) ^ hash_ref(x + 3));
    const std::uint32_t* o = &out[i * 8];
    EXPECT_EQ(o[0], hash_ref(x)) << x;
    EXPECT_EQ(o[1], h2) << x;
    EXPECT_EQ(o[2], h3) << x;
    EXPECT_EQ(o[3], h4) << x;
    EXPECT_EQ(o[4], bits(construct_ref(hash_ref(x)))) << x;
    EXPECT_EQ(o[5], bits(construct_ref(h2))) << x;
    EXPECT_EQ(o[6], bits(construct_ref(h3))) << x;
    EXPECT_EQ(o[7], bits(construct_ref(h4))) << x;
    // The host's frame hashes are the kernels' hash and float.
    EXPECT_EQ(hash_words(x, x + 1, x + 2, x + 3), o[3]) << x;
    EXPECT_EQ(bits(hash_unit_float(o[3])), o[7]) << x;
  }
  // hash(0) = 0, so random of the float 0.0 is 0.0.
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[4], 0u);
}

TEST(GrainNoise, fast_forms_equal_their_definitions_bit_for_bit) {
  // fract without the large-value guard on hash-range values, snoise's one gradient value instead of
  // grad4 over four equal components, and the generator's sixteen-lane snoise.
  std::vector<std::uint32_t> inputs = {0u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x47FFFFFFu, 0xC7FFFFFFu, 0x4B000000u};
  std::mt19937 engine(21);
  while (inputs.size() < (1u << 18)) inputs.push_back(engine());
  const auto out = test::run_uint_probe(test::gpu_queue(), "kernel_grain_probe_forms", inputs, inputs.size(), 3);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(out[i * 3 + 0], 1u) << "fract of the bits " << inputs[i];
    ASSERT_EQ(out[i * 3 + 1], 1u) << "snoise of the bits " << inputs[i];
    ASSERT_EQ(out[i * 3 + 2], 1u) << "sixteen-lane snoise of the bits " << inputs[i];
  }
}

TEST(GrainNoise, sine_and_cosine_equal_the_compare_and_select_form_bit_for_bit) {
  // The noise hashes every bit of its sines: the quadrant's rounding by the sign's bit and the choice
  // of polynomial and sign by the quadrant's bits must give the very floats of the plain form, at the
  // quadrant boundaries, for signed zeros and tiny arguments as anywhere else in the noise's range.
  std::vector<std::uint32_t> inputs = {0u,          0x80000000u, 0x00000001u, 0x80000001u, 0x0DA24260u,
                                       0x3F490FDBu, 0xBF490FDBu, 0x3FC90FDBu, 0xBFC90FDBu, 0x40490FDBu,
                                       0xC0490FDBu, 0x4096CBE4u, 0xC096CBE4u, 0x47C35000u, 0xC7C35000u,
                                       0x47FFFFFFu, 0xC7FFFFFFu, 0x3F000000u, 0xBF000000u};
  std::mt19937 engine(34);
  while (inputs.size() < (1u << 18)) inputs.push_back(engine());
  const auto out = test::run_uint_probe(test::gpu_queue(), "kernel_grain_probe_sine_forms", inputs, inputs.size(), 4);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(out[i * 4 + 0], 1u) << "sine of the bits " << inputs[i];
    ASSERT_EQ(out[i * 4 + 1], 1u) << "cosine of the bits " << inputs[i];
    ASSERT_EQ(out[i * 4 + 2], 1u) << "side-by-side sines of the bits " << inputs[i];
    ASSERT_EQ(out[i * 4 + 3], 1u) << "scalar sine of the bits " << inputs[i];
  }
}

TEST(GrainNoise, the_hashes_fraction_equals_fract_by_value) {
  // The hashes' one-instruction fraction against fract in value over the hash range, on zeros of
  // either sign, integers, values just below them, the range's end and random bit patterns.
  std::vector<std::uint32_t> inputs = {0u,          0x80000000u, 0x3F800000u, 0xBF800000u, 0x3F7FFFFFu,
                                       0xBF7FFFFFu, 0x47FFFFFFu, 0xC7FFFFFFu, 0x00000001u, 0x80000001u};
  std::mt19937 engine(23);
  while (inputs.size() < (1u << 16)) inputs.push_back(engine());
  const auto out = test::run_uint_probe(test::gpu_queue(), "kernel_grain_probe_fract_hash", inputs, inputs.size(), 1);
  for (std::size_t i = 0; i < inputs.size(); ++i) ASSERT_EQ(out[i], 1u) << "bits " << inputs[i];
}

constexpr std::size_t outputs = 16;

struct NoiseInput {
  float v[8];
};

std::vector<float> run_noise(const std::vector<NoiseInput>& inputs) {
  std::vector<float> flat;
  for (const auto& in : inputs) flat.insert(flat.end(), in.v, in.v + 8);
  return test::run_float_probe(test::gpu_queue(), "kernel_grain_probe_noise", flat, inputs.size(), outputs);
}

float overlay_ref(float base, float blend) {
  const float v = base <= 0.5f ? 2.0f * base * blend : 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
  return std::clamp(v, 0.0f, 1.0f);
}

TEST(GrainNoise, blend_overlay_and_unrotated_coordinates_are_exact) {
  // (base rgb, blend rgb, width, height)
  const std::vector<NoiseInput> inputs = {
      {{0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 0.5f, 1920, 1080}},  // blend 0.5 returns the base
      {{0.25f, 0.5f, 0.75f, 0.0f, 0.0f, 0.0f, 100, 100}},    // blend 0: 0 below 0.5, 2 base - 1 above
      {{0.1f, 0.6f, 1.0f, 1.0f, 0.3f, 0.9f, 64, 48}},
      {{0.0f, 1.0f, 0.5f, 0.8f, 0.2f, 0.7f, 3, 2000}},
      {{1.5f, -0.5f, 0.49f, 0.9f, 0.9f, 0.1f, 2000, 3}},     // clamped to [0, 1]
  };
  const auto out = run_noise(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const float* v = inputs[i].v;
    const float* o = &out[i * outputs];
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(o[c], overlay_ref(v[c], v[3 + c])) << i << " channel " << c;
    // coord_rot with angle 0 returns its input for any aspect.
    EXPECT_NEAR(o[3], v[0], 1e-6f) << i;
    EXPECT_NEAR(o[4], v[1], 1e-6f) << i;
  }
  EXPECT_FLOAT_EQ(out[0 * outputs + 0], 0.25f);
  EXPECT_FLOAT_EQ(out[1 * outputs + 0], 0.0f);
  EXPECT_FLOAT_EQ(out[1 * outputs + 2], 0.5f);
}

TEST(GrainNoise, noise_vanishes_at_lattice_points) {
  std::vector<NoiseInput> inputs;
  const float points[][3] = {{0, 0, 0}, {1, 2, 0}, {-3, 7, 1}, {1234, 567, 2}, {-80, -81, 5}};
  for (const auto& p : points) inputs.push_back({{p[0], p[1], p[2], 0.37f, 0.0f, 0.0f, 1, 1}});
  const auto out = run_noise(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(out[i * outputs + 5], 0.0f) << i;
    EXPECT_EQ(out[i * outputs + 6], 0.0f) << i;
  }
}

// The hash turns any rounding difference of its argument into another random value, and under the
// program's unsafe-math build option a compiler may round the shared-lattice (vector) forms and the
// every-corner (scalar) form apart. So nearly every value agrees, and the whole set keeps the
// distribution of the every-corner form.
TEST(GrainNoise, shared_lattice_noise_equals_the_every_corner_form) {
  std::mt19937 engine(11);
  std::uniform_real_distribution<float> coordinate(-2000.0f, 6000.0f);
  std::uniform_real_distribution<float> time(0.0f, 1.0f);
  std::vector<NoiseInput> inputs;
  for (int i = 0; i < 4096; ++i) {
    const float z = static_cast<float>(i % 3);
    inputs.push_back({{coordinate(engine), coordinate(engine), z, time(engine), 0.0f, 0.0f, 1, 1}});
  }
  const auto out = run_noise(inputs);
  std::size_t agree = 0;
  std::size_t compared = 0;
  double sum_full = 0.0, sum_fast = 0.0, square_full = 0.0, square_fast = 0.0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const float* o = &out[i * outputs];
    // pnoise3D at integer z (o[5]) against the every-corner form (o[6]); the grain's four layers as
    // differences from the every-corner form (o[7] .. o[10]).
    const float differences[] = {o[5] - o[6], o[7], o[8], o[9], o[10]};
    for (float d : differences) {
      ++compared;
      if (std::fabs(d) < 1e-5f) ++agree;
    }
    sum_full += o[6];
    square_full += static_cast<double>(o[6]) * o[6];
    sum_fast += o[5];
    square_fast += static_cast<double>(o[5]) * o[5];
  }
  EXPECT_GT(static_cast<double>(agree) / static_cast<double>(compared), 0.99);
  const double n = static_cast<double>(inputs.size());
  const double sd_full = std::sqrt(square_full / n - (sum_full / n) * (sum_full / n));
  const double sd_fast = std::sqrt(square_fast / n - (sum_fast / n) * (sum_fast / n));
  EXPECT_GT(sd_full, 0.1);
  EXPECT_NEAR(sd_fast, sd_full, 0.05 * sd_full);
  EXPECT_NEAR(sum_fast / n, sum_full / n, 0.1 * sd_full);
}

TEST(GrainNoise, vector_sine_and_floor_match_the_reference) {
  std::vector<NoiseInput> inputs;
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> argument(-20000.0f, 20000.0f);
  const float fixed[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.5707964f, 3.1415927f, 100.25f, -0.25f, 8388608.5f, -7.0f};
  for (float x : fixed) inputs.push_back({{0, 0, 0, 0, x, x, 1, 1}});
  for (int i = 0; i < 2000; ++i) {
    const float x = i < 1000 ? argument(engine) / 1000.0f : argument(engine);
    inputs.push_back({{0, 0, 0, 0, x, x, 1, 1}});
  }
  const auto out = run_noise(inputs);
  double worst = 0.0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const double x = inputs[i].v[4];
    const float* o = &out[i * outputs];
    worst = std::max({worst, std::fabs(o[11] - std::sin(x)), std::fabs(o[12] - std::cos(x))});
    EXPECT_EQ(o[13], std::floor(inputs[i].v[5])) << inputs[i].v[5];
  }
  // About 2 ulp of a value of magnitude 1.
  EXPECT_LT(worst, 2.5e-7);
}

TEST(GrainNoise, exp_log_and_power_match_the_reference) {
  std::vector<float> inputs = {0.0f, 1e-30f, 1e-7f, 0.001f, 0.18f, 0.5f, 1.0f, 1.5f, 2.0f, 10.0f, 1000.0f, 80.0f, -80.0f};
  std::mt19937 engine(9);
  std::uniform_real_distribution<float> unit(0.0f, 4.0f);
  for (int i = 0; i < 1000; ++i) inputs.push_back(unit(engine));
  const auto out = test::run_float_probe(test::gpu_queue(), "kernel_grain_probe_math", inputs, inputs.size(), 4);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const double x = inputs[i];
    // Below the normal range a float result is 0 (or as good as 0).
    const auto relative = [](double value, double reference) {
      return std::fabs(reference) < 1.2e-38 ? std::fabs(value) : std::fabs(value - reference) / std::fabs(reference);
    };
    if (std::isinf(static_cast<float>(std::exp(x)))) {
      EXPECT_TRUE(std::isinf(out[i * 4 + 0])) << x;
    } else {
      EXPECT_LT(relative(out[i * 4 + 0], std::exp(x)), 4e-7) << x;
    }
    if (x > 0.0) {
      EXPECT_LT(std::fabs(out[i * 4 + 1] - std::log(x)), 4e-7 * std::max(1.0, std::fabs(std::log(x)))) << x;
    }
    EXPECT_LT(relative(out[i * 4 + 2], x > 1e-38 ? std::pow(x, 0.8) : 0.0), 1e-6) << x;
    // A tone window is a weight in [0, 1]: what counts is its error against 1.
    const double d = (x - 0.5) / 0.2;
    EXPECT_NEAR(out[i * 4 + 3], std::exp(-0.5 * d * d), 1e-6) << x;
  }
}

TEST(GrainNoise, tone_window_and_snoise_values) {
  const std::vector<NoiseInput> inputs = {
      {{0.5f, 0.5f, 0.0f, 0.3f, 0, 0, 1, 1}},  // window at its centre: 1
      {{1.0f, 0.5f, 0.0f, 0.3f, 0, 0, 1, 1}},  // at a distance of 0.5: exp(-3.125)
      {{0.2f, 0.7f, 0.1f, 0.9f, 0, 0, 1, 1}},
      {{0.9f, 0.1f, 0.4f, 0.05f, 0, 0, 1, 1}},
  };
  const auto out = run_noise(inputs);
  EXPECT_FLOAT_EQ(out[0 * outputs + 14], 1.0f);
  EXPECT_NEAR(out[1 * outputs + 14], 0.0439f, 1e-4f);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const float s = out[i * outputs + 15];
    // floor(3.5 u) u - 1 with u in [0, 1): in [-1, 2).
    EXPECT_GE(s, -1.0f);
    EXPECT_LT(s, 2.0f);
  }
}

}  // namespace
}  // namespace korvesta
