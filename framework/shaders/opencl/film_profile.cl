// Kernels of FilmBaseProfileKernel and FilmNormalizeKernel (FilmProfile.cpp).
//
// The film profile mixes three measured LUTs by the profile's exposure index: the normal LUT alone
// at index 0, the under (index < 0) or over (index > 0) LUT weighing 1 - exp(-0.5 (2 index)^2) away
// from it. LUT reads are trilinear at normalised coordinates. The compression and paper curves are
// cubic fits of the film's shoulder and of the print paper's response.
#ifndef KRVS_FILM_PROFILE_CL
#define KRVS_FILM_PROFILE_CL

#include "korvesta/gpu/kernels/common.cl"
#include "shaders/shared/ColorUtils.cl"

static inline float3 film_paper_compensation(float3 r)
{
    return 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
}

static inline float3 film_compression_curve(float3 c)
{
    return -0.4416f * c * c * c + 0.9426f * c * c + 0.4978f * c - 0.0003523f;
}

__kernel void kernel_korvesta_film_profile(__read_only image2d_t source,
                                           __write_only image2d_t destination,
                                           __read_only image3d_t under,
                                           __read_only image3d_t normal,
                                           __read_only image3d_t over,
                                           float opacity,
                                           float iso_index,
                                           float mixing_opacity,
                                           uint compression_enabled,
                                           float compression_impact,
                                           uint compensate_paper)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 input = sampled_color(source, texel.size, texel.gid);
    const float3 in = input.xyz;
    const float3 rgb = compression_enabled ? mix(in, 0.9f * in + 0.1f, compression_impact) : in;

    const float3 u = read_image(under, rgb).xyz;
    const float3 n = read_image(normal, rgb).xyz;
    const float3 o = read_image(over, rgb).xyz;

    const float w = 1.0f - mixing_opacity;
    float3 result = iso_index <= 0.0f ? mix(n, u, w) : mix(n, o, w);
    if (compensate_paper) result = film_paper_compensation(result);

    float3 color = mix(in, result, opacity);
    if (compensate_paper) color = clamp(color, 0.0f, 1.0f);
    if (compression_enabled) color = mix(color, film_compression_curve(color), compression_impact);

    write_image(destination, (float4)(color, input.w), texel.gid);
}

// direction 0: Rec.709 gamma 2.2 decoded to linear, then sRGB-encoded; otherwise Rec.709-encoded,
// then sRGB-decoded.
__kernel void kernel_korvesta_clut_normalize(__read_only image2d_t source,
                                             __write_only image2d_t destination,
                                             uint direction)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 input = sampled_color(source, texel.size, texel.gid);
    float3 rgb;
    if (direction) {
        rgb = ZVQsrgb2rgb(rec709_linear_to_rec709_gamma22(input.xyz));
    } else {
        rgb = rec709_gamma22_to_srgb(input.xyz);
    }
    write_image(destination, (float4)(rgb, input.w), texel.gid);
}

// A 3D LUT laid over the image by `impact`; no pass launches it.
__kernel void kernel_color_deep_transform(__read_only image2d_t source,
                                          __write_only image2d_t destination,
                                          __read_only image3d_t transform_lut,
                                          float impact)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 input = sampled_color(source, texel.size, texel.gid);
    const float4 c = read_image(transform_lut, clamp(input.xyz, 0.0f, 1.0f));
    float4 result = mix(input, clamp(c, 0.0f, 1.0f), impact);
    result.w = input.w;
    write_image(destination, result, texel.gid);
}

#endif
