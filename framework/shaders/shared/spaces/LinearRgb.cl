// Linear Rec.709/sRGB (D65) <-> CIE XYZ and the Rec.2020 transfer pair of the ACES conversions.
// Alpha passes through every function.
#ifndef KORVESTA_SHADERS_SPACES_LINEAR_RGB_CL
#define KORVESTA_SHADERS_SPACES_LINEAR_RGB_CL

#include "korvesta/gpu/kernels/common.cl"

static inline float4 xyzw_to_rgb(float4 c) {
  return (float4)(3.240969941904523f * c.x - 1.5373831775700941f * c.y - 0.4986107602930035f * c.z,
                  -0.9692436362808796f * c.x + 1.8759675015077202f * c.y + 0.0415550574071756f * c.z,
                  0.0556300796969937f * c.x - 0.2039769588889765f * c.y + 1.0569715142428786f * c.z, c.w);
}

static inline float4 rgb_to_xyzw(float4 c) {
  return (float4)(0.4123907992659593f * c.x + 0.357584339383878f * c.y + 0.1804807884018343f * c.z,
                  0.2126390058715102f * c.x + 0.715168678767756f * c.y + 0.0721923153607337f * c.z,
                  0.0193308187155918f * c.x + 0.119194779794626f * c.y + 0.9505321522496607f * c.z, c.w);
}

// Not the same constants as rec2020_gamma22_to_rec2020_linear of ColorUtils (0.0813, 1.0993).
static inline float rec2020_decode_channel(float v) {
  return v < 0.08145f ? v / 4.5f : pow((v + 0.099f) / 1.099f, 1.0f / 0.45f);
}

static inline float rec2020_encode_channel(float l) { return l < 0.0181f ? 4.5f * l : 1.099f * pow(l, 0.45f) - 0.099f; }

static inline float4 rec2020_gamma_decode(float4 c) {
  return (float4)(rec2020_decode_channel(c.x), rec2020_decode_channel(c.y), rec2020_decode_channel(c.z), c.w);
}

static inline float4 rec2020_gamma_encode(float4 c) {
  return (float4)(rec2020_encode_channel(c.x), rec2020_encode_channel(c.y), rec2020_encode_channel(c.z), c.w);
}

#endif
