// Kernel of FalseColorsKernel (FalseColors.cpp): one of `levels` colours by luma. The level is the
// luma scaled to levels - 1 and truncated, so level 0 covers luma below 1 / (levels - 1) and the
// top level only luma of 1 and above. The conversion saturates, so very large or NaN lumas land on a
// level instead of an undefined integer.
#ifndef KRVS_FALSE_COLORS_CL
#define KRVS_FALSE_COLORS_CL

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_falseColor(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                __global const float* color_map, int levels) {
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;

  const float4 c = sampled_color(inTexture, tex.size, tex.gid);
  const float luma = dot(c.xyz, kZVQ_Y_YUV_factor);
  const int i = clamp(convert_int_sat_rtz(luma * (float)(levels - 1)), 0, levels - 1);
  write_image(outTexture, (float4)(color_map[3 * i], color_map[3 * i + 1], color_map[3 * i + 2], c.w), tex.gid);
}

#endif
