// Kernel of OutputBlendKernel (OutputBlend.cpp): mixes the unprocessed image back into the processed
// one by the output opacity. The opacity is not clamped, so values beyond 1 push the colour further
// away from the source. The alpha is always the unprocessed image's. The mix is formed as two
// products, s (1 - o) + c o, so opacity 1 gives the processed colour and opacity 0 the source
// exactly, however far apart they are (s + (c - s) o loses c next to a source of 2^24 or more).
#ifndef KRVS_OUTPUT_BLEND_CL
#define KRVS_OUTPUT_BLEND_CL

#include "korvesta/gpu/kernels/common.cl"

// The processed colour c over the unprocessed s.
static inline float4 output_blend_color(float4 c, float4 s, float opacity) {
  return (float4)(s.xyz * (1.0f - opacity) + c.xyz * opacity, s.w);
}

__kernel void kernel_korvesta_output_blend(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                           __read_only image2d_t source, float opacity) {
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;

  const float4 c = sampled_color(inTexture, tex.size, tex.gid);
  const float4 s = sampled_color(source, tex.size, tex.gid);
  write_image(outTexture, output_blend_color(c, s, opacity), tex.gid);
}

#endif
