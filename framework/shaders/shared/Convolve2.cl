// Kernels of FastBlur: one direction of a separable blur whose taps are folded into pairs, each
// pair read with one bilinear fetch at a fractional offset on either side of the centre.
//
// "kernel_convolve2_line" reads and writes images. The three buffer kernels run the same blur with
// the image read once into a buffer of half floats (as the work texture of the image passes was)
// and written once at the end: plain buffer loads are far cheaper than image reads on CPU devices
// and let the compiler vectorise across work items.
#ifndef KORVESTA_SHADERS_CONVOLVE2_CL
#define KORVESTA_SHADERS_CONVOLVE2_CL

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_convolve2_line(__read_only image2d_t input, __write_only image2d_t output,
                                    __global const float* weights, __global const float* offsets, int samples,
                                    float2 direction) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(output), get_image_height(output));
  if (!get_texel_boundary(tex)) return;

  float2 centre = convert_float2(tex.gid);
  float2 last = convert_float2(tex.size - 1);
  float4 result = (float4)(0.0f);
  for (int i = 0; i < samples; ++i) {
    float2 d = direction * offsets[i];
    float2 p0 = centre + d;
    float2 p1 = centre - d;
    // A tap outside the image folds back onto the centre pixel instead of clamping to the border.
    p0 = select(p0, centre, isless(p0, (float2)(0.0f)) || isgreater(p0, last));
    p1 = select(p1, centre, isless(p1, (float2)(0.0f)) || isgreater(p1, last));
    result += weights[i] * (tex2D_bilinear(input, p0.x, p0.y) + tex2D_bilinear(input, p1.x, p1.y));
  }
  write_image(output, result, tex.gid);
}

// The image's texels into a buffer of its size, row by row.
__kernel void kernel_convolve2_load(__read_only image2d_t input, __global half* target, int width, int height) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  vstore_half4(read_image(input, (int2)(x, y)), (size_t)(y * width + x), target);
}

// The buffer passes split tex2D_bilinear's fetch by axis. Along the pass the position moves by the
// tap's offset; across it the position is the texel's own, shifted by KRVS_RESAMPLE_SHIFT, so the
// two lines it mixes and their weight are fixed for the work item. Indices are clamped to the edge
// as the nearest sampler clamps them, and a tap past the output's extent takes the centre's
// position. Offsets are never negative, so only +offset can pass the last texel and only -offset
// the first. Positions stay above -1, where truncation after adding 1 is floor().
static inline int convolve2_floor(float x) { return (int)(x + 1.0f) - 1; }

// The two texels around the shifted position p along the line (texel indices line0 + k * stride
// and line1 + k * stride), mixed across by `across`.
static inline float4 convolve2_along(__global const half* source, int line0, int line1, float across, int length,
                                     int stride, float p) {
  p -= KRVS_RESAMPLE_SHIFT;
  const int u = convolve2_floor(p);
  const float f = p - (float)u;
  const int i0 = clamp(u, 0, length - 1) * stride;
  const int i1 = clamp(u + 1, 0, length - 1) * stride;
  const float4 a0 = vload_half4((size_t)(line0 + i0), source);
  const float4 b0 = vload_half4((size_t)(line1 + i0), source);
  const float4 a = a0 + (vload_half4((size_t)(line0 + i1), source) - a0) * f;
  const float4 b = b0 + (vload_half4((size_t)(line1 + i1), source) - b0) * f;
  return a + (b - a) * across;
}

// Horizontal pass: buffer (source_width x source_height) -> buffer (width x height).
__kernel void kernel_convolve2_rows(__global const half* source, __global half* target, int source_width,
                                    int source_height, int width, int height, __global const float* weights,
                                    __global const float* offsets, int samples) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const float sy = (float)y - KRVS_RESAMPLE_SHIFT;
  const int v = convolve2_floor(sy);
  const float across = sy - (float)v;
  const int row0 = clamp(v, 0, source_height - 1) * source_width;
  const int row1 = clamp(v + 1, 0, source_height - 1) * source_width;
  const float centre = (float)x;
  const float last = (float)(width - 1);
  float4 result = (float4)(0.0f);
  for (int i = 0; i < samples; ++i) {
    const float d = offsets[i];
    const float p0 = centre + d > last ? centre : centre + d;
    const float p1 = centre - d < 0.0f ? centre : centre - d;
    result += weights[i] * (convolve2_along(source, row0, row1, across, source_width, 1, p0) +
                            convolve2_along(source, row0, row1, across, source_width, 1, p1));
  }
  vstore_half4(result, (size_t)(y * width + x), target);
}

// Vertical pass: buffer (source_width x source_height) -> the output image.
__kernel void kernel_convolve2_columns(__global const half* source, __write_only image2d_t output, int source_width,
                                       int source_height, __global const float* weights,
                                       __global const float* offsets, int samples) {
  const Texel2d tex = texel_2d(output);
  if (!get_texel_boundary(tex)) return;
  const float sx = (float)tex.gid.x - KRVS_RESAMPLE_SHIFT;
  const int u = convolve2_floor(sx);
  const float across = sx - (float)u;
  const int column0 = clamp(u, 0, source_width - 1);
  const int column1 = clamp(u + 1, 0, source_width - 1);
  const float centre = (float)tex.gid.y;
  const float last = (float)(tex.size.y - 1);
  float4 result = (float4)(0.0f);
  for (int i = 0; i < samples; ++i) {
    const float d = offsets[i];
    const float p0 = centre + d > last ? centre : centre + d;
    const float p1 = centre - d < 0.0f ? centre : centre - d;
    result += weights[i] * (convolve2_along(source, column0, column1, across, source_height, source_width, p0) +
                            convolve2_along(source, column0, column1, across, source_height, source_width, p1));
  }
  write_image(output, result, tex.gid);
}

#endif
