// Curve sequence of a stream space (record KRVS_StreamSpace of the shared declarations):
// the logarithmic and the gamma curve, in opposite orders for the two directions.
#ifndef KORVESTA_GPU_KERNELS_STREAM_SPACE_CL
#define KORVESTA_GPU_KERNELS_STREAM_SPACE_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/StreamSpace.h"
#include "stream_log.cl"
#include "stream_gamma.cl"

// The matrices travel with the curves but are not applied: the curve pair alone defines the space.
// Every direction other than KRVS_Forward (KRVS_None included) runs the inverse sequence.
static inline float4 transform_extended(float4 color, KRVS_GammaParameters gamma, KRVS_LogParameters log_params,
                                        float16 forward_matrix, float16 inverse_matrix, int direction) {
  (void)forward_matrix;
  (void)inverse_matrix;
  if (direction == KRVS_Forward) {
    if (log_params.enabled != 0u) color = apply_log_forward(color, log_params);
    if (gamma.enabled != 0u) color = apply_gamma_forward(color, gamma);
  } else {
    if (gamma.enabled != 0u) color = apply_gamma_inverse(color, gamma);
    if (log_params.enabled != 0u) color = apply_log_inverse(color, log_params);
  }
  return color;
}

static inline float4 transform(float4 color, KRVS_StreamSpace space, int direction) {
  return transform_extended(color, space.transform_func.cs_params.gamma, space.transform_func.cs_params.log,
                            space.transform_func.cs_forward_matrix, space.transform_func.cs_inverse_matrix,
                            direction);
}

#endif
