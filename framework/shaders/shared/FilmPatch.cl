// Composition of one damage sprite into the frame (FilmDamage.cl): the sprite transform that maps a
// frame pixel back into sprite space, and the per-pixel blend of a normal (lightening) or negative
// (darkening) patch.
#ifndef KRVS_FILM_PATCH_CL
#define KRVS_FILM_PATCH_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/base/shared/PatchParams.h"

// Opaque black has luma 0, so the blend below leaves the frame unchanged where the sprite gives it.
#define KRVS_PATCH_NOTHING ((float4)(0.0f, 0.0f, 0.0f, 1.0f))

// The sprite texel seen at sprite pixel q (frame pixel minus the sprite's corner) after flips,
// rotation and scale about the sprite centre and the projective warp. Points that fall outside the
// sprite, a scale of 0 or less on an axis and a warp with a zero or non-finite denominator give
// opaque black; every float is tested before it is converted to int.
static inline float4 affine_and_warp_2d_transform(__read_only image2d_t sprite, int2 q, float2 scale, float angle,
                                                  __global const float* m, uint flip_horizontal, uint flip_vertical) {
  const int2 dim = get_image_dim(sprite);
  const float w = (float)dim.x;
  const float h = (float)dim.y;
  if (flip_horizontal != 0u) q.x = dim.x - 1 - q.x;
  if (flip_vertical != 0u) q.y = dim.y - 1 - q.y;
  const float4 base = read_image(sprite, q);

  if (!(scale.x > 0.0f) || !(scale.y > 0.0f) || !isfinite(angle)) return KRVS_PATCH_NOTHING;
  const float ix = 1.0f / scale.x;
  const float iy = 1.0f / scale.y;
  const float aspect = (w * scale.x) / (h * scale.y);

  const float u = (float)q.x / w - 0.5f;
  const float v = ((float)q.y / h - 0.5f) / aspect;
  const float c = cos(angle);
  const float s = sin(angle);
  const float ur = ix * (c * u + s * v);
  const float vr = iy * (-s * u + c * v) * aspect;
  const float x = ur + 0.5f;
  const float y = 1.0f - (vr + 0.5f);

  const float d = m[2] * x + m[5] * y + m[8];
  if (d == 0.0f || !isfinite(d)) return KRVS_PATCH_NOTHING;
  const float U = (m[0] * x + m[3] * y + m[6]) / d;
  const float V = 1.0f - (m[1] * x + m[4] * y + m[7]) / d;
  const float px = U * w;
  const float py = V * h;
  // (int) truncates toward zero: anything above -1 lands on column (row) 0.
  if (!(px > -1.0f) || !(px < w) || !(py > -1.0f) || !(py < h)) return KRVS_PATCH_NOTHING;
  float4 texel = read_image(sprite, (int2)((int)px, (int)py));
  texel.w = base.w;
  return texel;
}

// The frame colour at gid after one patch. Outside the patch's search box the colour is returned as
// it is. The frame's alpha is kept; a normal patch never lowers a channel and a negative one never
// raises it, so values above 1 are not pulled down (within 0..1 this is the plain clamped blend).
static inline float4 patch_color_one(int2 gid, int2 size, float4 color, __read_only image2d_t sprite,
                                     __read_only image2d_t mask, __global const patch_params_t* params) {
  const int2 dim = get_image_dim(sprite);
  const float vs = params->viewport_scale;
  const float fx = params->position.x * (float)size.x;
  const float fy = params->position.y * (float)size.y;
  const float box_x = ceil((float)dim.x * vs * 2.0f);
  const float box_y = ceil((float)dim.y * vs * 2.0f);
  const float cx = fx - ceil((float)dim.x * 0.5f * vs);
  const float cy = fy - ceil((float)dim.y * 0.5f * vs);
  // Beyond this every coordinate is far outside any frame; it also keeps the int conversions defined.
  const float limit = 1.0e8f;
  if (!(fabs(box_x) < limit) || !(fabs(box_y) < limit) || !(fabs(cx) < limit) || !(fabs(cy) < limit) ||
      !(fabs(fx) < limit) || !(fabs(fy) < limit)) {
    return color;
  }
  const int ox = (int)box_x;
  const int oy = (int)box_y;
  const int2 centre = (int2)((int)cx, (int)cy);
  if (gid.x < centre.x - ox || gid.x > centre.x + ox || gid.y < centre.y - oy || gid.y > centre.y + oy) return color;

  const int2 corner = (int2)((int)(fx - (float)(dim.x / 2)), (int)(fy - (float)(dim.y / 2)));
  const int2 q = gid - corner;
  float4 s = affine_and_warp_2d_transform(sprite, q, params->scale, params->angle, params->warp,
                                          params->flip_horizontal, params->flip_vertical);
  const int2 mask_dim = get_image_dim(mask);
  if (mask_dim.x > 1 && mask_dim.y > 1) s *= sampled_color(mask, size, gid);

  const float o = fmax(lum(s.xyz), 0.0f);
  const float4 s0 = s;
  const float opacity = params->opacity;
  const float a = fmax(opacity * (params->inverse != 0u ? 0.99f * o * o : 1.0f), 0.0f);
  s.y *= sqrt(a * pow(o, 1.8f));
  s.x *= sqrt(a * pow(o, 4.0f));
  s = s0 + (s - s0) * params->chromaticity;

  float4 out;
  if (params->overlay != 0u) {
    const float t = s.w;
    const float4 target = params->inverse != 0u ? 1.0f - s : s;
    out = color + (target - color) * t * opacity;
  } else {
    const float4 target = params->inverse != 0u ? fmin(clamp(color - s, 0.0f, 1.0f), color)
                                                : fmax(clamp(color + s, 0.0f, 1.0f), color);
    out = color + (target - color) * o * opacity;
  }
  out.w = color.w;
  return out;
}

#endif
