#ifndef KORVESTA_SHADERS_SHARED_PRINT_EXPOSURE_MODEL_H
#define KORVESTA_SHADERS_SHARED_PRINT_EXPOSURE_MODEL_H

/* Exposure model of the print stage, stored in the print record as a 32-bit integer and read by
   the print kernel. Compiled both as C++ and as OpenCL C. */

typedef enum KRVS_PrintExposureModel {
  KRVS_ContrastPrintModel = 100,
  KRVS_NormalPrintModel = 200
} KRVS_PrintExposureModel;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_PrintExposureModel) == 4, "KRVS_PrintExposureModel is a 32-bit value on both sides");
#endif

#endif
