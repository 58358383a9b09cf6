#ifndef KORVESTA_SHADERS_SHARED_OVERSCAN_PARAMS_H
#define KORVESTA_SHADERS_SHARED_OVERSCAN_PARAMS_H

/* The argument record of kernel_korvesta_overscan, compiled both as C++ and as OpenCL C. The GPU
   aligns its float2 members to 8 bytes, so the record is 72 bytes with 4 trailing pad bytes; the
   host declares the same layout and uploads the whole record, pad included (zero). */

#ifdef __OPENCL_VERSION__
typedef float2 KRVS_OverscanFloat2;
#else
#include <cstddef>
typedef struct alignas(8) KRVS_OverscanFloat2 {
  float x;
  float y;
} KRVS_OverscanFloat2;
#endif

typedef struct overscan_gate_t {
  KRVS_OverscanFloat2 l_offset;
  KRVS_OverscanFloat2 r_offset;
  KRVS_OverscanFloat2 t_offset;
  KRVS_OverscanFloat2 b_offset;
} overscan_gate_t;

typedef struct overscan_perforation_t {
  KRVS_OverscanFloat2 l_offset;
  /* x: where the mirrored right strip starts, as a fraction of the frame width. */
  KRVS_OverscanFloat2 r_offset;
  float left_opacity;
  float right_opacity;
  /* Stops. */
  float exposure;
  float pad;
} overscan_perforation_t;

typedef struct overscan_params_t {
  overscan_gate_t gate;
  overscan_perforation_t perforation;
  float opacity;
  float tail_pad;
} overscan_params_t;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_OverscanFloat2) == 8, "float2 is 8 bytes on the GPU");
static_assert(sizeof(overscan_params_t) == 72, "overscan_params_t is the GPU's 72-byte record");
static_assert(offsetof(overscan_params_t, perforation) == 32, "perforation follows the gate");
static_assert(offsetof(overscan_params_t, perforation.l_offset) == 32, "perforation.l_offset at 32");
static_assert(offsetof(overscan_params_t, perforation.r_offset) == 40, "perforation.r_offset at 40");
static_assert(offsetof(overscan_params_t, perforation.left_opacity) == 48, "left_opacity at 48");
static_assert(offsetof(overscan_params_t, perforation.right_opacity) == 52, "right_opacity at 52");
static_assert(offsetof(overscan_params_t, perforation.exposure) == 56, "exposure at 56");
static_assert(offsetof(overscan_params_t, perforation.pad) == 60, "pad at 60");
static_assert(offsetof(overscan_params_t, opacity) == 64, "opacity at 64");
#endif

#endif
