#pragma once

// The index of the embedded artwork blob, written by the artwork generator at build time.

#include <cstddef>
#include <cstdint>

namespace korvesta::artwork {

struct ImageSpan {
  std::uint32_t offset;
  std::uint32_t length;
};

// A set's images: set_members[first .. first + count).
struct SetRange {
  std::uint32_t first;
  std::uint32_t count;
};

extern const ImageSpan image_spans[];
extern const std::size_t image_span_count;
extern const std::uint16_t set_members[];
extern const SetRange set_ranges[];
extern const std::size_t set_range_count;
extern const std::size_t artwork_blob_size;

}  // namespace korvesta::artwork
