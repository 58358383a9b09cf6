/*
 * Serves one constant table of false colours in two shapes: a shared list of float3 levels and a
 * flat list of floats.
 */
#include "korvesta/framework/state/Constants.h"

namespace korvesta {

namespace {

// r, g, b per level, from the darkest exposure band to the brightest.
constexpr float false_color_levels_rgb[false_color_levels * 3] = {
    0.28f, 0.16f, 0.31f,  //  0
    0.16f, 0.36f, 0.53f,  //  1
    0.22f, 0.48f, 0.61f,  //  2
    0.30f, 0.59f, 0.65f,  //  3
    0.42f, 0.60f, 0.63f,  //  4
    0.51f, 0.55f, 0.48f,  //  5
    0.48f, 0.70f, 0.35f,  //  6
    0.59f, 0.64f, 0.59f,  //  7
    0.84f, 0.53f, 0.50f,  //  8
    0.87f, 0.66f, 0.64f,  //  9
    0.85f, 0.86f, 0.78f,  // 10
    0.95f, 0.93f, 0.52f,  // 11
    1.00f, 0.97f, 0.33f,  // 12
    0.95f, 0.65f, 0.23f,  // 13
    0.93f, 0.27f, 0.18f,  // 14
    0.80f, 0.10f, 0.05f,  // 15
};

}  // namespace

const std::vector<math::float3>& false_color_map() {
  // Built on the first call, with thread-safe initialisation; later calls return the same vector,
  // so the reference stays valid until program exit.
  static const std::vector<math::float3> map = [] {
    std::vector<math::float3> levels;
    levels.reserve(false_color_levels);
    for (std::size_t i = 0; i < false_color_levels; ++i) {
      // Three floats per level: level 2 starts at index 6 and reads 0.22, 0.48, 0.61.
      const float* rgb = &false_color_levels_rgb[i * 3];
      levels.push_back(math::float3{rgb[0], rgb[1], rgb[2]});
    }
    return levels;
  }();
  return map;
}

// Returns a fresh copy, r, g, b in level order, which the caller may change freely.
std::vector<float> get_false_color_map() {
  return std::vector<float>(std::begin(false_color_levels_rgb), std::end(false_color_levels_rgb));
}

}  // namespace korvesta
