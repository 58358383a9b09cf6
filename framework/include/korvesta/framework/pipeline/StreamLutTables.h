#pragma once

// The eight built-in 65-point colour tables of the table-based stream spaces. Each table maps
// between a stream's code values and the working colours (Rec.709 primaries with the Rec.709
// transfer curve, the "rec_709_g22" encoding): an inverse table from the stream into the working
// colours, a forward table back. A table is computed once, on first use, and kept until unload.
//
// Layout of a table: 65 levels per channel, 4 channels, 65^3 RGBA float texels with red fastest,
// then green, then blue; alpha is 1. Forward tables are clamped to the code range [0, 1]; inverse
// tables keep the working colours unclamped (out-of-gamut and above-white stream values come out
// below 0 or above 1).
//
// Coordinates. The stream kernel reads a table with linear filtering at a normalised coordinate
// t in [0, 1], which addresses texel position 65 t - 0.5: level k sits at t = (k + 0.5) / 65, and
// each table holds its conversion at exactly those points, so the lookup interpolates between true
// values. Inverse tables are read at the clamped code value, so inverse level k stands for the code
// value (k + 0.5) / 65. Before reading a forward table the kernel maps colours from [-0.01, 1.009]
// onto [0, 1], so forward level k stands for the working value -0.01 + (k + 0.5) / 65 x 1.019
// (-0.0022 to 1.0012: the forward range is what centres the levels on [0, 1]).

#include <cstdint>
#include <vector>

#include "korvesta/base/shared/StreamSpace.h"

namespace korvesta::processor {

enum class StreamLut : int {
  aces_cct_forward = 1,             // forward of "aces_cct_ap1" and "aces_linear"
  aces_cct_inverse = 2,             // inverse of "aces_cct_ap1" and "aces_linear"
  dvr_wg_rec709_forward = 3,        // "dvr_wg_rec709"
  dvr_wg_rec709_inverse = 4,
  dvr_wg_intermediate_forward = 5,  // "dvr_wg_intermediate"
  dvr_wg_intermediate_inverse = 6,
  cineon_forward = 7,               // forward of "cineon_log" and of "cineon_print_log"
  cineon_inverse = 8,               // inverse of "cineon_print_log"
};

inline constexpr std::int64_t stream_lut_levels = 65;
inline constexpr std::int64_t stream_lut_channels = 4;
// The code-value range a forward table spans (the stream kernel's mapping before the lookup).
inline constexpr float stream_lut_forward_min = -0.01f;
inline constexpr float stream_lut_forward_max = 1.009f;

struct StreamLutTable {
  std::int64_t levels = stream_lut_levels;
  std::int64_t channels = stream_lut_channels;
  // levels^3 x channels floats, red fastest.
  std::vector<float> texels;
};

// The table, computed on first use (thread-safe). Throws std::out_of_range for a value outside 1-8.
const StreamLutTable& stream_lut_table(StreamLut table);

// The value level k of a table stands for: a code value for inverse tables, a working value for
// forward ones.
double stream_lut_level(StreamLut table, std::int64_t k);

// The parameter record of a table: enabled 1, its size and channels, and a pointer at its first
// texel (valid until unload).
KRVS_LutParameters stream_lut_parameters(StreamLut table);

}  // namespace korvesta::processor
