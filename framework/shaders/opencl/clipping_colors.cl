// Kernel of ClippingColorsKernel (FalseColors.cpp): pixels at or below the low luma level turn
// blue, at or above the high level red; both tests include the level itself.
#ifndef KRVS_CLIPPING_COLORS_CL
#define KRVS_CLIPPING_COLORS_CL

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_clipping_colors(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                     float low, float high) {
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;

  const float4 c = sampled_color(inTexture, tex.size, tex.gid);
  const float luma = dot(c.xyz, kZVQ_Y_YCbCr_factor);
  float4 result = c;
  if (luma <= low) {
    result = (float4)(0.0f, 0.0f, 1.0f, c.w);
  } else if (luma >= high) {
    result = (float4)(1.0f, 0.0f, 0.0f, c.w);
  }
  write_image(outTexture, result, tex.gid);
}

#endif
