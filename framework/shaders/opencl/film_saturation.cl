// Kernel of FilmSaturationKernel (FilmSaturation.cpp). The input is laid over its own grey (YCbCr
// luma) with a Normal blend of opacity `saturation`; the Normal blend applies the opacity twice (in
// the blend and in the final mix), so the colour lies at grey + saturation^2 (input - grey). The
// output alpha is 1.
#ifndef KRVS_FILM_SATURATION_CL
#define KRVS_FILM_SATURATION_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"

// One pixel of the pass.
static inline float4 film_saturation_color(float4 in, float level, float saturation)
{
    const float3 grey = (float3)(dot(in.xyz, kZVQ_Y_YCbCr_factor));
    const float4 base = (float4)(mix(grey, in.xyz, level), 1.0f);
    return blend(base, in, KRVS_Normal, saturation);
}

__kernel void kernel_film_saturation(__read_only image2d_t source,
                                     __write_only image2d_t destination,
                                     float level,
                                     float saturation)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 in = sampled_color(source, texel.size, texel.gid);
    write_image(destination, film_saturation_color(in, level, saturation), texel.gid);
}

#endif
