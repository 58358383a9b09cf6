#pragma once

// Random values of a frame as pure functions of what identifies the frame: the effect instance's
// persistent seed, the frame time and what is drawn. A host re-renders frames at will (caches,
// proxies, region renders, parallel or out-of-order frames), so nothing drawn for a frame may depend
// on how many renders came before it.
//
// The hash is the grain kernels' integer hash (hash_utils.cl: the one-at-a-time style mix of four
// 32-bit words) and its float is the kernels' float_construct (23 low bits as the mantissa of a
// float in [1, 2), minus 1), so host and kernels turn hashes into numbers one way.

#include <bit>
#include <cmath>
#include <cstdint>

namespace korvesta {

// What each stream of per-frame draws is for; the stream tells the draws of one frame apart.
enum class RandomStream : std::uint32_t {
  film_grain = 1,
  scan_grain = 2,
  time_curve = 3,
  gate_frame = 4,
  gate_strip_left = 5,
  gate_strip_right = 6,
  damage_patches = 7,
  damage_count = 8,
};

// The kernels' hash_lanes of one word.
constexpr std::uint32_t mix_word(std::uint32_t x) noexcept {
  x += x << 10u;
  x ^= x >> 6u;
  x += x << 3u;
  x ^= x >> 11u;
  x += x << 15u;
  return x;
}

// The kernels' hash(uint4).
constexpr std::uint32_t hash_words(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept {
  return mix_word(a ^ mix_word(b) ^ mix_word(c) ^ mix_word(d));
}

// The kernels' float_construct: [0, 1) from the hash's 23 low bits.
constexpr float hash_unit_float(std::uint32_t hash) noexcept {
  return std::bit_cast<float>((hash & 0x007fffffu) | 0x3f800000u) - 1.0f;
}

// Index of the frame a render time belongs to: floor(time); a time that is not a number is frame
// 0, and times beyond the 32-bit frame range stay at its ends.
inline std::int64_t frame_index(double time) noexcept {
  if (std::isnan(time)) {
    return 0;
  }
  constexpr double limit = 2147483647.0;
  const double floored = std::floor(time);
  return static_cast<std::int64_t>(floored < -limit ? -limit : (floored > limit ? limit : floored));
}

// One 32-bit draw of `stream` for the instance `seed` at the frame `time`: the time's own bits take
// part, so fields and sub-frame times draw apart from the frame they lie in.
inline std::uint32_t frame_hash(std::uint32_t seed, double time, RandomStream stream) noexcept {
  // -0 and +0 are one time.
  const auto bits = std::bit_cast<std::uint64_t>(time == 0.0 ? 0.0 : time);
  return hash_words(seed ^ mix_word(static_cast<std::uint32_t>(stream)), static_cast<std::uint32_t>(bits),
                    static_cast<std::uint32_t>(bits >> 32u), static_cast<std::uint32_t>(stream));
}

// The time value of a grain launch in [0, 1): the stream's hash of the frame as a float.
inline float frame_timer(std::uint32_t seed, double time, RandomStream stream) noexcept {
  return hash_unit_float(frame_hash(seed, time, stream));
}

}  // namespace korvesta
