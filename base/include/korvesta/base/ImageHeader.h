#pragma once

// The format and dimensions of an encoded image, read from its first bytes before any decoder sees
// it. A decoder that is handed unknown bytes tries every codec it has (some abort the process on
// odd input), and one that trusts a header allocates what the header claims; readers call
// check_image_header first and decode only what it lets through.

#include <cstdint>
#include <span>
#include <string>

#include "korvesta/base/Error.h"

namespace korvesta {

enum class ImageFormat { png, jpeg, tiff, exr };

struct ImageHeader {
  ImageFormat format = ImageFormat::png;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// What a use of images takes: each side at most `max_side` texels, the whole at most `max_pixels`.
struct ImageLimits {
  std::uint64_t max_side = 0;
  std::uint64_t max_pixels = 0;
};

// The format's name as messages give it ("PNG", "JPEG", "TIFF", "OpenEXR").
const char* image_format_name(ImageFormat format);

// The header of a PNG, JPEG (baseline, progressive or lossless), classic TIFF (first image) or
// OpenEXR image (its data window). Any other signature, and a header that is cut short or names a
// zero dimension, answers not_supported_format with the reason.
expected<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes);

// read_image_header, then dimensions beyond `limits` answer not_supported_format as well.
expected<ImageHeader> check_image_header(std::span<const std::uint8_t> bytes, const ImageLimits& limits);

}  // namespace korvesta
