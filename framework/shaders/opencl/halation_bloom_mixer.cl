// Kernel of HalationBloomMixer (HalationBloomMixer.cpp): combines the halated image H (a full image,
// or the glow alone in the halation's mask view) and the bloom glow B (always the glow alone) over
// the source, by which tools are enabled and which mask views are on.
#ifndef KRVS_HALATION_BLOOM_MIXER_CL
#define KRVS_HALATION_BLOOM_MIXER_CL

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_halation_bloom_mixer(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image2d_t bloom_source, __read_only image2d_t halation_source,
                                          uint bloom_enabled, uint halation_enabled, uint bloom_mask_mode,
                                          uint halation_mask_mode) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  float4 result = in;
  if (halation_enabled != 0u) {
    const float4 h = sampled_color(halation_source, tex.size, tex.gid);
    const float4 halation = halation_mask_mode != 0u ? h - in : h;
    if (bloom_enabled != 0u) {
      const float4 b = sampled_color(bloom_source, tex.size, tex.gid);
      if (bloom_mask_mode != 0u) {
        result = halation_mask_mode != 0u ? fmax(halation, b) : b;
      } else {
        // The halation's mask view shows its glow alone; otherwise the bloom glow is added.
        result = halation_mask_mode != 0u ? halation : h + b;
      }
    } else {
      result = halation;
    }
  } else if (bloom_enabled != 0u) {
    const float4 b = sampled_color(bloom_source, tex.size, tex.gid);
    result = bloom_mask_mode != 0u ? b : b + in;
  }
  result.w = in.w;
  write_image(destination, result, tex.gid);
}

#endif
