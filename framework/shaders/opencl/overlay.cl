// Kernel of OverlayKernel (Overlay.cpp): draws the fitted overlay over the frame. The host passes the
// overlay's top-left corner in destination pixels as floats (a half pixel is possible when the free
// space is odd); it is truncated here, so the overlay always lands on whole pixels. The overlay
// draws colour only: the frame keeps its own alpha, so pixels outside the overlay (or under its
// transparent parts) come out exactly as they went in.
#ifndef KRVS_OVERLAY_CL
#define KRVS_OVERLAY_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"

__kernel void kernel_overlay_image(__read_only image2d_t source, __write_only image2d_t destination,
                                   __read_only image2d_t overlay, float opacity, uint is_h_flipped,
                                   uint is_v_flipped, float2 offset) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;

  const float4 base = sampled_color(source, tex.size, tex.gid);
  const int2 overlay_size = get_image_dim(overlay);
  int2 c = tex.gid - convert_int2_rtz(offset);
  float4 color = (float4)(0.0f);
  if (all(c >= (int2)(0)) && all(c < overlay_size)) {
    if (is_h_flipped) c.x = overlay_size.x - 1 - c.x;
    if (is_v_flipped) c.y = overlay_size.y - 1 - c.y;
    color = read_image(overlay, c);
  }
  const float4 mixed = mix(base, color, color.w);
  const float4 result = blend(base, mixed, KRVS_Normal, opacity);
  write_image(destination, (float4)(result.xyz, base.w), tex.gid);
}

#endif
