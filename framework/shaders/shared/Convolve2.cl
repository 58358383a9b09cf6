// Kernel of FastBlur: one direction of a separable blur whose taps are folded into pairs,
// each pair read with one bilinear fetch at a fractional offset on either side of the centre.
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

#endif
