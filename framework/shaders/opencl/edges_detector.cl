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

// The mirrored coordinates s of four texels: the two texels i0, i1 around each and the fraction a.
static inline void edges_mirrored_linear4(float4 s, int size, int4* i0, int4* i1, float4* a) {
  const float4 m = fabs(s - 2.0f * rint(0.5f * s));
  const float4 u = m * (float)size - 0.5f;
  const float4 f = floor(u);
  *a = u - f;
  const int4 fi = convert_int4(f);
  *i0 = max(fi, (int4)(0));
  *i1 = min(fi + (int4)(1), (int4)(size - 1));
}

// A row mixed at the columns of four texels. Where the columns are four neighbours (everywhere but
// near a mirrored border or a scale far from 1) their texels are two runs of four loaded at once.
static inline float4 edges_mix_row4(__global const float* row, int4 i0, int4 i1, float4 a, bool runs) {
  float4 v0, v1;
  if (runs) {
    v0 = vload4(0, row + i0.s0);
    v1 = vload4(0, row + i0.s0 + 1);
  } else {
    v0 = (float4)(row[i0.s0], row[i0.s1], row[i0.s2], row[i0.s3]);
    v1 = (float4)(row[i1.s0], row[i1.s1], row[i1.s2], row[i1.s3]);
  }
  return v0 * (1.0f - a) + v1 * a;
}

// Four texels of a row a work item (a grid of at least a quarter of the destination's width): the
// rows of the neighbourhood are shared by the four, their columns are resolved as vectors.
__kernel void kernel_derivative_edges_luma(__global const float* luma, int width, int height,
                                           __write_only image2d_t destination, float radius, float edgeStrength) {
  const int2 size = get_image_dim(destination);
  const int x = 4 * (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= size.x || y >= size.y) return;

  const int4 xs = min((int4)(x) + (int4)(0, 1, 2, 3), (int4)(size.x - 1));
  const float4 cx = convert_float4(xs) / (float)max(size.x - 1, 1);
  const float cy = (float)y / (float)max(size.y - 1, 1);
  const float dx = radius / (float)width;
  const float dy = radius / (float)height;
  int4 x0[3], x1[3];
  float4 a[3];
  bool runs[3];
  for (int k = 0; k < 3; ++k) {
    edges_mirrored_linear4(cx + (float)(k - 1) * dx, width, &x0[k], &x1[k], &a[k]);
    runs[k] = all(x0[k] == (int4)(x0[k].s0) + (int4)(0, 1, 2, 3)) && all(x1[k] == x0[k] + (int4)(1));
  }
  float4 l[3][3];
  for (int j = 0; j < 3; ++j) {
    int4 y0, y1;
    float4 b;
    edges_mirrored_linear4((float4)(cy + (float)(j - 1) * dy), height, &y0, &y1, &b);
    __global const float* top = luma + y0.s0 * width;
    __global const float* bottom = luma + y1.s0 * width;
    for (int i = 0; i < 3; ++i) {
      l[j][i] = edges_mix_row4(top, x0[i], x1[i], a[i], runs[i]) * (1.0f - b.s0) +
                edges_mix_row4(bottom, x0[i], x1[i], a[i], runs[i]) * b.s0;
    }
  }

  const float4 centre = l[1][1];
  const float4 mask = clamp(exp(1.0f - centre * centre), 0.0f, 1.0f);
  const float4 vd = -(l[0][0] + l[0][1] + l[0][2]) + (l[2][0] + l[2][1] + l[2][2]);
  const float4 hd = -(l[1][0] + l[0][0] + l[2][0]) + (l[1][2] + l[0][2] + l[2][2]);

  const float4 ex = hd * hd * edgeStrength * mask;
  const float4 ey = vd * vd * edgeStrength * mask;
  const float4 o = ex * ey;
  const float4 z = select(o, (float4)(1.0f), isgreater(o, (float4)(0.02f)));
  const float4 e0 = clamp(3.0f * clamp((float4)(ex.s0, ey.s0, z.s0, o.s0), 0.0f, 1.0f), 0.0f, 1.0f);
  const float4 e1 = clamp(3.0f * clamp((float4)(ex.s1, ey.s1, z.s1, o.s1), 0.0f, 1.0f), 0.0f, 1.0f);
  const float4 e2 = clamp(3.0f * clamp((float4)(ex.s2, ey.s2, z.s2, o.s2), 0.0f, 1.0f), 0.0f, 1.0f);
  const float4 e3 = clamp(3.0f * clamp((float4)(ex.s3, ey.s3, z.s3, o.s3), 0.0f, 1.0f), 0.0f, 1.0f);
  write_image(destination, e0, (int2)(x, y));
  if (x + 1 < size.x) write_image(destination, e1, (int2)(x + 1, y));
  if (x + 2 < size.x) write_image(destination, e2, (int2)(x + 2, y));
  if (x + 3 < size.x) write_image(destination, e3, (int2)(x + 3, y));
}

#endif
