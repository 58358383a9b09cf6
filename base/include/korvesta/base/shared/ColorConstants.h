#ifndef KORVESTA_SHADERS_SHARED_COLOR_CONSTANTS_H
#define KORVESTA_SHADERS_SHARED_COLOR_CONSTANTS_H

/* Colour constants shared by the host and the kernels. Compiled both as C++ (std::array values)
   and as OpenCL C (program-scope __constant values). */

#ifdef __OPENCL_VERSION__
#define KRVS_CONSTANT_FLOAT(name, value) __constant float name = value;
#define KRVS_CONSTANT_FLOAT3(name, a, b, c) __constant float3 name = (float3)(a, b, c);
#define KRVS_CONSTANT_FLOAT4(name, a, b, c, d) __constant float4 name = (float4)(a, b, c, d);
#else
#include <array>
#define KRVS_CONSTANT_FLOAT(name, value) inline constexpr float name = value;
#define KRVS_CONSTANT_FLOAT3(name, a, b, c) inline constexpr std::array<float, 3> name = {a, b, c};
#define KRVS_CONSTANT_FLOAT4(name, a, b, c, d) inline constexpr std::array<float, 4> name = {a, b, c, d};
#endif

/* Luma weights: Rec.709 (false colours, film kernels), Rec.601 (lum()), and the plain mean. */
KRVS_CONSTANT_FLOAT3(kZVQ_Y_YUV_factor, 0.2125f, 0.7154f, 0.0721f)
KRVS_CONSTANT_FLOAT3(kZVQ_Y_YCbCr_factor, 0.299f, 0.587f, 0.114f)
KRVS_CONSTANT_FLOAT3(kZVQ_Y_mean_factor, 0.3333f, 0.3333f, 0.3333f)

/* Standard display gamma and the exponent of the sRGB curve. */
KRVS_CONSTANT_FLOAT(kZVQ_Std_Gamma, 2.2f)
KRVS_CONSTANT_FLOAT(kZVQ_RGB2SRGB_Gamma, 2.4f)

/* CIE Lab reference white: D65 scaled to Y = 100. */
KRVS_CONSTANT_FLOAT(kZVQ_Cielab_X, 95.047f)
KRVS_CONSTANT_FLOAT(kZVQ_Cielab_Y, 100.000f)
KRVS_CONSTANT_FLOAT(kZVQ_Cielab_Z, 108.883f)

/* RGB to HSV constant; the second copy is kept for kernels that name it. */
KRVS_CONSTANT_FLOAT4(kZVQ_HSV_K0, 0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f)
KRVS_CONSTANT_FLOAT4(kZVQ_HSV_K1, 0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f)

/* Hue sectors in degrees: outer start, inner start, inner end, outer end (reds wrap through 0). */
KRVS_CONSTANT_FLOAT4(kZVQ_Reds, 315.0f, 345.0f, 15.0f, 45.0f)
KRVS_CONSTANT_FLOAT4(kZVQ_Yellows, 15.0f, 45.0f, 75.0f, 105.0f)
KRVS_CONSTANT_FLOAT4(kZVQ_Greens, 75.0f, 105.0f, 135.0f, 165.0f)
KRVS_CONSTANT_FLOAT4(kZVQ_Cyans, 135.0f, 165.0f, 195.0f, 225.0f)
KRVS_CONSTANT_FLOAT4(kZVQ_Blues, 195.0f, 225.0f, 255.0f, 285.0f)
KRVS_CONSTANT_FLOAT4(kZVQ_Magentas, 255.0f, 285.0f, 315.0f, 345.0f)

/* Default white balance: colour temperature in kelvin and tint. */
KRVS_CONSTANT_FLOAT(kZVQ_COLOR_TEMP, 5000.0f)
KRVS_CONSTANT_FLOAT(kZVQ_COLOR_TINT, 0.0f)

#undef KRVS_CONSTANT_FLOAT
#undef KRVS_CONSTANT_FLOAT3
#undef KRVS_CONSTANT_FLOAT4

#endif
