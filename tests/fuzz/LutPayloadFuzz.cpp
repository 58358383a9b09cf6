// LUT payloads as the camera and film profile loads meet them, converted on the OpenCL device:
// an undecodable or unusable payload is an error (or a documented exception) and leaves the
// profile empty; a loaded one holds a cube of the size its image gives.
//
// Input: byte 0 picks camera profile or film profile (and, for the film profile, the table shape
// and the number of payloads); two payloads are split by a 16-bit little-endian length. With bit
// 4 of byte 0 set, the payload is a PNG the harness encodes from a fuzzed size (16-bit width,
// 8-bit height) instead of the bytes, so that every image size reaches the LUT's checks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "FuzzGpu.h"
#include "korvesta/framework/pipeline/CameraProfileLut.h"
#include "korvesta/framework/pipeline/FilmProfileLuts.h"

using namespace korvesta;

namespace {

void expect_table(const std::shared_ptr<CLut>& lut, CLut::Type type) {
  if (!lut) {
    return;
  }
  const auto texture = lut->get_texture();
  if (!texture || lut->get_lut_type() != type || lut->get_lut_size() == 0) {
    std::fprintf(stderr, "loaded profile holds no usable table\n");
    std::abort();
  }
}

// A PNG of the given size holding a ramp.
std::vector<std::uint8_t> encoded_image(fuzz::Input& input) {
  const int width = 1 + input.value<std::uint16_t>() % 20000;
  const int height = 1 + input.byte() % 64;
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 128);
    }
  }
  std::vector<std::uint8_t> bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

std::vector<std::uint8_t> payload(fuzz::Input& input, std::uint8_t mode) {
  return (mode & 16) != 0 ? encoded_image(input) : input.rest_bytes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::gpu_queue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  try {
    if ((mode & 1) == 0) {
      CameraProfile profile(fuzz::gpu_queue(), KRVS_StreamSpace{}, 0, true);
      if (!profile.load(payload(input, mode))) {
        expect_table(profile.get_lut(), CLut::lut_3d);
      } else if (profile.get_lut()) {
        std::fprintf(stderr, "failed camera profile load left a table\n");
        std::abort();
      }
    } else {
      const auto type = static_cast<CLut::Type>((mode >> 1) % 3);
      std::vector<std::vector<std::uint8_t>> payloads;
      if ((mode & 8) != 0) {
        const std::size_t first = input.value<std::uint16_t>();
        std::vector<std::uint8_t> rest = input.rest_bytes();
        const std::size_t split = first < rest.size() ? first : rest.size();
        payloads.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split));
        payloads.emplace_back(rest.begin() + static_cast<std::ptrdiff_t>(split), rest.end());
      } else {
        payloads.push_back(payload(input, mode));
      }
      FilmProfile profile(fuzz::gpu_queue(), type, KRVS_StreamSpace{}, 0, true);
      (void)profile.load(payloads);
      for (std::size_t i = 0; i < FilmProfile::slot_count; ++i) {
        expect_table(profile.get_lut(i), type);
      }
    }
  } catch (const std::exception&) {
    // Conversion and texture failures are documented to throw; the host's action catches them.
  }
  return 0;
}
