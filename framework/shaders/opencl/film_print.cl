// Kernels of FilmPrintKernel and its LUT pass (FilmPrint.cpp), in the order the host runs them: the
// print settings are baked into a 65^3 cube from the identity cube (one work item per cube texel),
// then the frame is read through that cube and mixed with the input by the pass's opacity.
#ifndef KRVS_FILM_PRINT_CL
#define KRVS_FILM_PRINT_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/opencl/print_exposure.cl"
#include "shaders/opencl/print_contrast.cl"

#if defined(cl_khr_3d_image_writes) || defined(__opencl_c_3d_image_writes)
__kernel void kernel_film_print_lut(__read_only image3d_t identity,
                                    __write_only image3d_t print_lut,
                                    float effective_exposure,
                                    uint print_film_emulation,
                                    float effective_contrast,
                                    float print_density,
                                    float color_density,
                                    uint model)
{
    Texel3d texel;
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    texel.size = get_image_dim(print_lut).xyz;
    if (!get_texel_boundary(texel)) return;

    float4 c = read_image(identity, texel.gid);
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

    c = print_color_density((float4)(rgb, c.w), color_density);
    write_image(print_lut, c, texel.gid);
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
