// Separable convolution of one channel buffer (UnaryKernel, GaussianBlur).
// Taps come in pairs: offsets -half..-1 use weights[0..half-1], offsets 0..half-1 use
// weights[half..2*half-1]; the generators' odd lists thus leave their outermost right tap unused.
#ifndef KORVESTA_GPU_KERNELS_UNARY_KERNELS_CL
#define KORVESTA_GPU_KERNELS_UNARY_KERNELS_CL

#include "korvesta/gpu/kernels/common.cl"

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

#endif
