/*
 * Expands compact constant rows into full gate definitions and ties each one to its block of
 * embedded images. film_gates_table() runs make_gate() once per row, passing the start of that
 * gate's block in the array from film_gate_frames(). Both tables are built on first use and stay
 * unchanged for the life of the process, which matters because the definitions point into the
 * image array instead of copying it.
 */
#include "korvesta/framework/overscan/GateTable.h"

#include <cstddef>

#include "korvesta/framework/artwork/Artwork.h"

namespace korvesta {

namespace {

struct ShapeRow {
  const char* name;
  const char* id;
};

struct GateRow {
  const char* id;
  const char* caption;
  float aspect;
  // frame size, then the corners top-left, bottom-left, bottom-right, top-right
  float geometry[10];
  const char* perforation_name;
  const char* perforation_id;
  bool left_side;
  bool right_side;
  float exposure_offset;
  // Neat Normal, Neat Sharp, Neat Rounded, OFF
  float shape_values[4];
  // Gate 3's scans name its sharp shape with a capital S; ids compare exactly.
  const char* sharp_shape_id;
};

// A row's position also selects its image block, so inserting or moving a row requires the same
// change in the order of the artwork sets. Corners are in pixels of the scan whose size opens the
// geometry list.
constexpr GateRow gate_rows[film_gate_count] = {
    {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f,
     {4096, 2254, 780, 50, 780, 2204, 3640, 2204, 3640, 50},
     "Film Perforations Super 8mm", "film_perforations_super_8mm_133", true, false, 0.0f,
     {100, 25, 300, 0}, "film_gate_neat_sharp"},
    {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f,
     {4096, 2254, 620, 50, 620, 2204, 3490, 2204, 3490, 50},
     "Film Perforation Standard 16mm", "film_perforations_standard_16mm_137", true, true, 0.0f,
     {50, 25, 175, 0}, "film_gate_neat_sharp"},
    {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f,
     {4420, 2254, 580, 50, 580, 2204, 4260, 2204, 4260, 50},
     "Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166", true, false, 0.0f,
     {75, 25, 200, 0}, "film_gate_neat_Sharp"},
    {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f,
     {4096, 2254, 380, 200, 380, 2050, 3740, 2050, 3740, 200},
     "Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185", false, true, 0.0f,
     {50, 25, 200, 0}, "film_gate_neat_sharp"},
    {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 1.37f,
     {4096, 2254, 620, 50, 620, 2204, 3490, 2204, 3490, 50},
     "Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137", true, true, 1.0f,
     {50, 25, 175, 0}, "film_gate_neat_sharp"},
    {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f,
     {4096, 1654, 624, 36, 624, 1616, 3490, 1616, 3490, 36},
     "Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185", true, true, 1.0f,
     {50, 25, 175, 0}, "film_gate_neat_sharp"},
    {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f,
     {8400, 2808, 590, 50, 590, 2750, 7800, 2750, 7800, 50},
     "Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276", true, true, 1.0f,
     {0, 25, 75, 250}, "film_gate_neat_sharp"},
};

// Fields not set here keep their defaults, including the reference width that get_frame() uses to
// size the defocus.
states::PatchState make_state(const char* name, const char* id) {
  states::PatchState state;
  state.enabled = true;
  state.name = name;
  state.id = id;
  return state;
}

OverscanBundleDefinition make_gate(const GateRow& row, const EmbeddedPngSet* sets) {
  OverscanBundleDefinition gate;
  gate.id = row.id;
  gate.caption = row.caption;
  // Each gate carries both tags, so filtering by 0 or by 1 selects the full table.
  gate.tags = {0, 1};
  gate.aspect = row.aspect;

  const float* g = row.geometry;
  gate.geometry.frame_size = math::float2{g[0], g[1]};
  gate.geometry.top_left = math::float2{g[2], g[3]};
  gate.geometry.bottom_left = math::float2{g[4], g[5]};
  gate.geometry.bottom_right = math::float2{g[6], g[7]};
  gate.geometry.top_right = math::float2{g[8], g[9]};

  // Built per gate because the sharp id varies. The order must match both image sets 0 to 3 and
  // `shape_values`, since the loop below pairs all three by index.
  const ShapeRow shape_rows[4] = {
      {"Neat Normal", "film_gate_neat_normal"},
      {"Neat Sharp", row.sharp_shape_id},
      {"Neat Rounded", "film_gate_neat_rounded"},
      {"OFF", "film_gate_empty"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    gate.shapes.push_back({make_state(shape_rows[i].name, shape_rows[i].id), &sets[i], true, true,
                           row.shape_values[i]});
  }

  // Both perforation sets share this state, id included, so code that must tell them apart cannot
  // rely on the id. Set 4 holds the negative strips and set 5 the positive ones.
  const states::PatchState perforations = make_state(row.perforation_name, row.perforation_id);
  gate.negative_perforations = {perforations, &sets[4], row.left_side, row.right_side, 0.0f};
  gate.positive_perforations = {perforations, &sets[5], row.left_side, row.right_side, 0.0f};
  gate.exposure_offset = row.exposure_offset;
  return gate;
}

}  // namespace

// The result is a fraction of the scan, with 0.5 for a centred opening. The Super 16mm row gives
// (4260 + 580) / 2 / 4420, about 0.548 across, and exactly 0.5 down, so gate_fit_scale() enlarges
// that gate further.
math::float2 OverscanBundleDefinition::picture_center() const {
  const GateGeometry& g = geometry;
  return math::float2{(g.top_right.x.get() + g.top_left.x.get()) * 0.5f / g.frame_size.x.get(),
                      (g.bottom_left.y.get() + g.top_left.y.get()) * 0.5f / g.frame_size.y.get()};
}

// In scan pixels, unlike the centre: the Super 8mm row gives 2860 by 2154. The bottom right corner
// is not read, so the opening is taken to be an upright rectangle.
math::float2 OverscanBundleDefinition::picture_size() const {
  const GateGeometry& g = geometry;
  return math::float2{g.top_right.x.get() - g.top_left.x.get(), g.bottom_left.y.get() - g.top_left.y.get()};
}

const std::array<EmbeddedPngSet, film_gate_count * image_sets_per_gate>& film_gate_frames() {
  // The initialiser runs once, even when several threads make the first call together. Sets lie in
  // one flat list, gate after gate.
  static const std::array<EmbeddedPngSet, film_gate_count * image_sets_per_gate> sets = [] {
    std::array<EmbeddedPngSet, film_gate_count * image_sets_per_gate> views;
    for (std::size_t i = 0; i < views.size(); ++i) {
      views[i] = artwork::image_set(i);
    }
    return views;
  }();
  return sets;
}

const std::vector<OverscanBundleDefinition>& film_gates_table() {
  static const std::vector<OverscanBundleDefinition> table = [] {
    std::vector<OverscanBundleDefinition> gates;
    gates.reserve(film_gate_count);
    for (std::size_t i = 0; i < film_gate_count; ++i) {
      // The block of gate i starts at i times the sets per gate: with row 2, at twice that number.
      // The stored pointers stay valid because the array is static and is never resized.
      gates.push_back(make_gate(gate_rows[i], &film_gate_frames()[i * image_sets_per_gate]));
    }
    return gates;
  }();
  return table;
}

}  // namespace korvesta
