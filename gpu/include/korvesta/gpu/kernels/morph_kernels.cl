// Line passes of MorphKernel (DilateKernel, ErodeKernel): one horizontal or vertical
// pass per launch, selected by `step`. The destination may differ in size from the
// source: each destination texel maps onto the source grid by its normalised
// coordinate, and reads outside the source clamp to the edge (nearest sampler).
#ifndef KORVESTA_GPU_KERNELS_MORPH_KERNELS
#define KORVESTA_GPU_KERNELS_MORPH_KERNELS

#include "korvesta/gpu/kernels/common.cl"

// The normalised coordinate gid / (size - 1) times the source size lands one texel past the
// source for the last row and column; the position is clamped into the source so that the
// window stays centred there too (between equal sizes the mapping is the identity).
static inline int2 morph_source_position(Texel2d texel, int2 source_size) {
  // A destination one texel wide (or high) has no span to normalise over.
  float2 span = fmax(convert_float2(texel.size - (int2)(1, 1)), (float2)(1.0f, 1.0f));
  float2 coords = convert_float2(texel.gid) / span;
  return min(convert_int2(coords * convert_float2(source_size)), source_size - (int2)(1, 1));
}

__kernel void kernel_dilate(__read_only image2d_t source, __write_only image2d_t destination, int size, int2 step) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(texel)) return;

  int2 position = morph_source_position(texel, get_image_dim(source));
  // The start colour makes dilation never answer a component below 0.
  float4 result = (float4)(0.0f);
  for (int j = -size; j <= size; ++j) {
    result = fmax(result, read_image(source, position + (int2)(j, j) * step));
  }
  write_image(destination, result, texel.gid);
}

__kernel void kernel_erode(__read_only image2d_t source, __write_only image2d_t destination, int size, int2 step) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(texel)) return;

  int2 position = morph_source_position(texel, get_image_dim(source));
  // The start colour makes erosion never answer a component above 1.
  float4 result = (float4)(1.0f);
  for (int j = -size; j <= size; ++j) {
    result = fmin(result, read_image(source, position + (int2)(j, j) * step));
  }
  write_image(destination, result, texel.gid);
}

#endif
