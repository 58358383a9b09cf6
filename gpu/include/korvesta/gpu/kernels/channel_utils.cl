// Kernels of ChannelsInput / ChannelsOutput: one texture channel into a float buffer of its own
// resolution and back, optionally through a log or power curve.
#ifndef KORVESTA_GPU_KERNELS_CHANNEL_UTILS_CL
#define KORVESTA_GPU_KERNELS_CHANNEL_UTILS_CL

#include "korvesta/gpu/kernels/channel_curves.cl"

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
