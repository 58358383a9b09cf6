#pragma once

// The eight built-in 65-point colour tables of the table-based stream spaces. Each table maps
// between a stream's code values and the working colours (Rec.709 primaries with the Rec.709
// transfer curve, the "rec_709_g22" encoding): an inverse table from the stream into the working
// colours, a forward table back. A table is computed once, on first use, and kept until unload.
//
// Layout of a table: 65 levels per channel, 4 channels, 65^3 RGBA float texels with red fastest,
// then green, then blue; alpha is 1. Every value is clamped to [0, 1].
//
// Coordinates. The stream kernel reads an inverse table at the clamped colour, so inverse level k
// stands for the code value k / 64. Before reading a forward table it maps colours from
// [-0.01, 1.009] onto [0, 1], so forward level k stands for the working value
// -0.01 + k / 64 x 1.019.

#include <cstdint>
#include <vector>

#include "korvesta/framework/shaders/shared/StreamSpace.h"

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

// The parameter record of a table: enabled 1, its size and channels, and a pointer at its first
// texel (valid until unload).
KRVS_LutParameters stream_lut_parameters(StreamLut table);

}  // namespace korvesta::processor
