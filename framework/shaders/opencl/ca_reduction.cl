// Kernels of CAReductionKernel (CAReduction.cpp), in the order the host runs them: the overlay turns
// the edge texture into a fringe mask next to bright areas, the saturation average spreads the
// chroma of the downscaled image along x and y (run by the morphology driver), and the reduction
// replaces the frame's Lab chroma by the averaged chroma inside the mask, keeping its lightness.
// "kernel_saturation_mix" is the mask-free form of the last step.
//
// Every image is read at the destination's size (sampled_color), so the full-size reduction reads
// the small mask and average through bilinear upsampling. Lab -> RGB clamps to [0, 1].
#ifndef KRVS_CA_REDUCTION_CL
#define KRVS_CA_REDUCTION_CL

#include "korvesta/gpu/kernels/common.cl"

#include "shaders/shared/ColorUtils.cl"

__kernel void kernel_ca_reduction_overlay(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image2d_t ca_path, __read_only image2d_t ca_highlights,
                                          float ca_reduction, float ca_details) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float4 s = sampled_color(source, tex.size, tex.gid);
  const float4 p = sampled_color(ca_path, tex.size, tex.gid);
  const float4 h = sampled_color(ca_highlights, tex.size, tex.gid);

  // The path value, kept only next to bright areas.
  const float L = lum(h.xyz);
  const float Lp = p.x + p.y + p.z;
  const float t = smoothstep(0.5f, 1.0f, L);
  const float ti = mix(0.0f, 1.0f - (t - smoothstep(0.0f, 0.2f, 1.0f - L)), t);
  const float m = mix(0.0f, smoothstep(0.2f, 1.0f, Lp), ti);

  // The fringe colour: the pixel turned towards red hue, greyed the further its hue was from red.
  float3 hsv = ZVQrgb2hsv(s.xyz);
  const float hue = hsv.x;
  const float lx = clamp(4.0f * hue, 0.0f, 1.0f);
  hsv.x = 0.0f;
  const float grey = dot(s.xyz, kZVQ_Y_YCbCr_factor);
  const float3 f = mix(ZVQhsv2rgb(hsv), (float3)(grey), lx);

  // Magentas and violets (hue towards 1) count down to 0.3 of the impact of reds.
  const float hue_factor = clamp(1.0f - 0.7f * hue * hue * hue, 0.0f, 1.0f);
  const float k = mix(0.0f, m, clamp(2.0f * ca_reduction * hue_factor, 0.0f, 1.0f));

  const float3 c = mix(s.xyz, f, k);
  const float3 mask = smoothstep(0.0f, 1.0f, (s.xyz - c) * ca_details * 8.0f);
  write_image(destination, (float4)(mask, s.w), tex.gid);
}

// The morphology driver's line pass: the mean Lab chroma over 2 x size + 1 texels along `step`.
__kernel void kernel_saturation_average(__read_only image2d_t source, __write_only image2d_t destination, int size,
                                        int2 step) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const int2 source_size = get_image_dim(source);
  const int2 q = convert_int2(get_texel_coords(tex) * convert_float2(source_size));
  const float4 color = read_image(source, q);

  float2 ab = (float2)(0.0f);
  float count = 0.0f;
  for (int j = -size; j <= size; ++j) {
    const float3 lab = ZVQrgb2lab(read_image(source, q + (int2)(j, j) * step).xyz);
    ab += lab.yz;
    count += 1.0f;
  }
  float3 lab = ZVQrgb2lab(color.xyz);
  lab.yz = ab / count;
  write_image(destination, (float4)(ZVQlab2rgb(lab), color.w), tex.gid);
}

// ZVQlab2rgb of two colours by the same arithmetic, a in lanes 0-2 and b in lanes 4-6: the encoding
// curve of both in one eight-lane evaluation.
static inline float8 ca_lab2rgb_pair(float3 a, float3 b) {
  const float ya = (a.x + 16.0f) / 116.0f;
  const float yb = (b.x + 16.0f) / 116.0f;
  const float8 t = (float8)(a.y / 500.0f + ya, ya, ya - a.z / 200.0f, 0.0f, b.y / 500.0f + yb, yb, yb - b.z / 200.0f,
                            0.0f);
  const float8 t3 = t * t * t;
  const float8 f = select((t - KRVS_LAB_OFFSET) / KRVS_LAB_KAPPA, t3, isgreater(t3, (float8)(KRVS_LAB_EPSILON)));
  const float3 va = f.s012 * KRVS_CIELAB_WHITE / 100.0f;
  const float3 vb = f.s456 * KRVS_CIELAB_WHITE / 100.0f;
  const float8 linear = (float8)(3.2406f * va.x - 1.5372f * va.y - 0.4986f * va.z,
                                 -0.9689f * va.x + 1.8758f * va.y + 0.0415f * va.z,
                                 0.0557f * va.x - 0.2040f * va.y + 1.0570f * va.z, 0.0f,
                                 3.2406f * vb.x - 1.5372f * vb.y - 0.4986f * vb.z,
                                 -0.9689f * vb.x + 1.8758f * vb.y + 0.0415f * vb.z,
                                 0.0557f * vb.x - 0.2040f * vb.y + 1.0570f * vb.z, 0.0f);
  return clamp(srgb_encode(linear), 0.0f, 1.0f);
}

// Texels of the working images are gathered in tiles of KRVS_CA_TILE x KRVS_CA_TILE; a tile is
// marked when a texel of it carries a fringe weight.
#define KRVS_CA_TILE 8

// Whether a marked tile lies within `reach` texels (each way along x and y) of the texels x0..x1 of
// row y. Without tiles (tiles_x 0) every texel is needed.
static inline bool ca_marked_near(__global const uchar* tiles, int tiles_x, int tiles_y, int x0, int x1, int y,
                                  int2 reach) {
  if (tiles_x == 0) return true;
  const int tx0 = max(x0 - reach.x, 0) / KRVS_CA_TILE;
  const int tx1 = min((x1 + reach.x) / KRVS_CA_TILE, tiles_x - 1);
  const int ty0 = max(y - reach.y, 0) / KRVS_CA_TILE;
  const int ty1 = min((y + reach.y) / KRVS_CA_TILE, tiles_y - 1);
  for (int ty = ty0; ty <= ty1; ++ty) {
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (tiles[ty * tiles_x + tx] != 0) return true;
    }
  }
  return false;
}

// SaturationAverage's line passes in two launches: the image's Lab once per texel into a buffer,
// then the mean of the chroma read from it. The texels, their order and the arithmetic are those
// of "kernel_saturation_average"; only the conversions to Lab are no longer repeated per tap. Each
// work item takes two neighbouring texels of a row, whose curves run in one eight-lane evaluation.
//
// With tiles (a source and a destination of the same size), a work item whose texels have no marked
// tile within `reach` leaves them: only texels that a weighted pixel reads in the end are made.
__kernel void kernel_saturation_lab(__read_only image2d_t source, __global float4* lab, int width, int height,
                                    __global const uchar* tiles, int tiles_x, int tiles_y, int2 reach) {
  const int x = 2 * (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const bool second = x + 1 < width;
  if (!ca_marked_near(tiles, tiles_x, tiles_y, x, x + 1, y, reach)) return;
  const float4 c0 = read_image(source, (int2)(x, y));
  const float4 c1 = second ? read_image(source, (int2)(x + 1, y)) : c0;
  const float8 labs = ZVQrgb2lab_pair(c0.xyz, c1.xyz);
  lab[y * width + x] = (float4)(labs.s012, c0.w);
  if (second) lab[y * width + x + 1] = (float4)(labs.s456, c1.w);
}

// The mean chroma of 2 x size + 1 texels of the buffer along `step` around the texel of the buffer
// that the destination texel gid samples (nearest, clamped to the buffer), with that texel's
// lightness and alpha.
static inline float4 saturation_mean_lab(__global const float4* lab, int width, int height, int2 size, int2 gid,
                                         int taps, int2 step) {
  const int2 last = (int2)(width - 1, height - 1);
  const float2 coords = convert_float2(gid) / convert_float2(max(size - (int2)(1), (int2)(1)));
  const int2 q = convert_int2(coords * (float2)((float)width, (float)height));
  const int2 c = clamp(q, (int2)(0), last);
  const float4 centre = lab[c.y * width + c.x];
  float2 ab = (float2)(0.0f);
  float count = 0.0f;
  for (int j = -taps; j <= taps; ++j) {
    const int2 p = clamp(q + (int2)(j, j) * step, (int2)(0), last);
    ab += lab[p.y * width + p.x].yz;
    count += 1.0f;
  }
  return (float4)(centre.x, ab / count, centre.w);
}

__kernel void kernel_saturation_average_lab(__global const float4* lab, int width, int height,
                                            __write_only image2d_t destination, int size, int2 step,
                                            __global const uchar* tiles, int tiles_x, int tiles_y, int2 reach) {
  const int2 dimensions = get_image_dim(destination);
  const int x = 2 * (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= dimensions.x || y >= dimensions.y) return;
  const bool second = x + 1 < dimensions.x;
  if (!ca_marked_near(tiles, tiles_x, tiles_y, x, x + 1, y, reach)) return;
  const int2 g0 = (int2)(x, y);
  const int2 g1 = (int2)(second ? x + 1 : x, y);
  const float4 m0 = saturation_mean_lab(lab, width, height, dimensions, g0, size, step);
  const float4 m1 = saturation_mean_lab(lab, width, height, dimensions, g1, size, step);
  const float8 rgb = ca_lab2rgb_pair(m0.xyz, m1.xyz);
  write_image(destination, (float4)(rgb.s012, m0.w), g0);
  if (second) write_image(destination, (float4)(rgb.s456, m1.w), g1);
}

__kernel void kernel_ca_reduction(__read_only image2d_t source, __write_only image2d_t destination,
                                  __read_only image2d_t ca_path, __read_only image2d_t average_text) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float4 s = sampled_color(source, tex.size, tex.gid);
  const float4 p = sampled_color(ca_path, tex.size, tex.gid);

  // Red and blue fringe components weigh more than green ones.
  const float w = smoothstep(0.5f, 1.0f, dot(p.xyz, (float3)(1.1f, 0.8f, 1.1f)));
  // Away from fringes (most of the frame) the averaged chroma has no weight: the mix below keeps
  // the frame's own chroma whatever the average holds, so the average is not sampled there.
  const float3 v = w != 0.0f ? sampled_color(average_text, tex.size, tex.gid).xyz : s.xyz;
  const float8 labs = ZVQrgb2lab_pair(s.xyz, v);
  float3 lab = labs.s012;
  lab.yz = mix(lab.yz, labs.s56, w);
  write_image(destination, (float4)(ZVQlab2rgb(lab), s.w), tex.gid);
}

// The largest of the mask's colours over three texels of row y around column x (0 at least, the
// borders clamped), rounded to half precision as the morphology's work texture holds it.
static inline float4 ca_row_dilation(__read_only image2d_t mask, int x, int y) {
  float4 m = fmax((float4)(0.0f), read_image(mask, (int2)(x - 1, y)));
  m = fmax(m, read_image(mask, (int2)(x, y)));
  m = fmax(m, read_image(mask, (int2)(x + 1, y)));
  // Half values can be stored and loaded, not declared, without the half-precision extension.
  ushort stored[4];
  __private half* const halves = (__private half*)stored;
  vstore_half4_rte(m, 0, halves);
  return vload_half4(0, halves);
}

// The fringe weight's argument of the mask, dot(rgb, (1.1, 0.8, 1.1)), one float a texel: the
// reduction below reads it with plain loads instead of four image reads per pixel. One work item
// takes a tile of KRVS_CA_TILE x KRVS_CA_TILE texels and marks in `tiles` whether any of them is
// above 0.5, below which the bilinear weight of every pixel reading it is 0.
//
// With `dilate` set the mask is first dilated by one texel as DilateKernel does (the largest
// colour over 3 x 3 texels, through a half-precision line pass), column by column down the tile,
// each row's three-texel maximum read once for the three rows it serves.
__kernel void kernel_ca_reduction_weights(__read_only image2d_t ca_path, __global float* weights, int width,
                                          int height, __global uchar* tiles, int dilate) {
  const int tx = (int)get_global_id(0);
  const int ty = (int)get_global_id(1);
  const int tiles_x = (width + KRVS_CA_TILE - 1) / KRVS_CA_TILE;
  if (tx >= tiles_x || ty * KRVS_CA_TILE >= height) return;
  const int y_begin = ty * KRVS_CA_TILE;
  const int x_end = min(tx * KRVS_CA_TILE + KRVS_CA_TILE, width);
  const int y_end = min(y_begin + KRVS_CA_TILE, height);
  const float3 factors = (float3)(1.1f, 0.8f, 1.1f);
  bool weighted = false;
  for (int x = tx * KRVS_CA_TILE; x < x_end; ++x) {
    if (dilate != 0) {
      float4 above = ca_row_dilation(ca_path, x, max(y_begin - 1, 0));
      float4 row = ca_row_dilation(ca_path, x, y_begin);
      for (int y = y_begin; y < y_end; ++y) {
        const float4 below = ca_row_dilation(ca_path, x, min(y + 1, height - 1));
        const float d = dot(fmax(fmax(above, row), below).xyz, factors);
        weights[y * width + x] = d;
        weighted = weighted || d > 0.5f;
        above = row;
        row = below;
      }
    } else {
      for (int y = y_begin; y < y_end; ++y) {
        const float d = dot(read_image(ca_path, (int2)(x, y)).xyz, factors);
        weights[y * width + x] = d;
        weighted = weighted || d > 0.5f;
      }
    }
  }
  tiles[ty * tiles_x + tx] = weighted ? 1 : 0;
}

// sampled_color's bilinear reads of a plane of width x height at the destination texels (x, y) and
// (x + 1, y) of a destination of `size`: the same coordinates and shift, the texels clamped to the
// edge.
static inline float2 ca_sampled_plane_pair(__global const float* plane, int width, int height, int2 size, int x,
                                           int y) {
  const int2 plane_size = (int2)(width, height);
  const int x1 = min(x + 1, size.x - 1);
  if (all(plane_size == size)) return (float2)(plane[y * width + x], plane[y * width + x1]);
  const float2 span = convert_float2(max(size - (int2)(1), (int2)(1)));
  const float2 scale = convert_float2(plane_size - (int2)(1));
  const float2 xs = convert_float2((int2)(x, x1)) / span.x * scale.x - KRVS_RESAMPLE_SHIFT;
  const float ys = (float)y / span.y * scale.y - KRVS_RESAMPLE_SHIFT;
  const float2 u = floor(xs);
  const float2 fx = xs - u;
  const float v = floor(ys);
  const float fy = ys - v;
  const int2 c0 = clamp(convert_int2(u), (int2)(0), (int2)(width - 1));
  const int2 c1 = clamp(convert_int2(u) + (int2)(1), (int2)(0), (int2)(width - 1));
  __global const float* top = plane + clamp((int)v, 0, height - 1) * width;
  __global const float* bottom = plane + clamp((int)v + 1, 0, height - 1) * width;
  const float2 upper = mix((float2)(top[c0.x], top[c0.y]), (float2)(top[c1.x], top[c1.y]), fx);
  const float2 lower = mix((float2)(bottom[c0.x], bottom[c0.y]), (float2)(bottom[c1.x], bottom[c1.y]), fx);
  return mix(upper, lower, fy);
}

// "kernel_ca_reduction" on two neighbouring pixels of a row per work item, the mask read from the
// plane of "kernel_ca_reduction_weights" (a source and a destination of the same size). A pixel
// without weight keeps its own chroma, so its Lab round trip gives the frame back clamped to
// [0, 1]: it is written so without the conversions. Where a pixel has a weight, the curves of the
// two pixels (and of their averages) run in eight-lane evaluations.
__kernel void kernel_ca_reduction_pairs(__read_only image2d_t source, __write_only image2d_t destination,
                                        __global const float* weights, int weights_width, int weights_height,
                                        __read_only image2d_t average_text) {
  const int2 size = get_image_dim(destination);
  const int x = 2 * (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= size.x || y >= size.y) return;
  const bool second = x + 1 < size.x;
  const int2 g0 = (int2)(x, y);
  const int2 g1 = (int2)(second ? x + 1 : x, y);

  const float4 s0 = read_image(source, g0);
  const float4 s1 = read_image(source, g1);
  const float2 w = smoothstep(0.5f, 1.0f, ca_sampled_plane_pair(weights, weights_width, weights_height, size, x, y));

  float3 rgb0 = clamp(s0.xyz, 0.0f, 1.0f);
  float3 rgb1 = clamp(s1.xyz, 0.0f, 1.0f);
  if (w.x != 0.0f || w.y != 0.0f) {
    const float3 v0 = w.x != 0.0f ? sampled_color(average_text, size, g0).xyz : s0.xyz;
    const float3 v1 = w.y != 0.0f ? sampled_color(average_text, size, g1).xyz : s1.xyz;
    const float8 own = ZVQrgb2lab_pair(s0.xyz, s1.xyz);
    const float8 other = ZVQrgb2lab_pair(v0, v1);
    const float8 rgb =
        ca_lab2rgb_pair((float3)(own.s0, mix(own.s12, other.s12, w.x)), (float3)(own.s4, mix(own.s56, other.s56, w.y)));
    if (w.x != 0.0f) rgb0 = rgb.s012;
    if (w.y != 0.0f) rgb1 = rgb.s456;
  }
  write_image(destination, (float4)(rgb0, s0.w), g0);
  if (second) write_image(destination, (float4)(rgb1, s1.w), g1);
}

__kernel void kernel_saturation_mix(__read_only image2d_t source, __write_only image2d_t destination,
                                    __read_only image2d_t average) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float4 s = sampled_color(source, tex.size, tex.gid);
  const float8 labs = ZVQrgb2lab_pair(s.xyz, sampled_color(average, tex.size, tex.gid).xyz);
  const float3 lab = (float3)(labs.s0, labs.s56);
  write_image(destination, (float4)(ZVQlab2rgb(lab), s.w), tex.gid);
}

#endif
