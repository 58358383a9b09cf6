// OpenCL C specifics of the program: the extensions it uses and the library headers in their
// dependency order. The program writes 3D images (LUT builders); half-precision data is read and
// written only through the vload_halfN / vstore_halfN functions, which need no extension.
#ifndef KORVESTA_GPU_KERNELS_OPENCL_OPENCL
#define KORVESTA_GPU_KERNELS_OPENCL_OPENCL

#ifdef cl_khr_3d_image_writes
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif
#ifdef cl_khr_byte_addressable_store
#pragma OPENCL EXTENSION cl_khr_byte_addressable_store : enable
#endif

// Local memory per work group of the device the program is built for, in bytes (a build option;
// without it, the least that every full-profile device offers). Local tiles are sized from it: a
// kernel whose local arrays exceed the device's local memory fails the whole program's build.
#ifndef KRVS_DEVICE_LOCAL_MEM_SIZE
#define KRVS_DEVICE_LOCAL_MEM_SIZE 32768
#endif
// Elements of the given size that a local tile may take: what the device has, less 4 KB for the
// kernel's other local variables, and at most max_elements.
#define KRVS_LOCAL_TILE_ELEMENTS(max_elements, element_size) \
    ((KRVS_DEVICE_LOCAL_MEM_SIZE - 4096) / (element_size) < (max_elements) ? (KRVS_DEVICE_LOCAL_MEM_SIZE - 4096) / (element_size) : (max_elements))

// User functions share names across argument types (to_float4 (int4), to_float4 (float3, float) ...).
#define KRVS_OVERLOAD __attribute__((overloadable))

#include "korvesta/gpu/kernels/constants.cl"
#include "korvesta/gpu/kernels/cmath.cl"
#include "korvesta/gpu/kernels/opencl/common.cl"
#include "korvesta/gpu/kernels/opencl/std_kernels.cl"

#endif
