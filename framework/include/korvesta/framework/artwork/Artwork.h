#pragma once

// The embedded artwork: 45 image sets over one blob of PNG files. Sets 0..41 are the film gates'
// (six a gate in the gate table's order: Neat Normal, Neat Sharp, Neat Rounded, OFF, perforation
// strips 1 and 2), then the dust, hair and scratch sprites.

#include <cstddef>
#include <cstdint>
#include <span>

#include "korvesta/framework/overscan/EmbeddedPngSet.h"

namespace korvesta::artwork {

inline constexpr std::size_t gate_set_count = 42;
inline constexpr std::size_t dust_set = 42;
inline constexpr std::size_t hair_set = 43;
inline constexpr std::size_t scratch_set = 44;
inline constexpr std::size_t set_count = 45;

// The whole blob.
std::span<const std::uint8_t> blob();

// Views of set `index`'s images in their order; empty past the last set.
EmbeddedPngSet image_set(std::size_t index);

}  // namespace korvesta::artwork
