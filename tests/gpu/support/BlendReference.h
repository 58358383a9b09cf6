#pragma once

// Scalar reference of the kernel-side blend ("blend" in the kernel library) for the tests of the
// blend kernel and of the passes that lay a layer over the image with it.

#include <algorithm>
#include <array>

#include "korvesta/base/shared/BlendingMode.h"

namespace korvesta::test {

using Rgba = std::array<float, 4>;

inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float lum601(const Rgba& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

inline Rgba clipcolor(Rgba c) {
  const float l = lum601(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  // A luma outside [0, 1] turns the colour into the grey of its luma.
  if (n < 0.0f)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (l > 0.0f ? l / (l - n) : 0.0f);
  if (x > 1.0f)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (l < 1.0f ? (1.0f - l) / (x - l) : 0.0f);
  return c;
}

inline Rgba setlum(Rgba c, float l) {
  const float d = l - lum601(c);
  for (int i = 0; i < 3; ++i) c[i] += d;
  return clipcolor(c);
}

// blend(base, overlay, mode, opacity) with a KRVS_BlendingMode `mode` and one opacity per channel
// (its alpha is the layer's); an unknown mode lays the overlay's colour with the opacity.
inline Rgba blend_reference(const Rgba& b, const Rgba& o, int mode, const Rgba& q) {
  const float a = q[3];
  Rgba r = {o[0], o[1], o[2], a};
  switch (mode) {
    case KRVS_Normal: {
      const float alpha = a + b[3] * (1.0f - a);
      const float d = alpha <= 0.0f ? alpha + 1.0f : alpha;
      for (int i = 0; i < 3; ++i) r[i] = clamp01((o[i] * a + b[i] * b[3] * (1.0f - a)) / d);
      r[3] = clamp01(alpha);
      break;
    }
    case KRVS_Luminosity:
    case KRVS_Color: {
      const Rgba s = mode == KRVS_Luminosity ? setlum(b, lum601(o)) : setlum(o, lum601(b));
      for (int i = 0; i < 3; ++i) r[i] = b[i] * (1.0f - a) + s[i] * a;
      r[3] = b[3];
      break;
    }
    case KRVS_Mix:
      for (int i = 0; i < 4; ++i) r[i] = mixf(b[i], o[i], a);
      break;
    case KRVS_Overlay:
      for (int i = 0; i < 3; ++i) {
        r[i] = 2.0f * b[i] < b[3] ? 2.0f * o[i] * b[i] + o[i] * (1.0f - b[3]) + b[i] * (1.0f - a)
                                  : a * b[3] - 2.0f * (b[3] - b[i]) * (a - o[i]) + o[i] * (1.0f - b[3]) + b[i] * (1.0f - a);
      }
      r[3] = 1.0f;
      break;
    case KRVS_Min:
      for (int i = 0; i < 4; ++i) r[i] = mixf(b[i], std::min(o[i], b[i]), a);
      break;
    case KRVS_Max:
      for (int i = 0; i < 4; ++i) r[i] = mixf(b[i], std::max(o[i], b[i]), a);
      break;
    case KRVS_Add:
    case KRVS_Subtract:
      for (int i = 0; i < 3; ++i) {
        const float v = mode == KRVS_Add ? b[i] + o[i] : b[i] - o[i];
        r[i] = clamp01(mixf(b[i], clamp01(v), a));
      }
      r[3] = 1.0f;
      break;
    default:
      break;
  }
  Rgba out;
  for (int i = 0; i < 3; ++i) out[i] = mixf(b[i], r[i], clamp01(q[i]));
  out[3] = r[3];
  return out;
}

// The same with one opacity for all channels.
inline Rgba blend_reference(const Rgba& b, const Rgba& o, int mode, float q) {
  return blend_reference(b, o, mode, Rgba{q, q, q, q});
}

}  // namespace korvesta::test
