// Grain noise helpers of FilmGrainKernel (film_grain.cl) and ScanGrainKernel (scan_grain.cl), and the
// tone windows that the colour head and the film compression share.
//
// The noise is a value-gradient noise whose lattice is hashed with sin(): rnm() turns a lattice
// coordinate and a time value into four pseudo-random numbers in [-1, 1). The grain passes evaluate
// the noise only at integer z (one z layer per colour channel), where fracf(z) is 0 and fade(0) is 0,
// so the z interpolation keeps the dz = 0 corners exactly and the dz = 1 corners never reach the
// result. pnoise3D() therefore evaluates only those corners at integer z (pnoise3D_full() is the
// every-corner form), and pnoise3D_layers() lets three layers share one set of lattice columns: the
// same values for half, or a third, of the sin() calls. The hash of the lattice is sensitive to
// every bit of its argument, so the helpers form each argument with exactly the operations of
// pnoise3D_full().
#ifndef KRVS_GRAIN_UTILS_CL
#define KRVS_GRAIN_UTILS_CL

#include "korvesta/gpu/kernels/common.cl"
#include "shaders/opencl/hash_utils.cl"

// Elementary functions of the noise in plain arithmetic. The noise costs dozens of sin() per texel;
// built from multiplies, adds and integer conversions the compiler keeps them in vector registers,
// where a library call per element would serialise them (CPU devices) or stall on the special
// function unit (GPUs).
//
// krvs_floor: exact floor for every float (conversion to int truncates; floats of magnitude 2^23 and
// above, infinities and NaN are already integral and pass through). krvs_fract_bounded: x - floor(x)
// for finite |x| < 2^31 only, the range of the hash values (|sin| x 43758.5453 x 1.3647 < 2^16) and
// of the hash-built numbers in [0, 1). krvs_fract_hash: the same values, the fraction of the hashes
// (one rounding instruction fewer conversions where the builtin floor exists); it may answer +0 for
// -0, a sign no hash result keeps (each is doubled and shifted by -1 next).
// krvs_exp, krvs_log: the single-precision exp and log of the classic minimax polynomials after a
// reduction by ln 2 (split in two parts); exp flushes to 0 below the normal range and overflows to infinity above it. krvs_powr(x, y)
// = exp(y log x) for x >= 0 (0 for zero and subnormal x, x itself for infinity and NaN).
// krvs_sin: Cody-Waite reduction by pi/2 in three parts (the first has 8 significant bits, so k * C1
// is exact for |k| < 2^16) and the minimax polynomials of single-precision sin and cos on
// [-pi/4, pi/4]; within about 1 ulp of the true sine for |x| < 1e5, which covers every argument the
// noise forms (the host clamps cluster_size and scale, bounding the lattice coordinates).
// krvs_sines: krvs_sin of x[0] .. x[n - 1] in place (n at most KRVS_SINES_MAX), step by step across
// the n values: their chains of dependent steps interleave, which a CPU core overlaps, where one
// sine after the other waits on each step (an out-of-order core keeps few whole chains in flight).
#define KRVS_SINES_MAX 4
// Floor of a whole vector for krvs_fract_hash: one rounding instruction per vector where the
// compiler offers the element-wise builtin (PoCL's floor() is a call per vector), else krvs_floor.
#if defined(__has_builtin)
#if __has_builtin(__builtin_elementwise_floor)
#define KRVS_VECTOR_FLOOR(x) __builtin_elementwise_floor(x)
#endif
#endif
#ifndef KRVS_VECTOR_FLOOR
#define KRVS_VECTOR_FLOOR(x) krvs_floor(x)
#endif

#define KRVS_GRAIN_ELEMENTARY(F, I, U)                                                                  \
    static inline F KRVS_OVERLOAD krvs_floor(F x)                                   \
    {                                                                                                \
        const F t = convert_##F(convert_##I(x));                                                     \
        const F f = select(t, t - 1.0f, isless(x, t));                                               \
        return select(f, x, isgreaterequal(fabs(x), (F)(8388608.0f)) | isnan(x));                    \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_fract(F x) { return x - krvs_floor(x); }     \
    static inline F KRVS_OVERLOAD krvs_fract_bounded(F x)                                          \
    {                                                                                                \
        const F t = convert_##F(convert_##I(x));                                                     \
        return x - select(t, t - 1.0f, isless(x, t));                                                \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_fract_hash(F x) { return x - KRVS_VECTOR_FLOOR(x); }         \
    static inline F KRVS_OVERLOAD krvs_sin_poly(F r2, F r)                          \
    {                                                                                                \
        return ((-1.9515295891e-4f * r2 + 8.3321608736e-3f) * r2 - 1.6666654611e-1f) * r2 * r + r;  \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_cos_poly(F r2)                               \
    {                                                                                                \
        return (((2.443315711809948e-5f * r2 - 1.388731625493765e-3f) * r2 + 4.166664568298827e-2f) \
                    * r2 - 0.5f) * r2 + 1.0f;                                                        \
    }                                                                                                \
    static inline I KRVS_OVERLOAD krvs_quadrant(F x, __private F* r)                          \
    {                                                                                                \
        const F kf = x * 0.636619772f;                                                               \
        const I q = convert_##I(kf + copysign((F)(0.5f), kf));                                       \
        const F k = convert_##F(q);                                                                  \
        F rr = x - k * 1.5703125f;                                                                   \
        rr = rr - k * 4.837512969970703125e-4f;                                                      \
        *r = rr - k * 7.549789948768648e-8f;                                                         \
        return q;                                                                                    \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_sin_select(F sine, F cosine, I q)                            \
    {                                                                                                \
        /* The cosine where bit 0 of q is set (a vector select takes the top bit of each lane), the */ \
        /* sign flipped where bit 1 is: -v without compares and blends. */                           \
        const U u = as_##U(q);                                                                       \
        const F v = select(sine, cosine, u << 31);                                                   \
        return as_##F(as_##U(v) ^ ((u << 30) & 0x80000000u));                                       \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_sin(F x)                                     \
    {                                                                                                \
        F r;                                                                                         \
        const I q = krvs_quadrant(x, &r);                                                            \
        const F r2 = r * r;                                                                          \
        return krvs_sin_select(krvs_sin_poly(r2, r), krvs_cos_poly(r2), q);                          \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_cos(F x)                                     \
    {                                                                                                \
        F r;                                                                                         \
        const I q = krvs_quadrant(x, &r) + 1;                                                        \
        const F r2 = r * r;                                                                          \
        return krvs_sin_select(krvs_sin_poly(r2, r), krvs_cos_poly(r2), q);                          \
    }                                                                                                \
    static inline void KRVS_OVERLOAD krvs_sines(__private F* x, const int n)                      \
    {                                                                                                \
        I q[KRVS_SINES_MAX];                                                                         \
        F r[KRVS_SINES_MAX];                                                                         \
        F sine[KRVS_SINES_MAX];                                                                      \
        F cosine[KRVS_SINES_MAX];                                                                    \
        _Pragma("unroll") for (int i = 0; i < n; ++i) q[i] = krvs_quadrant(x[i], &r[i]);             \
        _Pragma("unroll") for (int i = 0; i < n; ++i) sine[i] = krvs_sin_poly(r[i] * r[i], r[i]);    \
        _Pragma("unroll") for (int i = 0; i < n; ++i) cosine[i] = krvs_cos_poly(r[i] * r[i]);        \
        _Pragma("unroll") for (int i = 0; i < n; ++i) x[i] = krvs_sin_select(sine[i], cosine[i], q[i]); \
    }                                                                                                \
    static inline F KRVS_OVERLOAD rnm_argument(F x, F y, F t)                                      \
    {                                                                                                \
        return (x + t) * 12.9898f + (y + t) * 78.233f;                                               \
    }                                                                                                \
    static inline F KRVS_OVERLOAD rnm_sine(F x, F y, F t)                                          \
    {                                                                                                \
        return krvs_sin(rnm_argument(x, y, t)) * 43758.5453f;                                        \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_exp(F x)                                                     \
    {                                                                                                \
        const F c = clamp(x, -87.33f, 88.37f);                                                       \
        const F n = krvs_floor(c * 1.44269504089f + 0.5f);                                           \
        const F r = c - n * 0.693359375f + n * 2.12194440e-4f;                                       \
        const F p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r        \
                       + 4.1665795894e-2f) * r + 1.6666665459e-1f) * r + 5.0000001201e-1f) * r * r   \
                    + r + 1.0f;                                                                      \
        const F v = p * as_##F((convert_##I(n) + 127) << 23);                                        \
        return select(select(v, (F)(0.0f), isless(x, (F)(-87.33f))), (F)(INFINITY),                   \
                      isgreater(x, (F)(88.72f)));                                                    \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_log(F x)                                                     \
    {                                                                                                \
        const I bits = as_##I(x);                                                                    \
        I e = ((bits >> 23) & 0xFF) - 127;                                                           \
        F m = as_##F((bits & 0x007FFFFF) | 0x3F800000);                                              \
        const I big = isgreater(m, (F)(1.41421356f));                                                \
        m = select(m, m * 0.5f, big);                                                                \
        e = e - big;                                                                                 \
        const F f = m - 1.0f;                                                                        \
        const F z = f * f;                                                                           \
        const F poly = ((((((((7.0376836292e-2f * f - 1.1514610310e-1f) * f + 1.1676998740e-1f) * f  \
                            - 1.2420140846e-1f) * f + 1.4249322787e-1f) * f - 1.6668057665e-1f) * f  \
                          + 2.0000714765e-1f) * f - 2.4999993993e-1f) * f + 3.3333331174e-1f);       \
        const F ef = convert_##F(e);                                                                 \
        return f + (f * z * poly - 0.5f * z + ef * -2.12194440e-4f) + ef * 0.693359375f;            \
    }                                                                                                \
    static inline F KRVS_OVERLOAD krvs_powr(F x, float y)                                           \
    {                                                                                                \
        const F v = krvs_exp(y * krvs_log(x));                                                       \
        return select(select(v, (F)(0.0f), islessequal(x, (F)(1.17549435e-38f))), x,                \
                      isinf(x) | isnan(x));                                                          \
    }

KRVS_GRAIN_ELEMENTARY(float2, int2, uint2)
KRVS_GRAIN_ELEMENTARY(float4, int4, uint4)
KRVS_GRAIN_ELEMENTARY(float8, int8, uint8)
KRVS_GRAIN_ELEMENTARY(float16, int16, uint16)
#undef KRVS_GRAIN_ELEMENTARY

// Scalar forms through the two-wide ones (the scalar relational built-ins answer 1, not -1).
static inline float KRVS_OVERLOAD krvs_floor(float x) { return krvs_floor((float2)(x)).x; }
static inline float KRVS_OVERLOAD krvs_fract(float x) { return x - krvs_floor(x); }
static inline float KRVS_OVERLOAD krvs_fract_bounded(float x) { return krvs_fract_bounded((float2)(x)).x; }
static inline float3 KRVS_OVERLOAD krvs_floor(float3 x) { return krvs_floor((float4)(x, 0.0f)).xyz; }
static inline float3 KRVS_OVERLOAD krvs_fract(float3 x) { return x - krvs_floor(x); }
static inline float KRVS_OVERLOAD krvs_sin(float x) { return krvs_sin((float2)(x)).x; }
static inline float KRVS_OVERLOAD krvs_cos(float x) { return krvs_cos((float2)(x)).x; }
static inline float KRVS_OVERLOAD rnm_sine(float x, float y, float t) { return rnm_sine((float2)(x), (float2)(y), (float2)(t)).x; }

// Per-channel overlay blend of a grain layer onto a base colour, clamped to [0, 1].
static inline float3 blendOverlay(float3 base, float3 blend)
{
    const float3 low = 2.0f * base * blend;
    const float3 high = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(select(high, low, islessequal(base, (float3)(0.5f))), 0.0f, 1.0f);
}

static inline float geforce_pow2(float x) { return x * x; }
static inline float op_pow(float x) { return x * x; }

// Gaussian tone window of width 0.2 centred on mu (shadows 0, midtones 0.5, highlights 1).
static inline float get_grain_opacity(float luma, float mu)
{
    const float d = (luma - mu) / 0.2f;
    return exp(-0.5f * d * d);
}

// get_grain_opacity at mu = 0, 0.5 and 1 in one vector evaluation.
static inline float3 get_grain_opacities(float luma)
{
    const float4 d = (luma - (float4)(0.0f, 0.5f, 1.0f, 0.0f)) / 0.2f;
    return krvs_exp(-0.5f * d * d).xyz;
}

static inline float get_split_opacity(float luma, float mu, float point)
{
    const float d = (luma - mu) / point;
    return exp(-0.5f * d * d);
}

static inline float get_split_compression(float luma, float mu, float point)
{
    return get_split_opacity(luma, mu, point);
}

static inline float4 grad4(float j, float4 ip)
{
    float4 p;
    p.xyz = krvs_floor(krvs_fract(j * ip.xyz) * 7.0f) * ip.z - 1.0f;
    p.w = 1.5f - (fabs(p.x) + fabs(p.y) + fabs(p.z));
    return p;
}

// Hash-driven value in [-1, 2) spread over x, y and z (all three equal, since the argument of the
// inner grad4 has four equal components).
static inline float4 snoise(float t, float4 v)
{
    const float4 r = (float4)(random(v));
    const float u = random(mix(r, (float4)(t), t * v));
    // grad4(0.5, (u, u, u, u)), whose x, y and z are one value.
    const float g = krvs_floor(krvs_fract_bounded(0.5f * u) * 7.0f) * u - 1.0f;
    return (float4)(g, g, g, 1.5f - (fabs(g) + fabs(g) + fabs(g)));
}

// The sin() argument of rnm() and its scaled sine, shared by the four outputs.
static inline float rnm_seed(float2 tc, float timer)
{
    return rnm_sine(tc.x, tc.y, timer);
}

static inline float4 rnm(float2 tc, float timer)
{
    const float n = rnm_seed(tc, timer);
    return krvs_fract_bounded((float4)(n, n * 1.2154f, n * 1.3453f, n * 1.3647f)) * 2.0f - 1.0f;
}

static inline float fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

static inline float3 pnoise_gradient(float2 tc, float timer)
{
    return rnm(tc, timer).xyz * 4.0f - 1.0f;
}

// Gradient noise in three dimensions with every corner evaluated; zero at lattice points.
static inline float pnoise3D_full(float3 p, float timer, float permTexUnit)
{
    const float permTexUnitHalf = permTexUnit / 2.0f;
    const float3 pi = permTexUnit * krvs_floor(p) + permTexUnitHalf;
    const float3 pf = krvs_fract(p);

    const float perm00 = rnm(pi.xy, timer).w;
    const float perm01 = rnm(pi.xy + (float2)(0.0f, permTexUnit), timer).w;
    const float perm10 = rnm(pi.xy + (float2)(permTexUnit, 0.0f), timer).w;
    const float perm11 = rnm(pi.xy + (float2)(permTexUnit, permTexUnit), timer).w;

    const float n000 = dot(pnoise_gradient((float2)(perm00, pi.z), timer), pf);
    const float n001 = dot(pnoise_gradient((float2)(perm00, pi.z + permTexUnit), timer), pf - (float3)(0.0f, 0.0f, 1.0f));
    const float n010 = dot(pnoise_gradient((float2)(perm01, pi.z), timer), pf - (float3)(0.0f, 1.0f, 0.0f));
    const float n011 = dot(pnoise_gradient((float2)(perm01, pi.z + permTexUnit), timer), pf - (float3)(0.0f, 1.0f, 1.0f));
    const float n100 = dot(pnoise_gradient((float2)(perm10, pi.z), timer), pf - (float3)(1.0f, 0.0f, 0.0f));
    const float n101 = dot(pnoise_gradient((float2)(perm10, pi.z + permTexUnit), timer), pf - (float3)(1.0f, 0.0f, 1.0f));
    const float n110 = dot(pnoise_gradient((float2)(perm11, pi.z), timer), pf - (float3)(1.0f, 1.0f, 0.0f));
    const float n111 = dot(pnoise_gradient((float2)(perm11, pi.z + permTexUnit), timer), pf - (float3)(1.0f, 1.0f, 1.0f));

    // Along x: the dx = 0 corners in (dy, dz) order (0,0), (0,1), (1,0), (1,1) against the dx = 1 ones.
    const float4 n_x = mix((float4)(n000, n001, n010, n011), (float4)(n100, n101, n110, n111), fade(pf.x));
    // Along y: (dy = 0, dz = 0..1) against (dy = 1, dz = 0..1).
    const float2 n_xy = mix(n_x.xy, n_x.zw, fade(pf.y));
    return mix(n_xy.x, n_xy.y, fade(pf.z));
}

// Gradients and interpolation of four integer-z noise values. Lane group k (lanes 4k .. 4k+3 for
// the corners 00, 01, 10, 11) belongs to value k: its corners hash perm (the column hashes) with
// the layer's z origin piz[k] and time t[k]; pf holds each value's fraction (x, y) in lanes 2k, 2k+1.
static inline float4 pnoise_corners4(float16 perm, float4 piz, float4 t, float8 pf)
{
    const float16 py = (float16)((float4)(piz.s0), (float4)(piz.s1), (float4)(piz.s2), (float4)(piz.s3));
    const float16 tt = (float16)((float4)(t.s0), (float4)(t.s1), (float4)(t.s2), (float4)(t.s3));
    // rnm_seed() lane by lane: dot(tc + timer, (12.9898, 78.233)).
    const float16 n = rnm_sine(perm, py, tt);
    const float16 gx = (krvs_fract_hash(n) * 2.0f - 1.0f) * 4.0f - 1.0f;
    const float16 gy = (krvs_fract_hash(n * 1.2154f) * 2.0f - 1.0f) * 4.0f - 1.0f;
    // Corner offsets pf - (dx, dy); the z offset of the dz = 0 corners is 0, so the gradient's z
    // component never counts.
    const float4 cx = (float4)(0.0f, 0.0f, 1.0f, 1.0f);
    const float4 cy = (float4)(0.0f, 1.0f, 0.0f, 1.0f);
    const float16 dx = (float16)(pf.s0 - cx, pf.s2 - cx, pf.s4 - cx, pf.s6 - cx);
    const float16 dy = (float16)(pf.s1 - cy, pf.s3 - cy, pf.s5 - cy, pf.s7 - cy);
    const float16 v = gx * dx + gy * dy;
    // fade() of every fraction; along x (00 with 10, 01 with 11), then along y.
    const float8 f = pf * pf * pf * (pf * (pf * 6.0f - 15.0f) + 10.0f);
    const float8 vx = mix(v.s014589cd, v.s2367abef, f.s00224466);
    return mix(vx.even, vx.odd, f.odd);
}

// Column hashes rnm(column, t).w of one lattice cell origin pi for four time values.
static inline float16 pnoise_perms4(float2 pi, float4 t, float permTexUnit)
{
    const float4 cx = pi.x + (float4)(0.0f, 0.0f, permTexUnit, permTexUnit);
    const float4 cy = pi.y + (float4)(0.0f, permTexUnit, 0.0f, permTexUnit);
    const float16 x = (float16)(cx, cx, cx, cx);
    const float16 y = (float16)(cy, cy, cy, cy);
    const float16 tt = (float16)((float4)(t.s0), (float4)(t.s1), (float4)(t.s2), (float4)(t.s3));
    const float16 n = rnm_sine(x, y, tt);
    return krvs_fract_hash(n * 1.3647f) * 2.0f - 1.0f;
}

// pnoise3D((p.x, p.y, z[k]), t[k], permTexUnit) for four integer layers z over one point: the grain
// texel's channels share its lattice cell, and the column hashes of equal time values are equal, so
// the lanes of a repeated time reuse them.
static inline float4 pnoise3D_layers(float2 p, float4 z, float4 t, float permTexUnit)
{
    const float4 cell = (float4)(p, 0.0f, 0.0f);
    const float2 pi = permTexUnit * krvs_floor(cell).xy + permTexUnit / 2.0f;
    const float2 pf = krvs_fract(cell).xy;
    const float4 piz = permTexUnit * krvs_floor(z) + permTexUnit / 2.0f;
    return pnoise_corners4(pnoise_perms4(pi, t, permTexUnit), piz, t, (float8)(pf, pf, pf, pf));
}

// The four noise values of a film grain texel at one point: pnoise3D at z = 0, 1, 2 with time
// timer (red, green and blue layers) and at z = 1 with time timer_b (the luminance layer). The
// lattice cell is shared and the column hashes are formed once per time value.
static inline float4 pnoise3D_grain(float2 p, float timer, float timer_b, float permTexUnit)
{
    return pnoise3D_layers(p, (float4)(0.0f, 1.0f, 2.0f, 1.0f), (float4)(timer, timer, timer, timer_b), permTexUnit);
}

// pnoise3D((p[k], z[k]), t[k], permTexUnit) for four points with integer z, p[k] in lanes 2k, 2k+1.
static inline float4 pnoise3D_points(float8 p, float4 z, float4 t, float permTexUnit)
{
    const float8 pi = permTexUnit * krvs_floor(p) + permTexUnit / 2.0f;
    const float8 pf = krvs_fract(p);
    const float4 piz = permTexUnit * krvs_floor(z) + permTexUnit / 2.0f;
    const float4 o = (float4)(0.0f, 0.0f, permTexUnit, permTexUnit);
    const float4 u = (float4)(0.0f, permTexUnit, 0.0f, permTexUnit);
    const float16 x = (float16)(pi.s0 + o, pi.s2 + o, pi.s4 + o, pi.s6 + o);
    const float16 y = (float16)(pi.s1 + u, pi.s3 + u, pi.s5 + u, pi.s7 + u);
    const float16 tt = (float16)((float4)(t.s0), (float4)(t.s1), (float4)(t.s2), (float4)(t.s3));
    const float16 n = rnm_sine(x, y, tt);
    const float16 perm = krvs_fract_hash(n * 1.3647f) * 2.0f - 1.0f;
    return pnoise_corners4(perm, piz, t, pf);
}

// Gradient noise in three dimensions; zero at lattice points. At integer z only the dz = 0 corners
// reach the result (fade(0) = 0), so only those are evaluated.
static inline float pnoise3D(float3 p, float timer, float permTexUnit)
{
    if (krvs_fract(p.z) != 0.0f)
        return pnoise3D_full(p, timer, permTexUnit);
    return pnoise3D_layers(p.xy, (float4)(p.z), (float4)(timer), permTexUnit).x;
}

// Rotates a normalised coordinate by angle about the frame centre in an aspect-correct space.
static inline float2 coord_rot_sincos(float2 tc, float s, float c, float aspect)
{
    const float x = (2.0f * tc.x - 1.0f) * aspect * c - (2.0f * tc.y - 1.0f) * s;
    const float y = (2.0f * tc.y - 1.0f) * c + (2.0f * tc.x - 1.0f) * aspect * s;
    return (float2)(x / aspect * 0.5f + 0.5f, y * 0.5f + 0.5f);
}

static inline float2 coord_rot(float2 tc, float angle, float width, float height)
{
    return coord_rot_sincos(tc, krvs_sin(angle), krvs_cos(angle), width / height);
}

#endif
