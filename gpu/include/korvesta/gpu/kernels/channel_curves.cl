// Channel access and the per-channel curves of the channel splits and merges (channel_utils.cl)
// and of the joined Gaussian passes (unary_kernels.cl).
#ifndef KORVESTA_GPU_KERNELS_CHANNEL_CURVES_CL
#define KORVESTA_GPU_KERNELS_CHANNEL_CURVES_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/TransformType.h"
#include "korvesta/base/shared/TransformDirection.h"

static inline float channel_component(float4 c, int index) {
  switch (index) {
    case 0: return c.x;
    case 1: return c.y;
    case 2: return c.z;
    default: return c.w;
  }
}

static inline float4 channel_with_component(float4 c, int index, float value) {
  switch (index) {
    case 0: c.x = value; break;
    case 1: c.y = value; break;
    case 2: c.z = value; break;
    default: c.w = value; break;
  }
  return c;
}

// type: KRVS_TransformType; direction: KRVS_TransformDirection.
static inline float channel_curve(float value, float slope, float offset, int direction, int type) {
  if (type == KRVS_log_linear) return linear_log(value, slope, offset, (KRVS_TransformDirection)direction, 1.0f);
  return linear_pow(value, slope, offset, (KRVS_TransformDirection)direction, 1.0f);
}

#endif
