// Kernel of WarpKernel (Warp.cpp): a 3 x 3 projective warp of the whole frame. The matrix is
// column-major and acts on (x, y, 1) in a normalised frame that counts y from the bottom; positions
// outside the frame are opaque black. A zero denominator is not tested for.
//
// Pixels are mapped at their centres, (gid + 0.5) / size: mapped at their corners, the identity's
// rounding (y = 1 - v, then 1 - y) lands a hair below a whole pixel and the truncation below would
// read the row above.
#ifndef KRVS_WARP_CL
#define KRVS_WARP_CL

#include "korvesta/gpu/kernels/common.cl"

static inline float4 warp2d_transform(__read_only image2d_t source, int2 size, int2 gid, __private const float* w) {
  const float2 uv = (convert_float2(gid) + (float2)(0.5f)) / convert_float2(size);
  const float x = uv.x;
  const float y = 1.0f - uv.y;
  const float d = w[2] * x + w[5] * y + w[8];
  const float u = (w[0] * x + w[3] * y + w[6]) / d;
  const float v = 1.0f - (w[1] * x + w[4] * y + w[7]) / d;
  const float2 position = (float2)(u * (float)size.x, v * (float)size.y);
  if (position.x < 0.0f || position.x >= (float)size.x || position.y < 0.0f || position.y >= (float)size.y) {
    return (float4)(0.0f, 0.0f, 0.0f, 1.0f);
  }
  return sampled_color(source, size, convert_int2_rtz(position));
}

__kernel void kernel_warp(__read_only image2d_t source, __write_only image2d_t destination,
                          __global const float* warp_array) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  float w[9];
  for (int i = 0; i < 9; ++i) w[i] = warp_array[i];
  write_image(destination, warp2d_transform(source, tex.size, tex.gid, w), tex.gid);
}

#endif
