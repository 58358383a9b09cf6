#pragma once

// Scalar references and image helpers of the look-pass tests: smoothstep, BT.709 luma and running
// one pass over a host image; the kernel-side blend comes with BlendReference.h.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvesta/gpu/Kernel.h"
#include "support/BlendReference.h"
#include "support/GpuTest.h"

namespace korvesta::test {

inline float smoothstepf(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
inline float lum709(const Rgba& c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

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
