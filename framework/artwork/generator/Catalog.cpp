/*
 * Plans the artwork without drawing it: each image becomes a job holding its name, size and a
 * closure that can produce its rows later. All random choices are made here from an Rng seeded by
 * the image's identity, so a picture depends neither on the order of the jobs nor on the thread
 * that draws it. Gates that look alike share jobs, and sets refer to them by index.
 */
#include "Catalog.h"

#include <map>
#include <utility>

#include "Draw.h"
#include "GateArt.h"
#include "SpriteArt.h"

namespace korvesta::artwork {
namespace {

// Images per frame or strip list. The variant number is part of the seed, so raising this adds
// images and leaves the existing ones unchanged.
constexpr int variants = 10;
const char* const shape_names[3] = {"neat_normal", "neat_sharp", "neat_rounded"};

// Which gate's images a gate shows: gate 5's frames are gate 2's; gates 3 and 4 show gate 2's strips.
constexpr int frame_source[7] = {0, 1, 2, 3, 1, 5, 6};
// Both tables name the gate whose geometry is used, so a gate and its source need equal sizes:
// gates 2, 3 and 4 can share strips because all are 2254 high.
constexpr int strip_source[7] = {0, 1, 1, 1, 4, 5, 6};

// Returns an index, not a pointer, because the job vector reallocates as it grows. Jobs are only
// appended, so an index stays valid.
std::size_t add_job(Catalog& catalog, std::string name, PngKind kind, int width, int height,
                    std::function<RowFiller()> make_filler) {
  catalog.jobs.push_back({std::move(name), kind, width, height, std::move(make_filler)});
  return catalog.jobs.size() - 1;
}

std::vector<std::size_t> frame_jobs(Catalog& catalog, int gate, int shape) {
  const GateFrame& g = gate_frames[gate];
  std::vector<std::size_t> jobs;
  for (int v = 0; v < variants; ++v) {
    // The leading 1 keeps frame seeds apart from strips (2) and sprites (3). The order of the
    // draws below is part of the result: moving or inserting one changes every value drawn after
    // it.
    Rng rng(seed_of({1, static_cast<std::uint64_t>(gate), static_cast<std::uint64_t>(shape),
                     static_cast<std::uint64_t>(v)}));
    FrameParams p;
    p.width = g.width;
    p.height = g.height;
    // Each variant shifts the edges a little, so successive frames make the gate edge live.
    p.left = g.left + rng.range(-6, 6);
    p.top = g.top + rng.range(-6, 6);
    p.right = g.right + rng.range(-6, 6);
    p.bottom = g.bottom + rng.range(-6, 6);
    // 90 to 110 % of the table's radius, rounded down: 125 gives 112 to 137.
    p.radius = g.radius[shape] * rng.range(90, 110) / 100;
    p.rim = rng.range(6, 11);
    p.seed = rng.next();
    jobs.push_back(add_job(catalog, std::string("gate") + std::to_string(gate + 1) + "_" + shape_names[shape] + "_" +
                                        std::to_string(v),
                           PngKind::gate, g.width, g.height, [p] { return frame_filler(p); }));
  }
  return jobs;
}

// Holes of one strip image, as the gate's film format places them.
StripParams strip_layout(int gate) {
  StripParams p;
  p.height = gate_frames[gate].height;
  // Equal holes 560 px apart. Four starting at 175 have their tops at 175, 735, 1295 and 1855, and
  // the last ends at 2077, inside a height of 2254.
  const auto pitched = [&p](int count, int first_top, int first_bottom) {
    for (int i = 0; i < count; ++i) {
      p.holes.push_back({223, first_top + 560 * i, 560, first_bottom + 560 * i});
    }
  };
  switch (gate) {
    case 0:  // Super 8: one hole in the middle
      p.width = 1077;
      p.holes = {{260, 780, 865, 1512}};
      p.corner = 70;
      break;
    case 1:  // 16 mm: one hole cut by the frame line, its lower part at the top, its upper at the bottom
      p.width = 663;
      // The same hole twice, one image height apart: rows -184 to 197 and 2070 to 2451. Rows
      // outside the image are never requested, which leaves 197 px at the top and 184 px at the
      // bottom.
      p.holes = {{96, 2070 - 2254, 569, 197}, {96, 2070, 569, 2254 + 197}};
      p.corner = 60;
      break;
    case 4:
      p.width = 791;
      pitched(4, 175, 397);
      break;
    case 5:
      p.width = 790;
      pitched(3, 153, 375);
      break;
    default:
      p.width = 790;
      pitched(5, 175, 397);
      break;
  }
  return p;
}

std::vector<std::size_t> strip_jobs(Catalog& catalog, int gate, int set) {
  std::vector<std::size_t> jobs;
  for (int v = 0; v < variants; ++v) {
    // Both sets of a gate draw from one seed: the same holes and alpha, in other colours.
    Rng rng(seed_of({2, static_cast<std::uint64_t>(gate), static_cast<std::uint64_t>(v)}));
    StripParams p = strip_layout(gate);
    // The whole strip shifts by up to 3 px and each hole edge by 1 px more, so no edge moves
    // further than 4 px.
    const int dx = rng.range(-3, 3);
    const int dy = rng.range(-3, 3);
    // Limits the right halo below. For the 16 mm strip an unmoved edge at 569 leaves 663 - 6 - 569
    // = 88 px, so a draw of 150 is cut to 88.
    int rightmost = 0;
    for (PerforationHole& hole : p.holes) {
      hole.left += dx + rng.range(-1, 1);
      hole.right += dx + rng.range(-1, 1);
      hole.top += dy + rng.range(-1, 1);
      hole.bottom += dy + rng.range(-1, 1);
      rightmost = std::max(rightmost, hole.right);
    }
    p.halo_left = rng.range(100, 150);
    // The halo fades out before the strip's transparent last column.
    p.halo_right = std::min(rng.range(60, 150), p.width - 6 - rightmost);
    p.halo_top = rng.range(80, 140);
    p.halo_bottom = rng.range(80, 140);
    p.halo_peak = rng.range(110, 170);
    p.tint_shift = rng.range(-6, 6);
    p.seed = rng.next();
    p.set = set;
    jobs.push_back(add_job(catalog,
                           std::string("gate") + std::to_string(gate + 1) + "_perforations" + std::to_string(set) +
                               "_" + std::to_string(v),
                           PngKind::gate, p.width, p.height, [p] { return strip_filler(p); }));
  }
  return jobs;
}

struct SpriteClass {
  int count;
  int width;
  int height;
  // Share of the class's sprites whose blemish runs over the border.
  int border_per_mille;
};

// The index runs on across the classes, so names and seeds stay unique within a set. Changing the
// count of an early class renumbers, and so redraws, the sprites of later ones.
void add_sprite_set(Catalog& catalog, const char* name, SpriteKind kind, std::initializer_list<SpriteClass> classes) {
  ImageSet set{name, {}};
  int index = 0;
  for (const SpriteClass& c : classes) {
    for (int i = 0; i < c.count; ++i, ++index) {
      Rng rng(seed_of({3, static_cast<std::uint64_t>(kind), static_cast<std::uint64_t>(index)}));
      // Braces evaluate left to right, so the border draw always precedes the seed draw.
      SpriteParams p{kind, c.width, c.height, rng.chance(c.border_per_mille), rng.next()};
      set.images.push_back(add_job(catalog, std::string(name) + "_" + std::to_string(index), PngKind::sprite,
                                   c.width, c.height, [p] { return grey_rows(draw_sprite(p), p.width); }));
    }
  }
  catalog.sets.push_back(std::move(set));
}

}  // namespace

Catalog build_catalog() {
  Catalog catalog;
  std::map<std::pair<int, int>, std::vector<std::size_t>> frames;  // (gate, shape) -> jobs
  std::map<std::pair<int, int>, std::size_t> empty;               // frame size -> job
  std::map<std::pair<int, int>, std::vector<std::size_t>> strips;  // (gate, set) -> jobs
  for (int gate = 0; gate < 7; ++gate) {
    const GateFrame& g = gate_frames[gate];
    for (int shape = 0; shape < 3; ++shape) {
      const auto key = std::make_pair(frame_source[gate], shape);
      // Keyed by the source gate, so gate 5 finds the jobs gate 2 added and its set lists images
      // named gate2.
      if (!frames.contains(key)) {
        frames[key] = frame_jobs(catalog, frame_source[gate], shape);
      }
      catalog.sets.push_back({std::string("gate") + std::to_string(gate + 1) + "_" + shape_names[shape], frames[key]});
    }
    // Empty frames depend on size alone, so the seven gates need just four of them.
    const auto size = std::make_pair(g.width, g.height);
    if (!empty.contains(size)) {
      const int width = g.width;
      empty[size] = add_job(catalog, "empty_" + std::to_string(g.width) + "x" + std::to_string(g.height),
                            PngKind::gate, g.width, g.height, [width] { return empty_frame_filler(width); });
    }
    catalog.sets.push_back({std::string("gate") + std::to_string(gate + 1) + "_empty", {empty[size]}});
    for (int set = 1; set <= 2; ++set) {
      const auto key = std::make_pair(strip_source[gate], set);
      if (!strips.contains(key)) {
        strips[key] = strip_jobs(catalog, strip_source[gate], set);
      }
      catalog.sets.push_back(
          {std::string("gate") + std::to_string(gate + 1) + "_perforations" + std::to_string(set), strips[key]});
    }
  }
  add_sprite_set(catalog, "dust", SpriteKind::dust,
                 {{200, 128, 128, 250}, {200, 16, 16, 70}, {200, 32, 32, 390}, {200, 64, 64, 250}});
  add_sprite_set(catalog, "hairs", SpriteKind::hair, {{200, 128, 128, 250}, {200, 256, 256, 250}, {200, 64, 64, 250}});
  add_sprite_set(catalog, "scratches", SpriteKind::scratch,
                 {{50, 256, 1024, 250}, {50, 64, 128, 250}, {50, 128, 256, 250}, {50, 128, 512, 250}});
  return catalog;
}

}  // namespace korvesta::artwork
