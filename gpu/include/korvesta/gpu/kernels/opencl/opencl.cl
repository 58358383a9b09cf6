// OpenCL C specifics of the program: the extensions it uses and the library headers in their
// dependency order. The program writes 3D images (LUT builders); half-precision data is read and
// written only through vload_half4 / vstore_half4_rtz, which need no extension.
#ifndef KORVESTA_GPU_KERNELS_OPENCL_OPENCL
#define KORVESTA_GPU_KERNELS_OPENCL_OPENCL

#ifdef cl_khr_3d_image_writes
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif
#ifdef cl_khr_byte_addressable_store
#pragma OPENCL EXTENSION cl_khr_byte_addressable_store : enable
#endif

// User functions share names across argument types (to_float4 (int4), to_float4 (float3, float) ...).
#define KRVS_OVERLOAD __attribute__((overloadable))

#include "korvesta/gpu/kernels/constants.cl"
#include "korvesta/gpu/kernels/cmath.cl"
#include "korvesta/gpu/kernels/opencl/common.cl"
#include "korvesta/gpu/kernels/opencl/std_kernels.cl"

#endif
