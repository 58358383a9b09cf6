// The math layer of the kernels: host math names and the transfer curves (opencl/cmath.cl).
#ifndef KORVESTA_GPU_KERNELS_CMATH
#define KORVESTA_GPU_KERNELS_CMATH

#include "korvesta/gpu/kernels/opencl/cmath.cl"

#endif
