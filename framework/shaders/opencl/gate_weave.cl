// Kernel of GateWeaveKernel (GateWeave.cpp): scales, rotates about the centre and shifts the frame.
// Coordinates are normalised to the frame; pixel i sits at (i + texel_offset) / W. The whole frame
// reads its pixels half a pixel before their centres (texel_offset 0); a proxy reads half a pixel of
// the whole frame before them (texel_offset = 0.5 - 0.5 * render scale), so it shows the whole
// frame's picture scaled down. The vertical axis is divided by the aspect before the rotation and
// multiplied back after it, so the rotation acts on square pixels. Where the position leaves the
// frame the source's own texel is written: the source has the destination's size.
#ifndef KRVS_GATE_WEAVE_CL
#define KRVS_GATE_WEAVE_CL

#include "korvesta/gpu/kernels/common.cl"

// `rotation` is (cos, sin) of the angle.
__kernel void kernel_gate_weave(__read_only image2d_t source, __write_only image2d_t destination, float scale,
                                float x, float y, float2 rotation, float texel_offset) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float2 size = convert_float2(tex.size);
  const float aspect = size.x / size.y;
  float2 uv = (convert_float2(tex.gid) + (float2)(texel_offset)) / size - (float2)(0.5f);
  uv.y /= aspect;
  uv *= scale;
  const float c = rotation.x;
  const float s = rotation.y;
  uv = (float2)(c * uv.x + s * uv.y, -s * uv.x + c * uv.y);
  uv.y *= aspect;
  uv += (float2)(x, y);
  const float2 position = uv + (float2)(0.5f);
  const bool outside = any(position < (float2)(0.0f)) || any(position > (float2)(1.0f));
  write_image(destination, outside ? read_image(source, tex.gid) : read_image(source, position), tex.gid);
}

#endif
