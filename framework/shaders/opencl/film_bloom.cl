// Kernels of FilmBloomKernel (FilmBloom.cpp), in the order the host runs them: the emitter's
// threshold, inverse edges, brightness and inverse-mask steps (FilmBloomEmitterKernel and
// FilmBloomInverseMask), then the edge weighting and the final blender at full size.
//
// Every image is read with sampled_color at the destination's size, so a blur left at a reduced
// resolution is read as its bilinear scale back. The separate brightness and inverse-mask kernels
// may run with one texture as source and destination: each reads only the texel it writes. The
// lights mask takes the fourth root of the luma, kept at 0 or above so that a negative pixel cannot
// turn the result into NaN.
#ifndef KRVS_FILM_BLOOM_CL
#define KRVS_FILM_BLOOM_CL

#include "korvesta/gpu/kernels/common.cl"

// sampled_color over an image read into a buffer (`source_size` texels, four floats each, as
// "kernel_glowLoad" leaves it): equal sizes read the texel, other sizes the bilinear
// filter of tex2D_bilinear with the texels clamped to the edge as the nearest sampler clamps them.
static inline float4 glow_buffer_texel(__global const float* source, int2 source_size, int2 p) {
  p = clamp(p, (int2)(0), source_size - (int2)(1));
  return vload4((size_t)(p.y * source_size.x + p.x), source);
}

static inline float4 glow_buffer_sampled(__global const float* source, int2 source_size, int2 size, int2 gid) {
  if (all(source_size == size)) return glow_buffer_texel(source, source_size, gid);
  const float2 c = destination_to_source(size, gid, source_size) - (float2)(KRVS_RESAMPLE_SHIFT);
  const float2 f = floor(c);
  const float2 a = c - f;
  const int2 p = convert_int2(f);
  const float4 q00 = glow_buffer_texel(source, source_size, p);
  const float4 q10 = glow_buffer_texel(source, source_size, p + (int2)(1, 0));
  const float4 q01 = glow_buffer_texel(source, source_size, p + (int2)(0, 1));
  const float4 q11 = glow_buffer_texel(source, source_size, p + (int2)(1, 1));
  return mix(mix(q00, q10, a.x), mix(q01, q11, a.x), a.y);
}

// Texels of a row that one work item of the row kernels ("...Row8") takes: x0 = 8 x the work item's
// first index, the row its second.
#define KRVS_GLOW_ROW 8

// The bilinear taps of eight positions `c` along a line of `extent` texels: the two texels each
// position mixes, clamped to the edge, and the weight of the second.
static inline void glow_taps8(float8 c, int extent, int* first, int* second, float* weight) {
  const float8 f = floor(c);
  vstore8(c - f, 0, weight);
  const int8 p = convert_int8(f);
  vstore8(clamp(p, (int8)(0), (int8)(extent - 1)), 0, first);
  vstore8(clamp(p + (int8)(1), (int8)(0), (int8)(extent - 1)), 0, second);
}

// glow_buffer_sampled for the texels x0 .. x0 + 7 of row y of a destination of `size`, into `out`:
// the source rows and the vertical weight are found once for the row, the horizontal positions and
// weights as eight lanes side by side, with the arithmetic of glow_buffer_sampled (the compiler may
// round a product or a sum of either a last bit otherwise). Texels past the row's end read its last
// texel.
static inline void glow_buffer_sampled_row(__global const float* source, int2 source_size, int2 size, int x0, int y,
                                           float4* out) {
  const int last_x = source_size.x - 1;
  if (all(source_size == size)) {
    __global const float* row = source + (size_t)y * (size_t)source_size.x * 4;
    for (int i = 0; i < KRVS_GLOW_ROW; ++i) out[i] = vload4((size_t)min(x0 + i, last_x), row);
    return;
  }
  const float2 span = convert_float2(max(size - (int2)(1), (int2)(1)));
  const float sy = (float)y / span.y * (float)(source_size.y - 1);
  const float cy = sy - KRVS_RESAMPLE_SHIFT;
  const float fy = floor(cy);
  const float ay = cy - fy;
  const int py = (int)fy;
  const size_t pitch = (size_t)source_size.x * 4;
  __global const float* row0 = source + (size_t)clamp(py, 0, source_size.y - 1) * pitch;
  __global const float* row1 = source + (size_t)clamp(py + 1, 0, source_size.y - 1) * pitch;

  const float8 gx = convert_float8((int8)(x0) + (int8)(0, 1, 2, 3, 4, 5, 6, 7));
  const float8 sx = gx / span.x * (float)last_x;
  const float8 cx = sx - KRVS_RESAMPLE_SHIFT;
  float ax[KRVS_GLOW_ROW];
  int p0[KRVS_GLOW_ROW];
  int p1[KRVS_GLOW_ROW];
  glow_taps8(cx, source_size.x, p0, p1, ax);
  for (int i = 0; i < KRVS_GLOW_ROW; ++i) {
    const float4 q00 = vload4((size_t)p0[i], row0);
    const float4 q10 = vload4((size_t)p1[i], row0);
    const float4 q01 = vload4((size_t)p0[i], row1);
    const float4 q11 = vload4((size_t)p1[i], row1);
    out[i] = mix(mix(q00, q10, ax[i]), mix(q01, q11, ax[i]), ay);
  }
}

// The box average of the resample kernel (ResampleKernel, KRVS_BoxAverage: the nine texels around
// the 0.1-shifted position, clamped to the edge, alpha 1), over an image read once into a buffer
// ("kernel_glowLoad"): plain loads cost far less than nine image reads a texel.
__kernel void kernel_glowLoad(__read_only image2d_t source, __global float* target, int width, int height) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  vstore4(read_image(source, (int2)(x, y)), (size_t)(y * width + x), target);
}

static inline float4 glow_box_average(__global const float* source, int width, int height, Texel2d tex) {
  // Between equal sizes the shifted position always falls just before the texel.
  int2 p = tex.gid - (int2)(1);
  if (tex.size.x != width || tex.size.y != height) {
    const float2 coords = get_texel_coords(tex) * convert_float2((int2)(width, height) - (int2)(1));
    p = (int2)((int)floor(coords.x - KRVS_RESAMPLE_SHIFT), (int)floor(coords.y - KRVS_RESAMPLE_SHIFT));
  }
  float4 sum = (float4)(0.0f);
  for (int j = -1; j <= 1; ++j) {
    const int row = clamp(p.y + j, 0, height - 1) * width;
    for (int i = -1; i <= 1; ++i) {
      sum += vload4((size_t)(row + clamp(p.x + i, 0, width - 1)), source);
    }
  }
  return (float4)(sum.xyz * (1.0f / 9.0f), 1.0f);
}

__kernel void kernel_glowBoxAverage(__global const float* source, int width, int height,
                                    __write_only image2d_t destination) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  write_image(destination, glow_box_average(source, width, height, tex), tex.gid);
}

// "kernel_glowBoxAverage" that also keeps the result in a buffer of the destination's size, for the
// passes that read the averaged image again.
__kernel void kernel_glowBoxAverageKeep(__global const float* source, int width, int height,
                                        __write_only image2d_t destination, __global float* kept) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 average = glow_box_average(source, width, height, tex);
  write_image(destination, average, tex.gid);
  vstore4(average, (size_t)(tex.gid.y * tex.size.x + tex.gid.x), kept);
}

// glow_box_average for the texels x0 .. x0 + 7 of row y of a destination of `size`, summed in its
// order (the same values to the bit); texels past the row's end average its last. Between equal
// sizes the ten columns and three rows the eight averages cover are loaded once; other sizes find
// the rows once for the row and the columns as eight lanes.
static inline void glow_box_average_row(__global const float* source, int width, int height, int2 size, int x0, int y,
                                        float4* average) {
  const size_t pitch = (size_t)width * 4;
  if (size.x == width && size.y == height) {
    // Texels x0 - 2 .. x0 + 7 of rows y - 2 .. y, clamped to the edge.
    __global const float* rows[3];
    for (int j = 0; j < 3; ++j) rows[j] = source + (size_t)clamp(y - 2 + j, 0, height - 1) * pitch;
    float4 texels[3][KRVS_GLOW_ROW + 2];
    for (int k = 0; k < KRVS_GLOW_ROW + 2; ++k) {
      const size_t column = (size_t)clamp(x0 - 2 + k, 0, width - 1);
      for (int j = 0; j < 3; ++j) texels[j][k] = vload4(column, rows[j]);
    }
    for (int i = 0; i < KRVS_GLOW_ROW; ++i) {
      float4 sum = (float4)(0.0f);
      for (int j = 0; j < 3; ++j) {
        sum += texels[j][i];
        sum += texels[j][i + 1];
        sum += texels[j][i + 2];
      }
      average[i] = (float4)(sum.xyz * (1.0f / 9.0f), 1.0f);
    }
    return;
  }
  // The positions of glow_box_average: the texel's coordinates scaled to the source, then shifted.
  const float2 span = convert_float2(max(size - (int2)(1), (int2)(1)));
  const float sy = (float)y / span.y * (float)(height - 1);
  const int py = (int)floor(sy - KRVS_RESAMPLE_SHIFT);
  __global const float* rows[3];
  for (int j = 0; j < 3; ++j) rows[j] = source + (size_t)clamp(py - 1 + j, 0, height - 1) * pitch;
  const float8 sx = convert_float8((int8)(x0) + (int8)(0, 1, 2, 3, 4, 5, 6, 7)) / span.x * (float)(width - 1);
  int px[KRVS_GLOW_ROW];
  vstore8(convert_int8(floor(sx - KRVS_RESAMPLE_SHIFT)), 0, px);
  for (int i = 0; i < KRVS_GLOW_ROW; ++i) {
    float4 sum = (float4)(0.0f);
    for (int j = 0; j < 3; ++j) {
      for (int k = -1; k <= 1; ++k) sum += vload4((size_t)clamp(px[i] + k, 0, width - 1), rows[j]);
    }
    average[i] = (float4)(sum.xyz * (1.0f / 9.0f), 1.0f);
  }
}

// "kernel_glowBoxAverage" for eight texels of a row a work item (glow_box_average_row): global size
// ((width + 7) / 8, height).
__kernel void kernel_glowBoxAverageRow8(__global const float* source, int width, int height,
                                        __write_only image2d_t destination) {
  const int2 size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * KRVS_GLOW_ROW;
  const int y = (int)get_global_id(1);
  if (x0 >= size.x || y >= size.y) return;
  float4 average[KRVS_GLOW_ROW];
  glow_box_average_row(source, width, height, size, x0, y, average);
  const int count = min(KRVS_GLOW_ROW, size.x - x0);
  for (int i = 0; i < count; ++i) write_image(destination, average[i], (int2)(x0 + i, y));
}

// "kernel_glowBoxAverageKeep" for eight texels of a row a work item (glow_box_average_row): global
// size ((width + 7) / 8, height); without `write_destination` the buffer alone is written.
__kernel void kernel_glowBoxAverageKeepRow8(__global const float* source, int width, int height,
                                            __write_only image2d_t destination, __global float* kept,
                                            uint write_destination) {
  const int2 size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * KRVS_GLOW_ROW;
  const int y = (int)get_global_id(1);
  if (x0 >= size.x || y >= size.y) return;
  float4 average[KRVS_GLOW_ROW];
  glow_box_average_row(source, width, height, size, x0, y, average);
  const int count = min(KRVS_GLOW_ROW, size.x - x0);
  __global float* kept_row = kept + ((size_t)y * (size_t)size.x + (size_t)x0) * 4;
  for (int i = 0; i < count; ++i) {
    if (write_destination != 0u) write_image(destination, average[i], (int2)(x0 + i, y));
    vstore4(average[i], (size_t)i, kept_row);
  }
}

// Unchanged at or above `upper`, scaled by 1 - falloff below it.
static inline float4 glow_upper_threshold(float4 in, float upper, float falloff) {
  const float c = lum(in.xyz) >= upper ? 1.0f : 0.0f;
  const float gain = mix(clamp(4.0f * c, 0.0f, 1.0f), 1.0f, 1.0f - falloff);
  return (float4)(in.xyz * gain, in.w);
}

__kernel void kernel_glowUpperThreshold(__read_only image2d_t source, __write_only image2d_t destination, float upper,
                                        float falloff) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  write_image(destination, glow_upper_threshold(sampled_color(source, tex.size, tex.gid), upper, falloff), tex.gid);
}

// The reduction a fast blur starts with (the resample kernel's bilinear filter, ResampleKernel with
// KRVS_Bilinear, or with `pass` set the pass kernel's, PassKernel) over the thresholded image of
// "kernel_glowUpperThreshold", the threshold applied to each of the four texels it mixes: the
// thresholded image at the source's size is never written. With `inverse` set the texels are
// inverted as "kernel_glowReveresedEdges" inverts them. The source is an image of floats read into a
// buffer (width x height texels, four floats each), clamped to the edge as an image read clamps.
static inline float4 glow_thresholded(__global const float* source, int2 size, int2 p, float upper, float falloff,
                                      uint inverse) {
  p = clamp(p, (int2)(0), size - (int2)(1));
  float4 in = glow_upper_threshold(vload4((size_t)(p.y * size.x + p.x), source), upper, falloff);
  if (inverse != 0u) in.xyz = 1.0f - in.xyz;
  return in;
}

__kernel void kernel_glowUpperThresholdReduced(__global const float* source, int width, int height,
                                               __write_only image2d_t destination, float upper, float falloff,
                                               uint inverse, uint pass) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const int2 source_size = (int2)(width, height);
  if (pass != 0u && all(source_size == tex.size)) {
    write_image(destination, glow_thresholded(source, source_size, tex.gid, upper, falloff, inverse), tex.gid);
    return;
  }
  const float2 c = (pass != 0u ? destination_to_source(tex.size, tex.gid, source_size)
                               : get_texel_coords(tex) * convert_float2(source_size - (int2)(1))) -
                   (float2)(KRVS_RESAMPLE_SHIFT);
  const float2 f = floor(c);
  const float2 a = c - f;
  const int2 p = convert_int2(f);
  const float4 q00 = glow_thresholded(source, source_size, p, upper, falloff, inverse);
  const float4 q10 = glow_thresholded(source, source_size, p + (int2)(1, 0), upper, falloff, inverse);
  const float4 q01 = glow_thresholded(source, source_size, p + (int2)(0, 1), upper, falloff, inverse);
  const float4 q11 = glow_thresholded(source, source_size, p + (int2)(1, 1), upper, falloff, inverse);
  write_image(destination, mix(mix(q00, q10, a.x), mix(q01, q11, a.x), a.y), tex.gid);
}

// "kernel_glowUpperThresholdReduced" for eight texels of a row a work item (global size
// ((width + 7) / 8, height)): the source rows and the vertical weight are found once for the row,
// the columns as eight lanes (glow_taps8).
__kernel void kernel_glowUpperThresholdReducedRow8(__global const float* source, int width, int height,
                                                   __write_only image2d_t destination, float upper, float falloff,
                                                   uint inverse, uint pass) {
  Texel2d tex;
  tex.size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * KRVS_GLOW_ROW;
  const int y = (int)get_global_id(1);
  if (x0 >= tex.size.x || y >= tex.size.y) return;
  const int2 source_size = (int2)(width, height);
  const int count = min(KRVS_GLOW_ROW, tex.size.x - x0);
  if (pass != 0u && all(source_size == tex.size)) {
    for (int i = 0; i < count; ++i) {
      tex.gid = (int2)(x0 + i, y);
      write_image(destination, glow_thresholded(source, source_size, tex.gid, upper, falloff, inverse), tex.gid);
    }
    return;
  }
  // The texel's coordinates scaled to the source (the pass kernel's and the resample's agree), then
  // shifted.
  const float2 span = convert_float2(max(tex.size - (int2)(1), (int2)(1)));
  const float sy = (float)y / span.y * (float)(height - 1);
  const float cy = sy - KRVS_RESAMPLE_SHIFT;
  const float fy = floor(cy);
  const float ay = cy - fy;
  const int py = (int)fy;
  const int rows[2] = {clamp(py, 0, height - 1), clamp(py + 1, 0, height - 1)};
  const float8 sx = convert_float8((int8)(x0) + (int8)(0, 1, 2, 3, 4, 5, 6, 7)) / span.x * (float)(width - 1);
  int p0[KRVS_GLOW_ROW];
  int p1[KRVS_GLOW_ROW];
  float ax[KRVS_GLOW_ROW];
  glow_taps8(sx - KRVS_RESAMPLE_SHIFT, width, p0, p1, ax);
  for (int i = 0; i < count; ++i) {
    const float4 q00 = glow_thresholded(source, source_size, (int2)(p0[i], rows[0]), upper, falloff, inverse);
    const float4 q10 = glow_thresholded(source, source_size, (int2)(p1[i], rows[0]), upper, falloff, inverse);
    const float4 q01 = glow_thresholded(source, source_size, (int2)(p0[i], rows[1]), upper, falloff, inverse);
    const float4 q11 = glow_thresholded(source, source_size, (int2)(p1[i], rows[1]), upper, falloff, inverse);
    write_image(destination, mix(mix(q00, q10, ax[i]), mix(q01, q11, ax[i]), ay), (int2)(x0 + i, y));
  }
}

__kernel void kernel_glowReveresedEdges(__read_only image2d_t source, __write_only image2d_t destination,
                                        uint is_inverse) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  write_image(destination, is_inverse != 0u ? (float4)(1.0f - in.xyz, in.w) : in, tex.gid);
}

// Gain of 2^level.
__kernel void kernel_glowBrightness(__read_only image2d_t blured, __write_only image2d_t destination, float level) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(blured, tex.size, tex.gid);
  write_image(destination, (float4)(in.xyz * exp2(level), in.w), tex.gid);
}

__kernel void kernel_glowBlendInverseMask(__read_only image2d_t blured, __write_only image2d_t destination,
                                          __read_only image2d_t inverse) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 b = sampled_color(blured, tex.size, tex.gid);
  const float4 m = sampled_color(inverse, tex.size, tex.gid);
  write_image(destination, (float4)(b.xyz * lum(clamp(m.xyz, 0.0f, 1.0f)), b.w), tex.gid);
}

// The brightness gain and the inverse mask in one pass, over the diffusion blur and the blurred
// inverse mask left at their reduced resolutions and read into buffers (glow_buffer_sampled): both
// are sampled at the destination's size as a scale back would have, so the result is that of
// "kernel_glowBrightness" then "kernel_glowBlendInverseMask" over the scaled-back textures.
static inline float4 glow_brightness_inverse_mask(__global const float* blured, int2 blured_size,
                                                   __global const float* inverse, int2 inverse_size, float level,
                                                   Texel2d tex) {
  const float4 b = glow_buffer_sampled(blured, blured_size, tex.size, tex.gid);
  const float4 m = glow_buffer_sampled(inverse, inverse_size, tex.size, tex.gid);
  return (float4)(b.xyz * exp2(level) * lum(clamp(m.xyz, 0.0f, 1.0f)), b.w);
}

__kernel void kernel_glowBrightnessInverseMask(__global const float* blured, int blured_width, int blured_height,
                                               __write_only image2d_t destination, float level,
                                               __global const float* inverse, int inverse_width, int inverse_height) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  write_image(destination,
              glow_brightness_inverse_mask(blured, (int2)(blured_width, blured_height), inverse,
                                           (int2)(inverse_width, inverse_height), level, tex),
              tex.gid);
}

// "kernel_glowBrightnessInverseMask" that also keeps the texels it writes, as the destination's
// format holds them (`half_texels`: half floats), in a buffer of four floats a texel: the passes
// after it read the buffer. Without `write_destination` the buffer alone is written.
__kernel void kernel_glowBrightnessInverseMaskKeep(__global const float* blured, int blured_width, int blured_height,
                                                   __write_only image2d_t destination, float level,
                                                   __global const float* inverse, int inverse_width,
                                                   int inverse_height, __global float* kept, uint half_texels,
                                                   uint write_destination) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  float4 result = glow_brightness_inverse_mask(blured, (int2)(blured_width, blured_height), inverse,
                                               (int2)(inverse_width, inverse_height), level, tex);
  if (write_destination != 0u) write_image(destination, result, tex.gid);
  if (half_texels != 0u) {
    ushort rounded[4];
    vstore_half4(result, 0, (__private half*)rounded);
    result = vload_half4(0, (__private const half*)rounded);
  }
  vstore4(result, (size_t)(tex.gid.y * tex.size.x + tex.gid.x), kept);
}

// "kernel_glowBrightnessInverseMaskKeep" for eight texels of a row a work item
// (glow_buffer_sampled_row): global size ((width + 7) / 8, height).
__kernel void kernel_glowBrightnessInverseMaskKeepRow8(__global const float* blured, int blured_width,
                                                       int blured_height, __write_only image2d_t destination,
                                                       float level, __global const float* inverse,
                                                       int inverse_width, int inverse_height, __global float* kept,
                                                       uint half_texels, uint write_destination) {
  const int2 size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * KRVS_GLOW_ROW;
  const int y = (int)get_global_id(1);
  if (x0 >= size.x || y >= size.y) return;
  float4 b[KRVS_GLOW_ROW];
  float4 m[KRVS_GLOW_ROW];
  glow_buffer_sampled_row(blured, (int2)(blured_width, blured_height), size, x0, y, b);
  glow_buffer_sampled_row(inverse, (int2)(inverse_width, inverse_height), size, x0, y, m);
  const float gain = exp2(level);
  const int count = min(KRVS_GLOW_ROW, size.x - x0);
  __global float* kept_row = kept + ((size_t)y * (size_t)size.x + (size_t)x0) * 4;
  for (int i = 0; i < count; ++i) {
    float4 result = (float4)(b[i].xyz * gain * lum(clamp(m[i].xyz, 0.0f, 1.0f)), b[i].w);
    if (write_destination != 0u) write_image(destination, result, (int2)(x0 + i, y));
    if (half_texels != 0u) {
      ushort rounded[4];
      vstore_half4(result, 0, (__private half*)rounded);
      result = vload_half4(0, (__private const half*)rounded);
    }
    vstore4(result, (size_t)i, kept_row);
  }
}

// Weights the glow by the stronger of the horizontal and vertical edge responses.
__kernel void kernel_glowMaskBlender(__read_only image2d_t blured, __write_only image2d_t destination,
                                     __read_only image2d_t mask) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 b = sampled_color(blured, tex.size, tex.gid);
  const float4 m = sampled_color(mask, tex.size, tex.gid);
  write_image(destination, (float4)(b.xyz * fmax(m.x, m.y), b.w), tex.gid);
}

// "kernel_glowMaskBlender" over edges that a bilinear resample (ResampleKernel) would have brought
// to the destination's size first; the resample's filter is applied here, also between equal sizes.
__kernel void kernel_glowEdgesMaskBlender(__read_only image2d_t blured, __write_only image2d_t destination,
                                          __read_only image2d_t edges) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 b = sampled_color(blured, tex.size, tex.gid);
  const float2 coords = get_texel_coords(tex) * convert_float2(get_image_dim(edges) - (int2)(1));
  const float4 m = tex2D_bilinear(edges, coords.x, coords.y);
  write_image(destination, (float4)(b.xyz * fmax(m.x, m.y), b.w), tex.gid);
}

// The edge-weighted glow of "kernel_glowEdgesMaskBlender" at texel p of the glow's image (clamped to
// it, as an image read clamps), the glow and the edges read into buffers of floats.
static inline float4 glow_edges_masked(__global const float* glow, __global const float* edges, int2 edges_size,
                                       int2 size, int2 p) {
  Texel2d texel;
  texel.gid = clamp(p, (int2)(0), size - (int2)(1));
  texel.size = size;
  const float2 c = get_texel_coords(texel) * convert_float2(edges_size - (int2)(1)) - (float2)(KRVS_RESAMPLE_SHIFT);
  const float2 f = floor(c);
  const float2 a = c - f;
  const int2 q = convert_int2(f);
  const float4 m = mix(mix(glow_buffer_texel(edges, edges_size, q), glow_buffer_texel(edges, edges_size, q + (int2)(1, 0)), a.x),
                       mix(glow_buffer_texel(edges, edges_size, q + (int2)(0, 1)),
                           glow_buffer_texel(edges, edges_size, q + (int2)(1, 1)), a.x),
                       a.y);
  const float4 b = vload4((size_t)(texel.gid.y * size.x + texel.gid.x), glow);
  return (float4)(b.xyz * fmax(m.x, m.y), b.w);
}

// "kernel_glowEdgesMaskBlender" at the glow's size (glow_width x glow_height) followed by the
// reduction of its result to the destination's size (sampled_color's bilinear filter), without the
// full-size image between: the four texels the reduction mixes are weighted here.
__kernel void kernel_glowEdgesMaskReduced(__global const float* glow, int glow_width, int glow_height,
                                          __write_only image2d_t destination, __global const float* edges,
                                          int edges_width, int edges_height) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const int2 size = (int2)(glow_width, glow_height);
  const int2 edges_size = (int2)(edges_width, edges_height);
  if (all(size == tex.size)) {
    write_image(destination, glow_edges_masked(glow, edges, edges_size, size, tex.gid), tex.gid);
    return;
  }
  const float2 c = destination_to_source(tex.size, tex.gid, size) - (float2)(KRVS_RESAMPLE_SHIFT);
  const float2 f = floor(c);
  const float2 a = c - f;
  const int2 p = convert_int2(f);
  const float4 q00 = glow_edges_masked(glow, edges, edges_size, size, p);
  const float4 q10 = glow_edges_masked(glow, edges, edges_size, size, p + (int2)(1, 0));
  const float4 q01 = glow_edges_masked(glow, edges, edges_size, size, p + (int2)(0, 1));
  const float4 q11 = glow_edges_masked(glow, edges, edges_size, size, p + (int2)(1, 1));
  write_image(destination, mix(mix(q00, q10, a.x), mix(q01, q11, a.x), a.y), tex.gid);
}

// "kernel_glowEdgesMaskReduced" for eight texels of a row a work item (global size
// ((width + 7) / 8, height)): the glow's two rows and their edge rows are found once for the row,
// the glow's and the edges' columns as eight lanes (glow_taps8).
__kernel void kernel_glowEdgesMaskReducedRow8(__global const float* glow, int glow_width, int glow_height,
                                              __write_only image2d_t destination, __global const float* edges,
                                              int edges_width, int edges_height) {
  const int2 out_size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * KRVS_GLOW_ROW;
  const int y = (int)get_global_id(1);
  if (x0 >= out_size.x || y >= out_size.y) return;
  const int2 size = (int2)(glow_width, glow_height);
  const int2 edges_size = (int2)(edges_width, edges_height);
  const int count = min(KRVS_GLOW_ROW, out_size.x - x0);
  if (all(size == out_size)) {
    for (int i = 0; i < count; ++i) {
      write_image(destination, glow_edges_masked(glow, edges, edges_size, size, (int2)(x0 + i, y)), (int2)(x0 + i, y));
    }
    return;
  }
  // The reduction's positions in the glow, as destination_to_source and its caller find them.
  const float2 span = convert_float2(max(out_size - (int2)(1), (int2)(1)));
  const float sy = (float)y / span.y * (float)(size.y - 1);
  const float cy = sy - KRVS_RESAMPLE_SHIFT;
  const float fy = floor(cy);
  const float ay = cy - fy;
  const int py = (int)fy;
  const int glow_rows[2] = {clamp(py, 0, size.y - 1), clamp(py + 1, 0, size.y - 1)};
  const float8 sx = convert_float8((int8)(x0) + (int8)(0, 1, 2, 3, 4, 5, 6, 7)) / span.x * (float)(size.x - 1);
  int columns[2][KRVS_GLOW_ROW];
  float ax[KRVS_GLOW_ROW];
  glow_taps8(sx - KRVS_RESAMPLE_SHIFT, size.x, columns[0], columns[1], ax);

  // The edges' positions at those glow texels, as glow_edges_masked finds them.
  const float2 glow_span = convert_float2(max(size - (int2)(1), (int2)(1)));
  __global const float* edge_rows[2][2];
  float edge_ay[2];
  for (int l = 0; l < 2; ++l) {
    const float ey = (float)glow_rows[l] / glow_span.y * (float)(edges_size.y - 1) - KRVS_RESAMPLE_SHIFT;
    const float fey = floor(ey);
    edge_ay[l] = ey - fey;
    const int q = (int)fey;
    for (int r = 0; r < 2; ++r) {
      edge_rows[l][r] = edges + (size_t)clamp(q + r, 0, edges_size.y - 1) * (size_t)edges_size.x * 4;
    }
  }
  int edge_columns[2][2][KRVS_GLOW_ROW];
  float edge_ax[2][KRVS_GLOW_ROW];
  for (int k = 0; k < 2; ++k) {
    const float8 gx = convert_float8(vload8(0, columns[k]));
    glow_taps8(gx / glow_span.x * (float)(edges_size.x - 1) - KRVS_RESAMPLE_SHIFT, edges_size.x, edge_columns[k][0],
               edge_columns[k][1], edge_ax[k]);
  }

  for (int i = 0; i < count; ++i) {
    float4 weighted[2][2];
    for (int l = 0; l < 2; ++l) {
      __global const float* glow_row = glow + (size_t)glow_rows[l] * (size_t)size.x * 4;
      for (int k = 0; k < 2; ++k) {
        const size_t e0 = (size_t)edge_columns[k][0][i];
        const size_t e1 = (size_t)edge_columns[k][1][i];
        const float4 m = mix(mix(vload4(e0, edge_rows[l][0]), vload4(e1, edge_rows[l][0]), edge_ax[k][i]),
                             mix(vload4(e0, edge_rows[l][1]), vload4(e1, edge_rows[l][1]), edge_ax[k][i]), edge_ay[l]);
        const float4 b = vload4((size_t)columns[k][i], glow_row);
        weighted[l][k] = (float4)(b.xyz * fmax(m.x, m.y), b.w);
      }
    }
    write_image(destination,
                mix(mix(weighted[0][0], weighted[0][1], ax[i]), mix(weighted[1][0], weighted[1][1], ax[i]), ay),
                (int2)(x0 + i, y));
  }
}

// With `half_colours` the glow's colours are rounded to half floats before the image is added (as a
// half-float texture of the glow alone, added to the image afterwards, would hold them).
static inline float4 glow_blend(float4 in, float4 b, float4 m, uint mode, float lights_mask_level, float impact,
                                float saturation, __read_only image2d_t overscan_mask, Texel2d tex,
                                uint half_colours) {
  const float luma = lum(in.xyz);

  const float mask_opacity = clamp(fmax(m.x, m.y), 0.0f, 1.0f);
  // The brightest areas are already lit: they take less of the glow.
  // luma^0.25 as two square roots: exact to an ulp or two and far cheaper than pow() per lane.
  const float luma_mask = clamp(1.0f - lights_mask_level * sqrt(sqrt(fmax(luma, 0.0f))), 0.0f, 1.0f);
  float4 glow = fmax(b * mask_opacity * luma_mask, b);

  // A texture of one texel in either direction is the "no mask" placeholder.
  const int2 mask_size = get_image_dim(overscan_mask);
  if (mask_size.x > 1 && mask_size.y > 1) {
    glow *= sampled_color(overscan_mask, tex.size, tex.gid);
  }

  float4 result = mix(in, fmax(in, in + glow), luma_mask);
  result = mix(in, result, impact);
  result = clamp(result - in, 0.0f, 1.0f);
  const float g = dot(result.xyz, kZVQ_Y_YCbCr_factor);
  result.xyz = mix((float3)(g), result.xyz, saturation);
  if (half_colours != 0u) {
    ushort rounded[4];
    vstore_half4(result, 0, (__private half*)rounded);
    result.xyz = vload_half4(0, (__private const half*)rounded).xyz;
  }
  if (mode == 0u) {
    result += in;
  }
  result.w = in.w;
  return result;
}

__kernel void kernel_glowBlender(__read_only image2d_t blured, __write_only image2d_t destination,
                                 __read_only image2d_t source, __read_only image2d_t mask, uint mode,
                                 float lights_mask_level, float impact, float saturation,
                                 __read_only image2d_t overscan_mask, uint half_colours) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  const float4 b = sampled_color(blured, tex.size, tex.gid);
  const float4 m = sampled_color(mask, tex.size, tex.gid);
  write_image(destination, glow_blend(in, b, m, mode, lights_mask_level, impact, saturation, overscan_mask, tex,
                         half_colours),
              tex.gid);
}

// "kernel_glowBlender" over the blurred glow, the source and the mask read into buffers
// (glow_buffer_sampled).
__kernel void kernel_glowBlenderBuffer(__global const float* blured, int blured_width, int blured_height,
                                       __write_only image2d_t destination, __global const float* source,
                                       int source_width, int source_height, __global const float* mask,
                                       int mask_width, int mask_height, uint mode, float lights_mask_level,
                                       float impact, float saturation, __read_only image2d_t overscan_mask,
                                       uint half_colours) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = glow_buffer_sampled(source, (int2)(source_width, source_height), tex.size, tex.gid);
  const float4 b = glow_buffer_sampled(blured, (int2)(blured_width, blured_height), tex.size, tex.gid);
  const float4 m = glow_buffer_sampled(mask, (int2)(mask_width, mask_height), tex.size, tex.gid);
  write_image(destination, glow_blend(in, b, m, mode, lights_mask_level, impact, saturation, overscan_mask, tex,
                         half_colours),
              tex.gid);
}

// One channel of eight texels side by side.
#define KRVS_GLOW_LANES(v, c) (float8)(v[0].c, v[1].c, v[2].c, v[3].c, v[4].c, v[5].c, v[6].c, v[7].c)

// glow_blend over eight texels without an overscan mask, a float8 for each channel: the same steps
// with the lanes side by side (the sums of the lumas may round a last bit otherwise).
static inline void glow_blend_row8(const float4* in, const float4* b, const float4* m, uint mode,
                                   float lights_mask_level, float impact, float saturation, uint half_colours,
                                   float4* out) {
  const float8 in_r = KRVS_GLOW_LANES(in, x);
  const float8 in_g = KRVS_GLOW_LANES(in, y);
  const float8 in_b = KRVS_GLOW_LANES(in, z);
  const float3 factor = kZVQ_Y_YCbCr_factor;
  const float8 luma = in_r * factor.x + in_g * factor.y + in_b * factor.z;
  const float8 mask_opacity = clamp(fmax(KRVS_GLOW_LANES(m, x), KRVS_GLOW_LANES(m, y)), 0.0f, 1.0f);
  const float8 luma_mask = clamp(1.0f - lights_mask_level * sqrt(sqrt(fmax(luma, 0.0f))), 0.0f, 1.0f);
  const float8 opacity = mask_opacity * luma_mask;
  float8 channels[3] = {in_r, in_g, in_b};
  const float8 glow_channels[3] = {KRVS_GLOW_LANES(b, x), KRVS_GLOW_LANES(b, y), KRVS_GLOW_LANES(b, z)};
  float8 result[3];
  for (int c = 0; c < 3; ++c) {
    const float8 glow = fmax(glow_channels[c] * opacity, glow_channels[c]);
    float8 r = mix(channels[c], fmax(channels[c], channels[c] + glow), luma_mask);
    r = mix(channels[c], r, impact);
    result[c] = clamp(r - channels[c], 0.0f, 1.0f);
  }
  const float8 g = result[0] * factor.x + result[1] * factor.y + result[2] * factor.z;
  float lanes[3][KRVS_GLOW_ROW];
  for (int c = 0; c < 3; ++c) {
    float8 r = mix(g, result[c], saturation);
    if (half_colours != 0u) {
      ushort rounded[KRVS_GLOW_ROW];
      vstore_half8(r, 0, (__private half*)rounded);
      r = vload_half8(0, (__private const half*)rounded);
    }
    if (mode == 0u) r += channels[c];
    vstore8(r, 0, lanes[c]);
  }
  for (int i = 0; i < KRVS_GLOW_ROW; ++i) out[i] = (float4)(lanes[0][i], lanes[1][i], lanes[2][i], in[i].w);
}

// "kernel_glowBlenderBuffer" for eight texels of a row a work item (glow_buffer_sampled_row): global
// size ((width + 7) / 8, height).
__kernel void kernel_glowBlenderBufferRow8(__global const float* blured, int blured_width, int blured_height,
                                           __write_only image2d_t destination, __global const float* source,
                                           int source_width, int source_height, __global const float* mask,
                                           int mask_width, int mask_height, uint mode, float lights_mask_level,
                                           float impact, float saturation, __read_only image2d_t overscan_mask,
                                           uint half_colours) {
  Texel2d tex;
  tex.size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * KRVS_GLOW_ROW;
  const int y = (int)get_global_id(1);
  if (x0 >= tex.size.x || y >= tex.size.y) return;
  float4 in[KRVS_GLOW_ROW];
  float4 b[KRVS_GLOW_ROW];
  float4 m[KRVS_GLOW_ROW];
  glow_buffer_sampled_row(source, (int2)(source_width, source_height), tex.size, x0, y, in);
  glow_buffer_sampled_row(blured, (int2)(blured_width, blured_height), tex.size, x0, y, b);
  glow_buffer_sampled_row(mask, (int2)(mask_width, mask_height), tex.size, x0, y, m);
  const int count = min(KRVS_GLOW_ROW, tex.size.x - x0);
  // A texture of one texel in either direction is the "no mask" placeholder (glow_blend).
  const int2 mask_size = get_image_dim(overscan_mask);
  if (mask_size.x > 1 && mask_size.y > 1) {
    for (int i = 0; i < count; ++i) {
      tex.gid = (int2)(x0 + i, y);
      write_image(destination,
                  glow_blend(in[i], b[i], m[i], mode, lights_mask_level, impact, saturation, overscan_mask, tex,
                             half_colours),
                  tex.gid);
    }
    return;
  }
  float4 blended[KRVS_GLOW_ROW];
  glow_blend_row8(in, b, m, mode, lights_mask_level, impact, saturation, half_colours, blended);
  for (int i = 0; i < count; ++i) write_image(destination, blended[i], (int2)(x0 + i, y));
}

#endif
