#pragma once
// Reviewed reference images of renders: a render is reduced (box average) to a small 8-bit RGBA image and
// compared with the stored one under three thresholds, as image-comparison suites do: a level difference
// beyond which a pixel counts as failing, the share of failing pixels a match tolerates, and a level
// difference that no pixel may reach.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "korvesta/ofxhost/Image.h"

namespace korvesta::test {

// Interleaved 8-bit RGBA, top row first (as the file stores it).
struct Rgba8 {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

struct GoldenThresholds {
  int pixel_levels;        // a pixel fails when a channel differs by more than this (of 255)
  double fail_fraction;    // a match tolerates at most this share of failing pixels
  int hard_fail_levels;    // no channel of any pixel may differ by this much
};

struct GoldenDifference {
  bool same_size = false;
  double failing_fraction = 0.0;  // share of pixels beyond the pixel threshold
  int worst_levels = 0;           // largest channel difference
  double mean_levels = 0.0;       // mean channel difference

  bool passes(const GoldenThresholds& t) const {
    return same_size && failing_fraction <= t.fail_fraction && worst_levels < t.hard_fail_levels;
  }
};

// The box average of `factor` x `factor` blocks of a float render (rows bottom-up), each channel clamped
// to 0..1 and rounded to 8 bits; the result's rows go top-down.
inline Rgba8 reduce(const korvesta::ofxhost::FloatImage& image, int factor) {
  Rgba8 out;
  out.width = image.width / factor;
  out.height = image.height / factor;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  const double area = static_cast<double>(factor) * factor;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0.0;
        for (int dy = 0; dy < factor; ++dy) {
          for (int dx = 0; dx < factor; ++dx) {
            const float v = image.at(x * factor + dx, image.height - 1 - (y * factor + dy))[c];
            sum += std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 1.0;
          }
        }
        out.pixels[(static_cast<size_t>(y) * out.width + x) * 4 + c] =
            static_cast<std::uint8_t>(std::lround(255.0 * sum / area));
      }
    }
  }
  return out;
}

inline GoldenDifference compare(const Rgba8& got, const Rgba8& golden, int pixel_levels) {
  GoldenDifference d;
  d.same_size = got.width == golden.width && got.height == golden.height && got.pixels.size() == golden.pixels.size();
  if (!d.same_size || got.pixels.empty()) {
    return d;
  }
  size_t failing = 0;
  double total = 0.0;
  for (size_t p = 0; p < got.pixels.size(); p += 4) {
    int worst = 0;
    for (size_t c = 0; c < 4; ++c) {
      const int diff = std::abs(static_cast<int>(got.pixels[p + c]) - static_cast<int>(golden.pixels[p + c]));
      worst = std::max(worst, diff);
      total += diff;
    }
    d.worst_levels = std::max(d.worst_levels, worst);
    failing += worst > pixel_levels ? 1 : 0;
  }
  const double count = static_cast<double>(got.pixels.size() / 4);
  d.failing_fraction = static_cast<double>(failing) / count;
  d.mean_levels = total / (4.0 * count);
  return d;
}

inline std::optional<Rgba8> read_golden(const std::string& path) {
  if (!std::filesystem::exists(path)) {
    return std::nullopt;
  }
  const cv::Mat bgra = cv::imread(path, cv::IMREAD_UNCHANGED);
  if (bgra.empty() || bgra.depth() != CV_8U || bgra.channels() != 4) {
    return std::nullopt;
  }
  cv::Mat rgba;
  cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
  Rgba8 image{rgba.cols, rgba.rows, {}};
  image.pixels.assign(rgba.data, rgba.data + rgba.total() * 4);
  return image;
}

inline bool write_golden(const std::string& path, const Rgba8& image) {
  cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()));
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  return cv::imwrite(path, bgra, {cv::IMWRITE_PNG_COMPRESSION, 9});
}

}  // namespace korvesta::test
