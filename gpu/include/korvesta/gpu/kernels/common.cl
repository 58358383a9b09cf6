// The foundation of every kernel of the program: types, constants, math, samplers and the
// read/write and sampling helpers. Every kernel file includes this first.
#ifndef KORVESTA_GPU_KERNELS_COMMON
#define KORVESTA_GPU_KERNELS_COMMON

// x86 compilers note that a 16-wide vector passed to or returned from a function (float16 matrices,
// the grain's 16-lane helpers) would be passed differently with AVX-512. Nothing here crosses a
// compiled boundary: every function of a program is compiled together with its callers in one module,
// so the note says nothing about these programs and only hides real warnings in the build log.
#pragma clang diagnostic ignored "-Wpsabi"

#include "korvesta/gpu/kernels/opencl/opencl.cl"

#endif
