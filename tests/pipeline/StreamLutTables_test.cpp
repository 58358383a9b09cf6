#include "korvesta/framework/pipeline/StreamLutTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace korvesta::processor {
namespace {

using Rgb = std::array<double, 3>;

constexpr std::array<StreamLut, 8> all_tables = {
    StreamLut::aces_cct_forward,           StreamLut::aces_cct_inverse,
    StreamLut::dvr_wg_rec709_forward,      StreamLut::dvr_wg_rec709_inverse,
    StreamLut::dvr_wg_intermediate_forward, StreamLut::dvr_wg_intermediate_inverse,
    StreamLut::cineon_forward,             StreamLut::cineon_inverse};

bool is_forward(StreamLut table) { return static_cast<int>(table) % 2 == 1; }

std::size_t texel_index(std::size_t r, std::size_t g, std::size_t b) {
  const auto n = static_cast<std::size_t>(stream_lut_levels);
  return ((b * n + g) * n + r) * 4;
}

// The table read as the stream kernel reads it: linear filtering at a normalised coordinate, texel
// position 65 t - 0.5 per axis, clamped to the edge texels.
Rgb sample(const StreamLutTable& table, const Rgb& t) {
  const auto n = static_cast<double>(table.levels);
  std::array<std::size_t, 3> i0{};
  std::array<std::size_t, 3> i1{};
  std::array<double, 3> f{};
  for (int a = 0; a < 3; ++a) {
    const double p = std::clamp(t[a], 0.0, 1.0) * n - 0.5;
    const double lo = std::floor(p);
    f[a] = p - lo;
    i0[a] = static_cast<std::size_t>(std::clamp(lo, 0.0, n - 1));
    i1[a] = static_cast<std::size_t>(std::clamp(lo + 1, 0.0, n - 1));
  }
  Rgb out{};
  for (int corner = 0; corner < 8; ++corner) {
    const std::size_t r = corner & 1 ? i1[0] : i0[0];
    const std::size_t g = corner & 2 ? i1[1] : i0[1];
    const std::size_t b = corner & 4 ? i1[2] : i0[2];
    const double w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
    for (int c = 0; c < 3; ++c) out[c] += w * table.texels[texel_index(r, g, b) + static_cast<std::size_t>(c)];
  }
  return out;
}

// What the stream kernel does before reading a forward table.
Rgb forward_coordinate(const Rgb& working) {
  Rgb t{};
  for (int c = 0; c < 3; ++c) {
    t[c] = (working[c] - stream_lut_forward_min) / (double{stream_lut_forward_max} - stream_lut_forward_min);
  }
  return t;
}

TEST(StreamLutTables, every_table_has_65_levels_4_channels_and_values_in_range) {
  for (StreamLut which : all_tables) {
    const StreamLutTable& table = stream_lut_table(which);
    SCOPED_TRACE(static_cast<int>(which));
    EXPECT_EQ(table.levels, 65);
    EXPECT_EQ(table.channels, 4);
    ASSERT_EQ(table.texels.size(), 65u * 65u * 65u * 4u);
    for (std::size_t i = 0; i < table.texels.size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        const float v = table.texels[i + static_cast<std::size_t>(c)];
        ASSERT_TRUE(std::isfinite(v));
        if (is_forward(which)) {
          ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "texel " << i / 4 << " channel " << c << " = " << v;
        }
      }
      ASSERT_EQ(table.texels[i + 3], 1.0f);
    }

    const KRVS_LutParameters parameters = stream_lut_parameters(which);
    EXPECT_EQ(parameters.enabled, 1u);
    EXPECT_EQ(parameters.size, 65u);
    EXPECT_EQ(parameters.channels, 4u);
    EXPECT_EQ(parameters.data, table.texels.data());
  }
  EXPECT_THROW(stream_lut_table(static_cast<StreamLut>(0)), std::out_of_range);
  EXPECT_THROW(stream_lut_table(static_cast<StreamLut>(9)), std::out_of_range);
}

// The Cineon tables convert each channel on its own, so a channel's value depends only on its own
// index: this pins the order red fastest, then green, then blue.
TEST(StreamLutTables, texels_run_red_fastest_then_green_then_blue) {
  const StreamLutTable& table = stream_lut_table(StreamLut::cineon_inverse);
  const std::array<std::size_t, 5> levels = {0, 7, 30, 51, 64};
  for (std::size_t r : levels) {
    for (std::size_t g : levels) {
      for (std::size_t b : levels) {
        const float* texel = &table.texels[texel_index(r, g, b)];
        EXPECT_EQ(texel[0], table.texels[texel_index(r, 0, 0)]);
        EXPECT_EQ(texel[1], table.texels[texel_index(g, 0, 0)]);
        EXPECT_EQ(texel[2], table.texels[texel_index(b, 0, 0)]);
      }
    }
  }
  // And the curve rises along red.
  EXPECT_LT(table.texels[texel_index(30, 0, 0)], table.texels[texel_index(51, 0, 0)]);
}

TEST(StreamLutTables, curves_meet_their_reference_points) {
  struct Case {
    const char* what;
    StreamLut table;
    double code;     // grey code value of the stream
    double working;  // expected working grey (Rec.709 encoding)
    double tolerance;
  };
  const double rec709_mid_grey = 1.099 * std::pow(0.18, 0.45) - 0.099;
  const Case cases[] = {
      // Reference white and black of the printing density.
      {"cineon white", StreamLut::cineon_inverse, 685.0 / 1023.0, 1.0, 2e-3},
      {"cineon black", StreamLut::cineon_inverse, 95.0 / 1023.0, 0.0, 2e-3},
      // Linear 0.18 in the intermediate log curve; both wide-gamut and working whites are D65, so
      // greys stay grey.
      {"intermediate grey", StreamLut::dvr_wg_intermediate_inverse, (std::log2(0.18 + 0.0075) + 7.0) * 0.07329248,
       rec709_mid_grey, 2e-3},
      {"wide gamut rec709 grey", StreamLut::dvr_wg_rec709_inverse, rec709_mid_grey, rec709_mid_grey, 2e-3},
  };
  for (const Case& c : cases) {
    const Rgb working = sample(stream_lut_table(c.table), {c.code, c.code, c.code});
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(working[channel], c.working, c.tolerance) << c.what << " channel " << channel;
    }
  }
}

// A 65-level table pair returns every working colour within a few code values; the largest
// errors sit at the gamut edge, where a channel near black is the small difference of large
// wide-gamut components and the working curve's toe magnifies it (slope 4.5).
TEST(StreamLutTables, inverse_after_forward_is_close_to_identity) {
  struct Pair {
    const char* space;
    StreamLut forward;
    StreamLut inverse;
    double mean_tolerance;
    double max_tolerance;
  };
  const Pair pairs[] = {
      {"aces_cct_ap1", StreamLut::aces_cct_forward, StreamLut::aces_cct_inverse, 3e-3, 0.08},
      {"dvr_wg_rec709", StreamLut::dvr_wg_rec709_forward, StreamLut::dvr_wg_rec709_inverse, 3e-3, 0.02},
      {"dvr_wg_intermediate", StreamLut::dvr_wg_intermediate_forward, StreamLut::dvr_wg_intermediate_inverse, 3e-3,
       0.08},
      {"cineon", StreamLut::cineon_forward, StreamLut::cineon_inverse, 1e-3, 2e-3},
  };
  constexpr int steps = 11;
  for (const Pair& p : pairs) {
    const StreamLutTable& forward = stream_lut_table(p.forward);
    const StreamLutTable& inverse = stream_lut_table(p.inverse);
    double worst = 0.0;
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < steps; ++r) {
      for (int g = 0; g < steps; ++g) {
        for (int b = 0; b < steps; ++b) {
          const Rgb working = {r / (steps - 1.0), g / (steps - 1.0), b / (steps - 1.0)};
          const Rgb back = sample(inverse, sample(forward, forward_coordinate(working)));
          for (int c = 0; c < 3; ++c) {
            const double error = std::fabs(back[c] - working[c]);
            worst = std::max(worst, error);
            sum += error;
            ++count;
          }
        }
      }
    }
    const double mean = sum / count;
    EXPECT_LT(mean, p.mean_tolerance) << p.space;
    EXPECT_LT(worst, p.max_tolerance) << p.space;
    std::printf("%s: round-trip error mean %.5f, largest %.5f\n", p.space, mean, worst);
  }
}

}  // namespace
}  // namespace korvesta::processor
