#pragma once

// Scalar references of the kernel library's sampling helpers: the cubic B-spline weights, the
// bilinear fetch of tex2D_bilinear and the bicubic buffer sampler channel_bicubic. Both filters shift
// a position by 0.1 texel (not half a texel) before splitting it into texel and fraction.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace korvesta::test {

inline constexpr double sampling_shift = 0.1;

inline std::array<double, 4> cubic_weights(double a) {
  return {(a * (a * (-a + 3) - 3) + 1) / 6, (a * a * (3 * a - 6) + 4) / 6, (a * (a * (-3 * a + 3) + 3) + 1) / 6,
          a * a * a / 6};
}

// tex2D_bilinear at (x, y); `read(i, j)` answers one value of texel (i, j), clamped to the edge by the
// caller as the nearest sampler does.
template <typename Read>
double bilinear_reference(const Read& read, double x, double y) {
  x -= sampling_shift;
  y -= sampling_shift;
  const int u = static_cast<int>(std::floor(x));
  const int v = static_cast<int>(std::floor(y));
  const double px = x - u;
  const double py = y - v;
  const double top = read(u, v) * (1 - px) + read(u + 1, v) * px;
  const double bottom = read(u, v + 1) * (1 - px) + read(u + 1, v + 1) * px;
  return top * (1 - py) + bottom * py;
}

// channel_bicubic over a width x height float buffer at (x, y): elements outside the buffer read 0,
// so the filter fades toward black at the buffer's edges.
inline double channel_bicubic_reference(const std::vector<float>& buffer, int width, int height, double x, double y) {
  auto element = [&](int i, int j) {
    return i < 0 || j < 0 || i >= width || j >= height
               ? 0.0
               : static_cast<double>(buffer[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) +
                                            static_cast<std::size_t>(i)]);
  };
  x -= sampling_shift;
  y -= sampling_shift;
  const int px = static_cast<int>(std::floor(x));
  const int py = static_cast<int>(std::floor(y));
  const auto wx = cubic_weights(x - px);
  const auto wy = cubic_weights(y - py);
  double sum = 0.0;
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      sum += wy[j] * wx[i] * element(px - 1 + static_cast<int>(i), py - 1 + static_cast<int>(j));
    }
  }
  return sum;
}

}  // namespace korvesta::test
