// Library kernels next to the halation kernels that no host code of this program dispatches: a
// horizontal grey ramp and a luma threshold mask around an exposure threshold.
#ifndef KRVS_EXPOSURE_THRESHOLD_CL
#define KRVS_EXPOSURE_THRESHOLD_CL

#include "korvesta/gpu/kernels/common.cl"

// 0 at the left column, 1 at the right one (1 - x when `inverse`); a one-column image is 0.
__kernel void kernel_gradient(__write_only image2d_t destination, uint inverse) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  float x = (float)tex.gid.x / (float)max(tex.size.x - 1, 1);
  if (inverse != 0u) x = 1.0f - x;
  write_image(destination, (float4)(x, x, x, 1.0f), tex.gid);
}

// Rises from 0 at threshold - low to 1 at threshold + high, on the luma (or the inverted luma).
__kernel void kernel_exposure_threshold_mask(__read_only image2d_t source, __write_only image2d_t destination,
                                             float threshold, float low, float high, uint inverse) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = bicubic_sampled_color(source, tex.size, tex.gid);
  float l = lum(in.xyz);
  l = inverse != 0u ? clamp(1.0f - l, 0.0f, 1.0f) : clamp(l, 0.0f, 1.0f);
  const float m =
      smoothstep(clamp(threshold - low, 0.0f, 1.0f), clamp(threshold + high, 0.0f, 1.0f), l);
  write_image(destination, (float4)(m, m, m, 1.0f), tex.gid);
}

#endif
