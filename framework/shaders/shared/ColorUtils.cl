// Colour-space helpers of the framework kernels: Lab, LCh, XYZ, HSV, YUV, sRGB and the
// Rec.709/Rec.2020 transfer functions. XYZ is on a 0..100 scale with the D65 white point
// (kZVQ_Cielab_X/Y/Z); Lab -> RGB results are clamped to [0, 1].
#ifndef KORVESTA_SHADERS_COLOR_UTILS_CL
#define KORVESTA_SHADERS_COLOR_UTILS_CL

#include "korvesta/gpu/kernels/common.cl"

#include "korvesta/base/shared/ColorConstants.h"

// CIE threshold (6/29)^3 and the slope of the linear segment of the Lab curve.
#define KRVS_LAB_EPSILON 0.008856f
#define KRVS_LAB_KAPPA 7.787f
#define KRVS_LAB_OFFSET (16.0f / 116.0f)
#define KRVS_PI_F 3.1415926535f

// The powers of the sRGB, Rec.709 and Lab curves as exp2(y log2 x): their bases are positive on the
// branch that takes them, where this is within a few ulp of pow() and cbrt() at a fraction of their
// cost (the CPU device calls a scalar library routine for pow and cbrt, but computes exp2 and log2
// inline). The curves of a colour take its three channels in one vector evaluation, those of two
// colours (float8, lanes 0-2 and 4-6) all six in one evaluation as wide as one of a float4 on AVX;
// the lanes of the other branch compute a value that is thrown away.
static inline float3 positive_power(float3 x, float y) { return exp2(y * log2(x)); }


#define KRVS_COLOR_CURVES(F)                                                                                 \
  static inline F KRVS_OVERLOAD srgb_decode(F c) {                                                           \
    return select(c / 12.92f, exp2(2.4f * log2((c + 0.055f) / 1.055f)), isgreater(c, (F)(0.04045f)));        \
  }                                                                                                          \
  static inline F KRVS_OVERLOAD srgb_encode(F c) {                                                           \
    return select(12.92f * c, 1.055f * exp2(log2(c) / 2.4f) - 0.055f, isgreater(c, (F)(0.0031308f)));        \
  }                                                                                                          \
  static inline F KRVS_OVERLOAD lab_f(F t) {                                                                 \
    return select(KRVS_LAB_KAPPA * t + KRVS_LAB_OFFSET, exp2(log2(t) / 3.0f),                                 \
                  isgreater(t, (F)(KRVS_LAB_EPSILON)));                                                      \
  }
KRVS_COLOR_CURVES(float3)
KRVS_COLOR_CURVES(float8)
#undef KRVS_COLOR_CURVES

#define KRVS_CIELAB_WHITE ((float3)(kZVQ_Cielab_X, kZVQ_Cielab_Y, kZVQ_Cielab_Z))

// Decoded (linear) sRGB to XYZ.
static inline float3 linear_rgb_to_xyz(float3 d) {
  const float r = d.x;
  const float g = d.y;
  const float b = d.z;
  return (float3)(41.24f * r + 35.76f * g + 18.05f * b, 21.26f * r + 71.52f * g + 7.22f * b,
                  1.93f * r + 11.92f * g + 95.05f * b);
}

// Lab from the curve values of X, Y and Z over the white.
static inline float3 lab_from_f(float3 f) {
  return (float3)(116.0f * f.y - 16.0f, 500.0f * (f.x - f.y), 200.0f * (f.y - f.z));
}

static inline float3 ZVQrgb_2_XYZ(float3 c) { return linear_rgb_to_xyz(srgb_decode(c)); }

#define KRVS_LAB_F_INVERSE(F)                                                                              \
  static inline F KRVS_OVERLOAD lab_f_inverse(F t) {                                                       \
    const F t3 = t * t * t;                                                                                \
    return select((t - KRVS_LAB_OFFSET) / KRVS_LAB_KAPPA, t3, isgreater(t3, (F)(KRVS_LAB_EPSILON)));       \
  }
KRVS_LAB_F_INVERSE(float3)
KRVS_LAB_F_INVERSE(float8)
#undef KRVS_LAB_F_INVERSE

static inline float3 ZVQXYZ_2_Lab(float3 xyz) { return lab_from_f(lab_f(xyz / KRVS_CIELAB_WHITE)); }

static inline float3 ZVQLab_2_XYZ(float3 lab) {
  float y = (lab.x + 16.0f) / 116.0f;
  float x = lab.y / 500.0f + y;
  float z = y - lab.z / 200.0f;
  return lab_f_inverse((float3)(x, y, z)) * KRVS_CIELAB_WHITE;
}

static inline float3 ZVQXYZ_2_rgb(float3 xyz) {
  float3 v = xyz / 100.0f;
  float r = 3.2406f * v.x - 1.5372f * v.y - 0.4986f * v.z;
  float g = -0.9689f * v.x + 1.8758f * v.y + 0.0415f * v.z;
  float b = 0.0557f * v.x - 0.2040f * v.y + 1.0570f * v.z;
  return clamp(srgb_encode((float3)(r, g, b)), 0.0f, 1.0f);
}

static inline float3 ZVQrgb2lab(float3 c) { return ZVQXYZ_2_Lab(ZVQrgb_2_XYZ(c)); }

// ZVQrgb2lab of two colours by the same arithmetic, a in lanes 0-2 and b in lanes 4-6.
static inline float8 ZVQrgb2lab_pair(float3 a, float3 b) {
  const float8 d = srgb_decode((float8)(a, 0.0f, b, 0.0f));
  const float8 f = lab_f((float8)(linear_rgb_to_xyz(d.s012) / KRVS_CIELAB_WHITE, 1.0f,
                                  linear_rgb_to_xyz(d.s456) / KRVS_CIELAB_WHITE, 1.0f));
  return (float8)(lab_from_f(f.s012), 0.0f, lab_from_f(f.s456), 0.0f);
}

static inline float3 ZVQlab2rgb(float3 c) { return ZVQXYZ_2_rgb(ZVQLab_2_XYZ(c)); }

// log2 and exp2 for the power branches of the curves, whose bases are positive and normal (at least
// the curves' thresholds, about 0.003) or +inf: a short series in place of the library's routines,
// which keep to an ulp over every input at several times the cost.
// series_log2: the exponent plus ln(m) / ln(2) of the mantissa m in [sqrt(1/2), sqrt(2)), ln(m) as
// 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, to s^9 (a relative error below 1e-9 before
// rounding); +inf stays +inf. Bases of 0 and below, and subnormal ones, are not handled.
// series_exp2: 2^n (n the nearest integer) times e^(r ln 2) for the rest r in [-1/2, 1/2], Taylor
// to the 7th power (a relative error below 1e-8 before rounding); from 128 on +inf, below -126 0.
#define KRVS_SERIES_POWERS(F, I)                                                                                \
  static inline F KRVS_OVERLOAD series_log2(F x) {                                                              \
    const I bits = as_##I(x);                                                                                   \
    I e = ((bits >> 23) & 0xff) - 127;                                                                          \
    F m = as_##F((bits & 0x007fffff) | 0x3f800000);                                                             \
    const I high = isgreater(m, (F)(1.41421356f));                                                              \
    m = select(m, 0.5f * m, high);                                                                              \
    e -= high; /* a true comparison is -1 in each lane */                                                       \
    const F s = (m - 1.0f) / (m + 1.0f);                                                                        \
    const F s2 = s * s;                                                                                         \
    const F series = fma(s2, fma(s2, fma(s2, fma(s2, 1.0f / 9.0f, 1.0f / 7.0f), 1.0f / 5.0f), 1.0f / 3.0f), 1.0f); \
    const F l = convert_##F(e) + (2.0f * 1.44269504f) * (s * series);                                           \
    return select(l, x, isequal(x, (F)(INFINITY)));                                                             \
  }                                                                                                             \
  static inline F KRVS_OVERLOAD series_exp2(F z) {                                                              \
    const F n = rint(clamp(z, -126.0f, 127.0f));                                                                \
    const F t = (z - n) * 0.693147181f;                                                                         \
    F p = fma(t, 1.0f / 5040.0f, 1.0f / 720.0f);                                                                \
    p = fma(p, t, 1.0f / 120.0f);                                                                               \
    p = fma(p, t, 1.0f / 24.0f);                                                                                \
    p = fma(p, t, 1.0f / 6.0f);                                                                                 \
    p = fma(p, t, 0.5f);                                                                                        \
    p = fma(p, t, 1.0f);                                                                                        \
    p = fma(p, t, 1.0f);                                                                                        \
    const F scaled = p * as_##F((convert_##I(n) + 127) << 23);                                                  \
    return select(select(scaled, (F)(0.0f), isless(z, (F)(-126.0f))), (F)(INFINITY),                            \
                  isgreaterequal(z, (F)(128.0f)));                                                              \
  }
KRVS_SERIES_POWERS(float3, int3)
KRVS_SERIES_POWERS(float8, int8)
#undef KRVS_SERIES_POWERS

// pow(x, y) of a base of at least 0 as exp2(y log2 x) by the series: a base of 0 and a subnormal one
// (log2 taken as -inf) give 0 for y > 0 and inf for y < 0, as pow does for 0; y = 0 gives 1 for
// every base, as pow does, where the product 0 * -inf would be NaN.
static inline float3 nonnegative_power(float3 x, float y) {
  if (y == 0.0f) return (float3)(1.0f);
  const float3 l = select(series_log2(x), (float3)(-INFINITY), isless(x, (float3)(FLT_MIN)));
  return series_exp2(y * l);
}

// The sRGB and Lab curves (srgb_decode, srgb_encode, lab_f) of eight values with the series powers.
static inline float8 planes_srgb_decode(float8 c) {
  return select(c * (1.0f / 12.92f), series_exp2(2.4f * series_log2((c + 0.055f) * (1.0f / 1.055f))), isgreater(c, (float8)(0.04045f)));
}
static inline float8 planes_srgb_encode(float8 c) {
  return select(12.92f * c, 1.055f * series_exp2(series_log2(c) * (1.0f / 2.4f)) - 0.055f, isgreater(c, (float8)(0.0031308f)));
}
static inline float8 planes_lab_f(float8 t) {
  return select(KRVS_LAB_KAPPA * t + KRVS_LAB_OFFSET, series_exp2(series_log2(t) * (1.0f / 3.0f)),
                isgreater(t, (float8)(KRVS_LAB_EPSILON)));
}

// Eight colours as planes: lane i of x, y and z is the first, second and third channel of colour i.
// The curves then take eight colours in one evaluation of the width of a float8, every lane used.
typedef struct {
  float8 x;
  float8 y;
  float8 z;
} ColorPlanes8;

static inline ColorPlanes8 color_planes8(float8 x, float8 y, float8 z) {
  ColorPlanes8 p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

// ZVQrgb_2_XYZ of eight colours, each over the white (what the Lab curve takes).
static inline ColorPlanes8 rgb_planes_to_xyz_over_white(ColorPlanes8 c) {
  const float8 r = planes_srgb_decode(c.x);
  const float8 g = planes_srgb_decode(c.y);
  const float8 b = planes_srgb_decode(c.z);
  return color_planes8((41.24f * r + 35.76f * g + 18.05f * b) * (1.0f / kZVQ_Cielab_X),
                       (21.26f * r + 71.52f * g + 7.22f * b) * (1.0f / kZVQ_Cielab_Y),
                       (1.93f * r + 11.92f * g + 95.05f * b) * (1.0f / kZVQ_Cielab_Z));
}

// ZVQrgb2lab of eight colours.
static inline ColorPlanes8 rgb2lab_planes(ColorPlanes8 c) {
  const ColorPlanes8 xyz = rgb_planes_to_xyz_over_white(c);
  const float8 fx = planes_lab_f(xyz.x);
  const float8 fy = planes_lab_f(xyz.y);
  const float8 fz = planes_lab_f(xyz.z);
  return color_planes8(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
}

// The Lab lightness (ZVQrgb2lab(c).x) of eight colours: only Y goes through the curve.
static inline float8 rgb2lab_lightness_planes(ColorPlanes8 c) {
  return 116.0f * planes_lab_f(rgb_planes_to_xyz_over_white(c).y) - 16.0f;
}

// ZVQlab2rgb of eight colours (clamped to [0, 1]).
static inline ColorPlanes8 lab2rgb_planes(ColorPlanes8 lab) {
  const float8 fy = (lab.x + 16.0f) * (1.0f / 116.0f);
  const float8 fx = lab.y * (1.0f / 500.0f) + fy;
  const float8 fz = fy - lab.z * (1.0f / 200.0f);
  const float8 x = lab_f_inverse(fx) * (kZVQ_Cielab_X / 100.0f);
  const float8 y = lab_f_inverse(fy) * (kZVQ_Cielab_Y / 100.0f);
  const float8 z = lab_f_inverse(fz) * (kZVQ_Cielab_Z / 100.0f);
  return color_planes8(clamp(planes_srgb_encode(3.2406f * x - 1.5372f * y - 0.4986f * z), 0.0f, 1.0f),
                       clamp(planes_srgb_encode(-0.9689f * x + 1.8758f * y + 0.0415f * z), 0.0f, 1.0f),
                       clamp(planes_srgb_encode(0.0557f * x - 0.2040f * y + 1.0570f * z), 0.0f, 1.0f));
}

// Hue in degrees in [0, 360).
static inline float3 ZVQLab_2_Lch(float3 lab) {
  float h = atan2(lab.z, lab.y);
  h = h > 0.0f ? h / KRVS_PI_F * 180.0f : 360.0f - fabs(h) / KRVS_PI_F * 180.0f;
  return (float3)(lab.x, sqrt(lab.y * lab.y + lab.z * lab.z), h);
}

static inline float3 ZVQLch_2_Lab(float3 lch) {
  float h = lch.z * KRVS_PI_F / 180.0f;
  return (float3)(lch.x, cos(h) * lch.y, sin(h) * lch.y);
}

static inline float3 ZVQrgb2lch(float3 c) { return ZVQLab_2_Lch(ZVQrgb2lab(c)); }
static inline float3 ZVQlch2rgb(float3 c) { return ZVQlab2rgb(ZVQLch_2_Lab(c)); }

// Branch-free RGB -> HSV, hue in [0, 1); the 1e-10 term keeps greys (d = 0) finite.
static inline float3 ZVQrgb2hsv(float3 c) {
  float4 K = (float4)(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
  float4 p = mix((float4)(c.z, c.y, K.w, K.z), (float4)(c.y, c.z, K.x, K.y), step(c.z, c.y));
  float4 q = mix((float4)(p.x, p.y, p.w, c.x), (float4)(c.x, p.y, p.z, p.x), step(p.x, c.x));
  float d = q.x - fmin(q.w, q.y);
  float e = 1.0e-10f;
  return (float3)(fabs(q.z + (q.w - q.y) / (6.0f * d + e)), d / (q.x + e), q.x);
}

static inline float3 ZVQhsv2rgb(float3 c) {
  float4 K = (float4)(1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 3.0f);
  float3 h = c.xxx + K.xyz;
  float3 p = fabs((h - floor(h)) * 6.0f - K.www);
  return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0f, 1.0f), c.y);
}

static inline float3 rec709_gamma22_to_rec709_linear(float3 c) {
  return select(positive_power((c + 0.099f) / 1.099f, 1.0f / 0.45f), c / 4.5f, isless(c, (float3)(0.081f)));
}

static inline float3 rec709_linear_to_rec709_gamma22(float3 c) {
  return select(1.099f * positive_power(c, 0.45f) - 0.099f, 4.5f * c, isless(c, (float3)(0.018f)));
}

// ZVQrgb2srgb(rec709_gamma22_to_rec709_linear(c)) with one power: from the Rec.709 toe (0.081) up, the
// linear value (0.018 and more) is past the sRGB toe, so the two curves' powers compose into one
// power of the Rec.709 base; below it the linear value x / 4.5 takes the sRGB curve as it is.
static inline float3 rec709_gamma22_to_srgb(float3 c) {
  const int3 toe = isless(c, (float3)(0.081f));
  const float3 linear = c / 4.5f;
  const float3 base = select((c + 0.099f) / 1.099f, linear, toe);
  const float3 exponent =
      select((float3)(1.0f / (0.45f * kZVQ_RGB2SRGB_Gamma)), (float3)(1.0f / kZVQ_RGB2SRGB_Gamma), toe);
  const float3 encoded = 1.055f * exp2(exponent * log2(base)) - 0.055f;
  return select(encoded, 12.92f * linear, toe & islessequal(linear, (float3)(0.0031308f)));
}

static inline float3 rec2020_gamma22_to_rec2020_linear(float3 c) {
  return select(positive_power((c + 0.0993f) / 1.0993f, 1.0f / 0.45f), c / 4.5f, isless(c, (float3)(0.0813f)));
}

static inline float3 rec2020_linear_to_rec2020_gamma22(float3 c) {
  return select(1.0993f * positive_power(c, 0.45f) - 0.0993f, 4.5f * c, isless(c, (float3)(0.0181f)));
}

static inline float3 srgb2rgb_transform_r3(float3 c, float gamma) {
  return select(positive_power((c + 0.055f) / 1.055f, gamma), c / 12.92f, islessequal(c, (float3)(0.04045f)));
}
static inline float3 ZVQsrgb2rgb(float3 c) { return srgb2rgb_transform_r3(c, kZVQ_RGB2SRGB_Gamma); }

static inline float3 rgb2srgb_transform_r3(float3 c, float gamma) {
  return select(1.055f * positive_power(c, 1.0f / gamma) - 0.055f, 12.92f * c, islessequal(c, (float3)(0.0031308f)));
}
static inline float3 ZVQrgb2srgb(float3 c) { return rgb2srgb_transform_r3(c, kZVQ_RGB2SRGB_Gamma); }

// Studio-range YUV (Y in 16..235 for 8-bit code values).
static inline float3 ZVQrgb2yuv(float3 c) {
  return (float3)(0.257f * c.x + 0.504f * c.y + 0.098f * c.z + 16.0f,
                  -0.148f * c.x - 0.291f * c.y + 0.439f * c.z + 128.0f,
                  0.439f * c.x - 0.368f * c.y - 0.071f * c.z + 128.0f);
}

static inline float3 ZVQyuv2rgb(float3 c) {
  float y = c.x - 16.0f;
  float u = c.y - 128.0f;
  float v = c.z - 128.0f;
  return (float3)(1.164f * y + 1.596f * v, 1.164f * y - 0.392f * u - 0.813f * v, 1.164f * y + 2.017f * u);
}

// Normalised (analogue) YUV.
static inline float3 ZVQrgb2yuv_n(float3 c) {
  return (float3)(0.299f * c.x + 0.587f * c.y + 0.114f * c.z, -0.14713f * c.x - 0.28886f * c.y + 0.436f * c.z,
                  0.615f * c.x - 0.51499f * c.y - 0.10001f * c.z);
}

static inline float3 ZVQyuv_n2rgb(float3 c) {
  return (float3)(c.x + 1.13983f * c.z, c.x - 0.39465f * c.y - 0.58060f * c.z, c.x + 2.03211f * c.y);
}

#endif
