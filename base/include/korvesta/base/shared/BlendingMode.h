#ifndef KORVESTA_SHADERS_SHARED_BLENDING_MODE_H
#define KORVESTA_SHADERS_SHARED_BLENDING_MODE_H

/* How an effect layer is laid over an image. One definition for the State records, the film
   kernels and the blend kernel; compiled both as C++ and as OpenCL C. The values are stored in
   the State as 32-bit integers, so they never change. */

typedef enum KRVS_BlendingMode {
  KRVS_Normal = 0,
  KRVS_Luminosity = 1,
  KRVS_Color = 2,
  KRVS_Mix = 3,
  KRVS_Overlay = 4,
  KRVS_Min = 5,
  KRVS_Max = 6,
  KRVS_Add = 7,
  KRVS_Subtract = 8
} KRVS_BlendingMode;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_BlendingMode) == 4, "KRVS_BlendingMode is a 32-bit value on both sides");
#endif

#endif
