// Samplers and the texel helpers every kernel uses: the boundary test of the launch grid (grids
// are rounded up to whole work groups, so extra work items must not write), normalised texel
// coordinates, and image reads and writes with the program's two samplers.
#ifndef KORVESTA_GPU_KERNELS_OPENCL_COMMON
#define KORVESTA_GPU_KERNELS_OPENCL_COMMON

#include "korvesta/gpu/kernels/type_cast.cl"

__constant sampler_t nearest_sampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__constant sampler_t linear_normalized_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;

// False when the work item lies outside the extent it covers.
static inline bool KRVS_OVERLOAD get_texel_boundary(Texel1d texel) { return texel.gid < texel.size; }
static inline bool KRVS_OVERLOAD get_texel_boundary(Texel2d texel) { return all(texel.gid < texel.size); }
static inline bool KRVS_OVERLOAD get_texel_boundary(Texel3d texel) { return all(texel.gid < texel.size); }

// 0 at the first texel, 1 at the last. An extent of one texel has no span and answers 0.
static inline float KRVS_OVERLOAD get_texel_coords(Texel1d texel) {
  return (float)texel.gid / (float)max(texel.size - 1, 1);
}
static inline float2 KRVS_OVERLOAD get_texel_coords(Texel2d texel) {
  return convert_float2(texel.gid) / convert_float2(max(texel.size - (int2)(1), (int2)(1)));
}
static inline float3 KRVS_OVERLOAD get_texel_coords(Texel3d texel) {
  return convert_float3(texel.gid) / convert_float3(max(texel.size - (int3)(1), (int3)(1)));
}

// The opening of a 2D kernel: the work item's texel over the destination's extent.
static inline Texel2d KRVS_OVERLOAD texel_2d(__write_only image2d_t destination) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = get_image_dim(destination);
  return texel;
}

// Integer coordinates: nearest texel, clamped to the edge.
static inline float4 KRVS_OVERLOAD read_image(__read_only image1d_t image, int coords) {
  return read_imagef(image, nearest_sampler, coords);
}
static inline float4 KRVS_OVERLOAD read_image(__read_only image2d_t image, int2 coords) {
  return read_imagef(image, nearest_sampler, coords);
}
static inline float4 KRVS_OVERLOAD read_image(__read_only image3d_t image, int3 coords) {
  return read_imagef(image, nearest_sampler, (int4)(coords, 0));
}

// Normalised float coordinates: linear filtering, mirrored repeat.
static inline float4 KRVS_OVERLOAD read_image(__read_only image1d_t image, float coords) {
  return read_imagef(image, linear_normalized_sampler, coords);
}
static inline float4 KRVS_OVERLOAD read_image(__read_only image2d_t image, float2 coords) {
  return read_imagef(image, linear_normalized_sampler, coords);
}
static inline float4 KRVS_OVERLOAD read_image(__read_only image3d_t image, float3 coords) {
  return read_imagef(image, linear_normalized_sampler, (float4)(coords, 0.0f));
}
// A per-channel curve lookup: x reads red, y green, z blue, each at its own position; w is kept.
static inline float4 KRVS_OVERLOAD read_image(__read_only image1d_t image, float4 coords) {
  return (float4)(read_imagef(image, linear_normalized_sampler, coords.x).x,
                  read_imagef(image, linear_normalized_sampler, coords.y).y,
                  read_imagef(image, linear_normalized_sampler, coords.z).z, coords.w);
}

static inline void KRVS_OVERLOAD write_image(__write_only image1d_t image, float4 color, int coords) {
  write_imagef(image, coords, color);
}
static inline void KRVS_OVERLOAD write_image(__write_only image2d_t image, float4 color, int2 coords) {
  write_imagef(image, coords, color);
}
#if defined(cl_khr_3d_image_writes) || defined(__opencl_c_3d_image_writes)
static inline void KRVS_OVERLOAD write_image(__write_only image3d_t image, float4 color, int3 coords) {
  write_imagef(image, (int4)(coords, 0), color);
}
#endif

static inline float3 KRVS_OVERLOAD compress(float3 rgb, float2 compression) {
  return compression.x * rgb + compression.y;
}

#endif
