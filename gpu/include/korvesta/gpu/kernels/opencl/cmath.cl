// Math of the kernels under the names the host math code uses, so formulas read the same on both
// sides: constructors and conversions, scalar and component-wise wrappers, lerp, luma and the two
// parametric transfer curves (each pair is its own inverse for one slope and offset).
#ifndef KORVESTA_GPU_KERNELS_OPENCL_CMATH
#define KORVESTA_GPU_KERNELS_OPENCL_CMATH

// ---- constructors -------------------------------------------------------------------------------

static inline float2 KRVS_OVERLOAD make_float2(float x, float y) { return (float2)(x, y); }
static inline float3 KRVS_OVERLOAD make_float3(float x, float y, float z) { return (float3)(x, y, z); }
static inline float4 KRVS_OVERLOAD make_float4(float x, float y, float z, float w) { return (float4)(x, y, z, w); }

static inline float3x3 KRVS_OVERLOAD make_float3x3(float3 row0, float3 row1, float3 row2) {
  float3x3 m;
  m.v[0] = row0;
  m.v[1] = row1;
  m.v[2] = row2;
  return m;
}

// ---- conversions: a scalar fills every component; vectors convert component-wise ---------------
// (float to integer truncates toward zero, as convert_int does)

#define KRVS_SPLAT(target, n, scalar) \
  static inline target##n KRVS_OVERLOAD to_##target##n(scalar a) { return (target##n)((target)a); }
#define KRVS_CONVERT(target, n, source) \
  static inline target##n KRVS_OVERLOAD to_##target##n(source##n a) { return convert_##target##n(a); }
#define KRVS_CONVERSIONS(n)                                                                      \
  KRVS_SPLAT(float, n, float) KRVS_SPLAT(float, n, int) KRVS_SPLAT(float, n, uint)              \
  KRVS_CONVERT(float, n, int) KRVS_CONVERT(float, n, uint)                                       \
  KRVS_SPLAT(int, n, float) KRVS_SPLAT(int, n, int) KRVS_SPLAT(int, n, uint)                    \
  KRVS_CONVERT(int, n, float) KRVS_CONVERT(int, n, uint)                                         \
  KRVS_SPLAT(uint, n, float) KRVS_SPLAT(uint, n, int) KRVS_SPLAT(uint, n, uint)                 \
  KRVS_CONVERT(uint, n, float) KRVS_CONVERT(uint, n, int)

KRVS_CONVERSIONS(2)
KRVS_CONVERSIONS(3)
KRVS_CONVERSIONS(4)

#undef KRVS_CONVERSIONS
#undef KRVS_CONVERT
#undef KRVS_SPLAT

static inline float4 KRVS_OVERLOAD to_float4(float3 a, float w) { return (float4)(a, w); }
static inline float3 KRVS_OVERLOAD to_float3(float4 a) { return a.xyz; }

// ---- host names of the scalar functions, and their component-wise forms -------------------------

#define KRVS_UNARY(name, body)                                                   \
  static inline float KRVS_OVERLOAD name(float v) { return body; }               \
  static inline float2 KRVS_OVERLOAD name(float2 v) { return body; }             \
  static inline float3 KRVS_OVERLOAD name(float3 v) { return body; }             \
  static inline float4 KRVS_OVERLOAD name(float4 v) { return body; }
#define KRVS_BINARY(name, body)                                                  \
  static inline float KRVS_OVERLOAD name(float a, float b) { return body; }      \
  static inline float2 KRVS_OVERLOAD name(float2 a, float2 b) { return body; }   \
  static inline float3 KRVS_OVERLOAD name(float3 a, float3 b) { return body; }   \
  static inline float4 KRVS_OVERLOAD name(float4 a, float4 b) { return body; }

KRVS_BINARY(powf, pow(a, b))
KRVS_UNARY(log2f, log2(v))
KRVS_UNARY(log10f, log10(v))
KRVS_BINARY(fminf, fmin(a, b))
KRVS_BINARY(fmaxf, fmax(a, b))
KRVS_UNARY(floorf, floor(v))
KRVS_BINARY(fmodf, fmod(a, b))
// Floor-based: fracf (-0.25) is 0.75.
KRVS_UNARY(fracf, v - floor(v))
KRVS_UNARY(fract, v - floor(v))

#undef KRVS_UNARY
#undef KRVS_BINARY

static inline float3 KRVS_OVERLOAD abs(float3 a) { return fabs(a); }

// ---- small vector helpers -----------------------------------------------------------------------

static inline float KRVS_OVERLOAD lerp(float a, float b, float t) { return a + t * (b - a); }
static inline float2 KRVS_OVERLOAD lerp(float2 a, float2 b, float t) { return a + t * (b - a); }
static inline float3 KRVS_OVERLOAD lerp(float3 a, float3 b, float t) { return a + t * (b - a); }
static inline float4 KRVS_OVERLOAD lerp(float4 a, float4 b, float t) { return a + t * (b - a); }

static inline float3 KRVS_OVERLOAD reflect(float3 i, float3 n) { return i - 2.0f * n * dot(n, i); }

// Row i of m dotted with v.
static inline float3 KRVS_OVERLOAD matrix3x3_mul(float3x3 m, float3 v) {
  return (float3)(dot(m.v[0], v), dot(m.v[1], v), dot(m.v[2], v));
}

// Luma with the Rec.601 weights (they sum to 1).
static inline float KRVS_OVERLOAD lum(float3 c) { return dot(c, kZVQ_Y_YCbCr_factor); }

// ---- parametric transfer curves -----------------------------------------------------------------
// linear_log: Forward maps code values to linear light, 2^(x * slope - offset); Inverse maps back,
// (log2(x) + offset) / slope. None, or a slope of exactly 0, returns the input. Nothing clamps a
// non-positive input of the inverse curve (log2 answers -inf or NaN).
// linear_pow: Forward raises to slope, Inverse to 1 / slope; the offset takes no part and a slope of
// 0 is not guarded. The five-argument forms blend the result over the input by
// smoothstep(0, 1, opacity); opacity 1 equals the four-argument form.

#define KRVS_CURVES(type)                                                                                     \
  static inline type KRVS_OVERLOAD linear_log(type in, float slope, float offset,                           \
                                              KRVS_TransformDirection direction) {                         \
    if (direction == KRVS_None || slope == 0.0f) return in;                                                 \
    if (direction == KRVS_Forward) return exp2(in * slope - offset);                                         \
    return (log2(in) + offset) / slope;                                                                      \
  }                                                                                                          \
  static inline type KRVS_OVERLOAD linear_pow(type in, float slope, float offset,                           \
                                              KRVS_TransformDirection direction) {                         \
    (void)offset;                                                                                            \
    if (direction == KRVS_None) return in;                                                                   \
    if (direction == KRVS_Forward) return pow(in, (type)(slope));                                            \
    return pow(in, (type)(1.0f / slope));                                                                    \
  }

KRVS_CURVES(float)
KRVS_CURVES(float2)
KRVS_CURVES(float3)
KRVS_CURVES(float4)

#undef KRVS_CURVES

static inline float KRVS_OVERLOAD linear_log(float in, float slope, float offset, KRVS_TransformDirection direction,
                                             float opacity) {
  if (direction == KRVS_None || slope == 0.0f) return in;
  return mix(in, linear_log(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

static inline float KRVS_OVERLOAD linear_pow(float in, float slope, float offset, KRVS_TransformDirection direction,
                                             float opacity) {
  if (direction == KRVS_None) return in;
  return mix(in, linear_pow(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

#endif
