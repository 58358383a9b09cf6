#ifndef KORVESTA_SHADERS_SHARED_INTERPOLATION_MODE_H
#define KORVESTA_SHADERS_SHARED_INTERPOLATION_MODE_H

/* Resampling filter of ResampleKernel; each value names one kernel of resample_kernels.cl.
   Compiled both as C++ and as OpenCL C; a 32-bit value on both sides. */

typedef enum KRVS_InterpolationMode {
  KRVS_Bilinear = 0,
  KRVS_Bicubic = 1,
  KRVS_Smooth_Bicubic = 2,
  KRVS_BoxAverage = 3
} KRVS_InterpolationMode;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_InterpolationMode) == 4, "KRVS_InterpolationMode is a 32-bit value on both sides");
#endif

#endif
