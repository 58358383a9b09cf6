// Colour-only gamma curves and "kernel_gamma"; the alpha channel is never curved here.
#ifndef KORVESTA_GPU_KERNELS_GAMMA_KERNELS_CL
#define KORVESTA_GPU_KERNELS_GAMMA_KERNELS_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/TransformDirection.h"

#include "gamma.cl"

static inline float3 __attribute__((overloadable)) apply_gamma_forward(float3 c, KRVS_GammaParameters params) {
  return (float3)(gamma_forward_channel(c.x, params), gamma_forward_channel(c.y, params),
                  gamma_forward_channel(c.z, params));
}

static inline float3 __attribute__((overloadable)) apply_gamma_inverse(float3 c, KRVS_GammaParameters params) {
  return (float3)(gamma_inverse_channel(c.x, params), gamma_inverse_channel(c.y, params),
                  gamma_inverse_channel(c.z, params));
}

// direction: KRVS_TransformDirection; KRVS_None leaves the colour as it is.
__kernel void kernel_gamma(__read_only image2d_t source, __write_only image2d_t destination,
                           KRVS_GammaParameters params, int direction, float impact) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;

  float4 in = sampled_color(source, tex.size, tex.gid);
  float3 rgb = in.xyz;
  float3 curved = rgb;
  if (direction == KRVS_Forward) curved = apply_gamma_forward(rgb, params);
  else if (direction == KRVS_Inverse) curved = apply_gamma_inverse(rgb, params);
  write_image(destination, (float4)(mix(rgb, curved, impact), in.w), tex.gid);
}

#endif
