// The foundation of every kernel of the program: types, constants, math, samplers and the
// read/write and sampling helpers. Every kernel file includes this first.
#ifndef KORVESTA_GPU_KERNELS_COMMON
#define KORVESTA_GPU_KERNELS_COMMON

#include "korvesta/gpu/kernels/opencl/opencl.cl"

#endif
