// Kernels of Rgba2Texture / RgbaFromTexture: a tightly packed RGBA float buffer (rows top to
// bottom, index ((y * width) + x) * 4) into a texture and back. The image write converts to the
// texture's pixel format (half float included); the read converts back to float. The upload
// sanitises every component as the host's own half conversion (RgbaStream.cpp) does: NaN becomes 0,
// infinities and values beyond the texture format's largest finite value become that value (65504
// for half textures), so no pass ever sees a non-finite pixel.
#ifndef KORVESTA_SHADERS_RGBA_STREAM_CL
#define KORVESTA_SHADERS_RGBA_STREAM_CL

#include "korvesta/gpu/kernels/common.cl"

#include "spaces/ACEScct.cl"

// NaN is found on the bits, which no math option can fold away.
static inline float4 finite_upload_pixel(float4 c, __write_only image2d_t destination) {
  const float limit = get_image_channel_data_type(destination) == CLK_HALF_FLOAT ? 65504.0f : MAXFLOAT;
  const int4 magnitude = as_int4(c) & 0x7fffffff;
  c = select(c, (float4)(0.0f), magnitude > 0x7f800000);
  return fmin(fmax(c, -limit), limit);
}

__kernel void kernel_buffer_to_texture(__global const float* buffer, __write_only image2d_t destination) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;
  write_image(destination, finite_upload_pixel(vload4(tex.gid.y * tex.size.x + tex.gid.x, buffer), destination),
              tex.gid);
}

__kernel void kernel_texture_to_buffer(__read_only image2d_t source, __global float* buffer) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(source), get_image_height(source));
  if (!get_texel_boundary(tex)) return;
  vstore4(read_image(source, tex.gid), tex.gid.y * tex.size.x + tex.gid.x, buffer);
}

__kernel void kernel_buffer_to_texture_ap0_acescct(__global const float* buffer, __write_only image2d_t destination) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(destination), get_image_height(destination));
  if (!get_texel_boundary(tex)) return;
  float4 color = vload4(tex.gid.y * tex.size.x + tex.gid.x, buffer);
  write_image(destination, aces_ap0_to_acescct(color), tex.gid);
}

__kernel void kernel_texture_to_buffer_acescct_ap0(__read_only image2d_t source, __global float* buffer) {
  Texel2d tex;
  tex.gid = (int2)(get_global_id(0), get_global_id(1));
  tex.size = (int2)(get_image_width(source), get_image_height(source));
  if (!get_texel_boundary(tex)) return;
  vstore4(acescct_to_aces_ap0(read_image(source, tex.gid)), tex.gid.y * tex.size.x + tex.gid.x, buffer);
}

#endif
