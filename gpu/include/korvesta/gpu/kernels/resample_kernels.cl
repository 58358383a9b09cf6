// ResampleKernel: one kernel per KRVS_InterpolationMode. Unlike sampled_color these always
// interpolate, also between equal sizes (so the 0.1-texel shift of resample.cl shows there).
#ifndef KORVESTA_GPU_KERNELS_RESAMPLE_KERNELS
#define KORVESTA_GPU_KERNELS_RESAMPLE_KERNELS

#include "korvesta/gpu/kernels/common.cl"

static inline float2 KRVS_OVERLOAD resample_coords(Texel2d texel, __read_only image2d_t source) {
  return get_texel_coords(texel) * convert_float2(get_image_dim(source) - (int2)(1));
}

// PassKernel: copies between equal sizes, resizes bilinearly otherwise.
__kernel void kernel_korvesta_pass(__read_only image2d_t source, __write_only image2d_t destination) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  write_image(destination, sampled_color(source, texel.size, texel.gid), texel.gid);
}

// PassKernel between equal sizes of textures with texel buffers (TextureHolder::get_texel_buffer):
// the texels as plain memory, RGBA half or float (`formats` bit 0 the source's are half, bit 1 the
// destination's), a half rounding to nearest even as a half image's write does.
__kernel void kernel_korvesta_pass_texels(__global const uchar* source, __global uchar* destination, int2 size,
                                          uint formats) {
  const int2 gid = (int2)((int)get_global_id(0), (int)get_global_id(1));
  if (any(gid >= size)) return;
  const size_t index = (size_t)gid.y * (size_t)size.x + (size_t)gid.x;
  const float4 color = (formats & 1u) != 0u ? vload_half4(index, (__global const half*)source)
                                            : vload4(index, (__global const float*)source);
  if ((formats & 2u) != 0u) {
    vstore_half4_rte(color, index, (__global half*)destination);
  } else {
    vstore4(color, index, (__global float*)destination);
  }
}

__kernel void kernel_bilinear(__read_only image2d_t source, __write_only image2d_t destination) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 coords = resample_coords(texel, source);
  write_image(destination, tex2D_bilinear(source, coords.x, coords.y), texel.gid);
}

__kernel void kernel_bicubic(__read_only image2d_t source, __write_only image2d_t destination) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 coords = resample_coords(texel, source);
  write_image(destination, tex2D_bicubic(source, coords.x, coords.y), texel.gid);
}

__kernel void kernel_smooth_bicubic(__read_only image2d_t source, __write_only image2d_t destination) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 coords = resample_coords(texel, source);
  write_image(destination, tex2D_smooth_bicubic(source, coords.x, coords.y), texel.gid);
}

__kernel void kernel_box_average(__read_only image2d_t source, __write_only image2d_t destination) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 coords = resample_coords(texel, source);
  write_image(destination, tex2D_box_average(source, coords.x, coords.y), texel.gid);
}

#endif
