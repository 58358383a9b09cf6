#pragma once

// Images and launch helpers of the glow pass tests (halation, bloom, their mixer): generated test
// frames, a single-kernel launch over given textures and an image comparison; the RGBA arithmetic
// of the scalar references comes with LookReference.h.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta::test {

// A frame of `background` with a `spot` square of side 2 x half + 1 centred at (cx, cy).
inline std::vector<float> spot_image(std::uint64_t width, std::uint64_t height, Rgba background, Rgba spot,
                                     std::uint64_t cx, std::uint64_t cy, std::uint64_t half) {
  std::vector<float> image(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const bool inside = x + half >= cx && x <= cx + half && y + half >= cy && y <= cy + half;
      const Rgba& c = inside ? spot : background;
      std::copy(c.begin(), c.end(), image.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
    }
  }
  return image;
}

// Uniform random texels in [low, high) per channel, alpha in [0.25, 1).
inline std::vector<float> random_image(std::uint64_t width, std::uint64_t height, std::uint32_t seed, float low,
                                       float high) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> colour(low, high);
  std::uniform_real_distribution<float> alpha(0.25f, 1.0f);
  std::vector<float> image(width * height * 4);
  for (std::size_t i = 0; i < image.size(); i += 4) {
    image[i] = colour(engine);
    image[i + 1] = colour(engine);
    image[i + 2] = colour(engine);
    image[i + 3] = alpha(engine);
  }
  return image;
}

// One launch of `kernel_name` from `source` into `destination`, its own arguments bound by `bind`.
inline void launch(const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination,
                   const std::function<void(CommandEncoder&)>& bind) {
  Kernel kernel(gpu_queue(), kernel_name, source, destination);
  kernel.set_setup_functor(bind);
  kernel.process();
}

inline float lum601(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Largest absolute difference over all channels; infinite when the sizes differ or a value is NaN.
inline float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float worst = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float d = std::fabs(a[i] - b[i]);
    if (!(d <= worst)) worst = std::isnan(d) ? INFINITY : d;
  }
  return worst;
}

}  // namespace korvesta::test
