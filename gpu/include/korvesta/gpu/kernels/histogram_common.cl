// Shared declarations of the image histogram (histogram_image_kernel): 257 bins per
// channel for R, G, B and luma, so one histogram is 1028 unsigned 32-bit counts and
// bin b of channel k sits at k x 257 + b.
#ifndef KORVESTA_GPU_KERNELS_HISTOGRAM_COMMON
#define KORVESTA_GPU_KERNELS_HISTOGRAM_COMMON

#include "korvesta/gpu/kernels/common.cl"

typedef enum {
  KORVESTA_LUMA_TYPE_YCbCr = 0,
  KORVESTA_LUMA_TYPE_YUV = 1,
  KORVESTA_LUMA_TYPE_Mean = 2
} KORVESTA_LumaType_t;

// 256 levels of a unit interval plus bin 0 for exact black.
#define KORVESTA_HISTOGRAM_BINS 257
#define KORVESTA_HISTOGRAM_CHANNELS 4
#define KORVESTA_HISTOGRAM_SIZE (KORVESTA_HISTOGRAM_BINS * KORVESTA_HISTOGRAM_CHANNELS)

static inline float3 histogram_luma_weights(int luma_type) {
  switch (luma_type) {
    case KORVESTA_LUMA_TYPE_YCbCr: return kZVQ_Y_YCbCr_factor;
    case KORVESTA_LUMA_TYPE_YUV: return kZVQ_Y_YUV_factor;
    case KORVESTA_LUMA_TYPE_Mean: return kZVQ_Y_mean_factor;
    default: return (float3)(0.0f);
  }
}

// Bin of a channel value: ceil(v x 256) over [0, 1]; values below 0 and NaN land in
// bin 0, values above 1 in bin 256, so the index never leaves the histogram.
static inline int histogram_bin(float value) {
  float v = isnan(value) ? 0.0f : clamp(value, 0.0f, 1.0f);
  return clamp((int)ceil(v * 256.0f), 0, KORVESTA_HISTOGRAM_BINS - 1);
}

#endif
