#pragma once

// Statistics of grained RGBA float images (four floats a pixel): the spread of one channel and the
// correlation of one channel between two renders.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace korvesta::test {

// Standard deviation of channel `channel` over all pixels.
inline double channel_deviation(const std::vector<float>& pixels, std::size_t channel = 0) {
  double sum = 0.0, square = 0.0;
  const double n = static_cast<double>(pixels.size() / 4);
  for (std::size_t i = channel; i < pixels.size(); i += 4) {
    sum += pixels[i];
    square += static_cast<double>(pixels[i]) * pixels[i];
  }
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, square / n - mean * mean));
}

// Pearson correlation of channel `channel` of two images of one size.
inline double channel_correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t channel = 0) {
  double ma = 0.0, mb = 0.0;
  const double n = static_cast<double>(a.size() / 4);
  for (std::size_t i = channel; i < a.size(); i += 4) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t i = channel; i < a.size(); i += 4) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

}  // namespace korvesta::test
