// Kernels of BlendKernel: an overlay laid over a source through an optional mask.
#ifndef KORVESTA_GPU_KERNELS_BLEND_KERNELS_CL
#define KORVESTA_GPU_KERNELS_BLEND_KERNELS_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/InterpolationMode.h"

#include "blend.cl"

// interpolation: KRVS_InterpolationMode, sampling relative to the destination's size.
static inline float4 blend_sample(__read_only image2d_t image, int2 size, int2 gid, int interpolation) {
  switch (interpolation) {
    case KRVS_Bicubic: return bicubic_sampled_color(image, size, gid);
    case KRVS_Smooth_Bicubic: return smooth_bicubic_sampled_color(image, size, gid);
    case KRVS_BoxAverage: return box_average_sampled_color(image, size, gid);
    default: return sampled_color(image, size, gid);
  }
}

__kernel void kernel_blend(__read_only image2d_t source, __write_only image2d_t destination,
                           __read_only image2d_t overlay, uint has_mask, float opacity, int mode, int interpolation,
                           __read_only image2d_t mask) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;

  float4 base = blend_sample(source, tex.size, tex.gid, interpolation);
  float4 layer = blend_sample(overlay, tex.size, tex.gid, interpolation);
  float4 m = has_mask != 0u ? bicubic_sampled_color(mask, tex.size, tex.gid) * opacity : (float4)(opacity);
  float4 over = mix(base, layer, layer.w);
  write_image(destination, blend(base, over, mode, m), tex.gid);
}

// A 12 x 12 test checkerboard; levels is not read.
__kernel void kernel_grid(int levels, __write_only image2d_t destination) {
  (void)levels;
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;

  float u = (float)tex.gid.x / (float)max(tex.size.x - 1, 1);
  float v = (float)tex.gid.y / (float)max(tex.size.y - 1, 1);
  float k = (float)((((int)(u * 12.0f)) + ((int)(v * 12.0f))) % 2);
  write_image(destination, (float4)(k * u, k * v, k, 1.0f), tex.gid);
}

#endif
