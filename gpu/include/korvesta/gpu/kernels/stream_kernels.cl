// Kernels of korvesta::StreamTransform: the stream space's curves and 3D table on one image.
#ifndef KORVESTA_GPU_KERNELS_STREAM_KERNELS_CL
#define KORVESTA_GPU_KERNELS_STREAM_KERNELS_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/TransformDirection.h"

#include "stream_space.cl"

// Forward tables are built over the code-value range [-0.01, 1.009]; colours are mapped onto
// the table's [0, 1] coordinates before the lookup.
#define KRVS_STREAM_LUT_MIN (-0.01f)
#define KRVS_STREAM_LUT_MAX (1.009f)

// One colour through the stream space's curves and table; the alpha stays the input's.
static inline float4 stream_transform_color(float4 in, __read_only image3d_t transform_lut,
                                            KRVS_GammaParameters gamma_params, KRVS_LogParameters log_params,
                                            float16 cs_forward_matrix, float16 cs_inverse_matrix, int direction,
                                            uint transform_lut_enabled, uint transform_function_enabled,
                                            float impact) {
  float4 color = in;
  if (transform_function_enabled != 0u)
    color = transform_extended(color, gamma_params, log_params, cs_forward_matrix, cs_inverse_matrix, direction);
  if (transform_lut_enabled != 0u) {
    if (direction == KRVS_Forward)
      color = (color - KRVS_STREAM_LUT_MIN) / (KRVS_STREAM_LUT_MAX - KRVS_STREAM_LUT_MIN);
    float4 coords = (float4)(clamp(color.xyz, 0.0f, 1.0f), 0.0f);
    color = read_imagef(transform_lut, linear_normalized_sampler, coords);
  }
  color = mix(clamp(in, 0.0f, 1.0f), color, impact);
  return (float4)(color.xyz, in.w);
}

__kernel void kernel_stream_transform_ext(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image3d_t transform_lut, KRVS_GammaParameters gamma_params,
                                          KRVS_LogParameters log_params, float16 cs_forward_matrix,
                                          float16 cs_inverse_matrix, int direction, uint transform_lut_enabled,
                                          uint transform_function_enabled, float impact) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;

  const float4 in = sampled_color(source, tex.size, tex.gid);
  write_image(destination,
              stream_transform_color(in, transform_lut, gamma_params, log_params, cs_forward_matrix,
                                     cs_inverse_matrix, direction, transform_lut_enabled,
                                     transform_function_enabled, impact),
              tex.gid);
}

// Tightly packed 8-bit BGR rows (no row padding) into an RGBA texture with alpha 1.
__kernel void kernel_bgr8_to_texture(__global const uchar* p_Input, float scale, __write_only image2d_t destination) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;

  int i = (tex.gid.y * tex.size.x + tex.gid.x) * 3;
  float4 texel = (float4)(p_Input[i + 2] * scale, p_Input[i + 1] * scale, p_Input[i] * scale, 1.0f);
  write_image(destination, texel, tex.gid);
}

#endif
