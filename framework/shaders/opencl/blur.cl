// Kernel of BlurKernel: red, green and blue each from the copy blurred by its channel's radius,
// alpha from the unblurred source.
#ifndef KRVS_BLUR_CL
#define KRVS_BLUR_CL

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_blur_channels(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                   __read_only image2d_t red, __read_only image2d_t green,
                                   __read_only image2d_t blue) {
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;

  const float4 color = (float4)(sampled_color(red, tex.size, tex.gid).x, sampled_color(green, tex.size, tex.gid).y,
                                sampled_color(blue, tex.size, tex.gid).z,
                                sampled_color(inTexture, tex.size, tex.gid).w);
  write_image(outTexture, color, tex.gid);
}

#endif
