// Sampling at the destination's resolution (PassKernel and every pass that reads a source of
// another size). The pass kernel itself is in resample_kernels.cl: a kernel here would be in every
// program.
//
// Equal sizes read the source texel exactly; other sizes map the destination's corners onto the
// source's corner texels, coords = gid / (destination - 1) x (source - 1), and interpolate there. A
// destination one texel wide (or high) has no span on that axis and samples the first column (row).
#ifndef KORVESTA_GPU_KERNELS_OPENCL_STD_KERNELS
#define KORVESTA_GPU_KERNELS_OPENCL_STD_KERNELS

#include "korvesta/gpu/kernels/resample.cl"

static inline float2 KRVS_OVERLOAD destination_to_source(int2 size, int2 gid, int2 source_size) {
  const float2 span = convert_float2(max(size - (int2)(1), (int2)(1)));
  return convert_float2(gid) / span * convert_float2(source_size - (int2)(1));
}

static inline float4 KRVS_OVERLOAD sampled_color(__read_only image2d_t source, int2 size, int2 gid) {
  const int2 source_size = get_image_dim(source);
  if (all(source_size == size)) return read_image(source, gid);
  const float2 coords = destination_to_source(size, gid, source_size);
  return tex2D_bilinear(source, coords.x, coords.y);
}

static inline float4 KRVS_OVERLOAD bicubic_sampled_color(__read_only image2d_t source, int2 size, int2 gid) {
  const int2 source_size = get_image_dim(source);
  if (all(source_size == size)) return read_image(source, gid);
  const float2 coords = destination_to_source(size, gid, source_size);
  return tex2D_bicubic(source, coords.x, coords.y);
}

static inline float4 KRVS_OVERLOAD smooth_bicubic_sampled_color(__read_only image2d_t source, int2 size, int2 gid) {
  const int2 source_size = get_image_dim(source);
  if (all(source_size == size)) return read_image(source, gid);
  const float2 coords = destination_to_source(size, gid, source_size);
  return tex2D_smooth_bicubic(source, coords.x, coords.y);
}

static inline float4 KRVS_OVERLOAD box_average_sampled_color(__read_only image2d_t source, int2 size, int2 gid) {
  const int2 source_size = get_image_dim(source);
  if (all(source_size == size)) return read_image(source, gid);
  const float2 coords = destination_to_source(size, gid, source_size);
  return tex2D_box_average(source, coords.x, coords.y);
}

#endif
