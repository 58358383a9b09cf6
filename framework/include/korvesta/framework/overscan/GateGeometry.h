#pragma once

// Geometry of a gate: the fit scale that makes a gate's picture area cover a target, the scale and
// zoom factors that the overscan options map onto the range between 1 and that fit, and the size
// to which gate frames are resampled.
//
// The sizes are any descriptor with `width` and `height` (a texture descriptor, for instance); the
// computation is in single-precision floats on the sizes converted from unsigned 64-bit integers.
// The functions assume non-empty sizes and a non-degenerate picture area.

#include <concepts>
#include <cstdint>

#include "korvesta/framework/overscan/GateTable.h"
#include "korvesta/framework/state/Options.h"
#include "korvesta/framework/state/Overscan.h"

namespace korvesta {

struct GateExtent {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

template <typename Desc>
concept GateSized = requires(const Desc& desc) {
  { desc.width } -> std::convertible_to<std::uint64_t>;
  { desc.height } -> std::convertible_to<std::uint64_t>;
};

float gate_fit_scale(const OverscanBundleDefinition& gate, GateExtent target, GateExtent source);

// The overscan scale option mapped onto [1, fit scale].
float gate_scale_factor(const OverscanBundleDefinition& gate, const states::MappedOption& scale, GateExtent target,
                        GateExtent source);

// The lens zoom option mapped, inverted, onto [1, z], z being the smaller of the fit scale and its
// inverse (1 when the fit is not positive).
float gate_zoom_factor(const OverscanBundleDefinition& gate, const states::MappedOption& lens_zoom,
                       GateExtent target, GateExtent source);

// Width and height of the resampled source: keep_height scales the source to the target height;
// otherwise to the target width times the scale factor.
GateExtent gate_target_size(const OverscanBundleDefinition& gate, const states::MappedOption& scale, GateExtent target,
                            GateExtent source, bool keep_height);

template <GateSized Desc>
GateExtent to_gate_extent(const Desc& desc) {
  return {static_cast<std::uint64_t>(desc.width), static_cast<std::uint64_t>(desc.height)};
}

template <GateSized Desc>
float gate_fit_scale(const OverscanBundleDefinition& gate, const Desc& target, const Desc& source) {
  return gate_fit_scale(gate, to_gate_extent(target), to_gate_extent(source));
}

template <GateSized Desc>
float gate_scale_factor(const OverscanBundleDefinition& gate, const states::Overscan& overscan, const Desc& target,
                        const Desc& source) {
  return gate_scale_factor(gate, overscan.scale, to_gate_extent(target), to_gate_extent(source));
}

template <GateSized Desc>
float gate_zoom_factor(const OverscanBundleDefinition& gate, const states::Overscan& overscan, const Desc& target,
                       const Desc& source) {
  return gate_zoom_factor(gate, overscan.lens_zoom, to_gate_extent(target), to_gate_extent(source));
}

// A copy of source with the resampled width and height; every other member stays as in source.
template <GateSized Desc>
Desc gate_target_size(const OverscanBundleDefinition& gate, const states::Overscan& overscan, const Desc& target,
                      const Desc& source, bool keep_height) {
  const GateExtent size =
      gate_target_size(gate, overscan.scale, to_gate_extent(target), to_gate_extent(source), keep_height);
  Desc result = source;
  result.width = static_cast<decltype(result.width)>(size.width);
  result.height = static_cast<decltype(result.height)>(size.height);
  return result;
}

}  // namespace korvesta
