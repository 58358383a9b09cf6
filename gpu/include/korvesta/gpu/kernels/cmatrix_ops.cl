// Row-major matrix products for kernels that hold matrices as float3x3 elements or 16 floats in
// row order: each answers M x v or M x N.
#ifndef KORVESTA_GPU_KERNELS_CMATRIX_OPS
#define KORVESTA_GPU_KERNELS_CMATRIX_OPS

#include "korvesta/gpu/kernels/common.cl"

static inline float3 KRVS_OVERLOAD float3_multiply_float3x3(float3 v, float3x3 m) {
  return (float3)(m.m11 * v.x + m.m12 * v.y + m.m13 * v.z,
                  m.m21 * v.x + m.m22 * v.y + m.m23 * v.z,
                  m.m31 * v.x + m.m32 * v.y + m.m33 * v.z);
}

static inline float3x3 KRVS_OVERLOAD float3x3_multiply_float3x3(float3x3 m, float3x3 n) {
  float3x3 r;
  r.m11 = m.m11 * n.m11 + m.m12 * n.m21 + m.m13 * n.m31;
  r.m12 = m.m11 * n.m12 + m.m12 * n.m22 + m.m13 * n.m32;
  r.m13 = m.m11 * n.m13 + m.m12 * n.m23 + m.m13 * n.m33;
  r.m21 = m.m21 * n.m11 + m.m22 * n.m21 + m.m23 * n.m31;
  r.m22 = m.m21 * n.m12 + m.m22 * n.m22 + m.m23 * n.m32;
  r.m23 = m.m21 * n.m13 + m.m22 * n.m23 + m.m23 * n.m33;
  r.m31 = m.m31 * n.m11 + m.m32 * n.m21 + m.m33 * n.m31;
  r.m32 = m.m31 * n.m12 + m.m32 * n.m22 + m.m33 * n.m32;
  r.m33 = m.m31 * n.m13 + m.m32 * n.m23 + m.m33 * n.m33;
  r.m1_pad = r.m2_pad = r.m3_pad = 0.0f;
  return r;
}

// m holds 16 floats in row order.
static inline float4 KRVS_OVERLOAD float4_multiply_float4x4(float4 v, float16 m) {
  return (float4)(dot(m.s0123, v), dot(m.s4567, v), dot(m.s89ab, v), dot(m.scdef, v));
}

static inline float16 KRVS_OVERLOAD float4x4_multiply_float4x4(float16 m, float16 n) {
  const float4 c0 = n.s048c, c1 = n.s159d, c2 = n.s26ae, c3 = n.s37bf;
  const float4 r0 = m.s0123, r1 = m.s4567, r2 = m.s89ab, r3 = m.scdef;
  return (float16)(dot(r0, c0), dot(r0, c1), dot(r0, c2), dot(r0, c3),
                   dot(r1, c0), dot(r1, c1), dot(r1, c2), dot(r1, c3),
                   dot(r2, c0), dot(r2, c1), dot(r2, c2), dot(r2, c3),
                   dot(r3, c0), dot(r3, c1), dot(r3, c2), dot(r3, c3));
}

#endif
