// Gamma curves of a stream space over all four channels (alpha included), used by transform().
#ifndef KORVESTA_GPU_KERNELS_STREAM_GAMMA_CL
#define KORVESTA_GPU_KERNELS_STREAM_GAMMA_CL

#include "korvesta/gpu/kernels/common.cl"

#include "gamma.cl"

static inline float4 __attribute__((overloadable)) apply_gamma_forward(float4 c, KRVS_GammaParameters params) {
  return (float4)(gamma_forward_channel(c.x, params), gamma_forward_channel(c.y, params),
                  gamma_forward_channel(c.z, params), gamma_forward_channel(c.w, params));
}

static inline float4 __attribute__((overloadable)) apply_gamma_inverse(float4 c, KRVS_GammaParameters params) {
  return (float4)(gamma_inverse_channel(c.x, params), gamma_inverse_channel(c.y, params),
                  gamma_inverse_channel(c.z, params), gamma_inverse_channel(c.w, params));
}

#endif
