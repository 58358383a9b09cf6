#pragma once

// The one string hash of the plug-in: 64-bit FNV-1a. Every stored or compared hash (profile ids,
// gate and damage keys, program-cache file names) uses it, so its values are stable across builds
// and standard libraries.

#include <cstdint>
#include <string_view>

namespace korvesta {

inline constexpr std::uint64_t fnv1a64_offset_basis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a64_prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view text) noexcept {
  std::uint64_t hash = fnv1a64_offset_basis;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= fnv1a64_prime;
  }
  return hash;
}

}  // namespace korvesta
