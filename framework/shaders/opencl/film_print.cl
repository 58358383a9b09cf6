// Kernels of FilmPrintKernel and its LUT pass (FilmPrint.cpp), in the order the host runs them: the
// per-channel print curve is evaluated once per level of the identity cube, the 65^3 cube is built
// from it (one work item per cube texel), then the frame is read through that cube and mixed with
// the input by the pass's opacity.
#ifndef KRVS_FILM_PRINT_CL
#define KRVS_FILM_PRINT_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/opencl/print_exposure.cl"
#include "shaders/opencl/print_contrast.cl"

#if defined(cl_khr_3d_image_writes) || defined(__opencl_c_3d_image_writes)
// Exposure and contrast act on each channel alone, by the same function of that channel: one level
// of the identity's diagonal (all three channels equal) gives every channel's value at that level.
// One work item per level.
__kernel void kernel_film_print_curve(__read_only image3d_t identity,
                                      __global float4* curve,
                                      float effective_exposure,
                                      uint print_film_emulation,
                                      float effective_contrast,
                                      float print_density,
                                      uint model)
{
    const int level = (int)get_global_id(0);
    if (level >= get_image_width(identity)) return;

    float4 c = read_image(identity, (int3)(level, level, level));
    float3 rgb = c.xyz;

    KRVS_PrintExposureSolver exposure;
    exposure.exposure = effective_exposure;
    exposure.print_film_emulation = print_film_emulation != 0;
    exposure.model = (KRVS_PrintExposureModel)model;
    rgb = (float3)(solve_print_exposure_value(exposure, rgb.x), solve_print_exposure_value(exposure, rgb.y),
                   solve_print_exposure_value(exposure, rgb.z));

    c = blend(c, (float4)(rgb, 1.0f), KRVS_Normal, 1.0f);
    rgb = c.xyz;

    const KRVS_PrintContrastSolver contrast = make_print_contrast_solver(effective_contrast, print_density);
    rgb = (float3)(solve_print_contrast_value(contrast, rgb.x), solve_print_contrast_value(contrast, rgb.y),
                   solve_print_contrast_value(contrast, rgb.z));
    curve[level] = (float4)(rgb, c.w);
}

// Each cube texel takes its red, green and blue from the curve at its own level of that axis; the
// colour density, which mixes the channels, is applied here. The identity is read by the curve
// launch only.
__kernel void kernel_film_print_lut(__read_only image3d_t identity,
                                    __write_only image3d_t print_lut,
                                    __global const float4* curve,
                                    float color_density)
{
    Texel3d texel;
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    texel.size = get_image_dim(print_lut).xyz;
    if (!get_texel_boundary(texel)) return;
    (void)identity;

    const float4 r = curve[texel.gid.x];
    const float4 c = (float4)(r.x, curve[texel.gid.y].y, curve[texel.gid.z].z, r.w);
    write_image(print_lut, print_color_density(c, color_density), texel.gid);
}
#endif

__kernel void kernel_film_print(__read_only image2d_t source,
                                __write_only image2d_t destination,
                                __read_only image3d_t DLut,
                                float opacity)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 input = sampled_color(source, texel.size, texel.gid);
    const float4 r = read_image(DLut, input.xyz);
    float4 out = mix(input, r, opacity);
    out.w = input.w;
    write_image(destination, out, texel.gid);
}

#endif
