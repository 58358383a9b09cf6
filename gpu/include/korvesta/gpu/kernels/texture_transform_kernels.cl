// Kernels of TextureHolder::Crop, TextureHolder::Flip and TextureHolder::Rotate90:
// whole-texel copies with the nearest sampler (integer coordinates, clamped to the edge).
#ifndef KORVESTA_GPU_KERNELS_TEXTURE_TRANSFORM_KERNELS
#define KORVESTA_GPU_KERNELS_TEXTURE_TRANSFORM_KERNELS

#include "korvesta/gpu/kernels/common.cl"

__kernel void kernel_crop(__read_only image2d_t source,
                          __write_only image2d_t destination,
                          int origin_left,
                          int origin_top) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = (int2)(get_image_width(destination), get_image_height(destination));
    if (!get_texel_boundary(texel)) return;
    write_image(destination, read_image(source, texel.gid + (int2)(origin_left, origin_top)), texel.gid);
}

__kernel void kernel_flip(__read_only image2d_t source,
                          __write_only image2d_t destination,
                          uint horizon,
                          uint vertical) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = (int2)(get_image_width(destination), get_image_height(destination));
    if (!get_texel_boundary(texel)) return;
    int2 from = texel.gid;
    if (horizon) from.x = texel.size.x - texel.gid.x - 1;
    if (vertical) from.y = texel.size.y - texel.gid.y - 1;
    write_image(destination, read_image(source, from), texel.gid);
}

// up 1 and 2 turn by a quarter in opposite senses; any other value copies.
__kernel void kernel_rotate90(__read_only image2d_t source, __write_only image2d_t destination, int up) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = (int2)(get_image_width(destination), get_image_height(destination));
    if (!get_texel_boundary(texel)) return;
    int2 from = texel.gid;
    if (up == 1) from = (int2)(texel.size.y - texel.gid.y - 1, texel.gid.x);
    else if (up == 2) from = (int2)(texel.gid.y, texel.size.x - texel.gid.x - 1);
    write_image(destination, read_image(source, from), texel.gid);
}

#endif
