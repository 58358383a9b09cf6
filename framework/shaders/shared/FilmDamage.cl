// Kernels of the film damage passes (PatchKernel.cpp): one to six damage sprites composed into the
// frame in one launch, in argument order, each patch seeing the result of the ones before it. The
// arguments are the frame read (0) and written (1), then per patch k its sprite (2k) and parameter
// record (2k + 1), and last the damage mask (2N + 2); a mask of width or height 1 means no mask.
// kernel_korvesta_patch_boxes composes patches over boxes of the frame only (FilmDamage.cpp).
#ifndef KRVS_FILM_DAMAGE_CL
#define KRVS_FILM_DAMAGE_CL

#include "korvesta/gpu/kernels/common.cl"
#include "shaders/shared/FilmPatch.cl"

#define KRVS_PATCH_ARG(k) , __read_only image2d_t patch##k, __global const patch_params_t* params##k
#define KRVS_PATCH_APPLY(k) color = patch_color_one(tex.gid, tex.size, color, patch##k, damage_mask, params##k);

#define KRVS_PATCH_ARGS_1 KRVS_PATCH_ARG(1)
#define KRVS_PATCH_ARGS_2 KRVS_PATCH_ARGS_1 KRVS_PATCH_ARG(2)
#define KRVS_PATCH_ARGS_3 KRVS_PATCH_ARGS_2 KRVS_PATCH_ARG(3)
#define KRVS_PATCH_ARGS_4 KRVS_PATCH_ARGS_3 KRVS_PATCH_ARG(4)
#define KRVS_PATCH_ARGS_5 KRVS_PATCH_ARGS_4 KRVS_PATCH_ARG(5)
#define KRVS_PATCH_ARGS_6 KRVS_PATCH_ARGS_5 KRVS_PATCH_ARG(6)

#define KRVS_PATCH_APPLY_1 KRVS_PATCH_APPLY(1)
#define KRVS_PATCH_APPLY_2 KRVS_PATCH_APPLY_1 KRVS_PATCH_APPLY(2)
#define KRVS_PATCH_APPLY_3 KRVS_PATCH_APPLY_2 KRVS_PATCH_APPLY(3)
#define KRVS_PATCH_APPLY_4 KRVS_PATCH_APPLY_3 KRVS_PATCH_APPLY(4)
#define KRVS_PATCH_APPLY_5 KRVS_PATCH_APPLY_4 KRVS_PATCH_APPLY(5)
#define KRVS_PATCH_APPLY_6 KRVS_PATCH_APPLY_5 KRVS_PATCH_APPLY(6)

#define KRVS_PATCH_KERNEL(n)                                                                              \
  __kernel void kernel_korvesta_patch0##n##_overlay(__read_only image2d_t inTexture,                      \
                                                    __write_only image2d_t outTexture KRVS_PATCH_ARGS_##n, \
                                                    __read_only image2d_t damage_mask) {                  \
    const Texel2d tex = texel_2d(outTexture);                                                             \
    if (!get_texel_boundary(tex)) return;                                                                 \
    float4 color = sampled_color(inTexture, tex.size, tex.gid);                                           \
    KRVS_PATCH_APPLY_##n                                                                                  \
    write_image(outTexture, color, tex.gid);                                                              \
  }

KRVS_PATCH_KERNEL(1)
KRVS_PATCH_KERNEL(2)
KRVS_PATCH_KERNEL(3)
KRVS_PATCH_KERNEL(4)
KRVS_PATCH_KERNEL(5)
KRVS_PATCH_KERNEL(6)

// Up to six patches, each over its own box of frame pixels, in one launch: work item (x, y, k) is
// pixel (x, y) of patch k's box. `boxes` holds per patch k six ints: the box's origin and extent in
// the frame and where its pixels sit in `snapshot` (copied from the frame before the launch). The
// host puts only patches with disjoint boxes into one launch, so no pixel sees two of them and each
// box is, pixel for pixel, what kernel_korvesta_patch01_overlay gives there (the frame and its copy
// have the frame's size). Every pixel a patch changes lies in its box (FilmDamage.cpp sizes it).
#define KRVS_PATCH_CASE(k)                                                       \
  case k - 1:                                                                    \
    color = patch_color_one(gid, size, color, patch##k, damage_mask, params##k); \
    break;

__kernel void kernel_korvesta_patch_boxes(__read_only image2d_t snapshot,
                                          __write_only image2d_t outTexture KRVS_PATCH_ARGS_6,
                                          __read_only image2d_t damage_mask, __global const int* boxes, int count) {
  const int k = (int)get_global_id(2);
  if (k >= count) return;
  __global const int* box = boxes + 6 * k;
  const int2 at = (int2)(get_global_id(0), get_global_id(1));
  if (at.x >= box[2] || at.y >= box[3]) return;
  const int2 size = get_image_dim(outTexture);
  const int2 gid = (int2)(box[0], box[1]) + at;
  if (any(gid < (int2)(0)) || any(gid >= size)) return;
  float4 color = read_image(snapshot, (int2)(box[4], box[5]) + at);
  switch (k) {
    KRVS_PATCH_CASE(1)
    KRVS_PATCH_CASE(2)
    KRVS_PATCH_CASE(3)
    KRVS_PATCH_CASE(4)
    KRVS_PATCH_CASE(5)
    KRVS_PATCH_CASE(6)
    default:
      return;
  }
  write_image(outTexture, color, gid);
}

#endif
