#pragma once

// Scalar references and image helpers of the look-pass tests: the pieces of the kernel-side blend
// that the film kernels use (Normal, Luminosity), smoothstep, and running one pass over a host image.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvesta/gpu/Kernel.h"
#include "support/GpuTest.h"

namespace korvesta::test {

using Rgba = std::array<float, 4>;

inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float smoothstepf(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
inline float lum601(const Rgba& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
inline float lum709(const Rgba& c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

inline Rgba clipcolor(Rgba c) {
  const float l = lum601(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  if (n < 0.0f)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * l / (l - n);
  if (x > 1.0f)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (1.0f - l) / (x - l);
  return c;
}

// blend(base, overlay, KRVS_Normal or KRVS_Luminosity, opacity) with one opacity for all channels.
inline Rgba blend_reference(const Rgba& b, const Rgba& o, bool luminosity, float q) {
  Rgba r = {o[0], o[1], o[2], q};
  if (!luminosity) {
    const float alpha = q + b[3] * (1.0f - q);
    const float d = alpha <= 0.0f ? alpha + 1.0f : alpha;
    for (int i = 0; i < 3; ++i) r[i] = clamp01((o[i] * q + b[i] * b[3] * (1.0f - q)) / d);
    r[3] = clamp01(alpha);
  } else {
    Rgba s = b;
    const float shift = lum601(o) - lum601(b);
    for (int i = 0; i < 3; ++i) s[i] += shift;
    s = clipcolor(s);
    for (int i = 0; i < 3; ++i) r[i] = b[i] * (1.0f - q) + s[i] * q;
    r[3] = b[3];
  }
  Rgba out;
  const float w = clamp01(q);
  for (int i = 0; i < 3; ++i) out[i] = mixf(b[i], r[i], w);
  out[3] = r[3];
  return out;
}

inline Rgba texel(const std::vector<float>& image, std::uint64_t width, std::uint64_t x, std::uint64_t y) {
  const float* p = &image[(y * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A width x height image of one colour.
inline std::vector<float> flat_image(std::uint64_t width, std::uint64_t height, const Rgba& color) {
  std::vector<float> image(width * height * 4);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = color[i % 4];
  return image;
}

// Runs the pass from a texture of `image` into a new texture of the same size; answers its pixels.
inline std::vector<float> run_pass(Kernel& pass, const std::vector<float>& image, std::uint64_t width,
                                   std::uint64_t height) {
  auto source = make_texture(width, height, image);
  auto destination = make_texture(width, height);
  pass.set_wait_completed(true);
  pass.process(source, destination);
  return read_pixels(*destination);
}

}  // namespace korvesta::test
