// Bit casts between float and uint, and float_construct, which turns the 23 low bits of a hash into
// a float in [0, 1): the bits become the mantissa of a number in [1, 2), minus 1.
#ifndef KORVESTA_GPU_KERNELS_TYPE_CAST
#define KORVESTA_GPU_KERNELS_TYPE_CAST

__constant uint ieeeMantissa = 0x007FFFFFu;  // the 23 mantissa bits of a float
__constant uint ieeeOne = 0x3F800000u;       // the bits of 1.0f

static inline float KRVS_OVERLOAD uint_as_float(uint v) { return as_float(v); }
static inline float2 KRVS_OVERLOAD uint_as_float(uint2 v) { return as_float2(v); }
static inline float3 KRVS_OVERLOAD uint_as_float(uint3 v) { return as_float3(v); }
static inline float4 KRVS_OVERLOAD uint_as_float(uint4 v) { return as_float4(v); }
static inline uint KRVS_OVERLOAD float_as_uint(float v) { return as_uint(v); }
static inline uint2 KRVS_OVERLOAD float_as_uint(float2 v) { return as_uint2(v); }
static inline uint3 KRVS_OVERLOAD float_as_uint(float3 v) { return as_uint3(v); }
static inline uint4 KRVS_OVERLOAD float_as_uint(float4 v) { return as_uint4(v); }

// float_construct (0) is 0.0; float_construct (0xFFFFFFFF) is just below 1.0.
static inline float KRVS_OVERLOAD float_construct(uint m) {
  m &= ieeeMantissa;
  m |= ieeeOne;
  return as_float(m) - 1.0f;
}

#endif
