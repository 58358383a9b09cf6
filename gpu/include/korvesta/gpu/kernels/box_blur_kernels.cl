// Running-sum box blur over single-channel float buffers (no host class dispatches
// it): a box average of width 2r + 1 with the end values of the row (or column)
// repeated outward. The sum slides one element per step, so the cost does not grow
// with r. Indices are clamped into the line, which also keeps a window wider than
// the line inside the buffer.
#ifndef KORVESTA_GPU_KERNELS_BOX_BLUR_KERNELS
#define KORVESTA_GPU_KERNELS_BOX_BLUR_KERNELS

#include "korvesta/gpu/kernels/common.cl"

static inline float box_blur_at(__global const float* line, int stride, int length, int i) {
  return line[clamp(i, 0, length - 1) * stride];
}

static inline void box_blur_line(__global const float* source, __global float* target, int stride, int length, int r) {
  float factor = 1.0f / (float)(2 * r + 1);
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) sum += box_blur_at(source, stride, length, i);
  for (int i = 0; i < length; ++i) {
    target[i * stride] = sum * factor;
    sum += box_blur_at(source, stride, length, i + r + 1) - box_blur_at(source, stride, length, i - r);
  }
}

// One work item per row (second global index); the first column of items does the work.
__kernel void box_blur_horizontal_kernel(__global const float* source, __global float* target, int w, int h, int r) {
  int row = (int)get_global_id(1);
  if (get_global_id(0) != 0 || row >= h || w <= 0 || r < 0) return;
  box_blur_line(source + (size_t)row * (size_t)w, target + (size_t)row * (size_t)w, 1, w, r);
}

// One work item per column (first global index); the first row of items does the work.
__kernel void box_blur_vertical_kernel(__global const float* source, __global float* target, int w, int h, int r) {
  int column = (int)get_global_id(0);
  if (get_global_id(1) != 0 || column >= w || h <= 0 || r < 0) return;
  box_blur_line(source + column, target + column, w, h, r);
}

#endif
