// Gamma transfer curve of a stream space, one channel at a time (host record KRVS_GammaParameters).
// Below the break the curve is a straight line; above it a power curve with slope and offset.
#ifndef KORVESTA_GPU_KERNELS_GAMMA_CL
#define KORVESTA_GPU_KERNELS_GAMMA_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/StreamSpace.h"

static inline float gamma_forward_channel(float x, KRVS_GammaParameters params) {
  if (x < params.lin_side_break) return x * params.lin_side_coeff;
  return params.lin_side_slope * pow(x, params.base) - params.lin_side_offset;
}

static inline float gamma_inverse_channel(float x, KRVS_GammaParameters params) {
  if (x < params.gamma_side_break) return x / params.lin_side_coeff;
  return pow((x + params.lin_side_offset) / params.lin_side_slope, 1.0f / params.base);
}

#endif
