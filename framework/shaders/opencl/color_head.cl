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

// The colour `r`, of Lab `lab`, with the lightness `reference_lightness` held by `preserve_exposure`.
static inline float3 color_head_lightness_held(float3 r, float3 lab, float reference_lightness,
                                               float preserve_exposure, float compensation)
{
    lab.x = mix(lab.x, reference_lightness, preserve_exposure);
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

    // The same for every texel: the filters' shift and the three tones' white-balance factors.
    const float3 shift = ((1.0f - KRVS_COLOR_HEAD_CYAN) * cyan + (1.0f - KRVS_COLOR_HEAD_MAGENTA) * magenta +
                          (1.0f - KRVS_COLOR_HEAD_YELLOW) * yellow) / 3.0f;
    const float3 shadows_balance = white_balance_factors(shadows_tone, 0.0f);
    const float3 midtones_balance = white_balance_factors(midtones_tone, 0.0f);
    const float3 highlights_balance = white_balance_factors(highlights_tone, 0.0f);

    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float3 rgb = c.xyz;

    // The shifted colour's Lab and the input's lightness, held in it, in one evaluation.
    float3 r = 1.0f - ((1.0f - rgb) - shift);
    const float8 labs = ZVQrgb2lab_pair(r, rgb);
    const float lightness = labs.s4;
    r = color_head_lightness_held(r, labs.s012, lightness, preserve_exposure, compensation);
    r = blend(rgb, r, blending, 1.0f);

    // The shadows', midtones' and highlights' windows (get_split_opacity) in one vector evaluation.
    const float3 d = (dot(r, kZVQ_Y_YUV_factor) - (float3)(-0.05f, 0.5f, 1.0f)) / (float3)(0.3f, 0.2f, 0.2f);
    const float3 window = exp(-0.5f * d * d);

    const float4 lms = white_balance_lms(r);
    float3 t = clamp(mix(r, shifted_white_balance(lms, midtones_balance), window.y), 0.0f, 1.0f);
    t = clamp(mix(t, shifted_white_balance(lms, shadows_balance), window.x), 0.0f, 1.0f);
    t = clamp(mix(t, shifted_white_balance(lms, highlights_balance), window.z), 0.0f, 1.0f);

    t = color_head_lightness_held(t, ZVQrgb2lab(t), lightness, preserve_exposure, compensation);

    const int2 mask_size = get_image_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        const float4 m = sampled_color(overscan_mask, texel.size, texel.gid);
        t = mix(c.xyz, t, m.xyz);
    }

    const float3 out = blend(rgb, t, blending, opacity);
    write_image(outTexture, (float4)(out, c.w), texel.gid);
}

#endif
