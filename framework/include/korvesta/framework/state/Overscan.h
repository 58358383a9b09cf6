#pragma once

// The overscan record: the film gate and frame shape drawn around the picture, and how the picture
// sits in it. Its members are guarded by a recursive lock of its own, because the contexts, the
// time-curve holder and the passes copy it at different times.

#include <cstdint>
#include <string>

#include "korvesta/framework/state/LockedRecord.h"
#include "korvesta/framework/state/Options.h"

namespace korvesta::states {

enum class PerforationMode : std::int32_t { negative = 0, positive = 1, off = 2 };

enum class FilmOrientation : std::int32_t { vertical = 0, horizontal = 1 };

namespace detail {

// Everything of the record but its lock.
struct OverscanValues {
  bool include = true;
  bool enabled = false;
  // Film gate id in the gate table.
  std::string id = "film_gates_academy_super_35mm_137";
  std::string gate_shape_id = "film_gate_neat_normal";
  MappedOption scale{0.0f, 0.0f, 100.0f, 1.0f, 2.0f};
  MappedOption gate_defocus{0.0f, 0.0f, 100.0f, 0.0f, 25.0f};
  MappedOption lens_zoom{100.0f, 0.0f, 100.0f, 1.0f, 0.5f};
  MappedOption offset_x{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  MappedOption offset_y{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  float exposure = 0.0f;
  bool static_gate = true;
  PerforationMode perforation_mode = PerforationMode::negative;
  FilmOrientation film_orientation = FilmOrientation::vertical;
  bool flip = false;
};

}  // namespace detail

// Copies and values() as LockedRecord gives them.
struct Overscan : detail::LockedRecord<detail::OverscanValues> {
  // The defaults, with the id of the gate repository's default gate when the repository has it.
  Overscan();

  // Equal when the gate and shape ids match, the option values lie within 1e-5 of each other, the
  // exposure within 0.001 and the flags and modes match. `include`, `enabled` and the option ranges
  // are not compared: the gate cache uses this to decide whether its gate picture is stale.
  bool operator==(const Overscan& other) const;
};

// Document encoder; the record is written from one snapshot of its values taken under its lock.
void save(JsonArchive& archive, const Overscan& overscan, std::uint32_t version);

}  // namespace korvesta::states
