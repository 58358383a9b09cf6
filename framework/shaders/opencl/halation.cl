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

__kernel void kernel_halation_dilate_rows(__global const half* source, __global half* target, int width, int height,
                                          int size) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const int first = max(x - size, 0);
  const int last = min(x + size, width - 1);
  // The start colour makes dilation never answer a component below 0.
  float4 result = (float4)(0.0f);
  for (int i = first; i <= last; ++i) {
    result = fmax(result, vload_half4((size_t)(y * width + i), source));
  }
  vstore_half4(result, (size_t)(y * width + x), target);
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

  // A texture of one texel in either direction is the "no mask" placeholder.
  const int2 mask_size = get_image_dim(overscan_mask);
  if (mask_size.x > 1 && mask_size.y > 1) {
    final_glow *= sampled_color(overscan_mask, tex.size, tex.gid);
  }

  result = in + final_glow;
  if (defringe > 0.0f) {
    result.z = mix(result.z, 0.0f, defringe * final_glow.x);
  }
  result = mix(in, result, impact);
  if (mask_mode != 0u) {
    result = clamp(result - in, 0.0f, 1.0f);
  }
  result.w = in.w;
  write_image(destination, result, tex.gid);
}

#endif
