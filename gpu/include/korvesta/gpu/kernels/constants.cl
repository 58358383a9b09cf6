// Shared colour constants (luma weights, gammas, Lab white, hue sectors) and, through types.cl,
// every enumeration and record shared with the host.
#ifndef KORVESTA_GPU_KERNELS_CONSTANTS
#define KORVESTA_GPU_KERNELS_CONSTANTS

#include "korvesta/gpu/kernels/types.cl"
#include "korvesta/base/shared/ColorConstants.h"

#endif
