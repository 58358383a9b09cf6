/*
 * Picks the default gate on construction and compares two overscan settings by value. The
 * comparison first copies both sides through values(), then matches ids, flags and enums exactly
 * and floats within a tolerance.
 */
#include "korvesta/framework/state/Overscan.h"

#include <cmath>

#include "korvesta/framework/overscan/GateRepository.h"

namespace korvesta::states {

namespace {

// Option values closer than this are the same setting; the exposure is compared more coarsely, as
// a fraction of a stop.
constexpr float option_tolerance = 1e-5f;
// Exposures 1.0 and 1.0005 count as equal; scales that far apart do not.
constexpr float exposure_tolerance = 0.001f;

// A NaN on either side gives false, so such a setting differs even from itself.
bool near(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; }

}  // namespace

Overscan::Overscan() {
  // If the repository has no default gate, id keeps its initial value.
  if (const auto gate = gate_repository().get(default_gate_key())) {
    id = gate->id;
  }
}

bool Overscan::operator==(const Overscan& other) const {
  const detail::OverscanValues a = values();
  const detail::OverscanValues b = other.values();
  return a.id == b.id && a.gate_shape_id == b.gate_shape_id &&
         near(a.scale.value, b.scale.value, option_tolerance) &&
         near(a.gate_defocus.value, b.gate_defocus.value, option_tolerance) &&
         near(a.lens_zoom.value, b.lens_zoom.value, option_tolerance) &&
         near(a.offset_x.value, b.offset_x.value, option_tolerance) &&
         near(a.offset_y.value, b.offset_y.value, option_tolerance) &&
         near(a.exposure, b.exposure, exposure_tolerance) && a.static_gate == b.static_gate &&
         a.perforation_mode == b.perforation_mode && a.film_orientation == b.film_orientation && a.flip == b.flip;
}

}  // namespace korvesta::states
