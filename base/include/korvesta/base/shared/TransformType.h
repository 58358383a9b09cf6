#ifndef KORVESTA_SHADERS_SHARED_TRANSFORM_TYPE_H
#define KORVESTA_SHADERS_SHARED_TRANSFORM_TYPE_H

/* Kind of a parametric transfer curve of the channel kernels: logarithmic or power.
   Compiled both as C++ and as OpenCL C; a 32-bit value on both sides. */

typedef enum KRVS_TransformType {
  KRVS_log_linear = 0,
  KRVS_pow_linear = 1
} KRVS_TransformType;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_TransformType) == 4, "KRVS_TransformType is a 32-bit value on both sides");
#endif

#endif
