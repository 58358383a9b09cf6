#ifndef KORVESTA_SHADERS_SHARED_EDGE_MODE_H
#define KORVESTA_SHADERS_SHARED_EDGE_MODE_H

/* How a filter reads outside its image: clamp to the edge texel, a border of zeros, or wrap around.
   Compiled both as C++ and as OpenCL C; a 32-bit value on both sides. */

typedef enum KRVS_EdgeMode {
  KRVS_ADDRESS_CLAMP = 0,
  KRVS_ADDRESS_BORDER = 1,
  KRVS_ADDRESS_WRAP = 2
} KRVS_EdgeMode;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_EdgeMode) == 4, "KRVS_EdgeMode is a 32-bit value on both sides");
#endif

#endif
