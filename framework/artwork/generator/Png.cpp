#include "Png.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace korvesta::artwork {
namespace {

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// libpng's own error path: back to the setjmp in encode_png (no C++ exception crosses its frames).
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void warn_nothing(png_structp, png_const_charp) {}

}  // namespace

std::vector<std::uint8_t> encode_png(PngKind kind, int width, int height, const RowFiller& fill_row) {
  const int channels = kind == PngKind::gate ? 4 : 3;
  // Everything that outlives a longjmp from libpng is set up before setjmp and not reassigned after.
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * channels * 2);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn_nothing);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng could not start");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed to encode an image");
  }
  png_set_write_fn(png, &out, write_to_vector, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               kind == PngKind::gate ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  static char key[] = "Comment";
  static char value[] = "Generated artwork";
  static char empty[] = "";
  png_text text{};
  text.key = key;
  text.text = value;
  text.text_length = sizeof(value) - 1;
  if (kind == PngKind::gate) {
    // 72 dpi, as scans of the frames would carry.
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.lang = empty;
    text.lang_key = empty;
  } else {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
  }
  png_set_text(png, info, &text, 1);
  // Filtered rows are long runs of zeros: run-length matching packs them as well as a full search,
  // several times faster.
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_write_info(png, info);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + (y & 1) * row_bytes;
    const std::uint8_t* previous = rows.data() + ((y + 1) & 1) * row_bytes;
    fill_row(y, row);
    // libpng sets up its filter buffers at the first row, so the first row keeps both filters
    // allowed (Up needs the previous-row buffer later); from then on each row gets its own.
    if (y > 0) {
      const bool repeats = std::memcmp(row, previous, row_bytes) == 0;
      png_set_filter(png, PNG_FILTER_TYPE_BASE, repeats ? PNG_FILTER_UP : PNG_FILTER_SUB);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace korvesta::artwork
