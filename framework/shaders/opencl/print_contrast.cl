// Print contrast and colour density of the film print LUT (film_print.cl). Positive contrast is
// doubled and bends the curve around mid grey, weighted toward the ends by the print density;
// negative contrast flattens toward a lifted, compressed curve. Colour density pulls the colour
// toward (or away from) its largest channel by its distance from the luma.
#ifndef KRVS_PRINT_CONTRAST_CL
#define KRVS_PRINT_CONTRAST_CL

#include "korvesta/gpu/kernels/common.cl"

typedef struct KRVS_PrintContrastSolver {
    float contrast;
    float print_density;
} KRVS_PrintContrastSolver;

static inline KRVS_PrintContrastSolver make_print_contrast_solver(float contrast, float print_density)
{
    KRVS_PrintContrastSolver solver;
    solver.contrast = contrast > 0.0f ? 2.0f * contrast : contrast;
    solver.print_density = print_density;
    return solver;
}

static inline float solve_print_contrast_value(KRVS_PrintContrastSolver solver, float v)
{
    const float contrast = solver.contrast;
    const float density = 1.0f / solver.print_density;
    float r;
    if (contrast >= 0.0f) {
        const float t = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
        r = t < 0.5f ? v + (t - v) * pow(v, density) : v + (t - v) * pow(1.0f - v, density);
    } else {
        float k = pow(v, density);
        k = (k - contrast) / ((1.0f - contrast) - contrast);
        r = v + (k - v) * fabs(contrast);
    }
    return clamp(r, 0.0f, 1.0f);
}

static inline float4 print_color_density(float4 c, float d)
{
    const float l = lum(c.xyz);
    const float m = fmax(fmax(c.x, c.y), c.z);
    const float amount = (m - l) * (-d);
    return (float4)(clamp(mix(c.xyz, (float3)(m), amount), 0.0f, 1.0f), c.w);
}

#endif
