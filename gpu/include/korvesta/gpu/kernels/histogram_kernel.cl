// Image histogram of the library: shared declarations, then the two kernel stages.
#ifndef KORVESTA_GPU_KERNELS_HISTOGRAM_KERNEL
#define KORVESTA_GPU_KERNELS_HISTOGRAM_KERNEL

#include "korvesta/gpu/kernels/histogram_common.cl"
#include "korvesta/gpu/kernels/histogram_image_kernel.cl"

#endif
