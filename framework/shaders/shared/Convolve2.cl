// Kernels of FastBlur: one direction of a separable blur whose taps are folded into pairs, each
// pair read with one bilinear fetch at a fractional offset on either side of the centre.
//
// "kernel_convolve2_line" reads and writes images. The buffer kernels (load_rows, rows, columns) run
// the same blur with the image read once into a buffer of half floats (as the work texture of the
// image passes was) and written once at the end: plain buffer loads are far cheaper than image reads
// on CPU devices and let the compiler vectorise across work items.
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
//
// The mix across is linear, so it is taken once per texel instead of once per fetch: the load mixes
// the two rows the horizontal pass reads, and the horizontal pass writes the mix of its texels x - 1
// and x that the vertical pass would read. Away from the borders the fetches of a pass are plain
// whole-texel taps (FastBlur::LineTaps, computed with the weights); near them the pairs are fetched
// one by one, folding and clamping as above.
static inline int convolve2_floor(float x) { return (int)(x + 1.0f) - 1; }

// The two lines a fetch across mixes at position `p` (clamped to `length` lines) and their weight.
static inline int2 convolve2_across(float p, int length, float* weight) {
  p -= KRVS_RESAMPLE_SHIFT;
  const int v = convolve2_floor(p);
  *weight = p - (float)v;
  return (int2)(clamp(v, 0, length - 1), clamp(v + 1, 0, length - 1));
}

// The line's fetch at the shifted position p along it (texel indices line + k * stride).
static inline float4 convolve2_along(__global const half* source, int line, int length, int stride, float p) {
  p -= KRVS_RESAMPLE_SHIFT;
  const int u = convolve2_floor(p);
  const float f = p - (float)u;
  const float4 a = vload_half4((size_t)(line + clamp(u, 0, length - 1) * stride), source);
  const float4 b = vload_half4((size_t)(line + clamp(u + 1, 0, length - 1) * stride), source);
  return a + (b - a) * f;
}

// The folded pairs around `centre` on one line whose fold test uses `last`.
static inline float4 convolve2_pairs(__global const half* source, int line, int length, int stride, float centre,
                                     float last, __global const float* weights, __global const float* offsets,
                                     int samples) {
  float4 result = (float4)(0.0f);
  for (int i = 0; i < samples; ++i) {
    const float d = offsets[i];
    const float p0 = centre + d > last ? centre : centre + d;
    const float p1 = centre - d < 0.0f ? centre : centre - d;
    result += weights[i] * (convolve2_along(source, line, length, stride, p0) +
                            convolve2_along(source, line, length, stride, p1));
  }
  return result;
}

// The whole-texel taps from texel index `start` on, `stride` apart.
static inline float4 convolve2_taps(__global const half* source, int start, int stride, __global const float* taps,
                                    int count) {
  float4 result = (float4)(0.0f);
  for (int j = 0; j < count; ++j) {
    result += taps[j] * vload_half4((size_t)(start + j * stride), source);
  }
  return result;
}

// Image (source_width x source_height) -> buffer (source_width x height): each row the mix of the
// two source rows the horizontal pass's fetch at that row reads. A work item mixes `rows` rows.
__kernel void kernel_convolve2_load_rows(__read_only image2d_t input, __global half* target, int source_width,
                                         int source_height, int height, int rows) {
  const int x = (int)get_global_id(0);
  const int y0 = (int)get_global_id(1) * rows;
  if (x >= source_width) return;
  int held = -1;
  float4 held_texel = (float4)(0.0f);
  for (int y = y0; y < min(y0 + rows, height); ++y) {
    float across;
    const int2 v = convolve2_across((float)y, source_height, &across);
    const float4 a = v.x == held ? held_texel : read_image(input, (int2)(x, v.x));
    const float4 b = v.y == v.x ? a : read_image(input, (int2)(x, v.y));
    held = v.y;
    held_texel = b;
    vstore_half4(a + (b - a) * across, (size_t)(y * source_width + x), target);
  }
}

// Horizontal pass: the loaded buffer (source_width x height) -> buffer (width x height), each texel
// the mix of the pass's texels x - 1 and x that the vertical pass's fetch across columns takes.
__kernel void kernel_convolve2_rows(__global const half* source, __global half* target, int source_width, int width,
                                    int height, __global const float* weights, __global const float* offsets,
                                    int samples, __global const float* taps, int first, int count, int before,
                                    int after) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const int row = y * source_width;
  float4 result;
  if (x >= before && x + after <= min(width, source_width) - 1) {
    result = convolve2_taps(source, row + x + first, 1, taps, count);
  } else {
    float across;
    const int2 u = convolve2_across((float)x, width, &across);
    const float last = (float)(width - 1);
    const float4 a = convolve2_pairs(source, row, source_width, 1, (float)u.x, last, weights, offsets, samples);
    const float4 b = convolve2_pairs(source, row, source_width, 1, (float)u.y, last, weights, offsets, samples);
    result = a + (b - a) * across;
  }
  vstore_half4(result, (size_t)(y * width + x), target);
}

// Vertical pass: buffer (source_width x source_height) -> the output image.
__kernel void kernel_convolve2_columns(__global const half* source, __write_only image2d_t output, int source_width,
                                       int source_height, __global const float* weights,
                                       __global const float* offsets, int samples, __global const float* taps,
                                       int first, int count, int before, int after) {
  const Texel2d tex = texel_2d(output);
  if (!get_texel_boundary(tex)) return;
  const int column = min(tex.gid.x, source_width - 1);
  const int y = tex.gid.y;
  float4 result;
  if (y >= before && y + after <= min(tex.size.y, source_height) - 1) {
    result = convolve2_taps(source, (y + first) * source_width + column, source_width, taps, count);
  } else {
    result = convolve2_pairs(source, column, source_height, source_width, (float)y, (float)(tex.size.y - 1), weights,
                             offsets, samples);
  }
  write_image(output, result, tex.gid);
}

#endif
