#pragma once
// The generated test card of the host suites, and the main switch of every tool of the full-mask bundle.

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvesta/ofxhost/Image.h"

namespace korvesta::test {

// A deterministic test card, in coordinates relative to the frame so that every size shows the same scene:
// colour ramps, a grey wedge from black to white (clipped ends for the clipping monitor), saturated patches,
// a fine checker, and a lamp far above white inside a dark box, ringed by a purple fringe
// (for halation, bloom and the defringe).
inline korvesta::ofxhost::FloatImage test_card(int width, int height) {
  korvesta::ofxhost::FloatImage image(width, height);
  const double aspect = static_cast<double>(width) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width;
      const double v = 1.0 - (y + 0.5) / height;  // 0 at the top row
      double r = 0.08 + 0.6 * u, g = 0.08 + 0.5 * v, b = 0.4 - 0.3 * u;
      if (v > 0.86) {
        r = g = b = std::floor(u * 11.0) / 10.0;
      } else if (v < 0.2 && u < 0.54) {
        static constexpr double patches[6][3] = {{0.8, 0.1, 0.1}, {0.1, 0.7, 0.15}, {0.1, 0.2, 0.8},
                                                 {0.85, 0.8, 0.1}, {0.7, 0.1, 0.7}, {0.1, 0.7, 0.75}};
        const auto& p = patches[std::min(5, static_cast<int>(u / 0.09))];
        r = p[0], g = p[1], b = p[2];
      } else if (u > 0.08 && u < 0.4 && v > 0.32 && v < 0.72) {
        const bool odd = (static_cast<int>(u * aspect * 48.0) + static_cast<int>(v * 48.0)) % 2 != 0;
        r = g = b = odd ? 0.75 : 0.2;
      } else if (u > 0.58 && u < 0.88 && v > 0.22 && v < 0.6) {
        const double d = std::hypot((u - 0.73) * aspect, v - 0.41);
        if (d < 0.06) {
          r = 4.0, g = 3.6, b = 3.0;
        } else if (d < 0.072) {
          r = 0.55, g = 0.1, b = 0.85;
        } else {
          r = g = b = 0.03;
        }
      }
      float* p = image.at(x, y);
      p[0] = static_cast<float>(r);
      p[1] = static_cast<float>(g);
      p[2] = static_cast<float>(b);
      p[3] = 1.0f;
    }
  }
  return image;
}

// The main switch of every tool.
inline const std::vector<const char*>& tool_switches() {
  static const std::vector<const char*> switches = {
      "inputEnabled", "profileEnabled", "developerEnabled", "filmCompressionGroupEnabled", "expandEnabled",
      "printCorrectionEnabled", "colorHeadEnabled", "grainEnabled", "halationEnabled", "bloomCorrectionEnabled",
      "filmDamageEnabled", "filmBreathEnabled", "gateWeaveEnabled", "overscanEnabled", "vignetteEnabled",
      "falseColorEnabled", "clippingColorsEnabled", "blurEnabled", "cc_Enabled"};
  return switches;
}

}  // namespace korvesta::test
