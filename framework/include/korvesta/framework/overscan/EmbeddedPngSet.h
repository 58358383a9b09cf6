#pragma once

// An ordered, immutable list of complete PNG files compiled into the library. Each set lives for the
// whole process; the gate and damage tables point at their sets and never own them. Nothing is
// decoded when a set is built.

#include <cstdint>
#include <vector>

namespace korvesta {

using EmbeddedPngSet = std::vector<std::vector<std::uint8_t>>;

}  // namespace korvesta
