// Integer hash and hash-based random numbers of the grain noise (grain_utils.cl): a one-at-a-time
// style mix of 32-bit words, wrapping arithmetic. random() hashes the bit patterns of its float
// argument and keeps the hash's 23 low bits as the mantissa of a float in [1, 2), minus 1.
#ifndef KRVS_HASH_UTILS_CL
#define KRVS_HASH_UTILS_CL

#include "korvesta/gpu/kernels/common.cl"

// hash() of each lane: the component hashes of the vector forms run side by side in one vector, and
// the film grain generator hashes sixteen texels at once.
#define KRVS_HASH_LANES(U)                                                                           \
    static inline U KRVS_OVERLOAD hash_lanes(U x)                                                    \
    {                                                                                                \
        x += (x << 10u);                                                                             \
        x ^= (x >> 6u);                                                                              \
        x += (x << 3u);                                                                              \
        x ^= (x >> 11u);                                                                             \
        x += (x << 15u);                                                                             \
        return x;                                                                                    \
    }

KRVS_HASH_LANES(uint4)
KRVS_HASH_LANES(uint16)
#undef KRVS_HASH_LANES

static inline uint KRVS_OVERLOAD hash(uint x) { return hash_lanes((uint4)(x)).x; }

static inline uint KRVS_OVERLOAD hash(uint2 v) { return hash(v.x ^ hash(v.y)); }
static inline uint KRVS_OVERLOAD hash(uint3 v)
{
    const uint4 h = hash_lanes((uint4)(v, 0u));
    return hash(v.x ^ h.y ^ h.z);
}
static inline uint KRVS_OVERLOAD hash(uint4 v)
{
    const uint4 h = hash_lanes(v);
    return hash(v.x ^ h.y ^ h.z ^ h.w);
}

static inline float KRVS_OVERLOAD random(float v) { return float_construct(hash(as_uint(v))); }
static inline float KRVS_OVERLOAD random(float2 v) { return float_construct(hash(as_uint2(v))); }
static inline float KRVS_OVERLOAD random(float3 v) { return float_construct(hash(as_uint3(v))); }
static inline float KRVS_OVERLOAD random(float4 v) { return float_construct(hash(as_uint4(v))); }

#endif
