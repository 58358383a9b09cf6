// Image files as the project's host reads them for --input: an unreadable, unsupported or
// oversized file is a reader error (std::runtime_error naming the path), a readable one an RGBA
// float image whose pixels match its size.
//
// Input: byte 0 picks the file name's extension, the rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "korvesta/ofxhost/Image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvesta::fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvesta;
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  static const char* const extensions[] = {"png", "tif", "exr", "jpg", "img"};
  const std::string path = fuzz::scratch() + "/input." + extensions[input.byte() % 5];
  if (!fuzz::write_file(path, input.rest())) {
    return 0;
  }
  try {
    const ofxhost::FloatImage image = ofxhost::readImage(path);
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
      std::fprintf(stderr, "image %d x %d holds %zu floats\n", image.width, image.height, image.pixels.size());
      std::abort();
    }
  } catch (const std::runtime_error&) {
    // The reader's error for a file it cannot take.
  }
  return 0;
}
