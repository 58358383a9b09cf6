#pragma once

// Small encoded images that are hostile to a decoder: no known signature, or a header that claims
// far more texels than the bytes hold. Each is made byte by byte, as the files that exposed the
// faults were.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvesta::test {

using ImageBytes = std::vector<std::uint8_t>;

inline void append(ImageBytes& bytes, std::initializer_list<std::uint8_t> more) {
  for (const std::uint8_t byte : more) bytes.push_back(byte);
}

inline void append_u16(ImageBytes& bytes, std::uint32_t value, bool big_endian) {
  big_endian ? append(bytes, {std::uint8_t(value >> 8), std::uint8_t(value)})
             : append(bytes, {std::uint8_t(value), std::uint8_t(value >> 8)});
}

inline void append_u32(ImageBytes& bytes, std::uint32_t value, bool big_endian) {
  append_u16(bytes, big_endian ? value >> 16 : value & 0xFFFF, big_endian);
  append_u16(bytes, big_endian ? value & 0xFFFF : value >> 16, big_endian);
}

// 128 zero bytes and "DICM": no format of ours, but every decoder of the image library is tried.
inline ImageBytes dicom_preamble() {
  ImageBytes bytes(128, 0);
  append(bytes, {'D', 'I', 'C', 'M'});
  return bytes;
}

// A PNG signature and IHDR chunk (CRC left zero) for width x height, padded to 177 bytes.
inline ImageBytes png_claiming(std::uint32_t width, std::uint32_t height) {
  ImageBytes bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  append_u32(bytes, 13, true);
  append(bytes, {'I', 'H', 'D', 'R'});
  append_u32(bytes, width, true);
  append_u32(bytes, height, true);
  append(bytes, {8, 2, 0, 0, 0, 0, 0, 0, 0});
  bytes.resize(177, 0);
  return bytes;
}

// A little-endian TIFF whose first directory claims width x height, padded to 211 bytes.
inline ImageBytes tiff_claiming(std::uint32_t width, std::uint32_t height) {
  ImageBytes bytes = {'I', 'I', 42, 0};
  append_u32(bytes, 8, false);
  append_u16(bytes, 3, false);
  for (auto [tag, value] : {std::pair<std::uint32_t, std::uint32_t>{256, width}, {257, height}, {258, 8}}) {
    append_u16(bytes, tag, false);
    append_u16(bytes, 4, false);  // LONG
    append_u32(bytes, 1, false);
    append_u32(bytes, value, false);
  }
  append_u32(bytes, 0, false);
  bytes.resize(211, 0);
  return bytes;
}

// A JPEG start of image, one comment segment and a baseline frame header for width x height,
// padded to 69 bytes.
inline ImageBytes jpeg_claiming(std::uint32_t width, std::uint32_t height) {
  ImageBytes bytes = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0xFF, 0xC0, 0x00, 0x11, 0x08};
  append_u16(bytes, height, true);
  append_u16(bytes, width, true);
  append(bytes, {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  bytes.resize(69, 0);
  return bytes;
}

}  // namespace korvesta::test
