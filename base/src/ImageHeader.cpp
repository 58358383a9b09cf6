/*
 * Finds the format and pixel size of a PNG, JPEG, TIFF or OpenEXR image from its bytes, without
 * decoding any pixels. read_image_header picks a parser by signature, and the parsers fetch their
 * integers through Reader, which answers false for a read past the end. Refusals carry the
 * not_supported_format code and a text that says why. A parser may hand back a zero side;
 * read_image_header refuses that for all formats in one place, and check_image_header then applies
 * the caller's limits.
 */
#include "korvesta/base/ImageHeader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace korvesta {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::unexpected<Error> refused(const std::string& why) {
  return make_unexpected(Error(make_error_code(ErrorCode::not_supported_format), "Image " + why));
}

bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> signature) {
  return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// Reads unsigned integers of 1 to 4 bytes in one byte order; answers false past the end.
struct Reader {
  Bytes bytes;
  bool big_endian = true;
  bool get(std::size_t at, std::size_t size, std::uint32_t& value) const {
    // Tested by subtraction because `at + size` could wrap around for a huge offset taken from the
    // data. On failure `value` keeps what it held.
    if (at > bytes.size() || size > bytes.size() - at) return false;
    value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // The most significant byte comes first in either order: 0x12 0x34 reads as 0x1234
      // big-endian and 0x3412 little-endian.
      const std::uint32_t byte = bytes[at + (big_endian ? i : size - 1 - i)];
      value = (value << 8) | byte;
    }
    return true;
  }
};

expected<ImageHeader> png_header(Bytes bytes) {
  // Signature, then the first chunk, which must be IHDR: length, type, width, height.
  const Reader in{bytes, true};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The signature takes 8 bytes and the chunk length 4, which puts the type at 12, the width at 16
  // and the height at 20. The size test has to come first, since memcmp does not go through
  // Reader.
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 || !in.get(16, 4, width) ||
      !in.get(20, 4, height)) {
    return refused("is a PNG without its IHDR header");
  }
  return ImageHeader{ImageFormat::png, width, height};
}

expected<ImageHeader> jpeg_header(Bytes bytes) {
  // Segments follow the start-of-image marker until a start-of-frame gives the size.
  const Reader in{bytes, true};
  // Byte 2 is the 0xFF that opens the first segment; the signature test has already matched it.
  std::size_t at = 2;
  while (at < bytes.size()) {
    if (bytes[at] != 0xFF) return refused("is a JPEG whose segments are damaged");
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) break;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a length
    // The image ends or its compressed data starts here, and neither can be walked as segments.
    if (marker == 0xD9 || marker == 0xDA) return refused("is a JPEG without a frame header");
    std::uint32_t length = 0;
    if (!in.get(at, 2, length) || length < 2) break;
    // 0xC4, 0xC8 and 0xCC lie inside the frame range but do not start a frame; 0xC4, for one,
    // brings Huffman tables.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      std::uint32_t height = 0;
      std::uint32_t width = 0;
      // The 2-byte length and a 1-byte sample precision come first, then the height before the
      // width.
      if (!in.get(at + 3, 2, height) || !in.get(at + 5, 2, width)) break;
      return ImageHeader{ImageFormat::jpeg, width, height};
    }
    // The length counts its own two bytes but not the marker, so this lands on the next marker. A
    // step past the end stops the loop and leads to the refusal below.
    at += length;
  }
  return refused("is a JPEG cut short before its frame header");
}

// Needs a matched signature, as bytes[0] is read unchecked. Only the first directory is searched,
// and a size tag it lacks leaves that side at 0.
expected<ImageHeader> tiff_header(Bytes bytes) {
  // Byte order, 42, the first directory's offset; the directory holds 12-byte entries.
  const Reader in{bytes, bytes[0] == 'M'};
  std::uint32_t directory = 0;
  std::uint32_t count = 0;
  if (!in.get(4, 4, directory) || !in.get(directory, 2, count)) return refused("is a TIFF cut short");
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = std::size_t{directory} + 2 + 12 * std::size_t{i};
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    if (!in.get(entry, 2, tag) || !in.get(entry + 2, 2, type)) return refused("is a TIFF cut short");
    // Tag 256 is the width and 257 the height.
    if (tag != 256 && tag != 257) continue;
    std::uint32_t value = 0;
    // SHORT values sit in the first two bytes of the value field, LONG values fill it.
    if (type != 3 && type != 4) return refused("is a TIFF with an unreadable size");
    // A big-endian SHORT read as four bytes would be shifted up: 640 would come out as 640 * 65536
    // = 41943040.
    if (!in.get(entry + 8, type == 3 ? 2 : 4, value)) return refused("is a TIFF cut short");
    (tag == 256 ? width : height) = value;
  }
  return ImageHeader{ImageFormat::tiff, width, height};
}

expected<ImageHeader> exr_header(Bytes bytes) {
  // Magic, version word, then attributes (name, type, size, value) up to an empty name; the size is
  // the data window, four little-endian 32-bit integers xmin, ymin, xmax, ymax.
  const Reader in{bytes, false};
  std::size_t at = 8;
  // Takes the zero-terminated string at `at` and steps past its terminator. Without a terminator
  // it answers false and `at` stays put.
  auto text = [&](std::string_view& out) {
    const auto* begin = bytes.data() + at;
    const auto* end = std::find(begin, bytes.data() + bytes.size(), std::uint8_t{0});
    if (end == bytes.data() + bytes.size()) return false;
    out = std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    at += out.size() + 1;
    return true;
  };
  while (at < bytes.size()) {
    std::string_view name;
    std::string_view type;
    std::uint32_t size = 0;
    // Each text() call moves `at`, so the order of these tests is the order of the fields in the
    // file.
    if (!text(name) || name.empty() || !text(type) || !in.get(at, 4, size)) break;
    at += 4;
    if (name == "dataWindow" && type == "box2i" && size == 16) {
      std::array<std::uint32_t, 4> box{};
      for (std::size_t i = 0; i < box.size(); ++i) {
        if (!in.get(at + 4 * i, 4, box[i])) return refused("is an OpenEXR image cut short");
      }
      // Both edges belong to the window, hence the + 1: -10 to 9 is 20 texels. The 64-bit
      // difference holds even the full 32-bit range, and reversed edges give 0, which the caller
      // refuses.
      const auto extent = [](std::uint32_t low, std::uint32_t high) {
        const std::int64_t span = std::int64_t{static_cast<std::int32_t>(high)} - static_cast<std::int32_t>(low) + 1;
        return span > 0 ? static_cast<std::uint64_t>(span) : 0u;
      };
      return ImageHeader{ImageFormat::exr, extent(box[0], box[2]), extent(box[1], box[3])};
    }
    at += size;
  }
  return refused("is an OpenEXR image without a data window");
}

}  // namespace

const char* image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "PNG";
    case ImageFormat::jpeg: return "JPEG";
    case ImageFormat::tiff: return "TIFF";
    default: return "OpenEXR";
  }
}

expected<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes) {
  // Stands as the answer unless one of the signatures below matches.
  expected<ImageHeader> header = refused("is not a PNG, JPEG, TIFF or OpenEXR image");
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    header = png_header(bytes);
  } else if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) {
    header = jpeg_header(bytes);
  } else if (starts_with(bytes, {'I', 'I', 42, 0}) || starts_with(bytes, {'M', 'M', 0, 42})) {
    header = tiff_header(bytes);
  } else if (starts_with(bytes, {0x76, 0x2F, 0x31, 0x01})) {
    header = exr_header(bytes);
  }
  if (header && (header->width == 0 || header->height == 0)) {
    return refused(std::string("is a ") + image_format_name(header->format) + " without a width and height");
  }
  return header;
}

expected<ImageHeader> check_image_header(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  expected<ImageHeader> header = read_image_header(bytes);
  // The sides are tested before the product, so the multiplication runs only when both are within
  // max_side. A refusal from read_image_header passes through unchanged.
  if (header && (header->width > limits.max_side || header->height > limits.max_side ||
                 header->width * header->height > limits.max_pixels)) {
    return refused(std::string("of ") + std::to_string(header->width) + " x " + std::to_string(header->height) +
                   " texels is larger than " + std::to_string(limits.max_side) + " a side or " +
                   std::to_string(limits.max_pixels) + " texels in all");
  }
  return header;
}

}  // namespace korvesta
