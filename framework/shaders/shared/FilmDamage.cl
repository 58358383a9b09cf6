// Kernels of the film damage passes (PatchKernel.cpp): one to six damage sprites composed into the
// frame in one launch, in argument order, each patch seeing the result of the ones before it. The
// arguments are the frame read (0) and written (1), then per patch k its sprite (2k) and parameter
// record (2k + 1), and last the damage mask (2N + 2); a mask of width or height 1 means no mask.
// kernel_korvesta_patch_box composes one patch over a box of the frame only (FilmDamage.cpp).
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

// One patch over the box of frame pixels origin .. origin + extent: `snapshot` holds the box's
// pixels (copied from the frame before the launch, at 0, 0), the launch covers the extent and
// writes the composed pixels into the frame. Pixel for pixel this is what
// kernel_korvesta_patch01_overlay gives inside the box, as long as the frame and its copy have the
// frame's size; the host makes the box hold every pixel the patch changes.
__kernel void kernel_korvesta_patch_box(__read_only image2d_t snapshot, __write_only image2d_t outTexture,
                                        __read_only image2d_t patch, __global const patch_params_t* params,
                                        __read_only image2d_t damage_mask, int origin_x, int origin_y,
                                        int extent_x, int extent_y) {
  const int2 at = (int2)(get_global_id(0), get_global_id(1));
  if (at.x >= extent_x || at.y >= extent_y) return;
  const int2 size = get_image_dim(outTexture);
  const int2 gid = (int2)(origin_x, origin_y) + at;
  if (any(gid < (int2)(0)) || any(gid >= size)) return;
  const float4 color = patch_color_one(gid, size, read_image(snapshot, at), patch, damage_mask, params);
  write_image(outTexture, color, gid);
}

#endif
