// Kernels of ChannelsInput / ChannelsOutput: one texture channel into a float buffer of its own
// resolution and back, optionally through a log or power curve.
#ifndef KORVESTA_GPU_KERNELS_CHANNEL_UTILS_CL
#define KORVESTA_GPU_KERNELS_CHANNEL_UTILS_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/TransformType.h"
#include "korvesta/base/shared/TransformDirection.h"

static inline float channel_component(float4 c, int index) {
  switch (index) {
    case 0: return c.x;
    case 1: return c.y;
    case 2: return c.z;
    default: return c.w;
  }
}

static inline float4 channel_with_component(float4 c, int index, float value) {
  switch (index) {
    case 0: c.x = value; break;
    case 1: c.y = value; break;
    case 2: c.z = value; break;
    default: c.w = value; break;
  }
  return c;
}

// type: KRVS_TransformType; direction: KRVS_TransformDirection.
static inline float channel_curve(float value, float slope, float offset, int direction, int type) {
  if (type == KRVS_log_linear) return linear_log(value, slope, offset, (KRVS_TransformDirection)direction, 1.0f);
  return linear_pow(value, slope, offset, (KRVS_TransformDirection)direction, 1.0f);
}

__kernel void image_to_one_channel(__read_only image2d_t source, __global float* channel, int channel_w,
                                   int channel_h, int channel_index, float slope, float offset, uint transform,
                                   int direction, int type) {
  int x = get_global_id(0);
  int y = get_global_id(1);
  if (x >= channel_w || y >= channel_h || channel_index < 0 || channel_index >= 4) return;

  float4 color = sampled_color(source, (int2)(channel_w, channel_h), (int2)(x, y));
  float value = channel_component(color, channel_index);
  if (transform != 0u) value = channel_curve(value, slope, offset, direction, type);
  channel[y * channel_w + x] = value;
}

// Reads and writes only its own pixel, so the passes of the four channels accumulate in the
// destination; the host hands a snapshot of the destination as the read image.
__kernel void one_channel_to_image(__read_only image2d_t source, __write_only image2d_t destination,
                                   __global float* channel, int channel_w, int channel_h, int channel_index,
                                   float slope, float offset, uint transform, int direction, int type) {
  int2 gid = (int2)(get_global_id(0), get_global_id(1));
  int2 size = (int2)(get_image_width(destination), get_image_height(destination));
  if (gid.x >= size.x || gid.y >= size.y || channel_index < 0 || channel_index >= 4) return;

  float4 color = sampled_color(source, size, gid);
  float value;
  if (channel_w == size.x && channel_h == size.y) {
    value = channel[gid.y * channel_w + gid.x];
  } else {
    float cx = (float)gid.x * (float)channel_w / (float)size.x;
    float cy = (float)gid.y * (float)channel_h / (float)size.y;
    value = channel_bicubic(channel, (int2)(channel_w, channel_h), cx, cy);
  }
  if (transform != 0u) value = channel_curve(value, slope, offset, direction, type);
  write_image(destination, channel_with_component(color, channel_index, value), gid);
}

__kernel void swap_channels_kernel(__global const float* source, __global float* target, int w, int h) {
  int x = get_global_id(0);
  int y = get_global_id(1);
  if (x >= w || y >= h) return;
  target[y * w + x] = source[y * w + x];
}

#endif
