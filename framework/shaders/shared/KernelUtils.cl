// Small helpers shared by the look kernels (chromatic-aberration reduction, white
// balance, gate weave, edge detection): matrix-times-vector products in the GPU math
// library's row-major conventions, and a 3x3 neighbourhood sampler whose rows carry
// the red component as their intensity. No kernels.
#ifndef KORVESTA_SHADERS_SHARED_KERNEL_UTILS
#define KORVESTA_SHADERS_SHARED_KERNEL_UTILS

#include "korvesta/gpu/kernels/common.cl"

typedef struct {
  float3 left;
  float3 center;
  float3 right;
  float leftIntensity;
  float centerIntensity;
  float rightIntensity;
} KRVS_LineColors;

typedef struct {
  KRVS_LineColors top;
  KRVS_LineColors mid;
  KRVS_LineColors bottom;
} KRVS_Kernel3x3Colors;

// m holds a 2x2 matrix row by row.
static inline float2 mat2x2_mul_vec2(float4 m, float2 v) {
  return (float2)(m.x * v.x + m.y * v.y, m.z * v.x + m.w * v.y);
}

// Both argument orders answer m x v (row i of m dotted with v).
static inline KRVS_OVERLOAD float3 mat3x3_mul_vec3(float3x3 m, float3 v) {
  return (float3)(dot(m.s0, v), dot(m.s1, v), dot(m.s2, v));
}

static inline KRVS_OVERLOAD float3 mat3x3_mul_vec3(float3 v, float3x3 m) {
  return mat3x3_mul_vec3(m, v);
}

// m holds a 4x4 matrix row by row.
static inline float4 mat4x4_mul_vec4(float16 m, float4 v) {
  return (float4)(dot(m.s0123, v), dot(m.s4567, v), dot(m.s89ab, v), dot(m.scdef, v));
}

static inline KRVS_LineColors make_line_colors_from(float4 l, float4 c, float4 r) {
  KRVS_LineColors line;
  line.left = l.xyz;
  line.center = c.xyz;
  line.right = r.xyz;
  line.leftIntensity = l.x;
  line.centerIntensity = c.x;
  line.rightIntensity = r.x;
  return line;
}

// Normalised coordinates: the row at vertical offset y, samples radius texels apart.
static inline KRVS_OVERLOAD KRVS_LineColors make_LineColors(__read_only image2d_t image,
                                                                             float2 coord, float y, float radius) {
  float x = radius / (float)get_image_width(image);
  return make_line_colors_from(read_image(image, coord + (float2)(-x, y)), read_image(image, coord + (float2)(0.0f, y)),
                               read_image(image, coord + (float2)(x, y)));
}

// Pixel coordinates: the row at y pixels below gid, samples radius pixels apart, folded
// back into the image at the borders (negative coordinates are negated; past the far
// edge the size minus the offset is used), then read at pixel / size.
static inline KRVS_OVERLOAD KRVS_LineColors make_LineColors(__read_only image2d_t image,
                                                                             int2 gid, int y, int radius) {
  int2 size = get_image_dim(image);
  int2 l = gid + (int2)(-radius, y);
  int2 c = gid + (int2)(0, y);
  int2 r = gid + (int2)(radius, y);
  if (l.x <= 0) l.x = -l.x;
  if (l.y <= 0) l.y = -l.y;
  if (l.y >= size.y) l.y = size.y - y;
  if (c.x <= 0) c.x = -c.x;
  if (c.y <= 0) c.y = -c.y;
  if (c.y >= size.y) c.y = size.y - y;
  if (r.x >= size.x) r.x = size.x - radius;
  if (r.y >= size.y) r.y = size.y - y;
  if (r.y <= 0) r.y = -r.y;
  float2 scale = convert_float2(size);
  return make_line_colors_from(read_image(image, convert_float2(l) / scale), read_image(image, convert_float2(c) / scale),
                               read_image(image, convert_float2(r) / scale));
}

static inline KRVS_OVERLOAD KRVS_Kernel3x3Colors make_Kernel3x3Colors(__read_only image2d_t image,
                                                                                       float2 coord, float radius) {
  float y = radius / (float)get_image_height(image);
  KRVS_Kernel3x3Colors k;
  k.top = make_LineColors(image, coord, -y, radius);
  k.mid = make_LineColors(image, coord, 0.0f, radius);
  k.bottom = make_LineColors(image, coord, y, radius);
  return k;
}

static inline KRVS_OVERLOAD KRVS_Kernel3x3Colors make_Kernel3x3Colors(__read_only image2d_t image,
                                                                                       int2 gid, int radius) {
  KRVS_Kernel3x3Colors k;
  k.top = make_LineColors(image, gid, -radius, radius);
  k.mid = make_LineColors(image, gid, 0, radius);
  k.bottom = make_LineColors(image, gid, radius, radius);
  return k;
}

static inline float left_luma(KRVS_LineColors line) { return lum(line.left); }
static inline float center_luma(KRVS_LineColors line) { return lum(line.center); }
static inline float right_luma(KRVS_LineColors line) { return lum(line.right); }

#endif
