// Enumerations and records shared with the host code. Each lives in one header of the shared
// folder that also compiles as C++, so the host mirror and the kernel declaration cannot drift.
#ifndef KORVESTA_GPU_KERNELS_TYPES
#define KORVESTA_GPU_KERNELS_TYPES

#include "korvesta/gpu/kernels/opencl/opencl_types.cl"
#include "korvesta/base/shared/EdgeMode.h"
#include "korvesta/base/shared/BlendingMode.h"
#include "korvesta/base/shared/InterpolationMode.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/base/shared/TransformType.h"
#include "korvesta/base/shared/PrintExposureModel.h"
#include "korvesta/base/shared/StreamSpace.h"

#endif
