/*
 * Works out how large a gate scan is drawn over a target. gate_fit_scale() finds the enlargement
 * at which the picture opening covers the target; the scale and zoom functions map their options
 * onto a range ending at that value or its inverse, and gate_target_size() turns the scale into
 * pixels.
 */
#include "korvesta/framework/overscan/GateGeometry.h"

#include <cmath>

namespace korvesta {

// Scale 1 means the scan is as wide as the target. A 4096 by 2254 scan with a 2870 by 2154 opening
// on a 1920 by 1080 target gives a = 1.43 and b = 1.07, and the larger is taken so that both
// directions are covered.
float gate_fit_scale(const OverscanBundleDefinition& gate, GateExtent target, GateExtent source) {
  const float target_width = static_cast<float>(target.width);
  const float target_height = static_cast<float>(target.height);
  const float k = target_width / static_cast<float>(source.width);

  const math::float2 size = gate.picture_size();
  const float a = target_width / (k * size.x.get());
  const float b = target_height / (k * size.y.get());
  const float cover = b > a ? b : a;

  // A picture area off the frame centre needs more scale to cover the target.
  const math::float2 center = gate.picture_center();
  // The square root makes small offsets count: an opening 7 pixels off centre in 4096 already adds
  // about 4 percent.
  const float c = 1.0f + std::sqrt(std::fabs(center.x.get() - 0.5f));
  const float d = 1.0f + std::sqrt(std::fabs(center.y.get() - 0.5f));
  const float off_center = d > c ? d : c;

  return cover * off_center;
}

float gate_scale_factor(const OverscanBundleDefinition& gate, const states::MappedOption& scale, GateExtent target,
                        GateExtent source) {
  const states::MappedOption mapped{scale.value, scale.min, scale.max, 1.0f, gate_fit_scale(gate, target, source)};
  return mapped.remap_value(false);
}

float gate_zoom_factor(const OverscanBundleDefinition& gate, const states::MappedOption& lens_zoom,
                       GateExtent target, GateExtent source) {
  const float fit = gate_fit_scale(gate, target, source);
  float z = 1.0f;
  if (fit > 0.0f) {
    // Keeps the end of the range at or below 1: a fit of 1.49 gives 0.67, while a fit of 0.8 gives
    // 1.25 and is turned back to 0.8.
    z = 1.0f / fit;
    if (z > 1.0f) {
      z = 1.0f / z;
    }
  }
  const states::MappedOption mapped{lens_zoom.value, lens_zoom.min, lens_zoom.max, 1.0f, z};
  return mapped.remap_value(true);
}

GateExtent gate_target_size(const OverscanBundleDefinition& gate, const states::MappedOption& scale, GateExtent target,
                            GateExtent source, bool keep_height) {
  const float target_width = static_cast<float>(target.width);
  const float target_height = static_cast<float>(target.height);
  const float source_width = static_cast<float>(source.width);
  const float source_height = static_cast<float>(source.height);
  // Here the scale option is ignored and the width follows the scan's proportions: 4096 by 2254 at
  // height 1080 becomes 1962 wide.
  if (keep_height) {
    return {static_cast<std::uint64_t>(std::floor(target_height / source_height * source_width)), target.height};
  }
  const float s = gate_scale_factor(gate, scale, target, source);
  // Both sides derive from the target width, so the height can differ from the target's: scale 1
  // on 1920 by 1080 gives 1920 by 1056.
  return {static_cast<std::uint64_t>(std::floor(s * target_width)),
          static_cast<std::uint64_t>(std::floor(target_width / source_width * source_height * s))};
}

}  // namespace korvesta
