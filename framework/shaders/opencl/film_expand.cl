// Kernel of FilmExpandKernel (FilmExpand.cpp): the tonal range between the black and the white
// point stretched to [0, 1], blended over the input (normal or luminosity mode).
//
// The black and white points can meet (both ranges end at 30): the span is then held at a tiny
// positive width, so the expansion becomes a hard threshold at the black point instead of a
// division by zero.
#ifndef KRVS_FILM_EXPAND_CL
#define KRVS_FILM_EXPAND_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"

#define KRVS_EXPAND_MIN_SPAN 1.0e-6f

__kernel void kernel_film_expand(__read_only image2d_t source,
                                 __write_only image2d_t destination,
                                 float black_point,
                                 float white_point,
                                 float impact,
                                 int mode)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 in = sampled_color(source, texel.size, texel.gid);
    const float span = fmax(white_point - black_point, KRVS_EXPAND_MIN_SPAN);
    float4 e = clamp((in - black_point) / span, 0.0f, 1.0f);
    e = blend(in, e, mode, impact);
    write_image(destination, (float4)(e.xyz, in.w), texel.gid);
}

#endif
