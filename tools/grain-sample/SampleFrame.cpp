// korvesta-grain-sample: writes the sample frame the README's main command renders through the
// plug-in: a grey ramp over the bottom, colour patches and a soft horizon gradient, so that grain is
// visible in shadows, midtones, highlights and saturated colours.
//
//   korvesta-grain-sample <output image> [width height]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "korvesta/ofxhost/Image.h"

namespace {

// Patch colours in display values: skin, sky, foliage, primaries and their complements.
constexpr float patches[][3] = {
    {0.76f, 0.57f, 0.47f}, {0.36f, 0.48f, 0.65f}, {0.34f, 0.42f, 0.24f}, {0.82f, 0.15f, 0.12f},
    {0.16f, 0.55f, 0.22f}, {0.12f, 0.20f, 0.62f}, {0.90f, 0.78f, 0.12f}, {0.70f, 0.25f, 0.60f},
};
constexpr int patch_count = sizeof(patches) / sizeof(patches[0]);

korvesta::ofxhost::FloatImage make_frame(int width, int height) {
  korvesta::ofxhost::FloatImage image(width, height);
  const int ramp_rows = height / 4;
  const int patch_top = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      const float u = static_cast<float>(x) / static_cast<float>(width - 1);
      const float v = static_cast<float>(y) / static_cast<float>(height - 1);
      if (y < ramp_rows) {
        // Rows run bottom-up: the grey ramp lies along the bottom edge.
        p[0] = p[1] = p[2] = u;
      } else if (y < patch_top) {
        const int patch = std::min(patch_count - 1, static_cast<int>(u * patch_count));
        for (int c = 0; c < 3; ++c) {
          p[c] = patches[patch][c];
        }
      } else {
        const float glow = std::exp(-8.0f * (u - 0.7f) * (u - 0.7f));
        p[0] = 0.25f + 0.55f * v + 0.2f * glow;
        p[1] = 0.30f + 0.45f * v + 0.1f * glow;
        p[2] = 0.45f + 0.40f * v;
      }
      p[3] = 1.0f;
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: korvesta-grain-sample <output image> [width height]\n");
    return 2;
  }
  try {
    const int width = argc == 4 ? std::stoi(argv[2]) : 640;
    const int height = argc == 4 ? std::stoi(argv[3]) : 360;
    if (width < 2 || height < 4) {
      std::fprintf(stderr, "korvesta-grain-sample: the frame must be at least 2 x 4 pixels\n");
      return 2;
    }
    korvesta::ofxhost::writeImage(argv[1], make_frame(width, height));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvesta-grain-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
