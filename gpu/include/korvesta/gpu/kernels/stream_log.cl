// Logarithmic curve of a stream space over all four channels (alpha included).
// Each direction first derives its working constants from KRVS_LogParameters; only log2_base
// enters the formulas (base is carried for the record's readers).
#ifndef KORVESTA_GPU_KERNELS_STREAM_LOG_CL
#define KORVESTA_GPU_KERNELS_STREAM_LOG_CL

#include "korvesta/gpu/kernels/common.cl"

typedef struct {
  float m_kinv;
  float m_minuskb;
  float m_minusb;
  float m_minv;
  float m_linsinv;
  float m_minuslino;
  float log_side_break;
} KRVS_forward_m_params;

typedef struct {
  float m_m;
  float m_b;
  float m_klog;
  float m_kb;
  float m_linb;
  float m_linearSlope;
  float m_linearOffset;
} KRVS_inverse_m_params;

static inline KRVS_forward_m_params make_log_forward_params(KRVS_LogParameters p) {
  KRVS_forward_m_params m;
  m.m_kinv = p.log2_base / p.log_side_slope;
  m.m_minuskb = -p.log_side_offset;
  m.m_minusb = -p.lin_side_offset;
  m.m_minv = 1.0f / p.lin_side_slope;
  m.m_linsinv = 1.0f / p.linear_slope;
  m.m_minuslino = -p.linear_offset;
  m.log_side_break = p.log_side_break;
  return m;
}

static inline KRVS_inverse_m_params make_log_inverse_params(KRVS_LogParameters p) {
  KRVS_inverse_m_params m;
  m.m_m = p.lin_side_slope;
  m.m_b = p.lin_side_offset;
  m.m_klog = p.log_side_slope / p.log2_base;
  m.m_kb = p.log_side_offset;
  m.m_linb = p.lin_side_break;
  m.m_linearSlope = p.linear_slope;
  m.m_linearOffset = p.linear_offset;
  return m;
}

static inline float apply_log_forward_x(float x, KRVS_forward_m_params m) {
  if (x < m.log_side_break) return m.m_linsinv * (x + m.m_minuslino);
  float y = exp2((x + m.m_minuskb) * m.m_kinv);
  return (y + m.m_minusb) * m.m_minv;
}

// The argument of log2 is kept at FLT_MIN or above, so a value left of the curve's
// linear-light origin gives the curve's floor instead of -inf or NaN.
static inline float apply_log_inverse_x(float x, KRVS_inverse_m_params m) {
  if (x < m.m_linb) return m.m_linearSlope * x + m.m_linearOffset;
  float y = fmax(FLT_MIN, x * m.m_m + m.m_b);
  return log2(y) * m.m_klog + m.m_kb;
}

static inline float4 apply_log_forward(float4 c, KRVS_LogParameters params) {
  KRVS_forward_m_params m = make_log_forward_params(params);
  return (float4)(apply_log_forward_x(c.x, m), apply_log_forward_x(c.y, m), apply_log_forward_x(c.z, m),
                  apply_log_forward_x(c.w, m));
}

static inline float4 apply_log_inverse(float4 c, KRVS_LogParameters params) {
  KRVS_inverse_m_params m = make_log_inverse_params(params);
  return (float4)(apply_log_inverse_x(c.x, m), apply_log_inverse_x(c.y, m), apply_log_inverse_x(c.z, m),
                  apply_log_inverse_x(c.w, m));
}

#endif
