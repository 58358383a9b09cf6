#pragma once

// What the generator draws: every unique image as a job, and the 45 sets (42 gate sets, six per
// gate in the gate table's order, then the dust, hair and scratch sprites) as lists of jobs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Png.h"

namespace korvesta::artwork {

struct ImageJob {
  std::string name;  // for --write-png: set and index
  PngKind kind;
  int width = 0;
  int height = 0;
  // Makes the row filler of this image; called on the worker thread that encodes it.
  std::function<RowFiller()> make_filler;
};

struct ImageSet {
  std::string name;
  std::vector<std::size_t> images;  // indices into the job list
};

struct Catalog {
  std::vector<ImageJob> jobs;
  std::vector<ImageSet> sets;
};

Catalog build_catalog();

// Gate geometry as the film-gate table gives it: frame size and picture opening.
struct GateFrame {
  const char* id;
  int width;
  int height;
  int left;
  int top;
  int right;
  int bottom;
  int radius[3];  // Neat Normal, Neat Sharp, Neat Rounded
};
inline constexpr GateFrame gate_frames[7] = {
    {"super_8mm_133", 4096, 2254, 780, 50, 3640, 2204, {125, 45, 310}},
    {"standard_16mm_137", 4096, 2254, 620, 50, 3490, 2204, {65, 25, 185}},
    {"super_16mm_166", 4420, 2254, 580, 50, 4260, 2204, {70, 25, 210}},
    {"ultra_16mm_185", 4096, 2254, 380, 200, 3740, 2050, {65, 20, 205}},
    {"academy_super_35mm_137", 4096, 2254, 620, 50, 3490, 2204, {65, 25, 185}},
    {"widescreen_35mm_185", 4096, 1654, 624, 36, 3490, 1616, {55, 15, 175}},
    {"ultra_panavision_65mm_276", 8400, 2808, 590, 50, 7800, 2750, {75, 25, 245}},
};

}  // namespace korvesta::artwork
