// Encoded images through the texture input's decoder (LUT images, overlays): whatever the bytes,
// the decoder answers an image error or an RGBA image whose pixel bytes match its size.
//
// Input: byte 0 picks the pixel format of the texture the image is decoded for, the rest is the
// encoded image.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "korvesta/gpu/TextureInput.h"

using namespace korvesta;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const auto format = static_cast<TextureDesc::PixelFormat>(input.byte() % 5);
  const std::vector<std::uint8_t> bytes = input.rest_bytes();
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t channels = 0;
  const Error error = TextureInput::decode_image(bytes, format, pixels, width, height, channels);
  if (error) {
    return 0;
  }
  if (channels != 4 || width == 0 || height == 0 ||
      pixels.size() != width * height * 4 * TextureDesc::bytes_per_channel(format)) {
    std::fprintf(stderr, "decoded %zu x %zu x %zu into %zu bytes\n", width, height, channels, pixels.size());
    std::abort();
  }
  return 0;
}
