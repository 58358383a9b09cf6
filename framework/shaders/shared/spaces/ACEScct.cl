// ACES AP0 / AP1 (ACEScg) / ACEScct conversions. The matrices are applied one after another
// through XYZ, with no chromatic adaptation between the ACES and D65 white points.
// Alpha passes through every function.
#ifndef KORVESTA_SHADERS_SPACES_ACESCCT_CL
#define KORVESTA_SHADERS_SPACES_ACESCCT_CL

#include "korvesta/gpu/kernels/common.cl"

#include "LinearRgb.cl"

__constant float ACES_CC_MIN = -0.35844748858447484f;
__constant float ACES_CC_MAX = 1.4679963120447153f;
__constant float NORM_CC_MIN = -0.35844748858447484f;
__constant float NORM_CC_MAX = 1.4679963120447153f;
__constant float ACES_CCT_MAX = 1.4679963120447153f;
__constant float ACES_CCT_MIN = 0.0729055341958355f;
__constant float ACES_C1 = 0.0078125f;
__constant float ACES_C2 = 10.5402377416545f;
__constant float ACES_C3 = 0.155251141552511f;
// Largest finite half float: ACEScct code values at the top of the range decode to it.
__constant float ACES_HALF_MAX = 65504.0f;

static inline float4 acescg_to_xyzw(float4 c) {
  return (float4)(0.6624541811085053f * c.x + 0.13400420645643313f * c.y + 0.15618768700490782f * c.z,
                  0.27222871678091454f * c.x + 0.6740817658111483f * c.y + 0.05368951740793705f * c.z,
                  -0.005574649490394108f * c.x + 0.004060733528982825f * c.y + 1.0103391003129973f * c.z, c.w);
}

static inline float4 xyzw_to_acescg(float4 c) {
  return (float4)(1.6410233796943259f * c.x - 0.32480329418479004f * c.y - 0.23642469523761225f * c.z,
                  -0.6636628587229829f * c.x + 1.6153315916573379f * c.y + 0.016756347685530137f * c.z,
                  0.011721894328375376f * c.x - 0.008284441996237409f * c.y + 0.9883948585390215f * c.z, c.w);
}

static inline float4 aces_ap0_to_xyzw(float4 c) {
  return (float4)(0.9525523959381857f * c.x + 0.0f * c.y + 9.367863166046855e-05f * c.z,
                  0.34396644976507507f * c.x + 0.7281660966134857f * c.y - 0.07213254637856079f * c.z,
                  0.0f * c.x + 0.0f * c.y + 1.0088251843515859f * c.z, c.w);
}

static inline float4 xyzw_to_aces_ap0(float4 c) {
  return (float4)(1.0498110174979742f * c.x + 0.0f * c.y - 9.748454057925287e-05f * c.z,
                  -0.4959030231300375f * c.x + 1.3733130458157063f * c.y + 0.09824003605226187f * c.z,
                  0.0f * c.x + 0.0f * c.y + 0.9912520182111802f * c.z, c.w);
}

static inline float acescct_to_acescg_channel(float c) {
  if (c <= ACES_C3) return (c - ACES_CCT_MIN) / ACES_C2;
  if (c < ACES_CCT_MAX) return exp2(17.52f * c - 9.72f);
  return ACES_HALF_MAX;
}

static inline float acescg_to_acescct_channel(float c) {
  if (c <= ACES_C1) return ACES_C2 * c + ACES_CCT_MIN;
  return (log2(c) + 9.72f) / 17.52f;
}

static inline float4 acescct_to_acescg(float4 c) {
  return (float4)(acescct_to_acescg_channel(c.x), acescct_to_acescg_channel(c.y), acescct_to_acescg_channel(c.z),
                  c.w);
}

static inline float4 acescg_to_acescct(float4 c) {
  return (float4)(acescg_to_acescct_channel(c.x), acescg_to_acescct_channel(c.y), acescg_to_acescct_channel(c.z),
                  c.w);
}

static inline float4 aces_ap0_to_acescct(float4 c) { return acescg_to_acescct(xyzw_to_acescg(aces_ap0_to_xyzw(c))); }
static inline float4 acescct_to_aces_ap0(float4 c) { return xyzw_to_aces_ap0(acescg_to_xyzw(acescct_to_acescg(c))); }

static inline float4 normalize_acescct(float4 v, float4 lo, float4 hi) { return (v - lo) / (hi - lo); }
static inline float4 denormalize_acescct(float4 v, float4 lo, float4 hi) { return v * (hi - lo) + lo; }

static inline float4 acescct_to_linear_rgb(float4 c) {
  float4 lo = (float4)(NORM_CC_MIN, NORM_CC_MIN, NORM_CC_MIN, 0.0f);
  float4 hi = (float4)(NORM_CC_MAX, NORM_CC_MAX, NORM_CC_MAX, 1.0f);
  float4 v = normalize_acescct(c, lo, hi);
  return rec2020_gamma_encode(xyzw_to_rgb(acescg_to_xyzw(acescct_to_acescg(v))));
}

static inline float4 linear_rgb_to_acescct(float4 c) {
  float4 lo = (float4)(NORM_CC_MIN, NORM_CC_MIN, NORM_CC_MIN, 0.0f);
  float4 hi = (float4)(NORM_CC_MAX, NORM_CC_MAX, NORM_CC_MAX, 1.0f);
  float4 v = acescg_to_acescct(xyzw_to_acescg(rgb_to_xyzw(rec2020_gamma_decode(c))));
  return denormalize_acescct(v, lo, hi);
}

#endif
