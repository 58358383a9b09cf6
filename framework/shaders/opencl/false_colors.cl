// Kernel of FalseColorsKernel (FalseColors.cpp): one of `levels` colours by luma. The level is the
// luma scaled to levels - 1 and truncated, so level 0 covers luma below 1 / (levels - 1) and the
// top level only luma of 1 and above. The conversion saturates, so very large or NaN lumas land on a
// level instead of an undefined integer.
#ifndef KRVS_FALSE_COLORS_CL
#define KRVS_FALSE_COLORS_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"

static inline float4 false_color_of(float4 c, __global const float* color_map, int levels) {
  const float luma = dot(c.xyz, kZVQ_Y_YUV_factor);
  const int i = clamp(convert_int_sat_rtz(luma * (float)(levels - 1)), 0, levels - 1);
  return (float4)(color_map[3 * i], color_map[3 * i + 1], color_map[3 * i + 2], c.w);
}

__kernel void kernel_falseColor(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                __global const float* color_map, int levels) {
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;
  write_image(outTexture, false_color_of(sampled_color(inTexture, tex.size, tex.gid), color_map, levels), tex.gid);
}

// A fitted legend image laid over `base` as OverlayKernel lays it: colour only, the base keeps its
// alpha. `flips` holds the horizontal and vertical mirroring.
static inline float4 false_color_legend_over(float4 base, __read_only image2d_t legend, int2 gid, float2 offset,
                                             float opacity, uint2 flips) {
  const int2 size = get_image_dim(legend);
  int2 c = gid - convert_int2_rtz(offset);
  float4 color = (float4)(0.0f);
  if (all(c >= (int2)(0)) && all(c < size)) {
    if (flips.x) c.x = size.x - 1 - c.x;
    if (flips.y) c.y = size.y - 1 - c.y;
    color = read_image(legend, c);
  }
  const float4 mixed = mix(base, color, color.w);
  const float4 result = blend(base, mixed, KRVS_Normal, opacity);
  return (float4)(result.xyz, base.w);
}

// A step's result as a texture of the destination's format keeps it: rounded to half floats when
// `half_steps` is set.
static inline float4 false_color_step(float4 v, uint half_steps) {
  if (half_steps == 0) return v;
  __private ushort stored[4];
  vstore_half4_rte(v, 0, (__private half*)stored);
  return vload_half4(0, (__private const half*)stored);
}

// The ramp laid over the picture, the false colours of the result, and the scale laid over them, in
// one launch: what the ramp overlay, kernel_falseColor and the scale overlay give one after the
// other on textures of the destination's format (32-bit floats, or half floats with `half_steps`).
__kernel void kernel_falseColor_legend(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                       __global const float* color_map, int levels,
                                       __read_only image2d_t ramp, float2 ramp_offset,
                                       __read_only image2d_t scale, float2 scale_offset, float opacity,
                                       uint is_h_flipped, uint is_v_flipped, uint half_steps) {
  const uint2 flips = (uint2)(is_h_flipped, is_v_flipped);
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;
  const float4 base = sampled_color(inTexture, tex.size, tex.gid);
  const float4 ramped =
      false_color_step(false_color_legend_over(base, ramp, tex.gid, ramp_offset, opacity, flips), half_steps);
  const float4 coloured = false_color_step(false_color_of(ramped, color_map, levels), half_steps);
  write_image(outTexture, false_color_legend_over(coloured, scale, tex.gid, scale_offset, opacity, flips), tex.gid);
}

#endif
