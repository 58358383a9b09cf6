#ifndef KORVESTA_SHADERS_SHARED_PATCH_PARAMS_H
#define KORVESTA_SHADERS_SHARED_PATCH_PARAMS_H

/* The per-patch record of the patch kernels (kernel_korvesta_patch01_overlay ... 06), compiled both
   as C++ and as OpenCL C. Every field is 4 bytes, float2 members align to 8; the record is 88 bytes
   with no padding, and the host uploads it byte for byte. */

#ifdef __OPENCL_VERSION__
typedef float2 KRVS_PatchFloat2;
typedef uint KRVS_PatchUint;
#else
#include <cstddef>
#include <cstdint>
typedef struct alignas(8) KRVS_PatchFloat2 {
  float x;
  float y;
} KRVS_PatchFloat2;
typedef std::uint32_t KRVS_PatchUint;
#endif

typedef struct patch_params_t {
  /* Patch centre in frame coordinates, 0..1, x right, y down. */
  KRVS_PatchFloat2 position;
  /* Sprite scale per axis; 1 draws sprite pixels at frame pixels. */
  KRVS_PatchFloat2 scale;
  /* Frame size relative to the sprites' reference width; sizes the search box. */
  float viewport_scale;
  /* Rotation in radians. */
  float angle;
  /* 3 x 3 projective matrix, row-major m00, m01, m02, m10, ..., m22. */
  float warp[9];
  float opacity;
  float chromaticity;
  KRVS_PatchUint flip_vertical;
  KRVS_PatchUint flip_horizontal;
  /* Non-zero: the patch darkens the frame instead of lightening it. */
  KRVS_PatchUint inverse;
  KRVS_PatchUint overlay;
  /* Reserved. */
  KRVS_PatchUint mask_mode;
} patch_params_t;

#ifndef __OPENCL_VERSION__
static_assert(sizeof(KRVS_PatchFloat2) == 8, "float2 is 8 bytes on the GPU");
static_assert(sizeof(patch_params_t) == 88, "patch_params_t is the GPU's 88-byte record");
static_assert(offsetof(patch_params_t, position) == 0, "position at 0");
static_assert(offsetof(patch_params_t, scale) == 8, "scale at 8");
static_assert(offsetof(patch_params_t, viewport_scale) == 16, "viewport_scale at 16");
static_assert(offsetof(patch_params_t, angle) == 20, "angle at 20");
static_assert(offsetof(patch_params_t, warp) == 24, "warp at 24");
static_assert(offsetof(patch_params_t, opacity) == 60, "opacity at 60");
static_assert(offsetof(patch_params_t, chromaticity) == 64, "chromaticity at 64");
static_assert(offsetof(patch_params_t, flip_vertical) == 68, "flip_vertical at 68");
static_assert(offsetof(patch_params_t, flip_horizontal) == 72, "flip_horizontal at 72");
static_assert(offsetof(patch_params_t, inverse) == 76, "inverse at 76");
static_assert(offsetof(patch_params_t, overlay) == 80, "overlay at 80");
static_assert(offsetof(patch_params_t, mask_mode) == 84, "mask_mode at 84");
#endif

#endif
