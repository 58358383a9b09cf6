// Packed host pixel formats (ARGB, BGRA, half BGRA, VUYA) into and out of RGBA textures.
// row_bytes is the byte stride between rows; pixels inside a row are tightly packed.
#ifndef KORVESTA_SHADERS_ADOBE_STREAM_CL
#define KORVESTA_SHADERS_ADOBE_STREAM_CL

#include "korvesta/gpu/kernels/common.cl"

// 8-bit code values span 0..255; 16-bit ones 0..32768 (a 15-bit range with one value of headroom).
#define KRVS_SCALE_8B 255.0f
#define KRVS_SCALE_16B 32768.0f

#define KRVS_PACKED_OPENING(image)                                                   \
  Texel2d tex;                                                                       \
  tex.gid = (int2)(get_global_id(0), get_global_id(1));                              \
  tex.size = (int2)(get_image_width(image), get_image_height(image));                \
  if (!get_texel_boundary(tex)) return;

static inline float4 argb_to_rgba(float4 v) { return (float4)(v.y, v.z, v.w, v.x); }
static inline float4 rgba_to_argb(float4 c) { return (float4)(c.w, c.x, c.y, c.z); }
static inline float4 bgra_swap(float4 v) { return (float4)(v.z, v.y, v.x, v.w); }

// VUYA buffers: components in the order V, U, Y, A.
static inline float4 vuya_to_rgba(float4 v) {
  float y = v.z;
  float u = v.y;
  float cr = v.x;
  return (float4)(y + 1.4f * cr, y - 0.343f * u - 0.711f * cr, y + 1.765f * u, v.w);
}

static inline float4 rgba_to_vuya(float4 c) {
  float y = 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
  float u = -0.169f * c.x - 0.331f * c.y + 0.5f * c.z;
  float v = 0.5f * c.x - 0.419f * c.y - 0.081f * c.z;
  return (float4)(v, u, y, c.w);
}

static inline uint packed_index(int2 gid, uint row_bytes, uint component_bytes) {
  return gid.y * (row_bytes / component_bytes) + gid.x * 4;
}

__kernel void kernel_argb_to_texture_8b(__global const uchar* p_Input, __write_only image2d_t destination,
                                        uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = convert_float4(vload4(0, p_Input + packed_index(tex.gid, row_bytes, 1))) / KRVS_SCALE_8B;
  write_image(destination, argb_to_rgba(v), tex.gid);
}

__kernel void kernel_texture_to_argb_8b(__read_only image2d_t source, __global uchar* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  float4 v = rgba_to_argb(read_image(source, tex.gid)) * KRVS_SCALE_8B;
  vstore4(convert_uchar4_sat(v), 0, p_Output + packed_index(tex.gid, row_bytes, 1));
}

__kernel void kernel_argb_to_texture_16b(__global const ushort* p_Input, __write_only image2d_t destination,
                                         uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = convert_float4(vload4(0, p_Input + packed_index(tex.gid, row_bytes, 2))) / KRVS_SCALE_16B;
  write_image(destination, argb_to_rgba(v), tex.gid);
}

__kernel void kernel_texture_to_argb_16b(__read_only image2d_t source, __global ushort* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  float4 v = rgba_to_argb(read_image(source, tex.gid)) * KRVS_SCALE_16B;
  vstore4(convert_ushort4_sat(v), 0, p_Output + packed_index(tex.gid, row_bytes, 2));
}

__kernel void kernel_argb_to_texture_32b(__global const float* p_Input, __write_only image2d_t destination,
                                         uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = vload4(0, p_Input + packed_index(tex.gid, row_bytes, 4));
  write_image(destination, argb_to_rgba(v), tex.gid);
}

__kernel void kernel_texture_to_argb_32b(__read_only image2d_t source, __global float* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  vstore4(rgba_to_argb(read_image(source, tex.gid)), 0, p_Output + packed_index(tex.gid, row_bytes, 4));
}

__kernel void kernel_bgra_to_texture_8b(__global const uchar* p_Input, __write_only image2d_t destination,
                                        uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = convert_float4(vload4(0, p_Input + packed_index(tex.gid, row_bytes, 1))) / KRVS_SCALE_8B;
  write_image(destination, bgra_swap(v), tex.gid);
}

__kernel void kernel_texture_to_bgra_8b(__read_only image2d_t source, __global uchar* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  float4 v = bgra_swap(read_image(source, tex.gid)) * KRVS_SCALE_8B;
  vstore4(convert_uchar4_sat(v), 0, p_Output + packed_index(tex.gid, row_bytes, 1));
}

__kernel void kernel_bgra_to_texture_32b(__global const float* p_Input, __write_only image2d_t destination,
                                         uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = vload4(0, p_Input + packed_index(tex.gid, row_bytes, 4));
  write_image(destination, bgra_swap(v), tex.gid);
}

__kernel void kernel_texture_to_bgra_32b(__read_only image2d_t source, __global float* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  vstore4(bgra_swap(read_image(source, tex.gid)), 0, p_Output + packed_index(tex.gid, row_bytes, 4));
}

// Half-float rows are indexed in whole half4 pixels.
__kernel void kernel_bgra16f_to_texture(__global const half* p_Input, __write_only image2d_t destination,
                                        uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = vload_half4(tex.gid.y * (row_bytes / 8) + tex.gid.x, p_Input);
  write_image(destination, bgra_swap(v), tex.gid);
}

__kernel void kernel_texture_to_bgra16f(__read_only image2d_t source, __global half* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  vstore_half4_rtz(bgra_swap(read_image(source, tex.gid)), tex.gid.y * (row_bytes / 8) + tex.gid.x, p_Output);
}

// 8-bit chroma is stored around 0.5; 32-bit chroma is stored signed, without an offset.
__kernel void kernel_vuya_to_texture_8b(__global const uchar* p_Input, __write_only image2d_t destination,
                                        uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = convert_float4(vload4(0, p_Input + packed_index(tex.gid, row_bytes, 1))) / KRVS_SCALE_8B;
  v.x -= 0.5f;
  v.y -= 0.5f;
  write_image(destination, vuya_to_rgba(v), tex.gid);
}

__kernel void kernel_texture_to_vuya_8b(__read_only image2d_t source, __global uchar* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  float4 v = rgba_to_vuya(read_image(source, tex.gid));
  v.x += 0.5f;
  v.y += 0.5f;
  vstore4(convert_uchar4_sat(v * KRVS_SCALE_8B), 0, p_Output + packed_index(tex.gid, row_bytes, 1));
}

__kernel void kernel_vuya_to_texture_32b(__global const float* p_Input, __write_only image2d_t destination,
                                         uint row_bytes) {
  KRVS_PACKED_OPENING(destination)
  float4 v = vload4(0, p_Input + packed_index(tex.gid, row_bytes, 4));
  write_image(destination, vuya_to_rgba(v), tex.gid);
}

__kernel void kernel_texture_to_vuya_32b(__read_only image2d_t source, __global float* p_Output, uint row_bytes) {
  KRVS_PACKED_OPENING(source)
  vstore4(rgba_to_vuya(read_image(source, tex.gid)), 0, p_Output + packed_index(tex.gid, row_bytes, 4));
}

#undef KRVS_PACKED_OPENING

#endif
