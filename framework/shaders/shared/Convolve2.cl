// Kernels of FastBlur: one direction of a separable blur whose taps are folded into pairs, each
// pair read with one bilinear fetch at a fractional offset on either side of the centre.
//
// "kernel_convolve2_line" reads and writes images. The three buffer kernels run the same blur with
// the image read once into a float4 buffer and written once at the end: plain buffer loads are far
// cheaper than image reads on CPU devices and let the compiler vectorise across work items. Their
// bilinear fetch is the images' (clamped to the edge, shifted by KRVS_RESAMPLE_SHIFT on both axes).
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
__kernel void kernel_convolve2_load(__read_only image2d_t input, __global float4* target, int width, int height) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  target[y * width + x] = read_image(input, (int2)(x, y));
}

// The bilinear fetch of tex2D_bilinear on a buffer of size (width, height): indices clamped to the
// edge as the nearest sampler clamps them.
static inline float4 convolve2_fetch(__global const float4* source, int width, int height, float x, float y) {
  x -= KRVS_RESAMPLE_SHIFT;
  y -= KRVS_RESAMPLE_SHIFT;
  const float u = floor(x);
  const float v = floor(y);
  const float px = x - u;
  const float py = y - v;
  const int x0 = clamp((int)u, 0, width - 1);
  const int x1 = clamp((int)u + 1, 0, width - 1);
  const int y0 = clamp((int)v, 0, height - 1) * width;
  const int y1 = clamp((int)v + 1, 0, height - 1) * width;
  return mix(mix(source[y0 + x0], source[y0 + x1], px), mix(source[y1 + x0], source[y1 + x1], px), py);
}

// One line pass from a buffer of size `size` over an output of size `extent` (the fold test runs
// against the output's extent, as in "kernel_convolve2_line").
static inline float4 convolve2_buffer_line(__global const float4* source, int2 size, int2 extent, int2 gid,
                                           __global const float* weights, __global const float* offsets,
                                           int samples, float2 direction) {
  const float2 centre = convert_float2(gid);
  const float2 last = convert_float2(extent - 1);
  float4 result = (float4)(0.0f);
  for (int i = 0; i < samples; ++i) {
    const float2 d = direction * offsets[i];
    float2 p0 = centre + d;
    float2 p1 = centre - d;
    p0 = select(p0, centre, isless(p0, (float2)(0.0f)) || isgreater(p0, last));
    p1 = select(p1, centre, isless(p1, (float2)(0.0f)) || isgreater(p1, last));
    result += weights[i] * (convolve2_fetch(source, size.x, size.y, p0.x, p0.y) +
                            convolve2_fetch(source, size.x, size.y, p1.x, p1.y));
  }
  return result;
}

// Horizontal pass: buffer (source_width x source_height) -> buffer (width x height).
__kernel void kernel_convolve2_rows(__global const float4* source, __global float4* target, int source_width,
                                    int source_height, int width, int height, __global const float* weights,
                                    __global const float* offsets, int samples) {
  const int2 gid = (int2)((int)get_global_id(0), (int)get_global_id(1));
  if (gid.x >= width || gid.y >= height) return;
  target[gid.y * width + gid.x] =
      convolve2_buffer_line(source, (int2)(source_width, source_height), (int2)(width, height), gid, weights, offsets,
                            samples, (float2)(1.0f, 0.0f));
}

// Vertical pass: buffer (source_width x source_height) -> the output image.
__kernel void kernel_convolve2_columns(__global const float4* source, __write_only image2d_t output, int source_width,
                                       int source_height, __global const float* weights,
                                       __global const float* offsets, int samples) {
  const Texel2d tex = texel_2d(output);
  if (!get_texel_boundary(tex)) return;
  write_image(output,
              convolve2_buffer_line(source, (int2)(source_width, source_height), tex.size, tex.gid, weights, offsets,
                                    samples, (float2)(0.0f, 1.0f)),
              tex.gid);
}

#endif
