/*
 * Builds one OpenCL source text at run time and publishes it through two exported C symbols, a
 * byte buffer and its length. The text is the embedded kernel library followed by the probe
 * kernels held here as a string, so the probes can call library functions directly and write the
 * results to buffers or images a test can read back. The first call of probe_program() does the
 * joining and copying; later calls only return the path. Until that call both symbols are zero, so
 * a test has to go through probe_program() before it asks for a probe kernel.
 */
#include "support/ProbeProgram.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "korvesta/gpu/Program.h"

extern "C" {
// Room for the library text and the probes; filled before the first lookup.
__attribute__((visibility("default"))) char tests_kernels_probe_cl[4 << 20];
// Length of the text in bytes, without the zero that follows it. It stays 0 until probe_program()
// has run. The text is always shorter than the buffer's 4 << 20 = 4194304 bytes, so 32 bits hold
// any length that gets here.
__attribute__((visibility("default"))) std::uint32_t tests_kernels_probe_cl_len;
}

namespace korvesta::test {

namespace {

// Tests depend on argument order and output layout, so change both sides together. Many probes
// return early unless get_global_id(1) is 0, which keeps a two-dimensional launch from writing the
// same elements from several rows. kernel_probe_args writes 37 words, with 0xDEAD marking the
// unused fourth word of each three-component vector. kernel_probe_math writes 16 floats per input,
// so 3 inputs need 48. In kernel_probe_kernel_utils the vstore index counts whole vectors: vstore2
// at 3 fills floats 6-7, vstore4 at 2 fills 8-11, and the rows start at 12.
// kernel_probe_color_planes loads eight values at once, so n = 12 would make item 1 read up to
// value 15.
const char* const probes = R"CL(
/* Echoes its arguments as 32-bit words: out = flag, v3 (4 words), b3 (4), b4 (4), b2 (2), v2 (2),
   m (16), s, c, uc, e. */
__kernel void kernel_probe_args(__global uint* out, uint flag, float3 v3, uint3 b3, uint4 b4, uint2 b2,
                                float2 v2, float16 m, short s, char c, uchar uc, KRVS_TransformDirection e) {
  if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
  int k = 0;
  out[k++] = flag;
  out[k++] = as_uint(v3.x); out[k++] = as_uint(v3.y); out[k++] = as_uint(v3.z); out[k++] = 0xDEADu;
  out[k++] = b3.x; out[k++] = b3.y; out[k++] = b3.z; out[k++] = 0xDEADu;
  out[k++] = b4.x; out[k++] = b4.y; out[k++] = b4.z; out[k++] = b4.w;
  out[k++] = b2.x; out[k++] = b2.y;
  out[k++] = as_uint(v2.x); out[k++] = as_uint(v2.y);
  for (int i = 0; i < 16; ++i) out[k++] = as_uint(m[i]);
  out[k++] = (uint)(int)s; out[k++] = (uint)(int)c; out[k++] = (uint)uc; out[k++] = (uint)e;
}

#define PROBE_MATH_OUTPUTS 16
/* Library math on every input x. */
__kernel void kernel_probe_math(__global const float* in, __global float* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  const float x = in[i];
  __global float* o = out + i * PROBE_MATH_OUTPUTS;
  o[0] = fracf(x);
  o[1] = linear_log(x, 0.5f, 1.0f, KRVS_Forward);
  o[2] = linear_log(x, 0.5f, 1.0f, KRVS_Inverse);
  o[3] = linear_log(x, 0.0f, 1.0f, KRVS_Forward);
  o[4] = linear_pow(x, 2.2f, 7.0f, KRVS_Forward);
  o[5] = linear_pow(x, 2.2f, 7.0f, KRVS_Inverse);
  o[6] = linear_pow(x, 2.2f, 7.0f, KRVS_None);
  o[7] = linear_log(x, 0.5f, 1.0f, KRVS_Forward, 0.5f);
  o[8] = lum((float3)(x, 1.0f - x, 0.5f));
  o[9] = float_construct(as_uint(x));
  o[10] = (float)to_int4((float4)(x)).y;
  o[11] = w0(fracf(x)) + w1(fracf(x)) + w2(fracf(x)) + w3(fracf(x));
  o[12] = lerp(1.0f, 3.0f, x);
  o[13] = matrix3x3_mul(make_float3x3((float3)(1, 2, 3), (float3)(4, 5, 6), (float3)(7, 8, 9)), (float3)(x, 1, 2)).y;
  o[14] = float3_multiply_float3x3((float3)(x, 1, 2),
                                   make_float3x3((float3)(1, 2, 3), (float3)(4, 5, 6), (float3)(7, 8, 9))).z;
  o[15] = fract((float4)(x)).w + abs((float3)(-x)).y;
}

/* float_construct of raw words. */
__kernel void kernel_probe_float_construct(__global const uint* in, __global float* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  out[i] = float_construct(in[i]);
}

/* read_channel and channel_bicubic of a single-channel buffer at (x, y). */
__kernel void kernel_probe_channel(__global const float* buffer, int2 size, __global float* out, float x, float y) {
  if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
  out[0] = read_channel(buffer, size, (int2)(-1, 0));
  out[1] = read_channel(buffer, size, size);
  out[2] = read_channel(buffer, size, (int2)(1, 1));
  out[3] = channel_bicubic(buffer, size, x, y);
}

/* A kernel with only a destination: it is argument 0, the own argument follows at 1. */
__kernel void kernel_probe_fill(__write_only image2d_t destination, float4 value) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  write_image(destination, value + (float4)(texel.gid.x, texel.gid.y, 0.0f, 0.0f), texel.gid);
}

/* A kernel with only a source: the grid is the source's size. */
__kernel void kernel_probe_read(__read_only image2d_t source, __global float* out) {
  Texel2d texel;
  texel.gid = (int2)(get_global_id(0), get_global_id(1));
  texel.size = get_image_dim(source);
  if (!get_texel_boundary(texel)) return;
  out[texel.gid.y * texel.size.x + texel.gid.x] = read_image(source, texel.gid).x;
}

/* A source, a destination and one own argument at index 2. */
__kernel void kernel_probe_scale(__read_only image2d_t source, __write_only image2d_t destination, float scale) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  write_image(destination, sampled_color(source, texel.size, texel.gid) * scale, texel.gid);
}

/* The colour utilities on n colours (r, g, b triples), one conversion or round trip per mode. */
__kernel void kernel_probe_color_utils(__global const float* in, __global float* out, int mode, int n) {
  const int i = get_global_id(0);
  if (i >= n || get_global_id(1) != 0) return;
  const float3 c = vload3(i, in);
  float3 r = c;
  switch (mode) {
    case 0: r = ZVQlab2rgb(ZVQrgb2lab(c)); break;
    case 1: r = ZVQhsv2rgb(ZVQrgb2hsv(c)); break;
    case 2: r = ZVQrgb2hsv(c); break;
    case 3: r = ZVQrgb2lab(c); break;
    case 4: r = ZVQlch2rgb(ZVQrgb2lch(c)); break;
    case 5: r = ZVQyuv_n2rgb(ZVQrgb2yuv_n(c)); break;
    case 6: r = acescct_to_acescg((float4)(c, 1.0f)).xyz; break;
    case 7: r = ZVQsrgb2rgb(ZVQrgb2srgb(c)); break;
  }
  vstore3(r, i, out);
}

/* The curves of colour planes on n values (n a multiple of 8), eight a work item, one curve per mode:
   0 series_log2, 1 series_exp2, 2 planes_srgb_decode, 3 planes_srgb_encode, 4 planes_lab_f, 5
   nonnegative_power with the exponent 1.225 on values 0-2, -0.8 on 3-5 and 0 on 6-7. */
__kernel void kernel_probe_color_planes(__global const float* in, __global float* out, int mode, int n) {
  const int i = get_global_id(0);
  if (i * 8 >= n || get_global_id(1) != 0) return;
  const float8 v = vload8(i, in);
  float8 r = v;
  switch (mode) {
    case 0: r = series_log2(v); break;
    case 1: r = series_exp2(v); break;
    case 2: r = planes_srgb_decode(v); break;
    case 3: r = planes_srgb_encode(v); break;
    case 4: r = planes_lab_f(v); break;
    case 5:
      r = (float8)(nonnegative_power(v.s012, 1.225f), nonnegative_power(v.s345, -0.8f),
                   nonnegative_power((float3)(v.s67, 1.0f), 0.0f).s01);
      break;
  }
  vstore8(r, i, out);
}

/* The kernel utilities: matrix products of m16 (rows), m4 (rows) and v, then the 3x3 neighbourhood
   of gid with its lumas. Writes 51 floats. */
__kernel void kernel_probe_kernel_utils(__read_only image2d_t image, __global float* out, int2 gid, int radius,
                                        float16 m16, float4 m4, float3 v) {
  if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
  float3x3 m;
  m.s0 = m16.s012;
  m.s1 = m16.s456;
  m.s2 = m16.s89a;
  vstore3(mat3x3_mul_vec3(m, v), 0, out);
  vstore3(mat3x3_mul_vec3(v, m), 1, out);
  vstore2(mat2x2_mul_vec2(m4, v.xy), 3, out);
  vstore4(mat4x4_mul_vec4(m16, (float4)(v, 1.0f)), 2, out);
  KRVS_Kernel3x3Colors k = make_Kernel3x3Colors(image, gid, radius);
  KRVS_LineColors rows[3] = {k.top, k.mid, k.bottom};
  for (int r = 0; r < 3; ++r) {
    __global float* o = out + 12 + r * 12;
    vstore3(rows[r].left, 0, o);
    vstore3(rows[r].center, 1, o);
    vstore3(rows[r].right, 2, o);
    o[9] = rows[r].leftIntensity;
    o[10] = rows[r].centerIntensity;
    o[11] = rows[r].rightIntensity;
  }
  out[48] = left_luma(k.mid);
  out[49] = center_luma(k.mid);
  out[50] = right_luma(k.mid);
}
)CL";

}  // namespace

// Fills the exported buffer on the first call and returns the library path, not the program text.
// Callers on several threads may race here: one does the work and the others wait until the buffer
// and its length are complete. A text that is too long throws std::length_error to the caller.
const std::string& probe_program() {
  static std::once_flag once;
  // An exception leaves the flag unset, so the next call runs the whole block again instead of
  // returning a path with nothing published behind it.
  std::call_once(once, [] {
    std::string text;
    get_kernel_source(text);
    // The probes have to come after the library: they use its functions, types and macros, and
    // OpenCL C needs those declared before their first use.
    text += probes;
    // The test is >= and not > so that at least one byte stays free. The buffer has static storage
    // and starts zeroed, so that byte ends the text as a C string. A text of 4194303 bytes still
    // fits, one of 4194304 is refused. Checking before the copy also means that a refused text
    // leaves both symbols untouched.
    if (text.size() >= sizeof(tests_kernels_probe_cl)) {
      throw std::length_error("probe program does not fit its symbol");
    }
    // Copies the characters only; the terminating zero is already in the buffer.
    std::memcpy(tests_kernels_probe_cl, text.data(), text.size());
    // The narrowing cast loses nothing, because the check above has bounded the size.
    tests_kernels_probe_cl_len = static_cast<std::uint32_t>(text.size());
  });
  // Refers to the header's inline constant, a single object shared by all translation units, so
  // the reference stays valid after the call.
  return probe_library_path;
}

}  // namespace korvesta::test
