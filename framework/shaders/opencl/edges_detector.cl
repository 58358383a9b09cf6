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

// The same edges from the blurred image's luma, read once into a buffer ("kernel_edges_luma"):
// luma is linear in the colour, so the luma of a filtered read is the filtered luma. The nine
// reads repeat the image reads' linear filter on normalised coordinates with mirrored repeat:
// the coordinate is mirrored into [0, 1], scaled by the size, shifted by half a texel, and the
// two texels around it, clamped to the line, are mixed by its fraction.
// A source of another size than width x height (a blur left at a reduced resolution) is sampled
// at that size as a resample would.
__kernel void kernel_edges_luma(__read_only image2d_t source, __global float* luma, int width, int height) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  luma[y * width + x] = lum(sampled_color(source, (int2)(width, height), (int2)(x, y)).xyz);
}

static inline void edges_mirrored_linear(float s, int size, int* i0, int* i1, float* a) {
  const float m = fabs(s - 2.0f * rint(0.5f * s));
  const float u = m * (float)size - 0.5f;
  const float f = floor(u);
  *a = u - f;
  *i0 = max((int)f, 0);
  *i1 = min((int)f + 1, size - 1);
}

// A row of the 3x3 neighbourhood mixed at its three columns: the columns' texels and fractions
// depend only on x, so each is resolved once per work item, not once per tap.
static inline float edges_mix_row(__global const float* row, const int x0[3], const int x1[3], const float a[3],
                                  int i) {
  return row[x0[i]] * (1.0f - a[i]) + row[x1[i]] * a[i];
}

__kernel void kernel_derivative_edges_luma(__global const float* luma, int width, int height,
                                           __write_only image2d_t destination, float radius, float edgeStrength) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float2 c = get_texel_coords(tex);
  const float dx = radius / (float)width;
  const float dy = radius / (float)height;
  int x0[3], x1[3], y0[3], y1[3];
  float a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    edges_mirrored_linear(c.x + (float)(k - 1) * dx, width, &x0[k], &x1[k], &a[k]);
    edges_mirrored_linear(c.y + (float)(k - 1) * dy, height, &y0[k], &y1[k], &b[k]);
  }
  float l[3][3];
  for (int j = 0; j < 3; ++j) {
    __global const float* top = luma + y0[j] * width;
    __global const float* bottom = luma + y1[j] * width;
    for (int i = 0; i < 3; ++i) {
      l[j][i] = edges_mix_row(top, x0, x1, a, i) * (1.0f - b[j]) + edges_mix_row(bottom, x0, x1, a, i) * b[j];
    }
  }

  const float centre = l[1][1];
  const float mask = clamp(exp(1.0f - centre * centre), 0.0f, 1.0f);
  const float vd = -(l[0][0] + l[0][1] + l[0][2]) + (l[2][0] + l[2][1] + l[2][2]);
  const float hd = -(l[1][0] + l[0][0] + l[2][0]) + (l[1][2] + l[0][2] + l[2][2]);

  const float x = hd * hd * edgeStrength * mask;
  const float y = vd * vd * edgeStrength * mask;
  float z = x * y;
  if (z > 0.02f) z = 1.0f;
  const float o = x * y;
  write_image(destination, clamp(3.0f * clamp((float4)(x, y, z, o), 0.0f, 1.0f), 0.0f, 1.0f), tex.gid);
}

#endif
