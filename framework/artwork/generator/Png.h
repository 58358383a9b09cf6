#pragma once

// PNG encoding of the generated artwork through libpng: 8 bits per channel, not interlaced, rows
// filtered Up when they repeat the row above and Sub otherwise, deflated with run-length matching.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvesta::artwork {

enum class PngKind {
  gate,    // RGBA (colour type 6) with pHYs and iTXt
  sprite,  // RGB (colour type 2) with tEXt
};

// Fills row y (width * channels bytes) of the image.
using RowFiller = std::function<void(int y, std::uint8_t* row)>;

std::vector<std::uint8_t> encode_png(PngKind kind, int width, int height, const RowFiller& fill_row);

}  // namespace korvesta::artwork
