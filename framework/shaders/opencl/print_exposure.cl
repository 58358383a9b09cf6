// Print exposure curves of the film print LUT (film_print.cl). Each row is a measured curve
// v -> a v^b + c of print stock exposed at a whole stop from -3 (row 0) to +3 (row 6); an exposure in
// between mixes the two rows around it by its fractional part. The "model" tables keep the stock's
// toe and shoulder (c != 0) and serve the analogue range limiter; the full-range tables (c = 0) map
// 0 to 0 and 1 to about 1.
//
// Row indices are clamped to the table on both sides, so an exposure beyond +-3 stops reads the
// last row instead of memory past the table.
#ifndef KRVS_PRINT_EXPOSURE_CL
#define KRVS_PRINT_EXPOSURE_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/base/shared/PrintExposureModel.h"

#define KRVS_PRINT_EXPOSURE_ROWS 7
#define KRVS_PRINT_EXPOSURE_ZERO_ROW 3

// The analogue range limiter lifts blacks to 0.0516 and scales by 1 - 0.11403 (proof weights).
#define KRVS_PRINT_PROOF_SCALE 0.11403f
#define KRVS_PRINT_PROOF_OFFSET 0.0516f

typedef struct KRVS_PrintExposureWeightsType {
    float a;
    float b;
    float c;
} KRVS_PrintExposureWeightsType;

typedef struct KRVS_PrintExposureSolver {
    float exposure;
    bool print_film_emulation;
    KRVS_PrintExposureModel model;
} KRVS_PrintExposureSolver;

__constant KRVS_PrintExposureWeightsType krvs_print_contrast_weights[KRVS_PRINT_EXPOSURE_ROWS] = {
    {0.6838f, 3.058f, 0.02276f}, {0.8579f, 2.281f, 0.02686f},  {0.9322f, 1.593f, 0.02472f},
    {0.9869f, 1.0f, 0.004725f},  {1.027f, 0.6384f, -0.03297f}, {1.066f, 0.4477f, -0.07084f},
    {1.22f, 0.2479f, -0.2258f}};

__constant KRVS_PrintExposureWeightsType krvs_print_normal_weights[KRVS_PRINT_EXPOSURE_ROWS] = {
    {0.9647f, 2.609f, 0.02078f}, {0.9676f, 2.007f, 0.01665f},   {0.9751f, 1.532f, 0.01114f},
    {1.0f, 1.0f, 0.0f},          {0.9958f, 0.7448f, -0.002207f}, {1.024f, 0.485f, -0.03509f},
    {1.169f, 0.2702f, -0.174f}};

__constant KRVS_PrintExposureWeightsType krvs_print_contrast_full_range_weights[KRVS_PRINT_EXPOSURE_ROWS] = {
    {0.6503f, 2.619f, 0.0f}, {0.8853f, 2.148f, 0.0f},  {0.9461f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.999f, 0.6845f, 0.0f}, {1.004f, 0.5129f, 0.0f}, {1.012f, 0.3574f, 0.0f}};

__constant KRVS_PrintExposureWeightsType krvs_print_normal_full_range_weights[KRVS_PRINT_EXPOSURE_ROWS] = {
    {0.9832f, 2.505f, 0.0f},  {0.9814f, 1.934f, 0.0f},  {0.9838f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.9939f, 0.7486f, 0.0f}, {0.9923f, 0.5206f, 0.0f}, {1.008f, 0.365f, 0.0f}};

static inline KRVS_PrintExposureWeightsType print_exposure_row(KRVS_PrintExposureSolver solver, int row)
{
    const bool contrast = solver.model == KRVS_ContrastPrintModel;
    if (solver.print_film_emulation) {
        return contrast ? krvs_print_contrast_weights[row] : krvs_print_normal_weights[row];
    }
    return contrast ? krvs_print_contrast_full_range_weights[row] : krvs_print_normal_full_range_weights[row];
}

static inline float print_exposure_curve(KRVS_PrintExposureWeightsType w, float v)
{
    return w.a * pow(v, w.b) + w.c;
}

static inline float solve_print_exposure_value(KRVS_PrintExposureSolver solver, float v)
{
    const float exposure = solver.exposure;
    // trunc: floor above 0, ceiling below; clamped so that index and next stay inside the table.
    const float whole = clamp(trunc(exposure), -(float)KRVS_PRINT_EXPOSURE_ZERO_ROW, (float)KRVS_PRINT_EXPOSURE_ZERO_ROW);
    const int index = (int)whole + KRVS_PRINT_EXPOSURE_ZERO_ROW;
    const int next = clamp(exposure >= 0.0f ? index + 1 : index - 1, 0, KRVS_PRINT_EXPOSURE_ROWS - 1);
    const float magnitude = fabs(exposure);
    const float f = 1.0f - fabs(magnitude - trunc(magnitude));

    const float y_left = print_exposure_curve(print_exposure_row(solver, index), v);
    const float y_right = print_exposure_curve(print_exposure_row(solver, next), v);
    float r = y_right + (y_left - y_right) * f;
    if (solver.print_film_emulation) r = r * (1.0f - KRVS_PRINT_PROOF_SCALE) + KRVS_PRINT_PROOF_OFFSET;
    return r;
}

#endif
