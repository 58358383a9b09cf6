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
#include "shaders/opencl/grain_utils.cl"
#include "shaders/opencl/white_balance.cl"

// Transmitted colours of the three filters (8-bit measurements).
#define KRVS_COLOR_HEAD_CYAN ((float3)(29.0f, 203.0f, 234.0f) / 255.0f)
#define KRVS_COLOR_HEAD_MAGENTA ((float3)(227.0f, 24.0f, 227.0f) / 255.0f)
#define KRVS_COLOR_HEAD_YELLOW ((float3)(249.0f, 227.0f, 28.0f) / 255.0f)

// The colour `r` with the lightness of `reference` held by `preserve_exposure`.
static inline float3 color_head_hold_exposure(float3 r, float3 reference, float preserve_exposure, float compensation)
{
    float3 lab = ZVQrgb2lab(r);
    lab.x = mix(lab.x, ZVQrgb2lab(reference).x, preserve_exposure);
    return mix(r, ZVQlab2rgb(lab), compensation);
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
    const Texel2d texel = texel_2d(outTexture);
    if (!get_texel_boundary(texel)) return;

    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float3 rgb = c.xyz;

    const float3 cyan_c = (1.0f - KRVS_COLOR_HEAD_CYAN) * cyan;
    const float3 magenta_c = (1.0f - KRVS_COLOR_HEAD_MAGENTA) * magenta;
    const float3 yellow_c = (1.0f - KRVS_COLOR_HEAD_YELLOW) * yellow;
    float3 r = 1.0f - ((1.0f - rgb) - (cyan_c + magenta_c + yellow_c) / 3.0f);

    r = color_head_hold_exposure(r, rgb, preserve_exposure, compensation);
    r = blend(rgb, r, blending, 1.0f);

    const float luma = dot(r, kZVQ_Y_YUV_factor);
    const float shadows = get_split_opacity(luma, -0.05f, 0.3f);
    const float midtones = get_split_opacity(luma, 0.5f, 0.2f);
    const float highlights = get_split_opacity(luma, 1.0f, 0.2f);

    const float3 toned_shadows = source_white_balance(r, shadows_tone, 0.0f);
    const float3 toned_midtones = source_white_balance(r, midtones_tone, 0.0f);
    const float3 toned_highlights = source_white_balance(r, highlights_tone, 0.0f);

    float3 t = clamp(mix(r, toned_midtones, midtones), 0.0f, 1.0f);
    t = clamp(mix(t, toned_shadows, shadows), 0.0f, 1.0f);
    t = clamp(mix(t, toned_highlights, highlights), 0.0f, 1.0f);

    t = color_head_hold_exposure(t, rgb, preserve_exposure, compensation);

    const int2 mask_size = get_image_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        const float4 m = sampled_color(overscan_mask, texel.size, texel.gid);
        t = mix(c.xyz, t, m.xyz);
    }

    const float3 out = blend(rgb, t, blending, opacity);
    write_image(outTexture, (float4)(out, c.w), texel.gid);
}

#endif
