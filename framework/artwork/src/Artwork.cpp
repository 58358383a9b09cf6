/*
 * Cuts sets of PNG images out of one block of bytes linked into the binary, by looking up offsets
 * and lengths in index tables and handing on spans that point into that block.
 */
#include "korvesta/framework/artwork/Artwork.h"

#include <vector>

#include "korvesta/framework/artwork/ArtworkIndex.h"

extern "C" const std::uint8_t korvesta_artwork_blob_begin[];
extern "C" const std::uint8_t korvesta_artwork_blob_end[];

namespace korvesta::artwork {

std::span<const std::uint8_t> blob() {
  return {korvesta_artwork_blob_begin, static_cast<std::size_t>(korvesta_artwork_blob_end - korvesta_artwork_blob_begin)};
}

EmbeddedPngSet image_set(std::size_t index) {
  if (index >= set_range_count) {
    return {};
  }
  const std::span<const std::uint8_t> bytes = blob();
  const SetRange range = set_ranges[index];
  std::vector<std::span<const std::uint8_t>> images;
  images.reserve(range.count);
  for (std::uint32_t i = 0; i < range.count; ++i) {
    // Two lookups: a range with first 4 and count 2 reads set_members[4] and set_members[5], each
    // the index of an image_spans entry.
    const ImageSpan span = image_spans[set_members[range.first + i]];
    images.push_back(bytes.subspan(span.offset, span.length));
  }
  return EmbeddedPngSet(std::move(images));
}

}  // namespace korvesta::artwork
