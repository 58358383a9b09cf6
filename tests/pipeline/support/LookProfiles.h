#pragma once

// Profiles for the look-pass tests, built in memory: square LUT images encoded as PNG (the payload
// form of profile LUT files), profile commands loaded from them, and a profile source that answers
// them by LUT file path while a test runs.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvesta/framework/pipeline/CameraProfileLut.h"
#include "korvesta/framework/pipeline/FilmProfileLuts.h"
#include "korvesta/framework/pipeline/ProfileSource.h"

namespace korvesta::test {

// An 8-bit colour; the texture loader reads 8-bit PNG values as v / 256.
using Rgb8 = std::array<std::uint8_t, 3>;

inline float decoded(std::uint8_t value) { return static_cast<float>(value) / 256.0f; }

// A square LUT image with c levels per tile row (n = c^2 levels per channel, c^3 x c^3 texels),
// each texel coloured by `color` of its (red, green, blue) level indices 0 .. n-1, as PNG bytes.
inline std::vector<std::uint8_t> square_lut_png(int c, const std::function<Rgb8(int, int, int)>& color) {
  const int n = c * c;
  const int side = c * c * c;
  cv::Mat image(side, side, CV_8UC3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int blue = x / n + c * (y / n);
      const Rgb8 rgb = color(x % n, y % n, blue);
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(rgb[2], rgb[1], rgb[0]);
    }
  }
  std::vector<std::uint8_t> png;
  EXPECT_TRUE(cv::imencode(".png", image, png));
  return png;
}

// Every texel the same colour: whatever a pass reads from the LUT is that colour.
inline std::vector<std::uint8_t> flat_lut_png(Rgb8 rgb, int c = 2) {
  return square_lut_png(c, [rgb](int, int, int) { return rgb; });
}

// The identity of c = 4 (n = 16): level k is 16 k, read back as exactly k / 16.
inline std::vector<std::uint8_t> identity_lut_png() {
  return square_lut_png(4, [](int r, int g, int b) {
    return Rgb8{static_cast<std::uint8_t>(16 * r), static_cast<std::uint8_t>(16 * g), static_cast<std::uint8_t>(16 * b)};
  });
}

inline std::shared_ptr<CameraProfile> make_camera_profile(cl_command_queue queue, const std::vector<std::uint8_t>& png) {
  auto profile = std::make_shared<CameraProfile>(queue, KRVS_StreamSpace{}, 2, true);
  const Error error = profile->load(png);
  EXPECT_FALSE(error) << error.get_message();
  return profile;
}

inline std::shared_ptr<FilmProfile> make_film_profile(cl_command_queue queue,
                                                      const std::vector<std::vector<std::uint8_t>>& pngs) {
  auto profile = std::make_shared<FilmProfile>(queue, CLut::lut_3d, KRVS_StreamSpace{}, 2, true);
  const Error error = profile->load(pngs);
  EXPECT_FALSE(error) << error.get_message();
  return profile;
}

// Answers the profiles registered under a LUT file path (storage folder + local path), empty for
// any other path, and counts the requests.
class MemoryProfileSource : public ProfileSource {
 public:
  std::shared_ptr<CameraProfile> get_camera_profile(cl_command_queue, const std::string& lut_path, const std::string&,
                                                    const KRVS_StreamSpace&, std::int32_t space_mode) override {
    ++requests;
    last_space_mode = space_mode;
    const auto found = cameras.find(lut_path);
    return found == cameras.end() ? nullptr : found->second;
  }
  std::shared_ptr<FilmProfile> get_film_profile(cl_command_queue, const std::string& lut_path, const std::string&,
                                                const KRVS_StreamSpace&, std::int32_t space_mode) override {
    ++requests;
    last_space_mode = space_mode;
    const auto found = films.find(lut_path);
    return found == films.end() ? nullptr : found->second;
  }

  std::map<std::string, std::shared_ptr<CameraProfile>> cameras;
  std::map<std::string, std::shared_ptr<FilmProfile>> films;
  int requests = 0;
  std::int32_t last_space_mode = -1;
};

// Installs a memory source as the process-wide profile source for the lifetime of the guard.
class ScopedProfileSource {
 public:
  ScopedProfileSource() : source(std::make_shared<MemoryProfileSource>()) { set_profile_source(source); }
  ~ScopedProfileSource() { set_profile_source(nullptr); }
  ScopedProfileSource(const ScopedProfileSource&) = delete;
  ScopedProfileSource& operator=(const ScopedProfileSource&) = delete;

  std::shared_ptr<MemoryProfileSource> source;
};

}  // namespace korvesta::test
