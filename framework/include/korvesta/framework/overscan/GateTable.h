#pragma once

// The built-in film gates: for each format the picture area inside its scanned frame, the four frame
// shapes, the two perforation strip sets and an exposure offset.

#include <array>
#include <string>
#include <vector>

#include "korvesta/framework/damage/PatchState.h"
#include "korvesta/base/Vector.h"
#include "korvesta/framework/overscan/EmbeddedPngSet.h"

namespace korvesta {

// Pixels of the gate's frame images, x to the right, y downward. The picture area is an
// axis-aligned rectangle; bottom_right is carried but no computation reads it.
struct GateGeometry {
  math::float2 frame_size;
  math::float2 top_left;
  math::float2 bottom_left;
  math::float2 bottom_right;
  math::float2 top_right;
};

// One entry naming a set of embedded images: a frame shape or a perforation strip set.
struct PatchBundleDefinition {
  // Name (the shape's label), id (the lookup key), switch and patch options.
  states::PatchState state;
  // Not owned; every copy points at the same set.
  const EmbeddedPngSet* images = nullptr;
  // Perforation sets: strips run along the left / right edge of the frame.
  bool left_side = true;
  bool right_side = true;
  // A per-entry value of the table; nothing computes with it.
  float shape_value = 0.0f;
};

// One gate format.
struct OverscanBundleDefinition {
  std::string id;
  std::string caption;
  std::vector<int> tags;
  // Picture aspect ratio, the number in the caption.
  float aspect = 0.0f;
  GateGeometry geometry;
  // Always four: Neat Normal, Neat Sharp, Neat Rounded, OFF.
  std::vector<PatchBundleDefinition> shapes;
  // Strips used with the negative (0) and positive (1) perforation modes.
  PatchBundleDefinition negative_perforations;
  PatchBundleDefinition positive_perforations;
  // Added to the overscan exposure when the gate layer is assembled.
  float exposure_offset = 0.0f;

  // Centre of the picture area as a fraction of the frame size.
  math::float2 picture_center() const;
  // Width and height of the picture area in frame pixels.
  math::float2 picture_size() const;
};

// Number of image sets per gate: three shapes of frames, the empty frame, two strip sets.
inline constexpr std::size_t image_sets_per_gate = 6;
inline constexpr std::size_t film_gate_count = 7;

// The 42 image sets of the gates, six per gate in table order, over the embedded artwork; made on
// first use.
const std::array<EmbeddedPngSet, film_gate_count * image_sets_per_gate>& film_gate_frames();

// The seven gates in table order. Built on first use, immutable afterwards; only the gate
// repository reads it.
const std::vector<OverscanBundleDefinition>& film_gates_table();

}  // namespace korvesta
