// Kernel of ColorHeadKernel (ColorHead.cpp): an enlarger's colour head. The yellow, magenta and
// cyan filter amounts shift the colour by the mean of the filters' complementary colours; the
// lightness of the input can be held (in Lab); shadows, midtones and highlights are toned through
// the white balance at their own temperature, in that order midtones, shadows, highlights; the
// result is laid over the input through the overscan mask and by the blend mode and opacity.
//
// A mask of width or height 1 is the placeholder the host binds when there is no mask: ignored.
#ifndef KRVS_COLOR_HEAD_CL
#define KRVS_COLOR_HEAD_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/shared/ColorUtils.cl"
#include "shaders/opencl/white_balance.cl"

// Transmitted colours of the three filters (8-bit measurements).
#define KRVS_COLOR_HEAD_CYAN ((float3)(29.0f, 203.0f, 234.0f) / 255.0f)
#define KRVS_COLOR_HEAD_MAGENTA ((float3)(227.0f, 24.0f, 227.0f) / 255.0f)
#define KRVS_COLOR_HEAD_YELLOW ((float3)(249.0f, 227.0f, 28.0f) / 255.0f)

// Texels of one work item: eight neighbours in a row, whose colours go through the arithmetic as
// planes (ColorPlanes8), every lane of the float8 evaluations used. ColorHeadKernel launches
// ceil(width / 8) items a row.
#define KRVS_COLOR_HEAD_TEXELS 8

static inline ColorPlanes8 color_head_mix(ColorPlanes8 a, ColorPlanes8 b, float8 w) {
  return color_planes8(mix(a.x, b.x, w), mix(a.y, b.y, w), mix(a.z, b.z, w));
}

// mix then clamp to [0, 1], as a toning step does.
static inline ColorPlanes8 color_head_tone(ColorPlanes8 a, ColorPlanes8 b, float8 w) {
  return color_planes8(clamp(mix(a.x, b.x, w), 0.0f, 1.0f), clamp(mix(a.y, b.y, w), 0.0f, 1.0f),
                       clamp(mix(a.z, b.z, w), 0.0f, 1.0f));
}

// get_split_opacity's Gaussian window, exp(-d^2 / 2), of eight distances.
static inline float8 color_head_window(float8 d) { return series_exp2((-0.5f * 1.44269504f) * d * d); }

// The colours `r`, of Lab `lab`, with the lightness `reference_lightness` held by `preserve_exposure`.
static inline ColorPlanes8 color_head_lightness_held(ColorPlanes8 r, ColorPlanes8 lab, float8 reference_lightness,
                                                     float preserve_exposure, float compensation) {
  lab.x = mix(lab.x, reference_lightness, preserve_exposure);
  return color_head_mix(r, lab2rgb_planes(lab), (float8)(compensation));
}

// clipcolor (blend.cl) of eight colours: its two branches on the data as selects.
static inline ColorPlanes8 color_head_clipcolor(ColorPlanes8 c) {
  const float8 l = 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
  const float8 n = fmin(fmin(c.x, c.y), c.z);
  const float8 x = fmax(fmax(c.x, c.y), c.z);
  const int8 below = isless(n, (float8)(0.0f));
  const float8 k_below = select((float8)(0.0f), l / (l - n), isgreater(l, (float8)(0.0f)));
  ColorPlanes8 r;
  r.x = select(c.x, l + (c.x - l) * k_below, below);
  r.y = select(c.y, l + (c.y - l) * k_below, below);
  r.z = select(c.z, l + (c.z - l) * k_below, below);
  const int8 above = isgreater(x, (float8)(1.0f));
  const float8 k_above = select((float8)(0.0f), (1.0f - l) / (x - l), isless(l, (float8)(1.0f)));
  r.x = select(r.x, l + (r.x - l) * k_above, above);
  r.y = select(r.y, l + (r.y - l) * k_above, above);
  r.z = select(r.z, l + (r.z - l) * k_above, above);
  return r;
}

// blend(b, o, mode, opacity) of blend.cl over an opaque base, for eight colour pairs: the modes the
// pass binds (normal, colour) in planes, any other colour by colour.
static inline ColorPlanes8 color_head_blend(ColorPlanes8 b, ColorPlanes8 o, int mode, float opacity) {
  const float a = opacity;
  ColorPlanes8 r;
  if (mode == KRVS_Normal) {
    const float alpha = a + (1.0f - a);
    const float divisor = alpha <= 0.0f ? alpha + 1.0f : alpha;
    r = color_planes8(clamp((o.x * a + b.x * (1.0f - a)) / divisor, 0.0f, 1.0f),
                      clamp((o.y * a + b.y * (1.0f - a)) / divisor, 0.0f, 1.0f),
                      clamp((o.z * a + b.z * (1.0f - a)) / divisor, 0.0f, 1.0f));
  } else if (mode == KRVS_Color) {
    // setlum(o, lum(b)).
    const float8 delta = (0.299f * b.x + 0.587f * b.y + 0.114f * b.z) - (0.299f * o.x + 0.587f * o.y + 0.114f * o.z);
    const ColorPlanes8 s = color_head_clipcolor(color_planes8(o.x + delta, o.y + delta, o.z + delta));
    r = color_planes8(b.x * (1.0f - a) + s.x * a, b.y * (1.0f - a) + s.y * a, b.z * (1.0f - a) + s.z * a);
  } else {
    float bx[KRVS_COLOR_HEAD_TEXELS], by[KRVS_COLOR_HEAD_TEXELS], bz[KRVS_COLOR_HEAD_TEXELS];
    float ox[KRVS_COLOR_HEAD_TEXELS], oy[KRVS_COLOR_HEAD_TEXELS], oz[KRVS_COLOR_HEAD_TEXELS];
    vstore8(b.x, 0, bx);
    vstore8(b.y, 0, by);
    vstore8(b.z, 0, bz);
    vstore8(o.x, 0, ox);
    vstore8(o.y, 0, oy);
    vstore8(o.z, 0, oz);
    for (int i = 0; i < KRVS_COLOR_HEAD_TEXELS; ++i) {
      const float3 v = blend((float3)(bx[i], by[i], bz[i]), (float3)(ox[i], oy[i], oz[i]), mode, opacity);
      ox[i] = v.x;
      oy[i] = v.y;
      oz[i] = v.z;
    }
    return color_planes8(vload8(0, ox), vload8(0, oy), vload8(0, oz));
  }
  return color_head_mix(b, r, (float8)(clamp(opacity, 0.0f, 1.0f)));
}

// Eight texels of a row from x0 on, read at the destination's size; a texel past the row's end
// reads the last one (its result is not written).
static inline ColorPlanes8 color_head_read(__read_only image2d_t image, int2 size, int x0, int y, float8* alpha) {
  float r[KRVS_COLOR_HEAD_TEXELS], g[KRVS_COLOR_HEAD_TEXELS], b[KRVS_COLOR_HEAD_TEXELS], a[KRVS_COLOR_HEAD_TEXELS];
  for (int i = 0; i < KRVS_COLOR_HEAD_TEXELS; ++i) {
    const float4 c = sampled_color(image, size, (int2)(min(x0 + i, size.x - 1), y));
    r[i] = c.x;
    g[i] = c.y;
    b[i] = c.z;
    a[i] = c.w;
  }
  if (alpha) *alpha = vload8(0, a);
  return color_planes8(vload8(0, r), vload8(0, g), vload8(0, b));
}

__kernel void kernel_color_head(__read_only image2d_t inTexture,
                                __write_only image2d_t outTexture,
                                __read_only image2d_t overscan_mask,
                                float yellow,
                                float magenta,
                                float cyan,
                                float compensation,
                                float preserve_exposure,
                                float shadows_tone,
                                float midtones_tone,
                                float highlights_tone,
                                float opacity,
                                int blending)
{
    const int2 size = get_image_dim(outTexture);
    const int x0 = (int)get_global_id(0) * KRVS_COLOR_HEAD_TEXELS;
    const int y = (int)get_global_id(1);
    if (x0 >= size.x || y >= size.y) return;

    // The same for every texel: the filters' shift and the three tones' white-balance factors.
    const float3 shift = ((1.0f - KRVS_COLOR_HEAD_CYAN) * cyan + (1.0f - KRVS_COLOR_HEAD_MAGENTA) * magenta +
                          (1.0f - KRVS_COLOR_HEAD_YELLOW) * yellow) / 3.0f;
    const float3 shadows_balance = white_balance_factors(shadows_tone, 0.0f);
    const float3 midtones_balance = white_balance_factors(midtones_tone, 0.0f);
    const float3 highlights_balance = white_balance_factors(highlights_tone, 0.0f);

    float8 alpha;
    const ColorPlanes8 rgb = color_head_read(inTexture, size, x0, y, &alpha);

    // The shifted colours, their lightness held at the input's.
    ColorPlanes8 r = color_planes8(1.0f - ((1.0f - rgb.x) - shift.x), 1.0f - ((1.0f - rgb.y) - shift.y),
                                   1.0f - ((1.0f - rgb.z) - shift.z));
    const float8 lightness = rgb2lab_lightness_planes(rgb);
    r = color_head_lightness_held(r, rgb2lab_planes(r), lightness, preserve_exposure, compensation);
    r = color_head_blend(rgb, r, blending, 1.0f);

    // The shadows', midtones' and highlights' windows (get_split_opacity).
    const float8 luma = kZVQ_Y_YUV_factor.x * r.x + kZVQ_Y_YUV_factor.y * r.y + kZVQ_Y_YUV_factor.z * r.z;
    const float8 d_shadows = (luma - -0.05f) / 0.3f;
    const float8 d_midtones = (luma - 0.5f) / 0.2f;
    const float8 d_highlights = (luma - 1.0f) / 0.2f;

    const WhiteBalanceLms8 lms = white_balance_lms_planes(r);
    ColorPlanes8 t = color_head_tone(r, shifted_white_balance_planes(lms, midtones_balance),
                                     color_head_window(d_midtones));
    t = color_head_tone(t, shifted_white_balance_planes(lms, shadows_balance), color_head_window(d_shadows));
    t = color_head_tone(t, shifted_white_balance_planes(lms, highlights_balance),
                        color_head_window(d_highlights));

    t = color_head_lightness_held(t, rgb2lab_planes(t), lightness, preserve_exposure, compensation);

    const int2 mask_size = get_image_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        const ColorPlanes8 m = color_head_read(overscan_mask, size, x0, y, 0);
        t = color_planes8(mix(rgb.x, t.x, m.x), mix(rgb.y, t.y, m.y), mix(rgb.z, t.z, m.z));
    }

    const ColorPlanes8 out = color_head_blend(rgb, t, blending, opacity);
    float out_r[KRVS_COLOR_HEAD_TEXELS], out_g[KRVS_COLOR_HEAD_TEXELS], out_b[KRVS_COLOR_HEAD_TEXELS];
    float out_a[KRVS_COLOR_HEAD_TEXELS];
    vstore8(out.x, 0, out_r);
    vstore8(out.y, 0, out_g);
    vstore8(out.z, 0, out_b);
    vstore8(alpha, 0, out_a);
    for (int i = 0; i < KRVS_COLOR_HEAD_TEXELS && x0 + i < size.x; ++i) {
        write_image(outTexture, (float4)(out_r[i], out_g[i], out_b[i], out_a[i]), (int2)(x0 + i, y));
    }
}

#endif
