// Kernels of HalationKernel (Halation.cpp), in the order the host runs them: the bright-area mask
// and the contrast-boosted copy at the working size, then the layer kernel that lays the blurred
// glow over the full-size image.
//
// Every image is read with sampled_color at the destination's size, so the working textures are
// upsampled bilinearly by the layer kernel and a texture of the destination's size is read texel
// for texel. pow() bases are kept at 0 or above: a negative pixel (wide-gamut sources) would
// otherwise turn into NaN, which the final mix with the opacity cannot remove.
#ifndef KRVS_HALATION_CL
#define KRVS_HALATION_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/channel_curves.cl"
#include "korvesta/gpu/kernels/resample.cl"

// x^y for x >= 0 as exp2(y log2 x): a handful of instructions where pow() is a long library call
// per lane, within a few ulp of it (0^y is exp2(-inf) = 0 for y > 0, as pow gives; y = 0 gives 1).
static inline float halation_pow(float x, float y) {
  return y == 0.0f ? 1.0f : exp2(y * log2(fmax(x, 0.0f)));
}
static inline float4 halation_pow4(float4 x, float y) {
  return y == 0.0f ? (float4)(1.0f) : exp2(y * log2(fmax(x, (float4)(0.0f))));
}

// Bright areas become 0, dark areas 1: the mask keeps the glow off the highlights it comes from.
__kernel void kernel_halation_mask(__read_only image2d_t source, __write_only image2d_t destination, float low,
                                   float high) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  const float3 mask = 1.0f - smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), in.xyz);
  write_image(destination, (float4)(mask, in.w), tex.gid);
}

// The same mask widened by a square window of half-width `size` (its maximum), in three launches
// over buffers of half floats: the mask into a buffer, the maximum along the rows into a second
// one, the maximum along the columns into the mask texture. Buffer loads are far cheaper than image
// reads here; the maximum of the stored values is the maximum of the dilation's texture passes, which
// hold half floats too. Taps past the edge add nothing: the edge texel is in the window already.
__kernel void kernel_halation_mask_lines(__read_only image2d_t source, __global half* mask, int width, int height,
                                         float low, float high) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const float4 in = sampled_color(source, (int2)(width, height), (int2)(x, y));
  const float3 value = 1.0f - smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), in.xyz);
  vstore_half4((float4)(value, in.w), (size_t)(y * width + x), mask);
}

__kernel void kernel_halation_dilate_columns(__global const half* source, __write_only image2d_t destination,
                                             int width, int height, int size) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const int first = max(y - size, 0);
  const int last = min(y + size, height - 1);
  float4 result = (float4)(0.0f);
  for (int j = first; j <= last; ++j) {
    result = fmax(result, vload_half4((size_t)(j * width + x), source));
  }
  write_image(destination, result, (int2)(x, y));
}

// The glow's seed: the image above `low`, stretched to 0 .. 1. `high` is part of the launch
// signature shared with the mask and is not read.
__kernel void kernel_halation_contrast(__read_only image2d_t source, __write_only image2d_t destination, float low,
                                       float high) {
  (void)high;
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  write_image(destination, (float4)(smoothstep(low, 1.0f, in.xyz), in.w), tex.gid);
}

// The glow laid over `in`: r is the softened image, h the blurred glow, hm the blurred mask and
// overscan the overscan mask's factor (1 without a mask).
static inline float4 halation_glow_over(float4 in, float4 r, float4 h, float4 hm, float4 overscan, uint mask_mode,
                                        float impact, float scattering, float scattering_amp, float defringe) {
  const float mask_l = lum(hm.xyz);

  // The glow is what the blurred layers add above the image; red spreads furthest, green follows it.
  float4 alpha = clamp(fmax(fmax(r, h), in) - in, 0.0f, 1.0f);
  alpha.x = clamp(fmax(1.2f * alpha.x, alpha.y), 0.0f, 1.0f);
  alpha.y = fmin(0.892f * alpha.x, alpha.y);
  alpha = clamp(halation_pow4(alpha, (1.87f - scattering / 1.8f) / 1.2f), 0.0f, 1.0f);

  float4 result = mix(in, in + alpha, mask_l);

  // Scattering tints the lit areas: red lifted strongly, green barely, blue pressed down.
  const float l = dot(in.xyz, (float3)(0.631f, 0.1845f, 0.1845f));
  const float sm = mix(l, 0.0f, 1.0f - scattering);
  const float4 t = result;
  const float red_impact = halation_pow(result.x, 2.4f);
  result.x = mix(result.x, clamp(halation_pow(result.x, 0.20f * scattering_amp), 0.0f, 1.0f), sm);
  result.y = mix(result.y, clamp(halation_pow(result.y, 0.95f), 0.0f, 1.0f), sm);
  result.z = mix(result.z, clamp(halation_pow(result.z, 1.1f), 0.0f, 1.0f), sm);
  result = mix(t, result, red_impact);

  float4 final_glow = clamp(result - in, 0.0f, 1.0f);
  final_glow.y = mix(0.732f * fmin(final_glow.x, final_glow.y), final_glow.y, final_glow.x);
  final_glow *= overscan;

  result = in + final_glow;
  if (defringe > 0.0f) {
    result.z = mix(result.z, 0.0f, defringe * final_glow.x);
  }
  result = mix(in, result, impact);
  if (mask_mode != 0u) {
    result = clamp(result - in, 0.0f, 1.0f);
  }
  result.w = in.w;
  return result;
}

// The overscan mask's factor at a texel; a texture of one texel in either direction is the
// "no mask" placeholder and gives 1.
static inline float4 halation_overscan(__read_only image2d_t overscan_mask, int2 size, int2 gid) {
  const int2 mask_size = get_image_dim(overscan_mask);
  return mask_size.x > 1 && mask_size.y > 1 ? sampled_color(overscan_mask, size, gid) : (float4)(1.0f);
}

// threshold, low, high and power are bound for the signature's sake and not read.
__kernel void kernel_halation_layer(__read_only image2d_t source, __write_only image2d_t destination,
                                    __read_only image2d_t resampled, __read_only image2d_t halation,
                                    __read_only image2d_t halation_mask, uint mask_mode, float impact,
                                    float threshold, float low, float high, float scattering, float scattering_amp,
                                    float defringe, float power, __read_only image2d_t overscan_mask) {
  (void)threshold;
  (void)low;
  (void)high;
  (void)power;
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float4 in = sampled_color(source, tex.size, tex.gid);
  const float4 r = sampled_color(resampled, tex.size, tex.gid);
  const float4 h = sampled_color(halation, tex.size, tex.gid);
  const float4 hm = sampled_color(halation_mask, tex.size, tex.gid);
  write_image(destination,
              halation_glow_over(in, r, h, hm, halation_overscan(overscan_mask, tex.size, tex.gid), mask_mode, impact,
                                 scattering, scattering_amp, defringe),
              tex.gid);
}

// The same passes on buffers, where the blurs run at the working size itself. A plane buffer holds
// four planes of width x height floats: 0 and 1 the glow's red and green, 2 and 3 the mask's, each
// in the log encoding of its blur. The mask's texels (all four channels, dilated) and the glow's
// blue are half floats. Every value that the image passes keep in a half-float texture is rounded
// to half precision at the same place here, so both give the same pixels.
// Round to nearest, ties to even, as a half-float store does (infinity past the largest half).
static inline float halation_half(float value) {
  ushort bits;
  vstore_half(value, 0, (__private half*)&bits);
  return vload_half(0, (__private const half*)&bits);
}

static inline float halation_encode(float value, float slope, float offset) {
  return channel_curve(value, slope, offset, KRVS_Forward, KRVS_log_linear);
}

static inline float halation_decode(float value, float slope, float offset) {
  return halation_half(channel_curve(value, slope, offset, KRVS_Inverse, KRVS_log_linear));
}

// Eight consecutive texels of a row per work item, one channel to a vector: the powers and the
// curves then run on whole vectors. Lanes past the row's end repeat its last texel and are not
// stored.
#define HALATION_LANES 8

static inline float8 halation_half8(float8 value) {
  ushort8 bits;
  vstore_half8(value, 0, (__private half*)&bits);
  return vload_half8(0, (__private const half*)&bits);
}

static inline float8 halation_pow8(float8 x, float y) {
  return y == 0.0f ? (float8)(1.0f) : exp2(y * log2(fmax(x, (float8)(0.0f))));
}

static inline float8 halation_decode8(float8 value, float slope, float offset) {
  if (slope == 0.0f) return halation_half8(value);
  return halation_half8(mix(value, (log2(value) + offset) / slope, 1.0f));
}

static inline float8 halation_encode8(float8 value, float slope, float offset) {
  if (slope == 0.0f) return value;
  return mix(value, exp2(value * slope - offset), 1.0f);
}

// Eight floats of a row from `first`, of which `count` lie in the row; the lanes past it repeat
// the row's last one.
static inline float8 halation_row8(__global const float* row, int first, int count) {
  if (count == HALATION_LANES) return vload8(0, row + first);
  float lanes[HALATION_LANES];
  for (int i = 0; i < HALATION_LANES; ++i) lanes[i] = row[first + min(i, count - 1)];
  return vload8(0, lanes);
}

static inline float8 halation_row8_half(__global const half* row, int first, int count) {
  if (count == HALATION_LANES) return vload_half8(0, row + first);
  float lanes[HALATION_LANES];
  for (int i = 0; i < HALATION_LANES; ++i) lanes[i] = vload_half(first + min(i, count - 1), row);
  return vload8(0, lanes);
}

// The lanes of `value` that lie in the row (`count` from `first`) into it.
static inline void halation_store8(float8 value, __global float* row, int first, int count) {
  if (count == HALATION_LANES) {
    vstore8(value, 0, row + first);
    return;
  }
  float lanes[HALATION_LANES];
  vstore8(value, 0, lanes);
  for (int i = 0; i < count; ++i) row[first + i] = lanes[i];
}

// The bright-area mask of `source` (as kernel_halation_mask_lines) and the contrast-boosted glow of
// `contrast` (as kernel_halation_contrast), both at the working size: the glow's red and green
// into planes 0 and 1 in the tight encoding (slope, offset), its blue into `blue`. With `resample`
// set, `contrast` is the source itself and is first resampled to the working size as the bilinear
// ResampleKernel does into its half-float texture.
__kernel void kernel_halation_seed(__read_only image2d_t source, __read_only image2d_t contrast, uint resample,
                                   __global half* mask, __global float* planes, __global half* blue, int width,
                                   int height, float low, float high, float4 slope, float4 offset) {
  const int x0 = (int)get_global_id(0) * HALATION_LANES;
  const int y = (int)get_global_id(1);
  if (x0 >= width || y >= height) return;
  const int count = min(HALATION_LANES, width - x0);
  const int2 size = (int2)(width, height);
  const size_t row = (size_t)y * (size_t)width;
  // The bilinear resample's texel coordinates as tex2D_bilinear takes them. When the eight texels'
  // left corners are eight neighbouring columns, as at the source's own size, the run reads those
  // columns and the one after them once each on both rows instead of four texels per texel.
  float fractions[HALATION_LANES];
  int columns[HALATION_LANES];
  float row_fraction = 0.0f;
  int first_row = 0;
  bool neighbours = false;
  if (resample != 0u) {
    neighbours = count == HALATION_LANES;
    for (int i = 0; i < HALATION_LANES; ++i) {
      Texel2d texel;
      texel.gid = (int2)(x0 + min(i, count - 1), y);
      texel.size = size;
      const float2 coords =
          get_texel_coords(texel) * convert_float2(get_image_dim(contrast) - (int2)(1)) - (float2)(KRVS_RESAMPLE_SHIFT);
      const float2 corner = floor(coords);
      fractions[i] = coords.x - corner.x;
      columns[i] = (int)corner.x;
      row_fraction = coords.y - corner.y;
      first_row = (int)corner.y;
      neighbours = neighbours && columns[i] == columns[0] + i;
    }
  }
  float4 above[HALATION_LANES + 1], below[HALATION_LANES + 1];
  if (neighbours) {
    for (int i = 0; i <= HALATION_LANES; ++i) {
      above[i] = read_image(contrast, (int2)(columns[0] + i, first_row));
      below[i] = read_image(contrast, (int2)(columns[0] + i, first_row + 1));
    }
  }
  // At the source's own size the lower row of the run is the texels' own row, one column to the
  // right: those reads are the source texels the mask takes.
  const bool own_texels = neighbours && first_row + 1 == y && columns[0] + 1 == x0;
  float red[HALATION_LANES], green[HALATION_LANES];
  for (int i = 0; i < HALATION_LANES; ++i) {
    const int2 gid = (int2)(x0 + min(i, count - 1), y);
    const size_t index = row + (size_t)gid.x;
    const float4 in = own_texels ? below[i + 1] : sampled_color(source, size, gid);
    const float3 value = 1.0f - smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), in.xyz);
    float3 base;
    if (resample != 0u) {
      float4 resampled;
      if (neighbours) {
        resampled = mix(mix(above[i], above[i + 1], fractions[i]), mix(below[i], below[i + 1], fractions[i]),
                        row_fraction);
      } else {
        Texel2d texel;
        texel.gid = gid;
        texel.size = size;
        const float2 coords = get_texel_coords(texel) * convert_float2(get_image_dim(contrast) - (int2)(1));
        resampled = tex2D_bilinear(contrast, coords.x, coords.y);
      }
      base = (float3)(halation_half(resampled.x), halation_half(resampled.y), halation_half(resampled.z));
    } else {
      base = sampled_color(contrast, size, gid).xyz;
    }
    const float3 glow = smoothstep(low, 1.0f, base);
    red[i] = glow.x;
    green[i] = glow.y;
    if (i < count) {
      vstore_half4((float4)(value, in.w), index, mask);
      vstore_half(glow.z, index, blue);
    }
  }
  const size_t plane = (size_t)width * (size_t)height;
  halation_store8(halation_encode8(halation_half8(vload8(0, red)), slope.x, offset.x), planes + row, x0, count);
  halation_store8(halation_encode8(halation_half8(vload8(0, green)), slope.y, offset.y), planes + plane + row, x0,
                  count);
}

// fmax of a maximum so far (never NaN) and a texel: the texel where it is larger or equal, the
// maximum where the texel is smaller or NaN. One comparison a lane, where fmax tests every lane
// for NaN on its own.
static inline float16 halation_max16(float16 maximum, float16 texel) {
  return select(maximum, texel, texel >= maximum);
}

// Stores sixteen values that are half floats already (loaded from half floats, or maxima of
// them and 0: never NaN) into `at` as half floats. Their bits move by a shift, where vstore_half
// rounds lane by lane; the result is the same.
static inline ushort8 halation_exact_half_bits8(float8 value) {
  const uint8 bits = as_uint8(value);
  const uint8 magnitude = bits & (uint8)(0x7FFFFFFFu);
  const uint8 sign = (bits >> 16) & (uint8)(0x8000u);
  // Normal halves: the exponent rebased from 127 to 15, the mantissa's upper ten bits.
  const uint8 normal = (magnitude >> 13) - (uint8)(0x1C000u);
  // Subnormal halves are whole multiples k of 2^-24: k is the float's mantissa (with its leading
  // one) shifted down by its distance from 2^-24. (0 shifts its lone bit out as well.)
  const uint8 subnormal = ((magnitude & (uint8)(0x7FFFFFu)) | (uint8)(0x800000u)) >> ((uint8)(126u) - (magnitude >> 23));
  uint8 half_bits = select(normal, subnormal, magnitude < (uint8)(0x38800000u));
  half_bits = select(half_bits, (uint8)(0x7C00u), magnitude >= (uint8)(0x47800000u));
  return convert_ushort8(half_bits | sign);
}

static inline void halation_store_exact_halves16(float16 value, __global half* at) {
  vstore16((ushort16)(halation_exact_half_bits8(value.lo), halation_exact_half_bits8(value.hi)), 0,
           (__global ushort*)at);
}

// The row maxima of `source` over `size` texels either side, eight texels of a row per work item:
// the window slides one texel a step over eight texels held in registers. A texel index past a row
// end is clamped to the end texel, which every window reaching past the end also holds, so the
// maxima are those of the texels inside the row.
__kernel void kernel_halation_dilate_rows(__global const half* source, __global half* target, int width, int height,
                                          int size) {
  const int x0 = (int)get_global_id(0) * HALATION_LANES;
  const int y = (int)get_global_id(1);
  if (x0 >= width || y >= height) return;
  const int count = min(HALATION_LANES, width - x0);
  const size_t row = (size_t)y * (size_t)width;
  __global const half* line = source + 4 * row;
  const int last = width - 1;
  // Texels x0 - size + d .. x0 - size + d + 7 at step d, four channels each.
  float16 low = (float16)(vload_half4(clamp(x0 - size, 0, last), line), vload_half4(clamp(x0 - size + 1, 0, last), line),
                          vload_half4(clamp(x0 - size + 2, 0, last), line), vload_half4(clamp(x0 - size + 3, 0, last), line));
  float16 high = (float16)(vload_half4(clamp(x0 - size + 4, 0, last), line), vload_half4(clamp(x0 - size + 5, 0, last), line),
                           vload_half4(clamp(x0 - size + 6, 0, last), line), vload_half4(clamp(x0 - size + 7, 0, last), line));
  // The start colour makes dilation never answer a component below 0.
  float16 result_low = fmax((float16)(0.0f), low), result_high = fmax((float16)(0.0f), high);
  for (int i = x0 - size + HALATION_LANES; i < x0 + size + HALATION_LANES; ++i) {
    const float4 next = vload_half4(clamp(i, 0, last), line);
    low = (float16)(low.s4567, low.s89ab, low.scdef, high.s0123);
    high = (float16)(high.s4567, high.s89ab, high.scdef, next);
    result_low = halation_max16(result_low, low);
    result_high = halation_max16(result_high, high);
  }
  // The sixteen-half stores take rows of a multiple of eight texels, as the column pass's loads do.
  if (count == HALATION_LANES && (width % HALATION_LANES) == 0) {
    halation_store_exact_halves16(result_low, target + 4 * (row + (size_t)x0));
    halation_store_exact_halves16(result_high, target + 4 * (row + (size_t)x0) + 16);
  } else {
    float texels[4 * HALATION_LANES];
    vstore16(result_low, 0, texels);
    vstore16(result_high, 1, texels);
    for (int i = 0; i < count; ++i) vstore_half4(vload4(i, texels), row + (size_t)(x0 + i), target);
  }
}

// kernel_halation_dilate_columns into buffers: the widened mask into `mask`, its red and green
// into planes 2 and 3 in the tight encoding.
__kernel void kernel_halation_dilate_planes(__global const half* source, __global half* mask, __global float* planes,
                                            int width, int height, int size, float4 slope, float4 offset) {
  const int x0 = (int)get_global_id(0) * HALATION_LANES;
  const int y = (int)get_global_id(1);
  if (x0 >= width || y >= height) return;
  const int count = min(HALATION_LANES, width - x0);
  const int first = max(y - size, 0);
  const int last = min(y + size, height - 1);
  const size_t row = (size_t)y * (size_t)width;
  // Texels 0 .. 3 and 4 .. 7 of the run, four channels each. The sixteen-half loads and stores
  // need their natural alignment, which rows of a multiple of eight texels give.
  float16 low = (float16)(0.0f), high = (float16)(0.0f);
  if (count == HALATION_LANES && (width % HALATION_LANES) == 0) {
    for (int j = first; j <= last; ++j) {
      const size_t at = (size_t)j * (size_t)width + (size_t)x0;
      low = halation_max16(low, vload_half16(0, source + 4 * at));
      high = halation_max16(high, vload_half16(0, source + 4 * at + 16));
    }
    halation_store_exact_halves16(low, mask + 4 * (row + (size_t)x0));
    halation_store_exact_halves16(high, mask + 4 * (row + (size_t)x0) + 16);
  } else {
    float texels[4 * HALATION_LANES];
    for (int i = 0; i < HALATION_LANES; ++i) {
      const int x = x0 + min(i, count - 1);
      float4 result = (float4)(0.0f);
      for (int j = first; j <= last; ++j) {
        result = fmax(result, vload_half4((size_t)j * (size_t)width + (size_t)x, source));
      }
      vstore4(result, i, texels);
      if (i < count) vstore_half4(result, row + (size_t)x, mask);
    }
    low = vload16(0, texels);
    high = vload16(1, texels);
  }
  const size_t plane = (size_t)width * (size_t)height;
  const float8 red = (float8)(low.s048c, high.s048c);
  const float8 green = (float8)(low.s159d, high.s159d);
  halation_store8(halation_encode8(red, slope.x, offset.x), planes + 2 * plane + row, x0, count);
  halation_store8(halation_encode8(green, slope.y, offset.y), planes + 3 * plane + row, x0, count);
}

// Between the two blurs of the glow: planes 0 and 1 of `source` from the tight encoding (`tight`)
// back to values, then in the wide one (`wide`) into planes 0 and 1 of `target`.
__kernel void kernel_halation_recode(__global const float* restrict source, __global float* restrict target,
                                     int width, int height, float4 tight, float4 wide, float4 offset) {
  const int x0 = (int)get_global_id(0) * HALATION_LANES;
  const int y = (int)get_global_id(1);
  if (x0 >= width || y >= height) return;
  const int count = min(HALATION_LANES, width - x0);
  const size_t row = (size_t)y * (size_t)width;
  const size_t plane = (size_t)width * (size_t)height;
  halation_store8(halation_encode8(halation_decode8(halation_row8(source + row, x0, count), tight.x, offset.x), wide.x,
                                   offset.x),
                  target + row, x0, count);
  halation_store8(halation_encode8(halation_decode8(halation_row8(source + plane + row, x0, count), tight.y, offset.y),
                                   wide.y, offset.y),
                  target + plane + row, x0, count);
}

// The blurred glow (planes 0, 1 of `glow` in the wide encoding, `blue`) and mask (planes 2, 3 of
// `planes` in the tight encoding, `mask`) of the working texel `index`.
static inline float4 halation_plane_glow(__global const float* glow, __global const half* blue, size_t index,
                                         size_t plane, float4 wide, float4 offset) {
  return (float4)(halation_decode(glow[index], wide.x, offset.x), halation_decode(glow[plane + index], wide.y, offset.y),
                  vload_half(index, blue), 1.0f);
}

static inline float4 halation_plane_mask(__global const float* planes, __global const half* mask, size_t index,
                                         size_t plane, float4 tight, float4 offset) {
  const float4 dilated = vload_half4(index, mask);
  return (float4)(halation_decode(planes[2 * plane + index], tight.x, offset.x),
                  halation_decode(planes[3 * plane + index], tight.y, offset.y), dilated.z, dilated.w);
}

// halation_glow_over on eight texels, a channel to a vector (c[0..2] red, green, blue); the
// result's channels replace `in`'s.
static inline void halation_glow_over8(float8 in[3], const float8 r[3], const float8 h[3], const float8 hm[3],
                                       const float8 overscan[3], uint mask_mode, float impact, float scattering,
                                       float scattering_amp, float defringe) {
  const float8 mask_l = hm[0] * kZVQ_Y_YCbCr_factor.x + hm[1] * kZVQ_Y_YCbCr_factor.y + hm[2] * kZVQ_Y_YCbCr_factor.z;
  float8 alpha[3];
  for (int c = 0; c < 3; ++c) alpha[c] = clamp(fmax(fmax(r[c], h[c]), in[c]) - in[c], 0.0f, 1.0f);
  alpha[0] = clamp(fmax(1.2f * alpha[0], alpha[1]), 0.0f, 1.0f);
  alpha[1] = fmin(0.892f * alpha[0], alpha[1]);
  const float exponent = (1.87f - scattering / 1.8f) / 1.2f;
  float8 result[3];
  for (int c = 0; c < 3; ++c) {
    alpha[c] = clamp(halation_pow8(alpha[c], exponent), 0.0f, 1.0f);
    result[c] = mix(in[c], in[c] + alpha[c], mask_l);
  }

  const float8 l = in[0] * 0.631f + in[1] * 0.1845f + in[2] * 0.1845f;
  const float8 sm = mix(l, (float8)(0.0f), 1.0f - scattering);
  const float8 red_impact = halation_pow8(result[0], 2.4f);
  const float exponents[3] = {0.20f * scattering_amp, 0.95f, 1.1f};
  for (int c = 0; c < 3; ++c) {
    const float8 t = result[c];
    const float8 lit = mix(t, clamp(halation_pow8(t, exponents[c]), 0.0f, 1.0f), sm);
    result[c] = mix(t, lit, red_impact);
  }

  float8 final_glow[3];
  for (int c = 0; c < 3; ++c) final_glow[c] = clamp(result[c] - in[c], 0.0f, 1.0f);
  final_glow[1] = mix(0.732f * fmin(final_glow[0], final_glow[1]), final_glow[1], final_glow[0]);
  for (int c = 0; c < 3; ++c) {
    final_glow[c] *= overscan[c];
    result[c] = in[c] + final_glow[c];
  }
  if (defringe > 0.0f) result[2] = mix(result[2], (float8)(0.0f), defringe * final_glow[0]);
  for (int c = 0; c < 3; ++c) {
    result[c] = mix(in[c], result[c], impact);
    if (mask_mode != 0u) result[c] = clamp(result[c] - in[c], 0.0f, 1.0f);
    in[c] = result[c];
  }
}

// kernel_halation_layer with the glow and the mask read from the buffers, when the working size
// is the destination's; a work item lays HALATION_LANES texels of a row. With `half_colours` the
// colours are rounded to half floats, the alpha (the source's) is not.
__kernel void kernel_halation_layer_planes(__read_only image2d_t source, __write_only image2d_t destination,
                                           __read_only image2d_t resampled, uint resampled_is_source,
                                           __global const float* glow, __global const float* planes, __global const half* mask,
                                           __global const half* blue, uint mask_mode, float impact, float scattering,
                                           float scattering_amp, float defringe, __read_only image2d_t overscan_mask,
                                           float4 tight, float4 wide, float4 offset, uint half_colours) {
  const int2 size = get_image_dim(destination);
  const int x0 = (int)get_global_id(0) * HALATION_LANES;
  const int y = (int)get_global_id(1);
  if (x0 >= size.x || y >= size.y) return;
  const int count = min(HALATION_LANES, size.x - x0);
  const size_t row = (size_t)y * (size_t)size.x;
  const size_t plane = (size_t)size.x * (size_t)size.y;
  const int2 mask_size = get_image_dim(overscan_mask);
  const bool has_overscan = mask_size.x > 1 && mask_size.y > 1;

  float lanes[4][4][HALATION_LANES];  // in, r, overscan, the mask's blue and alpha (z, w)
  for (int i = 0; i < HALATION_LANES; ++i) {
    const int2 gid = (int2)(x0 + min(i, count - 1), y);
    const float4 in = sampled_color(source, size, gid);
    const float4 r = resampled_is_source != 0u ? in : sampled_color(resampled, size, gid);
    const float4 o = has_overscan ? sampled_color(overscan_mask, size, gid) : (float4)(1.0f);
    const float4 m = vload_half4(row + (size_t)gid.x, mask);
    lanes[0][0][i] = in.x, lanes[0][1][i] = in.y, lanes[0][2][i] = in.z, lanes[0][3][i] = in.w;
    lanes[1][0][i] = r.x, lanes[1][1][i] = r.y, lanes[1][2][i] = r.z;
    lanes[2][0][i] = o.x, lanes[2][1][i] = o.y, lanes[2][2][i] = o.z;
    lanes[3][2][i] = m.z, lanes[3][3][i] = m.w;
  }
  float8 in[3], r[3], o[3], h[3], hm[3];
  for (int c = 0; c < 3; ++c) {
    in[c] = vload8(0, lanes[0][c]);
    r[c] = vload8(0, lanes[1][c]);
    o[c] = vload8(0, lanes[2][c]);
  }
  h[0] = halation_decode8(halation_row8(glow + row, x0, count), wide.x, offset.x);
  h[1] = halation_decode8(halation_row8(glow + plane + row, x0, count), wide.y, offset.y);
  h[2] = halation_row8_half(blue + row, x0, count);
  hm[0] = halation_decode8(halation_row8(planes + 2 * plane + row, x0, count), tight.x, offset.x);
  hm[1] = halation_decode8(halation_row8(planes + 3 * plane + row, x0, count), tight.y, offset.y);
  hm[2] = vload8(0, lanes[3][2]);
  halation_glow_over8(in, r, h, hm, o, mask_mode, impact, scattering, scattering_amp, defringe);
  for (int c = 0; c < 3; ++c) vstore8(half_colours != 0u ? halation_half8(in[c]) : in[c], 0, lanes[0][c]);
  for (int i = 0; i < count; ++i) {
    write_image(destination, (float4)(lanes[0][0][i], lanes[0][1][i], lanes[0][2][i], lanes[0][3][i]),
                (int2)(x0 + i, y));
  }
}

// The blurred glow and mask into working textures of their own, for kernel_halation_layer when the
// working size is below the destination's.
__kernel void kernel_halation_planes_out(__global const float* glow, __global const float* planes, __global const half* mask,
                                         __global const half* blue, __write_only image2d_t glow_texture,
                                         __write_only image2d_t glow_mask, int width, int height, float4 tight,
                                         float4 wide, float4 offset) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const size_t index = (size_t)(y * width + x);
  const size_t plane = (size_t)width * (size_t)height;
  write_image(glow_texture, halation_plane_glow(glow, blue, index, plane, wide, offset), (int2)(x, y));
  write_image(glow_mask, halation_plane_mask(planes, mask, index, plane, tight, offset), (int2)(x, y));
}

#endif
