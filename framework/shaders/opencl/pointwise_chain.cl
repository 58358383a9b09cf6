// Kernel of PointwiseChainKernel (PointwiseChain.cpp): passes that each change a pixel only from its
// own value run one after the other on the pixel in one launch, instead of one launch and one
// full-frame texture per pass. The stages run in one fixed order (PointwiseStage.h), each switched on
// by its bit of `stages` and applying exactly the arithmetic of its own pass's kernel; the bits of
// `round_half` round the colour to half precision and back where a half texture between the passes
// would. The stream transforms before and after the others have a table and curve set each (a and
// b); the vignette takes (centre x, y, start, end, exposure, ratio, opacity, -), its gate rows
// (height, offset, border, -) and its region (min x, y, max x, y); the film saturation its level and
// saturation; the film compression its tone, threshold, white point and saturation share.
#ifndef KRVS_POINTWISE_CHAIN_CL
#define KRVS_POINTWISE_CHAIN_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/stream_kernels.cl"

#include "korvesta/base/shared/PointwiseStage.h"
#include "shaders/opencl/film_compression.cl"
#include "shaders/opencl/film_saturation.cl"
#include "shaders/opencl/output_blend.cl"
#include "shaders/opencl/vignette.cl"
#include "shaders/opencl/white_balance.cl"

// What a half texture keeps of a colour (round to nearest even, as its image writes round).
static inline float4 pointwise_through_half(float4 color) {
  ushort bits[4];
  vstore_half4(color, 0, (__private half*)bits);
  return vload_half4(0, (__private const half*)bits);
}

__kernel void kernel_pointwise_chain(__read_only image2d_t source, __write_only image2d_t destination,
                                     uint stages, uint round_half, __read_only image2d_t blend_source,
                                     uint blend_source_is_source, float opacity, float2 white_balance,
                                     __read_only image3d_t lut_a,
                                     KRVS_GammaParameters gamma_a, KRVS_LogParameters log_a, float16 forward_a,
                                     float16 inverse_a, int4 options_a, float impact_a,
                                     __read_only image3d_t lut_b, KRVS_GammaParameters gamma_b,
                                     KRVS_LogParameters log_b, float16 forward_b, float16 inverse_b,
                                     int4 options_b, float impact_b, float8 vignette, int4 vignette_gate,
                                     float4 vignette_region, float2 film_saturation,
                                     float4 film_compression) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  // Bit n of the stage word, bit n of the rounding word.
#define KRVS_POINTWISE_ON(word, n) ((((word) >> (n)) & 1u) != 0u)
  const float3 wb_balance = white_balance_factors(white_balance.x, white_balance.y);
  // The source is read at the destination's size; a blend of the source itself mixes in this very
  // texel instead of reading it again.
  const float4 in = sampled_color(source, tex.size, tex.gid);
  float4 color = in;
  if (KRVS_POINTWISE_ON(round_half, 0)) color = pointwise_through_half(color);
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_STREAM_A)) {
    color = stream_transform_color(color, lut_a, gamma_a, log_a, forward_a, inverse_a, options_a.x,
                                   (uint)options_a.y, (uint)options_a.z, impact_a);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_STREAM_A + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_WHITE_BALANCE)) {
    color = (float4)(apply_white_balance(color.xyz, wb_balance), color.w);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_WHITE_BALANCE + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_FILM_COMPRESSION)) {
    color = film_compression_color(color, film_compression.x, film_compression.y, film_compression.z,
                                   film_compression.w);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_FILM_COMPRESSION + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_VIGNETTE)) {
    color = vignette_color(color, tex, vignette.s01, vignette.s2, vignette.s3, vignette.s4, vignette.s5,
                           vignette.s6, vignette_gate.x, vignette_gate.y, vignette_gate.z, vignette_region.xy,
                           vignette_region.zw);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_VIGNETTE + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_FILM_SATURATION)) {
    color = film_saturation_color(color, film_saturation.x, film_saturation.y);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_FILM_SATURATION + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_STREAM_B)) {
    color = stream_transform_color(color, lut_b, gamma_b, log_b, forward_b, inverse_b, options_b.x,
                                   (uint)options_b.y, (uint)options_b.z, impact_b);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_STREAM_B + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_OUTPUT_BLEND)) {
    const float4 s = blend_source_is_source != 0u ? in : sampled_color(blend_source, tex.size, tex.gid);
    color = output_blend_color(color, s, opacity);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_OUTPUT_BLEND + 1)) color = pointwise_through_half(color);
  }
#undef KRVS_POINTWISE_ON
  write_image(destination, color, tex.gid);
}

#endif
