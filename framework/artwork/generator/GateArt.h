#pragma once

// Film-gate artwork: frame images (a black frame around a soft, slightly irregular picture opening
// with rounded corners), the empty frame, and perforation strips (opaque holes in a warm halo).

#include <cstdint>
#include <vector>

#include "Png.h"

namespace korvesta::artwork {

struct FrameParams {
  int width = 0;
  int height = 0;
  // The opening's edges and corner radius, in pixels.
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int radius = 0;
  // Width of the soft rim, 6..11 px.
  int rim = 8;
  std::uint64_t seed = 0;
};

// A frame row filler: alpha 0 inside the opening, 255 outside, black wherever alpha is above 0.
RowFiller frame_filler(const FrameParams& params);
// Every pixel transparent white.
RowFiller empty_frame_filler(int width);

struct PerforationHole {
  int left;
  int top;
  int right;
  int bottom;
};

struct StripParams {
  int width = 0;
  int height = 0;
  std::vector<PerforationHole> holes;
  int corner = 40;
  // Halo widths beside each side of a hole.
  int halo_left = 120;
  int halo_right = 80;
  int halo_top = 110;
  int halo_bottom = 100;
  int halo_peak = 140;  // alpha next to the hole
  // 1: black holes, dark tint; 2: white holes, light tint. The alpha does not depend on it.
  int set = 1;
  // Added to the halo's tint, so the strips of a set differ a little in colour.
  int tint_shift = 0;
  std::uint64_t seed = 0;
};

RowFiller strip_filler(const StripParams& params);

}  // namespace korvesta::artwork
