// Directional resize filters of the library; no host class dispatches them. Each runs
// once along (1, 0) and once along (0, 1), reading the source with the normalised
// linear sampler so that neighbouring taps are folded into single filtered reads.
#ifndef KORVESTA_GPU_KERNELS_RESIZE_KERNELS
#define KORVESTA_GPU_KERNELS_RESIZE_KERNELS

#include "korvesta/gpu/kernels/common.cl"

// Five-tap filter (2 4 5 4 2)/17 folded into three linear taps: the taps at 1 and 2
// merge into one read at offset (4 x 1 + 2 x 2) / 6 = 4/3 with weight 6/17 per side,
// the centre keeps 5/17; the weights sum to 1.
__constant float kResizeGaussCenter = 0.29411764f;
__constant float kResizeGaussSide = 0.35294117f;
__constant float kResizeGaussOffset = 1.3333333f;

__kernel void kernel_gauss(__read_only image2d_t source, __write_only image2d_t destination, float2 direction) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(texel)) return;

  float2 uv = get_texel_coords(texel);
  float2 off = kResizeGaussOffset * direction / convert_float2(get_image_dim(source));
  float4 result = kResizeGaussCenter * read_image(source, uv) +
          kResizeGaussSide * (read_image(source, uv + off) + read_image(source, uv - off));
  write_image(destination, result, texel.gid);
}

// Windowed sinc (a = 4) taps at whole-texel offsets 0..4 along the direction.
__constant float kResizeLanczosWeights[5] = {0.38026f, 0.27667f, 0.08074f, -0.02612f, -0.02143f};

__kernel void kernel_lanczos(__read_only image2d_t source, __write_only image2d_t destination, float2 direction) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(texel)) return;

  float2 uv = get_texel_coords(texel);
  float2 unit = direction / convert_float2(get_image_dim(source));
  float4 result = kResizeLanczosWeights[0] * read_image(source, uv);
  for (int k = 1; k <= 4; ++k) {
    float2 off = (float)k * unit;
    result += kResizeLanczosWeights[k] * (read_image(source, uv + off) + read_image(source, uv - off));
  }
  write_image(destination, result, texel.gid);
}

#endif
