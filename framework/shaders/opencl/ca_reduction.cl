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

// SaturationAverage's line passes in two launches: the image's Lab once per texel into a buffer,
// then the mean of the chroma read from it. The texels, their order and the arithmetic are those
// of "kernel_saturation_average"; only the conversions to Lab are no longer repeated per tap.
__kernel void kernel_saturation_lab(__read_only image2d_t source, __global float4* lab, int width, int height) {
  const int x = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const float4 color = read_image(source, (int2)(x, y));
  lab[y * width + x] = (float4)(ZVQrgb2lab(color.xyz), color.w);
}

__kernel void kernel_saturation_average_lab(__global const float4* lab, int width, int height,
                                            __write_only image2d_t destination, int size, int2 step) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const int2 last = (int2)(width - 1, height - 1);
  const int2 q = convert_int2(get_texel_coords(tex) * (float2)((float)width, (float)height));
  const int2 c = clamp(q, (int2)(0), last);
  const float4 centre = lab[c.y * width + c.x];

  float2 ab = (float2)(0.0f);
  float count = 0.0f;
  for (int j = -size; j <= size; ++j) {
    const int2 p = clamp(q + (int2)(j, j) * step, (int2)(0), last);
    ab += lab[p.y * width + p.x].yz;
    count += 1.0f;
  }
  write_image(destination, (float4)(ZVQlab2rgb((float3)(centre.x, ab / count)), centre.w), tex.gid);
}

__kernel void kernel_ca_reduction(__read_only image2d_t source, __write_only image2d_t destination,
                                  __read_only image2d_t ca_path, __read_only image2d_t average_text) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float4 s = sampled_color(source, tex.size, tex.gid);
  const float4 p = sampled_color(ca_path, tex.size, tex.gid);
  const float4 v = sampled_color(average_text, tex.size, tex.gid);

  // Red and blue fringe components weigh more than green ones.
  const float w = smoothstep(0.5f, 1.0f, dot(p.xyz, (float3)(1.1f, 0.8f, 1.1f)));
  const float8 labs = ZVQrgb2lab_pair(s.xyz, v.xyz);
  float3 lab = labs.s012;
  lab.yz = mix(lab.yz, labs.s56, w);
  write_image(destination, (float4)(ZVQlab2rgb(lab), s.w), tex.gid);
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
