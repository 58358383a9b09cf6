// Separable convolution of one channel buffer (UnaryKernel, GaussianBlur).
// Taps come in pairs: offsets -half..-1 use weights[0..half-1], offsets 0..half-1 use
// weights[half..2*half-1]; the generators' odd lists thus leave their outermost right tap unused.
#ifndef KORVESTA_GPU_KERNELS_UNARY_KERNELS_CL
#define KORVESTA_GPU_KERNELS_UNARY_KERNELS_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/channel_curves.cl"

#include "korvesta/base/shared/EdgeMode.h"

// Resolves a tap index against a line of `length` samples. Returns the index to read and
// clears *keep when the tap must not contribute (border mode). The result is always inside
// the line, whatever the mode, so no edge mode reads outside the buffer.
static inline int convolve_edge_index(int index, int length, int edge_mode, __private float* keep) {
  if (edge_mode == KRVS_ADDRESS_CLAMP || edge_mode == KRVS_ADDRESS_BORDER) {
    if (index < 0 || index >= length) {
      if (edge_mode == KRVS_ADDRESS_BORDER) *keep = 0.0f;
      index = clamp(index, 0, length - 1);
    }
  } else if (edge_mode == KRVS_ADDRESS_WRAP) {
    if (index < 0) index = -index;
    if (index >= length) index = length - 1 - (index - length);
  }
  return clamp(index, 0, length - 1);
}

// step: 1 along a row, the row length along a column; index of sample k of the line = base + k * step.
static inline float convolve_line(__global const float* source, int base, int step, int position, int length,
                                  __global const float* weights, int n, int edge_mode) {
  int half_size = n / 2;
  // A single tap scales the sample: a radius-0 channel must keep its values.
  if (half_size == 0) return source[base + position * step] * weights[0];
  float sum = 0.0f;
  // Away from the ends every tap is inside the line: no index to resolve, whatever the mode.
  if (position >= half_size && position + half_size <= length) {
    __global const float* line = source + base + position * step;
    for (int i = 0; i < half_size; ++i) {
      sum += line[i * step] * weights[i + half_size] + line[(i - half_size) * step] * weights[i];
    }
    return sum;
  }
  for (int i = 0; i < half_size; ++i) {
    float keep = 1.0f;
    int right = convolve_edge_index(position + i, length, edge_mode, &keep);
    int left = convolve_edge_index(position + i - half_size, length, edge_mode, &keep);
    sum += source[base + right * step] * weights[i + half_size] * keep + source[base + left * step] * weights[i] * keep;
  }
  return sum;
}

__kernel void kernel_convolve_horizontal(__global const float* source, __global float* target, int w, int h,
                                         __global const float* weights, int n, int edge_mode, int channel_index) {
  (void)channel_index;
  int x = get_global_id(0);
  int y = get_global_id(1);
  if (x >= w || y >= h) return;
  int index = y * w + x;
  if (n <= 0) {
    target[index] = source[index];
    return;
  }
  target[index] = convolve_line(source, y * w, 1, x, w, weights, n, edge_mode);
}

__kernel void kernel_convolve_vertical(__global const float* source, __global float* target, int w, int h,
                                       __global const float* weights, int n, int edge_mode, int channel_index) {
  (void)channel_index;
  int x = get_global_id(0);
  int y = get_global_id(1);
  if (x >= w || y >= h) return;
  int index = y * w + x;
  if (n <= 0) {
    target[index] = source[index];
    return;
  }
  target[index] = convolve_line(source, x, w, y, h, weights, n, edge_mode);
}

// The same blur with the channels of a texture in one launch per step: the split writes every
// active channel (bit c of `active`) into plane c of one buffer, the row pass convolves every
// plane, the column pass convolves them back and the merge writes them into the texture. Channel c's taps are
// weights[first.c .. first.c + taps.c - 1]. The sums are those of the per-channel passes above.
static inline int unary_component(int4 v, int c) {
  return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w;
}

static inline float unary_float_component(float4 v, int c) {
  return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w;
}

__kernel void kernel_unary_split(__read_only image2d_t source, __global float* planes, int w, int h, uint active,
                                 uint curves, float4 slope, float4 offset, int direction, int type) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  if (x >= w || y >= h) return;
  const float4 color = sampled_color(source, (int2)(w, h), (int2)(x, y));
  const int plane = w * h;
  for (int c = 0; c < 4; ++c) {
    if ((active & (1u << c)) == 0u) continue;
    float value = channel_component(color, c);
    if ((curves & (1u << c)) != 0u) {
      value = channel_curve(value, unary_float_component(slope, c), unary_float_component(offset, c), direction,
                            type);
    }
    planes[c * plane + y * w + x] = value;
  }
}

// One work item per run of UNARY_LANES texels of a line and active channel: plane `channels.k` for
// z = k. The row pass takes a run along the row, the column pass a run across the columns (one
// texel of each). A run whose taps all lie inside the line is summed as one vector, tap by tap in
// the order of convolve_line, so every lane gives the sum the per-channel passes give; the other
// runs (near the line's ends, or short at the row's end) take convolve_line texel by texel.
#define UNARY_LANES 8

__kernel void kernel_unary_rows(__global const float* source, __global float* target, int w, int h, int4 channels,
                                __global const float* weights, int4 first, int4 taps, int edge_mode) {
  const int x0 = (int)get_global_id(0) * UNARY_LANES;
  const int y = get_global_id(1);
  if (x0 >= w || y >= h) return;
  const int c = unary_component(channels, (int)get_global_id(2));
  const int base = c * w * h + y * w;
  const int n = unary_component(taps, c);
  __global const float* line_weights = weights + unary_component(first, c);
  const int half_size = n / 2;
  if (half_size > 0 && x0 >= half_size && x0 + UNARY_LANES - 1 + half_size <= w) {
    __global const float* line = source + base + x0;
    float8 sum = (float8)(0.0f);
    for (int i = 0; i < half_size; ++i) {
      sum += vload8(0, line + i) * line_weights[i + half_size] + vload8(0, line + i - half_size) * line_weights[i];
    }
    vstore8(sum, 0, target + base + x0);
    return;
  }
  const int count = min(UNARY_LANES, w - x0);
  for (int k = 0; k < count; ++k) {
    const int x = x0 + k;
    target[base + x] = n <= 0 ? source[base + x] : convolve_line(source, base, 1, x, w, line_weights, n, edge_mode);
  }
}

__kernel void kernel_unary_columns(__global const float* source, __global float* target, int w, int h, int4 channels,
                                   __global const float* weights, int4 first, int4 taps, int edge_mode) {
  const int x0 = (int)get_global_id(0) * UNARY_LANES;
  const int y = get_global_id(1);
  if (x0 >= w || y >= h) return;
  const int c = unary_component(channels, (int)get_global_id(2));
  const int base = c * w * h;
  const int n = unary_component(taps, c);
  __global const float* line_weights = weights + unary_component(first, c);
  const int half_size = n / 2;
  if (half_size > 0 && x0 + UNARY_LANES <= w && y >= half_size && y + half_size <= h) {
    __global const float* line = source + base + y * w + x0;
    float8 sum = (float8)(0.0f);
    for (int i = 0; i < half_size; ++i) {
      sum += vload8(0, line + i * w) * line_weights[i + half_size] +
             vload8(0, line + (i - half_size) * w) * line_weights[i];
    }
    vstore8(sum, 0, target + base + y * w + x0);
    return;
  }
  const int count = min(UNARY_LANES, w - x0);
  for (int k = 0; k < count; ++k) {
    const int x = x0 + k;
    target[base + x + y * w] = n <= 0 ? source[base + x + y * w]
                                      : convolve_line(source, base + x, w, y, h, line_weights, n, edge_mode);
  }
}

// `previous` is a copy of the destination: the inactive channels keep its values.
__kernel void kernel_unary_merge(__global const float* planes, __read_only image2d_t previous,
                                 __write_only image2d_t destination, int w, int h, uint active, uint curves,
                                 float4 slope, float4 offset, int direction, int type) {
  const int2 gid = (int2)(get_global_id(0), get_global_id(1));
  if (gid.x >= w || gid.y >= h) return;
  float4 color = sampled_color(previous, (int2)(w, h), gid);
  const int plane = w * h;
  for (int c = 0; c < 4; ++c) {
    if ((active & (1u << c)) == 0u) continue;
    float value = planes[c * plane + gid.y * w + gid.x];
    if ((curves & (1u << c)) != 0u) {
      value = channel_curve(value, unary_float_component(slope, c), unary_float_component(offset, c), direction,
                            type);
    }
    color = channel_with_component(color, c, value);
  }
  write_image(destination, color, gid);
}

#endif
