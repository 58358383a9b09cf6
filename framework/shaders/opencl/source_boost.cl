// Kernel of SourceBoost (SourceBoost.cpp): the film developer's settings on the incoming image
// (a sigmoid contrast around a movable midtone, a colour-versus-luminosity mix and a sigmoid chroma
// boost in normalised YUV), then the camera exposure compensation in stops, clamped to [0, 1].
//
// The sigmoids are odd, pass through 0 and map 1 to 1; gains below 1e-4 leave a step unchanged, so
// the chroma step's built-in bias of 1e-5 does nothing at a colour boost of 0.
#ifndef KRVS_SOURCE_BOOST_CL
#define KRVS_SOURCE_BOOST_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"

#include "shaders/shared/ColorUtils.cl"

#define KRVS_BOOST_MIN_GAIN 0.0001f
#define KRVS_BOOST_LOGISTIC_EDGE 1.0e-7f

static inline float boost_sigmoid_span(float sg) { return 2.0f / (1.0f + exp(-sg)) - 1.0f; }

static inline float normalized_sigmoid(float x, float sg) {
  return (1.0f / boost_sigmoid_span(sg)) * (2.0f / (1.0f + exp(-x * sg)) - 1.0f);
}

// Defined for |x| below 1 / span: the logistic value p is kept inside (0, 1), so channels beyond
// that reach (over-range or negative input) saturate far outside [0, 1], which the clamp after the
// contrast step turns into white or black, instead of taking the logarithm of a negative number.
static inline float normalized_inverse_sigmoid(float x, float sg) {
  const float p = clamp((x * boost_sigmoid_span(sg)) / 2.0f + 0.5f, KRVS_BOOST_LOGISTIC_EDGE,
                        1.0f - KRVS_BOOST_LOGISTIC_EDGE);
  return -log(1.0f / p - 1.0f) / sg;
}

static inline float boost_luma(float x, float base_line, float sg) {
  const float base = 0.5f + base_line;
  float v = x - base;
  if (fabs(sg) >= KRVS_BOOST_MIN_GAIN) v = normalized_sigmoid(v, sg);
  return v + base;
}

static inline float un_boost_luma(float x, float base_line, float sg) {
  const float base = 0.5f + base_line;
  float v = x - base;
  if (fabs(sg) >= KRVS_BOOST_MIN_GAIN) v = normalized_inverse_sigmoid(v, sg);
  return v + base;
}

static inline float boost_color(float x, float sg) {
  return fabs(sg) >= KRVS_BOOST_MIN_GAIN ? normalized_sigmoid(2.0f * x, sg) / 2.0f : x;
}

static inline float un_boost_color(float x, float sg) {
  return fabs(sg) >= KRVS_BOOST_MIN_GAIN ? normalized_inverse_sigmoid(x, sg) : x;
}

// The developer's steps and the exposure on one colour.
static inline float4 source_boost_color(float4 in, float exposure, float gain, float base_line_in, float gain_color,
                                        float color_boost, uint developer_enabled) {
  float3 rgb = in.xyz;

  if (developer_enabled != 0u) {
    // Contrast: gains of the user range [-1, 1] become sigmoid slopes of [-5, 5].
    const float sg = gain * 5.0f;
    const float base_line = -base_line_in;
    float3 c0 = rgb;
    if (sg >= 0.0f) {
      rgb = (float3)(boost_luma(rgb.x, base_line, sg), boost_luma(rgb.y, base_line, sg),
                     boost_luma(rgb.z, base_line, sg));
    } else {
      rgb = (float3)(un_boost_luma(rgb.x, base_line, -sg), un_boost_luma(rgb.y, base_line, -sg),
                     un_boost_luma(rgb.z, base_line, -sg));
    }
    rgb = clamp(rgb, 0.0f, 1.0f);
    // The boosted luminosity on the colours before the boost.
    c0 = blend(c0, rgb, KRVS_Luminosity, 1.0f);
    rgb = mix(c0, rgb, gain_color);

    float3 yuv = ZVQrgb2yuv_n(rgb);
    const float cb = color_boost * 5.0f + 0.00001f;
    if (cb >= 0.0f) {
      yuv.y = boost_color(yuv.y, cb);
      yuv.z = boost_color(yuv.z, cb);
    } else {
      yuv.y = un_boost_color(yuv.y, -cb);
      yuv.z = un_boost_color(yuv.z, -cb);
    }
    rgb = ZVQyuv_n2rgb(yuv);
  }

  return (float4)(clamp(rgb * exp2(exposure), 0.0f, 1.0f), in.w);
}

__kernel void kernel_korvesta_source_boost(__read_only image2d_t source, __write_only image2d_t destination,
                                           float exposure, float gain, float base_line_in, float gain_color,
                                           float color_boost, uint developer_enabled) {
  const Texel2d tex = texel_2d(destination);
  if (!get_texel_boundary(tex)) return;
  const float4 in = sampled_color(source, tex.size, tex.gid);
  write_image(destination,
              source_boost_color(in, exposure, gain, base_line_in, gain_color, color_boost, developer_enabled),
              tex.gid);
}

// The same between textures of one size with texel buffers (TextureHolder::get_texel_buffer): RGBA
// texels, half or float (`formats` bit 0 the source's are half, bit 1 the destination's), a half
// rounding to nearest even as a half image's write does.
__kernel void kernel_korvesta_source_boost_texels(__global const uchar* source, __global uchar* destination,
                                                  float exposure, float gain, float base_line_in, float gain_color,
                                                  float color_boost, uint developer_enabled, int2 size,
                                                  uint formats) {
  const int2 gid = (int2)((int)get_global_id(0), (int)get_global_id(1));
  if (any(gid >= size)) return;
  const size_t index = (size_t)gid.y * (size_t)size.x + (size_t)gid.x;
  const float4 in = (formats & 1u) != 0u ? vload_half4(index, (__global const half*)source)
                                         : vload4(index, (__global const float*)source);
  const float4 color =
      source_boost_color(in, exposure, gain, base_line_in, gain_color, color_boost, developer_enabled);
  if ((formats & 2u) != 0u) {
    vstore_half4_rte(color, index, (__global half*)destination);
  } else {
    vstore4(color, index, (__global float*)destination);
  }
}

#endif
