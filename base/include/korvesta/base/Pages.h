#pragma once

// Frame-size memory on mappings of its own.
//
// Frame-size blocks made and freed every frame through the heap fragment it: the allocator keeps
// the freed space (its threshold for giving large blocks their own mapping grows with the blocks it
// has freed), and a host's resident memory climbs over a long sequence. A block of at least
// `own_pages_length` bytes gets pages of its own, returned to the system whole when it is freed.
// The host's allocator settings are left alone.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvesta::pages {

inline constexpr std::uint64_t own_pages_length = std::uint64_t{64} << 10;

// `length` zero-filled bytes on pages of their own, for memory a device may still be touching
// after its last owner lets go (a command of another queue): null when `length` is below
// `own_pages_length` or the mapping fails (the caller then takes the heap). When the last owner
// lets go the pages go back to the system at once, and the address range is kept for the next
// block of that length: a late access reads zeros instead of faulting. At most `kept_ranges_count`
// ranges and `kept_ranges_length` bytes are kept; beyond that the oldest are unmapped.
std::shared_ptr<void> map(std::uint64_t length);
inline constexpr std::size_t kept_ranges_count = 256;
inline constexpr std::uint64_t kept_ranges_length = std::uint64_t{8} << 30;

}  // namespace korvesta::pages
