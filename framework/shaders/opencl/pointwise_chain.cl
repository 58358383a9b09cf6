// Kernel of PointwiseChainKernel (PointwiseChain.cpp): passes that each change a pixel only from its
// own value run one after the other on the pixel in one launch, instead of one launch and one
// full-frame texture per pass. The stages run in one fixed order (PointwiseStage.h), each switched on
// by its bit of `stages` and applying exactly the arithmetic of its own pass's kernel; the bits of
// `round_half` round the colour to half precision and back where a half texture between the passes
// would. The stream transforms before and after the others have a table and curve set each (a and
// b); the vignette takes (centre x, y, start, end, exposure, ratio, opacity, -), its gate rows
// (height, offset, border, -) and its region (min x, y, max x, y); the film saturation its level and
// saturation; the film compression its tone, threshold, white point and saturation share.
//
// kernel_pointwise_chain_texels runs the same stages on textures whose texels it loads and stores
// as plain memory (TextureHolder::get_texel_buffer), which on a CPU device costs a fraction of an
// image read and write per texel. It serves equal sizes only, where the image kernel reads the texel
// itself.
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

// The stage arguments after the source and destination, the same in both kernels but for the blend
// source's type.
#define KRVS_POINTWISE_STAGE_PARAMETERS(blend_source_type)                                                   \
  uint stages, uint round_half, blend_source_type blend_source, uint blend_source_is_source, float opacity, \
      float2 white_balance, __read_only image3d_t lut_a, KRVS_GammaParameters gamma_a,                      \
      KRVS_LogParameters log_a, float16 forward_a, float16 inverse_a, int4 options_a, float impact_a,       \
      __read_only image3d_t lut_b, KRVS_GammaParameters gamma_b, KRVS_LogParameters log_b,                  \
      float16 forward_b, float16 inverse_b, int4 options_b, float impact_b, float8 vignette,               \
      int4 vignette_gate, float4 vignette_region, float2 film_saturation, float4 film_compression
#define KRVS_POINTWISE_STAGE_ARGUMENTS                                                                      \
  stages, round_half, opacity, white_balance, lut_a, gamma_a, log_a, forward_a, inverse_a, options_a,      \
      impact_a, lut_b, gamma_b, log_b, forward_b, inverse_b, options_b, impact_b, vignette, vignette_gate, \
      vignette_region, film_saturation, film_compression

// Bit n of the stage word, bit n of the rounding word.
#define KRVS_POINTWISE_ON(word, n) ((((word) >> (n)) & 1u) != 0u)

// The stages on the colour `in` read at `tex`; `blend` is the output blend's source colour there
// (read only when that stage is on).
static inline float4 pointwise_chain_color(float4 in, float4 blend, Texel2d tex, uint stages, uint round_half,
                                           float opacity, float2 white_balance, __read_only image3d_t lut_a,
                                           KRVS_GammaParameters gamma_a, KRVS_LogParameters log_a,
                                           float16 forward_a, float16 inverse_a, int4 options_a, float impact_a,
                                           __read_only image3d_t lut_b, KRVS_GammaParameters gamma_b,
                                           KRVS_LogParameters log_b, float16 forward_b, float16 inverse_b,
                                           int4 options_b, float impact_b, float8 vignette, int4 vignette_gate,
                                           float4 vignette_region, float2 film_saturation,
                                           float4 film_compression) {
  float4 color = in;
  if (KRVS_POINTWISE_ON(round_half, 0)) color = pointwise_through_half(color);
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_STREAM_A)) {
    color = stream_transform_color(color, lut_a, gamma_a, log_a, forward_a, inverse_a, options_a.x,
                                   (uint)options_a.y, (uint)options_a.z, impact_a);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_STREAM_A + 1)) color = pointwise_through_half(color);
  }
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_WHITE_BALANCE)) {
    const float3 wb_balance = white_balance_factors(white_balance.x, white_balance.y);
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
    color = output_blend_color(color, blend, opacity);
    if (KRVS_POINTWISE_ON(round_half, KRVS_POINTWISE_OUTPUT_BLEND + 1)) color = pointwise_through_half(color);
  }
  return color;
}

__kernel void kernel_pointwise_chain(__read_only image2d_t source, __write_only image2d_t destination,
                                     KRVS_POINTWISE_STAGE_PARAMETERS(__read_only image2d_t)) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  // The source is read at the destination's size; a blend of the source itself mixes in this very
  // texel instead of reading it again.
  const float4 in = sampled_color(source, tex.size, tex.gid);
  float4 blend = in;
  if (KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_OUTPUT_BLEND) && blend_source_is_source == 0u) {
    blend = sampled_color(blend_source, tex.size, tex.gid);
  }
  write_image(destination, pointwise_chain_color(in, blend, tex, KRVS_POINTWISE_STAGE_ARGUMENTS), tex.gid);
}

// Texels of a texel buffer: RGBA, half or float.
static inline float4 pointwise_load_texel(__global const uchar* texels, uint half_texels, size_t index) {
  return half_texels != 0u ? vload_half4(index, (__global const half*)texels)
                           : vload4(index, (__global const float*)texels);
}
// A half texel rounds to nearest even, as a half image's write does.
static inline void pointwise_store_texel(__global uchar* texels, uint half_texels, size_t index, float4 color) {
  if (half_texels != 0u) {
    vstore_half4_rte(color, index, (__global half*)texels);
  } else {
    vstore4(color, index, (__global float*)texels);
  }
}

// The body of the texel kernels: the stages of `stages` on the work item's texel. `formats`: bit 0
// the source's texels are half, bit 1 the destination's, bit 2 the blend source's. Source,
// destination and blend source are `size` texels each.
#define KRVS_POINTWISE_TEXEL_BODY(stages)                                                                        \
  Texel2d tex;                                                                                                \
  tex.size = size;                                                                                            \
  tex.gid = (int2)((int)get_global_id(0), (int)get_global_id(1));                                             \
  if (!get_texel_boundary(tex)) return;                                                                       \
  const size_t index = (size_t)tex.gid.y * (size_t)size.x + (size_t)tex.gid.x;                                \
  const float4 in = pointwise_load_texel(source, formats & 1u, index);                                        \
  const float4 blend = KRVS_POINTWISE_ON(stages, KRVS_POINTWISE_OUTPUT_BLEND) && blend_source_is_source == 0u \
                           ? pointwise_load_texel(blend_source, formats & 4u, index)                          \
                           : in;                                                                              \
  pointwise_store_texel(destination, formats & 2u, index,                                                     \
                        pointwise_chain_color(in, blend, tex, KRVS_POINTWISE_STAGE_ARGUMENTS));

// The vignette is not among the texel kernels' stages: compiled into them, its distance rounds
// otherwise than in the image kernel in the last bit for some texels.
__kernel void kernel_pointwise_chain_texels(__global const uchar* source, __global uchar* destination,
                                            KRVS_POINTWISE_STAGE_PARAMETERS(__global const uchar*), int2 size,
                                            uint formats) {
  KRVS_POINTWISE_TEXEL_BODY(stages)
}

// The same without the stream transforms, for chains that hold none: with their stage bits known to
// be off, their table lookups and the per-item copies of their parameters drop out of the kernel.
__kernel void kernel_pointwise_chain_texels_untransformed(__global const uchar* source, __global uchar* destination,
                                                          KRVS_POINTWISE_STAGE_PARAMETERS(__global const uchar*),
                                                          int2 size, uint formats) {
  stages &= ~((1u << KRVS_POINTWISE_STREAM_A) | (1u << KRVS_POINTWISE_STREAM_B));
  KRVS_POINTWISE_TEXEL_BODY(stages)
}

#undef KRVS_POINTWISE_TEXEL_BODY
#undef KRVS_POINTWISE_ON
#undef KRVS_POINTWISE_STAGE_PARAMETERS
#undef KRVS_POINTWISE_STAGE_ARGUMENTS
#endif
