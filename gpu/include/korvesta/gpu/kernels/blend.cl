// Blend modes (KRVS_BlendingMode) of an overlay over a base: the one definition shared by
// BlendKernel ("kernel_blend") and every film kernel that lays a layer over the image.
#ifndef KORVESTA_GPU_KERNELS_BLEND_CL
#define KORVESTA_GPU_KERNELS_BLEND_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/BlendingMode.h"
#include "korvesta/base/shared/ColorConstants.h"

static inline float __attribute__((overloadable)) min_component(float2 v) { return fmin(v.x, v.y); }
static inline float __attribute__((overloadable)) min_component(float3 v) { return fmin(fmin(v.x, v.y), v.z); }
static inline float __attribute__((overloadable)) min_component(float4 v) {
  return fmin(fmin(v.x, v.y), fmin(v.z, v.w));
}
static inline float __attribute__((overloadable)) max_component(float2 v) { return fmax(v.x, v.y); }
static inline float __attribute__((overloadable)) max_component(float3 v) { return fmax(fmax(v.x, v.y), v.z); }
static inline float __attribute__((overloadable)) max_component(float4 v) {
  return fmax(fmax(v.x, v.y), fmax(v.z, v.w));
}

// Pulls a colour back into [0, 1] along the line to its own luma, keeping the luma. A luma that is
// itself outside [0, 1] (scene-linear input above 1, or below 0) leaves no chroma to keep: the
// colour becomes the grey of its luma. That limit is where the scale factors go to 0 as the luma
// reaches 0 or 1, so the result stays continuous, and a grey outside [0, 1] no longer divides 0 by 0.
static inline float3 clipcolor(float3 c) {
  float l = lum(c);
  float n = min_component(c);
  float x = max_component(c);
  float3 r = c;
  if (n < 0.0f) r = l + (r - l) * (l > 0.0f ? l / (l - n) : 0.0f);
  if (x > 1.0f) r = l + (r - l) * (l < 1.0f ? (1.0f - l) / (x - l) : 0.0f);
  return r;
}

static inline float3 setlum(float3 c, float l) { return clipcolor(c + (l - lum(c))); }

// Porter-Duff "over" with straight alpha; a fully transparent result divides by 1, giving black.
static inline float4 blend_normal_alpha(float4 b, float3 o, float a) {
  float alpha = a + b.w * (1.0f - a);
  float divisor = alpha <= 0.0f ? alpha + 1.0f : alpha;
  float3 rgb = (o * a + b.xyz * b.w * (1.0f - a)) / divisor;
  return clamp((float4)(rgb, alpha), 0.0f, 1.0f);
}

static inline float4 blend_luminosity_alpha(float4 b, float3 o, float a) {
  return (float4)(b.xyz * (1.0f - a) + setlum(b.xyz, lum(o)) * a, b.w);
}

static inline float4 blend_color_alpha(float4 b, float3 o, float a) {
  return (float4)(b.xyz * (1.0f - a) + setlum(o, lum(b.xyz)) * a, b.w);
}

static inline float blend_overlay_channel(float bc, float ba, float oc, float a) {
  if (2.0f * bc < ba) return 2.0f * oc * bc + oc * (1.0f - ba) + bc * (1.0f - a);
  return a * ba - 2.0f * (ba - bc) * (a - oc) + oc * (1.0f - ba) + bc * (1.0f - a);
}

static inline float4 blend_overlay_alpha(float4 b, float3 o, float a) {
  return (float4)(blend_overlay_channel(b.x, b.w, o.x, a), blend_overlay_channel(b.y, b.w, o.y, a),
                  blend_overlay_channel(b.z, b.w, o.z, a), 1.0f);
}

static inline float4 blend_add_alpha(float4 b, float3 o, float a) {
  return clamp((float4)(mix(b.xyz, clamp(b.xyz + o, 0.0f, 1.0f), a), 1.0f), 0.0f, 1.0f);
}

static inline float4 blend_subtract_alpha(float4 b, float3 o, float a) {
  return clamp((float4)(mix(b.xyz, clamp(b.xyz - o, 0.0f, 1.0f), a), 1.0f), 0.0f, 1.0f);
}

// Per-mode formulas with the overlay's own alpha as its weight.
static inline float4 blend_normal(float4 b, float4 o) { return blend_normal_alpha(b, o.xyz, o.w); }
static inline float4 blend_luminosity(float4 b, float4 o) { return blend_luminosity_alpha(b, o.xyz, o.w); }
static inline float4 blend_color(float4 b, float4 o) { return blend_color_alpha(b, o.xyz, o.w); }
static inline float4 blend_overlay(float4 b, float4 o) { return blend_overlay_alpha(b, o.xyz, o.w); }
static inline float4 blend_add(float4 b, float4 o) { return blend_add_alpha(b, o.xyz, o.w); }
static inline float4 blend_subtract(float4 b, float4 o) { return blend_subtract_alpha(b, o.xyz, o.w); }

// opacity.xyz weighs each colour channel of the result; opacity.w is the layer's alpha.
static inline float4 __attribute__((overloadable)) blend(float4 b, float4 o, int mode, float4 opacity) {
  float3 w = clamp(opacity.xyz, 0.0f, 1.0f);
  float a = opacity.w;
  float4 r = (float4)(o.xyz, a);
  switch (mode) {
    case KRVS_Normal: r = blend_normal_alpha(b, o.xyz, a); break;
    case KRVS_Luminosity: r = blend_luminosity_alpha(b, o.xyz, a); break;
    case KRVS_Color: r = blend_color_alpha(b, o.xyz, a); break;
    case KRVS_Mix: r = mix(b, o, a); break;
    case KRVS_Overlay: r = blend_overlay_alpha(b, o.xyz, a); break;
    case KRVS_Min: r = mix(b, fmin(o, b), a); break;
    case KRVS_Max: r = mix(b, fmax(o, b), a); break;
    case KRVS_Add: r = blend_add_alpha(b, o.xyz, a); break;
    case KRVS_Subtract: r = blend_subtract_alpha(b, o.xyz, a); break;
    default: break;
  }
  return mix(b, r, (float4)(w, 1.0f));
}

static inline float4 __attribute__((overloadable)) blend(float4 b, float4 o, int mode, float opacity) {
  return blend(b, o, mode, (float4)(opacity));
}

static inline float3 __attribute__((overloadable)) blend(float3 b, float3 o, int mode, float opacity) {
  return blend((float4)(b, 1.0f), (float4)(o, 1.0f), mode, (float4)(opacity)).xyz;
}

#endif
