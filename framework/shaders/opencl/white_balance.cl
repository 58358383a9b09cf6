// Kernel of WBKernel (WhiteBalance.cpp): a von Kries white-point shift in an LMS space. The
// temperature moves the white's chromaticity x (twice as fast towards warm, negative values), the
// tint moves y off the daylight locus approximation; the colour is scaled in LMS by the ratio of the
// reference white's cone response to the shifted white's, then clamped to [0, 1].
#ifndef KRVS_WHITE_BALANCE_CL
#define KRVS_WHITE_BALANCE_CL

#include "korvesta/gpu/kernels/common.cl"

#include "shaders/shared/ColorUtils.cl"
#include "shaders/shared/KernelUtils.cl"

// The scaling of the cone responses, the same for every pixel.
static inline float3 white_balance_factors(float temperature, float tint) {
  const float x = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
  const float y = (2.87f * x - 3.0f * x * x - 0.27509507f) + tint * 0.05f;

  const float X = x / y;
  const float Y = 1.0f;
  const float Z = (1.0f - x - y) / y;

  // Cone response of the shifted white.
  const float L = 0.7328f * X + 0.4296f * Y - 0.1624f * Z;
  const float M = -0.7036f * X + 1.6975f * Y + 0.0061f * Z;
  const float S = 0.0030f * X + 0.0136f * Y + 0.9834f * Z;
  // The reference white's response over it.
  return (float3)(0.949237f / L, 1.03542f / M, 1.08728f / S);
}

// A colour in the cone space of the shift: its LMS response (xyz) and the scale (w) that brought it
// into [-1, 1]. The shift is linear: colours beyond 1 go through it scaled and are scaled back, so
// near the end of the float range the matrices do not overflow into inf - inf.
static inline float4 white_balance_lms(float3 rgb) {
  const float3x3 rgb_to_lms = make_float3x3((float3)(0.390405f, 0.549941f, 0.00892632f),
                                            (float3)(0.0708416f, 0.963172f, 0.00135775f),
                                            (float3)(0.0231082f, 0.128021f, 0.936245f));
  const float s = fmax(1.0f, fmax(fabs(rgb.x), fmax(fabs(rgb.y), fabs(rgb.z))));
  return (float4)(mat3x3_mul_vec3(rgb_to_lms, rgb / s), s);
}

// The colour of white_balance_lms shifted by the factors, clamped to [0, 1]. One LMS response serves
// every shift of the same colour.
static inline float3 shifted_white_balance(float4 lms, float3 balance) {
  const float3x3 lms_to_rgb = make_float3x3((float3)(2.85847f, -1.62879f, -0.0248910f),
                                            (float3)(-0.210182f, 1.15820f, 3.24281e-4f),
                                            (float3)(-0.0418120f, -0.118169f, 1.06867f));
  return clamp(mat3x3_mul_vec3(lms_to_rgb, lms.xyz * balance) * lms.w, 0.0f, 1.0f);
}

// white_balance_lms of eight colours (ColorPlanes8): the LMS planes and the scale of each colour.
typedef struct {
  ColorPlanes8 lms;
  float8 scale;
} WhiteBalanceLms8;

static inline WhiteBalanceLms8 white_balance_lms_planes(ColorPlanes8 c) {
  WhiteBalanceLms8 out;
  out.scale = fmax(1.0f, fmax(fabs(c.x), fmax(fabs(c.y), fabs(c.z))));
  const float8 inverse = 1.0f / out.scale;
  const float8 r = c.x * inverse;
  const float8 g = c.y * inverse;
  const float8 b = c.z * inverse;
  out.lms = color_planes8(0.390405f * r + 0.549941f * g + 0.00892632f * b,
                          0.0708416f * r + 0.963172f * g + 0.00135775f * b,
                          0.0231082f * r + 0.128021f * g + 0.936245f * b);
  return out;
}

// shifted_white_balance of eight colours.
static inline ColorPlanes8 shifted_white_balance_planes(WhiteBalanceLms8 w, float3 balance) {
  const float8 l = w.lms.x * balance.x;
  const float8 m = w.lms.y * balance.y;
  const float8 s = w.lms.z * balance.z;
  return color_planes8(clamp((2.85847f * l - 1.62879f * m - 0.0248910f * s) * w.scale, 0.0f, 1.0f),
                       clamp((-0.210182f * l + 1.15820f * m + 3.24281e-4f * s) * w.scale, 0.0f, 1.0f),
                       clamp((-0.0418120f * l - 0.118169f * m + 1.06867f * s) * w.scale, 0.0f, 1.0f));
}

// One colour shifted by the factors.
static inline float3 apply_white_balance(float3 rgb, float3 balance) {
  return shifted_white_balance(white_balance_lms(rgb), balance);
}

static inline float3 source_white_balance(float3 rgb, float temperature, float tint) {
  return apply_white_balance(rgb, white_balance_factors(temperature, tint));
}

__kernel void kernel_white_balance(__read_only image2d_t source, __write_only image2d_t destination,
                                   float temperature, float tint) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  write_image(destination, (float4)(source_white_balance(in.xyz, temperature, tint), in.w), tex.gid);
}

#endif
