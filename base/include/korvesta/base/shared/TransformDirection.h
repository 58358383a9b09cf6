#ifndef KORVESTA_SHADERS_SHARED_TRANSFORM_DIRECTION_H
#define KORVESTA_SHADERS_SHARED_TRANSFORM_DIRECTION_H

/* Direction of a colour transform: Forward from the working colours into a stream's space,
   Inverse from the stream's space into the working colours, None leaves colours alone.
   Compiled both as C++ and as OpenCL C; a 32-bit value on both sides. */

typedef enum KRVS_TransformDirection {
  KRVS_Forward = 0,
  KRVS_Inverse = 1,
  KRVS_None = 2
} KRVS_TransformDirection;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_TransformDirection) == 4, "KRVS_TransformDirection is a 32-bit value on both sides");
#endif

#endif
