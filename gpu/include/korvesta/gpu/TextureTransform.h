#pragma once

// Modes of TextureHolder::Flip and TextureHolder::Rotate90 (declared in Texture.h, built in
// TextureTransform.cpp), and the library's default wait flag.

#include <cstdint>

namespace korvesta {

// Launches of the library return as soon as the kernel is enqueued unless a caller asks to wait;
// work on one queue completes in queue order.
inline constexpr bool default_wait_until_completed = false;

// Bit 0 mirrors horizontally, bit 1 vertically; 3 turns by a half, 0 copies.
enum FlipMode : std::uint32_t {
  flip_none = 0,
  flip_horizontal = 1,
  flip_vertical = 2,
  flip_both = 3,
};

// For a destination Wd x Hd: mode 1 takes source (Hd - y - 1, x), mode 2 source (y, Wd - x - 1).
// TextureHolder::Rotate90 refuses other modes (std::invalid_argument).
enum Rotate90Mode : std::int32_t {
  rotate_none = 0,
  rotate_quarter_1 = 1,
  rotate_quarter_2 = 2,
};

}  // namespace korvesta
