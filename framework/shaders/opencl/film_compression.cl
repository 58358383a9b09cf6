// Kernel of FilmCompression (FilmCompression.cpp): highlights pushed through a power curve toward
// the white point and blended back by a Gaussian weight over 1 - 1.5 luma^2 of the inverted colour,
// centred at 1.6 - h^2 with width 0.4 + h^2 (h the range), so a wider range reaches darker tones.
// The output alpha is always 1.
#ifndef KRVS_FILM_COMPRESSION_CL
#define KRVS_FILM_COMPRESSION_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/opencl/grain_utils.cl"
#include "shaders/shared/ColorUtils.cl"

// One pixel of the pass.
static inline float4 film_compression_color(float4 c, float highlights_tone, float highlights_threshold,
                                            float white_point, float preserve_saturation)
{
    const float t = highlights_tone;
    const float h = highlights_threshold;
    const float3 rgb = c.xyz;

    const float luma = dot(clamp(1.0f - rgb, 0.0f, 1.0f), kZVQ_Y_YUV_factor);
    const float luma2 = dot(rgb, kZVQ_Y_YUV_factor);
    const float weight = smoothstep(0.0f, 1.0f, get_split_compression(1.0f - 1.5f * luma * luma, 1.6f - h * h, 0.4f + h * h));

    // A white point of exactly 0 would divide by zero. Negative channels (out-of-gamut input) have
    // no real power and would turn into NaN: their highlight part is 0, as the clamp gives them anyway.
    const float wp = white_point == 0.0f ? 0.000001f : white_point;
    float3 hl = clamp(rgb * nonnegative_power(fmax(rgb, 0.0f), 3.5f * t), 0.0f, 1.0f);
    hl = clamp(hl / wp, 0.0f, 1.0f);

    // The luma weighs the compressed layer. Scene-linear input brighter than 1 would weigh it above
    // 1, where the blends extrapolate away from it (bright whites came out dark, and from about 2^64
    // on as -inf): the weight stops at 1, where the layer replaces the colour.
    const float layer = clamp(luma2, 0.0f, 1.0f);
    const float4 a = blend(c, (float4)(hl, 1.0f), KRVS_Luminosity, layer);
    const float4 b = blend(c, (float4)(hl, 1.0f), KRVS_Normal, layer);
    hl = mix(a, b, preserve_saturation).xyz;

    // Two products, so a weight of 1 gives the compressed colour even next to colours of 2^24 and
    // more, where rgb + (hl - rgb) w loses it.
    const float w = clamp(weight, 0.0f, 1.0f);
    const float3 result = rgb * (1.0f - w) + hl * w;
    return (float4)(result, 1.0f);
}

__kernel void kernel_korvesta_film_compression(__read_only image2d_t inTexture,
                                               __write_only image2d_t outTexture,
                                               float highlights_tone,
                                               float highlights_threshold,
                                               float white_point,
                                               float preserve_saturation)
{
    const Texel2d texel = texel_2d(outTexture);
    if (!get_texel_boundary(texel)) return;

    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    write_image(outTexture,
                film_compression_color(c, highlights_tone, highlights_threshold, white_point, preserve_saturation),
                texel.gid);
}

#endif
