#pragma once

// Damage sprites: light grey blemishes on black, drawn into a grey canvas and written as RGB with
// equal channels. Dust: soft blobs, clumps, flakes, fibres and rings. Hairs: thin curled or kinked
// lines. Scratches: long, nearly vertical lines, some dashed or with a faint trail.

#include <cstdint>
#include <vector>

#include "Png.h"

namespace korvesta::artwork {

enum class SpriteKind { dust, hair, scratch };

struct SpriteParams {
  SpriteKind kind = SpriteKind::dust;
  int width = 0;
  int height = 0;
  // Whether the blemish may run over the image border.
  bool touches_border = false;
  std::uint64_t seed = 0;
};

// The grey canvas of one sprite, width x height, row by row.
std::vector<std::uint8_t> draw_sprite(const SpriteParams& params);

// Writes the canvas as RGB rows.
RowFiller grey_rows(std::vector<std::uint8_t> canvas, int width);

}  // namespace korvesta::artwork
