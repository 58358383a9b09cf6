// Kernels of the CLut family (CLut.h): identity builders for the 1D, square (2D) and
// cube (3D) shapes, and the conversions that CLutTransform runs. A conversion reads
// the identity of the target shape at its own texel (argument 0) and writes the
// looked-up colour into the same place (argument 1), so the identity texture becomes
// the converted table in place; each work item reads only the texel it writes.
//
// Level conventions: the 1D and 3D identities hold k/(n-1), the square identity holds
// k/n (its last level is (n-1)/n), while sample2DLut addresses levels over [0, 1].
#ifndef KORVESTA_GPU_KERNELS_CLUT_KERNELS
#define KORVESTA_GPU_KERNELS_CLUT_KERNELS

#include "korvesta/gpu/kernels/common.cl"

// Trilinear lookup in a square image of width s holding c x c tiles of n x n texels
// (n = c^2): the two tiles around the blue level are read bilinearly and mixed.
static inline float3 sample2DLut(float3 rgb, __read_only image2d_t lut) {
  float s = (float)get_image_width(lut);
  float c = round(cbrt(s));
  float n = c * c;
  float blue = rgb.z * (n - 1.0f);
  float blue_low = floor(blue);
  float blue_high = ceil(blue);

  float2 tile_low;
  tile_low.y = floor(blue_low / c);
  tile_low.x = blue_low - tile_low.y * c;
  float2 tile_high;
  tile_high.y = floor(blue_high / c);
  tile_high.x = blue_high - tile_high.y * c;

  float inv_c = 1.0f / c;
  float2 inside = (float2)(0.5f / s) + (float2)(inv_c - 1.0f / s) * rgb.xy;
  float2 p_low = tile_low * inv_c + inside;
  float2 p_high = tile_high * inv_c + inside;
  float4 low = read_image(lut, p_low);
  float4 high = read_image(lut, p_high);
  return mix(low, high, blue - blue_low).xyz;
}

// ----- identity builders -----------------------------------------------------------

__kernel void kernel_make1DLut(__write_only image1d_t d1DLut, float2 compression) {
  Texel1d texel;
  texel.gid = get_global_id(0);
  texel.size = get_image_width(d1DLut);
  if (get_global_id(1) != 0 || !get_texel_boundary(texel)) return;
  float span = (float)max(texel.size - 1, 1);
  float v = compress((float3)((float)texel.gid / span), compression).x;
  write_image(d1DLut, (float4)(v, v, v, 1.0f), texel.gid);
}

__kernel void kernel_make2DLut(__write_only image2d_t d2DLut, float2 compression, uint clevel) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = (int2)(get_image_width(d2DLut), get_image_height(d2DLut));
  if (!get_texel_boundary(texel)) return;
  float n = (float)(clevel * clevel);
  float2 position = convert_float2(texel.gid);
  float2 tile = floor(position / n);
  float b = tile.x + (float)clevel * tile.y;
  float2 rg = (position - n * tile) / n;
  float3 rgb = compress((float3)(rg.x, rg.y, b / n), compression);
  write_image(d2DLut, (float4)(rgb, 1.0f), texel.gid);
}

__kernel void kernel_make3DLut(__write_only image3d_t d3DLut, float2 compression) {
  Texel3d texel;
  texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
  texel.size = (int3)(get_image_width(d3DLut), get_image_height(d3DLut), get_image_depth(d3DLut));
  if (!get_texel_boundary(texel)) return;
  float3 span = fmax(convert_float3(texel.size - (int3)(1)), (float3)(1.0f));
  float3 rgb = compress(convert_float3(texel.gid) / span, compression);
  write_image(d3DLut, (float4)(rgb, 1.0f), texel.gid);
}

// ----- lookups by source shape -----------------------------------------------------

static inline float4 lookup_1DLut(float3 id, __read_only image1d_t lut) {
  // Each channel is looked up at its own coordinate in its own channel.
  float4 out = read_image(lut, (float4)(id, 1.0f));
  out.w = 1.0f;
  return out;
}

static inline float4 lookup_2DLut(float3 id, __read_only image2d_t lut) {
  return (float4)(sample2DLut(id, lut), 1.0f);
}

static inline float4 lookup_3DLut(float3 id, __read_only image3d_t lut) {
  float4 out = read_image(lut, id);
  out.w = 1.0f;
  return out;
}

// One conversion kernel per (source shape, target shape): read the target identity at the
// texel, look it up in the source table, write the result in its place. The texel setup follows
// the target's shape. Launch blocks are two-dimensional: for a 1D target only the first row of
// items converts, since a second item on the same texel would read the already converted value
// back as its identity.

#define KRVS_CLUT_TEXEL_1D                                                                    \
  Texel1d texel;                                                                              \
  texel.gid = get_global_id(0);                                                               \
  texel.size = get_image_width(DLutOut);                                                      \
  if (get_global_id(1) != 0 || !get_texel_boundary(texel)) return;

#define KRVS_CLUT_TEXEL_2D                                                                    \
  Texel2d texel;                                                                              \
  texel.gid = (int2)(get_global_id(0), get_global_id(1));                                     \
  texel.size = (int2)(get_image_width(DLutOut), get_image_height(DLutOut));                   \
  if (!get_texel_boundary(texel)) return;

#define KRVS_CLUT_TEXEL_3D                                                                    \
  Texel3d texel;                                                                              \
  texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));                   \
  texel.size = (int3)(get_image_width(DLutOut), get_image_height(DLutOut), get_image_depth(DLutOut)); \
  if (!get_texel_boundary(texel)) return;

#define KRVS_CLUT_CONVERSION(name, target_image, target_texel, source_image, lookup)          \
  __kernel void name(__read_only target_image DLutIdentity, __write_only target_image DLutOut, \
                     __read_only source_image DLut) {                                         \
    target_texel                                                                              \
    float4 id = read_image(DLutIdentity, texel.gid);                                          \
    write_image(DLutOut, lookup(id.xyz, DLut), texel.gid);                                    \
  }

KRVS_CLUT_CONVERSION(kernel_resample1DLut_to_1DLut, image1d_t, KRVS_CLUT_TEXEL_1D, image1d_t, lookup_1DLut)
KRVS_CLUT_CONVERSION(kernel_convert1DLut_to_2DLut, image2d_t, KRVS_CLUT_TEXEL_2D, image1d_t, lookup_1DLut)
KRVS_CLUT_CONVERSION(kernel_convert1DLut_to_3DLut, image3d_t, KRVS_CLUT_TEXEL_3D, image1d_t, lookup_1DLut)
KRVS_CLUT_CONVERSION(kernel_convert2DLut_to_1DLut, image1d_t, KRVS_CLUT_TEXEL_1D, image2d_t, lookup_2DLut)
KRVS_CLUT_CONVERSION(kernel_resample2DLut_to_2DLut, image2d_t, KRVS_CLUT_TEXEL_2D, image2d_t, lookup_2DLut)
KRVS_CLUT_CONVERSION(kernel_convert2DLut_to_3DLut, image3d_t, KRVS_CLUT_TEXEL_3D, image2d_t, lookup_2DLut)
KRVS_CLUT_CONVERSION(kernel_convert3DLut_to_1DLut, image1d_t, KRVS_CLUT_TEXEL_1D, image3d_t, lookup_3DLut)
KRVS_CLUT_CONVERSION(kernel_convert3DLut_to_2DLut, image2d_t, KRVS_CLUT_TEXEL_2D, image3d_t, lookup_3DLut)
KRVS_CLUT_CONVERSION(kernel_resample3DLut_to_3DLut, image3d_t, KRVS_CLUT_TEXEL_3D, image3d_t, lookup_3DLut)

// Unpacks a cube into a host-visible float buffer, `channels` floats per texel (red
// fastest, then green, then blue); channels above 4 are not written.
__kernel void kernel_copy_3DLut(__read_only image3d_t d3DLut, __global float* buffer, uint channels) {
  Texel3d texel;
  texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
  texel.size = (int3)(get_image_width(d3DLut), get_image_height(d3DLut), get_image_depth(d3DLut));
  if (!get_texel_boundary(texel)) return;
  float4 color = read_image(d3DLut, texel.gid);
  color.w = 1.0f;
  size_t index = ((size_t)texel.gid.z * (size_t)texel.size.y + (size_t)texel.gid.y) * (size_t)texel.size.x +
           (size_t)texel.gid.x;
  __global float* out = buffer + index * channels;
  uint written = min(channels, 4u);
  float values[4] = {color.x, color.y, color.z, color.w};
  for (uint k = 0; k < written; ++k) out[k] = values[k];
}

#endif
