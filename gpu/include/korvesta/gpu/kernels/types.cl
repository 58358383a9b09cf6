// Enumerations and records shared with the host code. Each lives in one header of the shared
// folder that also compiles as C++, so the host mirror and the kernel declaration cannot drift.
#ifndef KORVESTA_GPU_KERNELS_TYPES
#define KORVESTA_GPU_KERNELS_TYPES

#include "korvesta/gpu/kernels/opencl/opencl_types.cl"
#include "korvesta/framework/shaders/shared/EdgeMode.h"
#include "korvesta/framework/shaders/shared/BlendingMode.h"
#include "korvesta/framework/shaders/shared/InterpolationMode.h"
#include "korvesta/framework/shaders/shared/TransformDirection.h"
#include "korvesta/framework/shaders/shared/TransformType.h"
#include "korvesta/framework/shaders/shared/PrintExposureModel.h"
#include "korvesta/framework/shaders/shared/StreamSpace.h"

#endif
