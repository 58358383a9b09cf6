// Kernel of EdgesDetector (EdgesDetector.cpp): squared luma derivatives of a blurred image over a
// 3x3 neighbourhood whose samples lie `radius` texels apart (linear, normalised reads). x holds the
// horizontal and y the vertical edge energy, z their product raised to 1 above 0.02 (corners and
// diagonals), w the plain product; all are tripled and clamped to [0, 1].
#ifndef KRVS_EDGES_DETECTOR_CL
#define KRVS_EDGES_DETECTOR_CL

#include "korvesta/gpu/kernels/common.cl"

#include "shaders/shared/KernelUtils.cl"

__kernel void kernel_derivative_edges(__read_only image2d_t source, __write_only image2d_t destination, float radius,
                                      float edgeStrength) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float2 coord = get_texel_coords(tex);
  const KRVS_Kernel3x3Colors k = make_Kernel3x3Colors(source, coord, radius);

  // Only texels brighter than 1 lose weight: e^(1 - luma^2) is at least 1 up to luma 1.
  const float luma = center_luma(k.mid);
  const float mask = clamp(exp(1.0f - luma * luma), 0.0f, 1.0f);

  const float vd = -(left_luma(k.top) + center_luma(k.top) + right_luma(k.top)) +
                   (left_luma(k.bottom) + center_luma(k.bottom) + right_luma(k.bottom));
  const float hd = -(left_luma(k.mid) + left_luma(k.top) + left_luma(k.bottom)) +
                   (right_luma(k.mid) + right_luma(k.top) + right_luma(k.bottom));

  const float x = hd * hd * edgeStrength * mask;
  const float y = vd * vd * edgeStrength * mask;
  float z = x * y;
  if (z > 0.02f) z = 1.0f;
  const float o = x * y;
  write_image(destination, clamp(3.0f * clamp((float4)(x, y, z, o), 0.0f, 1.0f), 0.0f, 1.0f), tex.gid);
}

#endif
