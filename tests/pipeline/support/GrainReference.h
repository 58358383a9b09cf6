#pragma once

// The grain noise formulas on the CPU, in single precision with the kernel program's own elementary
// functions (the sine and cosine polynomials, the hash), for per-pixel references of the grain
// passes. The noise hashes the bit patterns of positions, colours and time values and turns sine
// values into lattice gradients, so a reference agrees with a device only where both round alike.
// The program is built with unsafe math, under which the device contracts every multiply-add of an
// expression into one fused operation and reassociates (lane sums taken pairwise, products of
// constants folded, divisions made multiplications by the reciprocal): the reference forms those
// steps the same way (std::fma and the orders noted where they occur), which makes its lattice
// hashes those of the device bit for bit. What remains apart (positions rounding to the other side
// of a lattice line) is a small share of the pixels, which the tests allow for.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/BlendReference.h"

namespace korvesta::test::grain_reference {

using Float2 = std::array<float, 2>;
using Float4 = std::array<float, 4>;

inline std::uint32_t bits_of(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float float_of(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

inline std::uint32_t hash(std::uint32_t x) {
  x += x << 10;
  x ^= x >> 6;
  x += x << 3;
  x ^= x >> 11;
  x += x << 15;
  return x;
}

// A float in [0, 1) from the 23 low bits of a hash.
inline float construct(std::uint32_t h) { return float_of((h & 0x007FFFFFu) | 0x3F800000u) - 1.0f; }

// random() of a four-component value: the hash of its bit patterns.
inline float random4(const Float4& v) {
  const std::uint32_t h = bits_of(v[0]) ^ hash(bits_of(v[1])) ^ hash(bits_of(v[2])) ^ hash(bits_of(v[3]));
  return construct(hash(h));
}

// Fractional part of a value below 2^31 in magnitude.
inline float fract(float x) { return x - std::floor(x); }

// snoise(t, v): x, y and z hold one value g, w holds 1.5 - 3 |g|.
inline Float4 snoise(float t, const Float4& v) {
  const float r = random4(v);
  Float4 m;
  for (std::size_t k = 0; k < 4; ++k) m[k] = mixf(r, t, t * v[k]);
  const float u = random4(m);
  const float g = std::fma(std::floor(fract(0.5f * u) * 7.0f), u, -1.0f);
  return {g, g, g, 1.5f - (std::fabs(g) + std::fabs(g) + std::fabs(g))};
}

// The kernels' sine and cosine: reduction by pi/2 in three parts and the single-precision minimax
// polynomials.
inline int quadrant(float x, float& r) {
  const float kf = x * 0.636619772f;
  const int q = static_cast<int>(kf + (kf >= 0.0f ? 0.5f : -0.5f));
  const float k = static_cast<float>(q);
  float rr = std::fma(-k, 1.5703125f, x);
  rr = std::fma(-k, 4.837512969970703125e-4f, rr);
  r = std::fma(-k, 7.549789948768648e-8f, rr);
  return q;
}

inline float sin_poly(float r2, float r) {
  return std::fma(std::fma(std::fma(-1.9515295891e-4f, r2, 8.3321608736e-3f), r2, -1.6666654611e-1f) * r2, r, r);
}

inline float cos_poly(float r2) {
  return std::fma(
      std::fma(std::fma(std::fma(2.443315711809948e-5f, r2, -1.388731625493765e-3f), r2, 4.166664568298827e-2f), r2,
               -0.5f),
      r2, 1.0f);
}

inline float sine_of_quadrant(int q, float r) {
  const float r2 = r * r;
  const float v = (q & 1) != 0 ? cos_poly(r2) : sin_poly(r2, r);
  return (q & 2) != 0 ? -v : v;
}

inline float ksin(float x) {
  float r;
  const int q = quadrant(x, r);
  return sine_of_quadrant(q, r);
}

inline float kcos(float x) {
  float r;
  const int q = quadrant(x, r) + 1;
  return sine_of_quadrant(q, r);
}

// The sine of the lattice hash. The kernels scale it by 43758.5453 and then by 1.3647 or 1.2154;
// the unsafe-math build folds the two constants into one product, and so does the reference.
inline float lattice_sine(float x, float y, float t) { return ksin(std::fma(x + t, 12.9898f, (y + t) * 78.233f)); }

// pnoise3D((p, z), timer, unit) for an integer z: only the corners of the layer's own z count.
inline float pnoise_layer(Float2 p, float z, float timer, float unit) {
  const float pix = std::fma(unit, std::floor(p[0]), unit / 2.0f);
  const float piy = std::fma(unit, std::floor(p[1]), unit / 2.0f);
  const float piz = std::fma(unit, std::floor(z), unit / 2.0f);
  const float fx = fract(p[0]);
  const float fy = fract(p[1]);
  float corner[4];
  for (int c = 0; c < 4; ++c) {
    const float dx = static_cast<float>(c >> 1);
    const float dy = static_cast<float>(c & 1);
    const float perm = fract(lattice_sine(pix + dx * unit, piy + dy * unit, timer) * (43758.5453f * 1.3647f)) * 2.0f - 1.0f;
    const float s = lattice_sine(perm, piz, timer);
    const float gx = (fract(s * 43758.5453f) * 2.0f - 1.0f) * 4.0f - 1.0f;
    const float gy = (fract(s * (43758.5453f * 1.2154f)) * 2.0f - 1.0f) * 4.0f - 1.0f;
    corner[c] = gx * (fx - dx) + gy * (fy - dy);
  }
  const auto fade = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
  const float along_x0 = mixf(corner[0], corner[2], fade(fx));
  const float along_x1 = mixf(corner[1], corner[3], fade(fx));
  return mixf(along_x0, along_x1, fade(fy));
}

// Rotates a normalised coordinate about the frame centre in an aspect-correct space.
inline Float2 coord_rot(Float2 tc, float s, float c, float aspect) {
  const float x = (2.0f * tc[0] - 1.0f) * aspect * c - (2.0f * tc[1] - 1.0f) * s;
  const float y = (2.0f * tc[1] - 1.0f) * c + (2.0f * tc[0] - 1.0f) * aspect * s;
  return {x / aspect * 0.5f + 0.5f, y * 0.5f + 0.5f};
}

inline float overlay(float base, float blend) {
  const float v = base <= 0.5f ? 2.0f * base * blend : 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
  return std::clamp(v, 0.0f, 1.0f);
}

inline float tone_window(float luma, float mu) {
  const float d = (luma - mu) / 0.2f;
  return std::exp(-0.5f * d * d);
}

// The three tone mixes of the grain passes on one colour with grain value `grain` per channel.
struct Tones {
  float amount, shadows, midtones, highlights;
};

inline std::array<float, 3> grain_tones(std::array<float, 3> rgb, const std::array<float, 3>& grain, const Tones& t,
                                        float highlight_mask = 1.0f) {
  const float luma = 0.2125f * rgb[0] + 0.7154f * rgb[1] + 0.0721f * rgb[2];
  const float ws = t.shadows * t.amount * tone_window(luma, 0.0f) * 2.0f;
  const float wm = t.midtones * t.amount * tone_window(luma, 0.5f);
  const float wh = t.highlights * t.amount * tone_window(luma, 1.0f) * highlight_mask * 2.0f;
  for (std::size_t c = 0; c < 3; ++c) {
    float v = rgb[c];
    v = mixf(v, overlay(std::pow(std::max(v, 0.0f), 0.8f), grain[c]), ws);
    v = mixf(v, overlay(v, grain[c]), wm);
    v = mixf(v, overlay(v - 0.2f, grain[c]), wh);
    rgb[c] = v;
  }
  return rgb;
}

}  // namespace korvesta::test::grain_reference
