/*
 * Runs small OpenCL kernels that expose single functions of the grain code to tests, one result
 * row per input item. The program is assembled at run time: grain_probe_program takes the regular
 * kernel source, appends the probe kernels and stores the text in exported symbols of this
 * library. run_probe asks for that program while it creates its Function, so the symbols are
 * filled before a kernel is looked up. The two public run functions only fix the element type,
 * float or 32-bit word, and pass everything on to run_probe.
 */
#include "support/GrainProbe.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"

extern "C" {
// Room for the program text and the probes; filled before the first lookup.
__attribute__((visibility("default"))) char tests_kernels_grain_probe_cl[4 << 20];
// Byte count of the text in the array above, 0 until grain_probe_program has run. C linkage keeps
// both names unmangled and default visibility exports them, so they can be found by name in the
// library; renaming either breaks that lookup.
__attribute__((visibility("default"))) std::uint32_t tests_kernels_grain_probe_cl_len;
}

namespace korvesta::test {

namespace {

// Appended to the regular kernel source, so the probes can call its functions directly. Buffer
// probes take input, output and count as arguments 0 to 2, and their guard drops work items past
// count or outside row 0. Hash-range values are built from arbitrary bits by keeping sign and
// mantissa and capping the exponent field at 143: 0x7F800000, an infinity, becomes 2^16 = 65536,
// and the largest mantissa stays below 2^17. No NaN or infinity can arise this way. Comparing
// as_uint bits also tells -0 from 0, which a float comparison would not.
const char* const probes = R"CL(
/* Per item x: the hash family on (x, x + 1, x + 2, x + 3) and random of the bit patterns. */
__kernel void kernel_grain_probe_hash(__global const uint* in, __global uint* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  const uint x = in[i];
  __global uint* o = out + i * 8;
  o[0] = hash(x);
  o[1] = hash((uint2)(x, x + 1u));
  o[2] = hash((uint3)(x, x + 1u, x + 2u));
  o[3] = hash((uint4)(x, x + 1u, x + 2u, x + 3u));
  o[4] = as_uint(random(as_float(x)));
  o[5] = as_uint(random(as_float2((uint2)(x, x + 1u))));
  o[6] = as_uint(random(as_float3((uint3)(x, x + 1u, x + 2u))));
  o[7] = as_uint(random(as_float4((uint4)(x, x + 1u, x + 2u, x + 3u))));
}

/* Per item x: 1 where the fast forms of the noise equal their definitions bit for bit: (0) fract of a
   hash-range value (|v| < 2^17, made of the bits of x), (1) snoise against grad4 of its two randoms,
   (2) the generator's sixteen-lane snoise against snoise. */
__kernel void kernel_grain_probe_forms(__global const uint* in, __global uint* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  const uint x = in[i];
  const float v = as_float((x & 0x807FFFFFu) | (min((x >> 23) & 0xFFu, 143u) << 23));
  out[i * 3 + 0] = as_uint(krvs_fract_bounded(v)) == as_uint(krvs_fract(v)) ? 1u : 0u;
  const float t = random(as_float(x));
  const float4 p = (float4)(random(as_float(x ^ 0x1u)), t, random(as_float(x ^ 0x2u)), t);
  const float4 definition = grad4(0.5f, (float4)(random(mix((float4)(random(p)), (float4)(t), t * p))));
  const float4 fast = snoise(t, p);
  out[i * 3 + 1] = all(as_uint4(fast) == as_uint4(definition)) ? 1u : 0u;
  out[i * 3 + 2] = as_uint(snoise_lanes(t, (float16)(p.x), p.z).s2) == as_uint(fast.x) ? 1u : 0u;
}

/* Per item x: 1 where the hashes' fraction equals fract of a hash-range value (made of the bits of x
   as kernel_grain_probe_forms makes it) in value, in every lane of a sixteen-lane vector. */
__kernel void kernel_grain_probe_fract_hash(__global const uint* in, __global uint* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  const uint x = in[i];
  const float v = as_float((x & 0x807FFFFFu) | (min((x >> 23) & 0xFFu, 143u) << 23));
  const float16 lanes = (float16)(v) * (float16)(1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.25f, -0.25f,
                                                 4.0f, -4.0f, 0.125f, -0.125f, 8.0f, -8.0f, 1.0f, -1.0f);
  out[i] = all(krvs_fract_hash(lanes) == krvs_fract_bounded(lanes)) ? 1u : 0u;
}

/* The sine and cosine by a quadrant from a compare-and-select rounding and a compare-and-select
   choice of polynomial and sign: the plain form of krvs_sin() and krvs_cos() (shift 0 and 1). */
static inline float16 grain_probe_sine_reference(float16 x, int shift) {
  const float16 kf = x * 0.636619772f;
  const int16 q = convert_int16(kf + select((float16)(-0.5f), (float16)(0.5f), isgreaterequal(kf, (float16)(0.0f))));
  const float16 k = convert_float16(q);
  float16 r = x - k * 1.5703125f;
  r = r - k * 4.837512969970703125e-4f;
  r = r - k * 7.549789948768648e-8f;
  const float16 r2 = r * r;
  const int16 quadrant = q + shift;
  const float16 v = select(krvs_sin_poly(r2, r), krvs_cos_poly(r2), (quadrant & 1) != 0);
  return select(v, -v, (quadrant & 2) != 0);
}

/* Per item x: 1 where the sine and cosine of a noise-range argument (|v| < 2^17, made of the bits of
   x) and of its scaled and negated copies equal grain_probe_sine_reference() bit for bit: (0) the
   sixteen-lane krvs_sin, (1) krvs_cos, (2) krvs_sines() of the copies, (3) the scalar krvs_sin. */
__kernel void kernel_grain_probe_sine_forms(__global const uint* in, __global uint* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  const uint x = in[i];
  const float v = as_float((x & 0x807FFFFFu) | (min((x >> 23) & 0xFFu, 143u) << 23));
  const float16 lanes = (float16)(v) * (float16)(1.0f, -1.0f, 0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f,
                                                 0.0625f, -0.0625f, 0.75f, -0.75f, 0.375f, -0.375f, 0.0f, -0.0f);
  const float16 sine = grain_probe_sine_reference(lanes, 0);
  out[i * 4 + 0] = all(as_uint16(krvs_sin(lanes)) == as_uint16(sine)) ? 1u : 0u;
  out[i * 4 + 1] = all(as_uint16(krvs_cos(lanes)) == as_uint16(grain_probe_sine_reference(lanes, 1))) ? 1u : 0u;
  float16 sines[2] = {lanes, -lanes};
  krvs_sines(sines, 2);
  out[i * 4 + 2] = all(as_uint16(sines[0]) == as_uint16(sine))
                           && all(as_uint16(sines[1]) == as_uint16(grain_probe_sine_reference(-lanes, 0)))
                       ? 1u
                       : 0u;
  out[i * 4 + 3] = as_uint(krvs_sin(v)) == as_uint(sine.s0) ? 1u : 0u;
}

/* Per item: in = 8 floats (a, b, c, d, e, f, g, h). */
#define GRAIN_PROBE_OUTPUTS 16
__kernel void kernel_grain_probe_noise(__global const float* in, __global float* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  __global const float* v = in + i * 8;
  __global float* o = out + i * GRAIN_PROBE_OUTPUTS;
  const float3 overlay = blendOverlay((float3)(v[0], v[1], v[2]), (float3)(v[3], v[4], v[5]));
  o[0] = overlay.x; o[1] = overlay.y; o[2] = overlay.z;
  const float2 rotated = coord_rot((float2)(v[0], v[1]), 0.0f, v[6], v[7]);
  o[3] = rotated.x; o[4] = rotated.y;
  /* The noise at (a, b, c) scaled onto the lattice of unit 1/256 with time d. */
  const float texel = 1.0f / 256.0f;
  o[5] = pnoise3D((float3)(v[0], v[1], v[2]), v[3], texel);
  o[6] = pnoise3D_full((float3)(v[0], v[1], v[2]), v[3], texel);
  const float4 layers = pnoise3D_grain((float2)(v[0], v[1]), v[3], v[3] / 2.0f, texel);
  o[7] = layers.x - pnoise3D_full((float3)(v[0], v[1], 0.0f), v[3], texel);
  o[8] = layers.y - pnoise3D_full((float3)(v[0], v[1], 1.0f), v[3], texel);
  o[9] = layers.z - pnoise3D_full((float3)(v[0], v[1], 2.0f), v[3], texel);
  o[10] = layers.w - pnoise3D_full((float3)(v[0], v[1], 1.0f), v[3] / 2.0f, texel);
  o[11] = krvs_sin(v[4]);
  o[12] = krvs_cos(v[4]);
  o[13] = krvs_floor(v[5]);
  o[14] = get_grain_opacity(v[0], v[1]);
  o[15] = snoise(v[3], (float4)(v[0], v[1], v[2], v[3])).x;
}

/* Per item x: the elementary functions of the grain kernels (float4 forms, lane 0). */
__kernel void kernel_grain_probe_math(__global const float* in, __global float* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  const float4 x = (float4)(in[i]);
  out[i * 4 + 0] = krvs_exp(x).x;
  out[i * 4 + 1] = krvs_log(x).x;
  out[i * 4 + 2] = krvs_powr(x, 0.8f).x;
  out[i * 4 + 3] = get_grain_opacities(in[i]).y;
}

/* Per texel of a width x height grid over `source`: the generator's tiled point luma minus the luma
   of sampled_color. */
__kernel void kernel_grain_probe_point_luma(__read_only image2d_t source, __global float* out, int width, int height) {
  __local float tile[KRVS_FILM_GRAIN_LUMA_TILE];
  const int2 size = (int2)(width, height);
  const int2 item = (int2)(get_global_id(0), get_global_id(1));
  const int2 gid = min(item, size - (int2)(1));
  const int2 first = (int2)(get_group_id(0), get_group_id(1)) * (int2)(get_local_size(0), get_local_size(1));
  const int2 last = min(first + (int2)(get_local_size(0), get_local_size(1)) - (int2)(1), size - (int2)(1));
  const int4 bounds = film_grain_tile_region(source, size, first, last);
  film_grain_fill_tile(source, bounds, tile);
  const float tiled = film_grain_tile_lumas(source, size, min(gid.x + (int4)(0, 1, 2, 3), width - 1), gid.y, 0, 1, bounds, tile).s0;
  if (any(item != gid)) return;
  out[gid.y * width + gid.x] = tiled - film_grain_luma(sampled_color(source, size, gid));
}

/* Per item: in = (x, y, grain width, grain height, scale, cluster size, rotation, timer, point luma);
   out = the generator's texel by the per-texel formulas (every-corner noise) at chroma 0.5. */
__kernel void kernel_grain_probe_generator_texel(__global const float* in, __global float* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  __global const float* v = in + i * 9;
  const float width = v[2] * v[4];
  const float height = v[3] * v[4];
  const float cluster = v[5];
  const float timer = v[7];
  const float2 pos = (float2)(v[0], v[1]) / (float2)(width, height);
  const float3 rotOffset = snoise(timer, (float4)(pos.x, timer, pos.y, timer)).xyz * v[6];
  const float2 mult = (float2)(width / cluster / v[4], height / cluster / v[4]);
  const float2 p = coord_rot(pos, rotOffset.x, width, height) * mult;
  const float texel = 1.0f / 256.0f / cluster;
  const float g1 = pnoise3D_full((float3)(p, 0.0f), timer, texel);
  const float g2 = pnoise3D_full((float3)(p, 1.0f), timer / 2.0f, texel);
  float3 grain = (float3)(mix(g1, g2, v[8]));
  grain.y = mix(grain.x, pnoise3D_full((float3)(p, 1.0f), timer, texel), 0.5f);
  grain.z = mix(grain.x, pnoise3D_full((float3)(p, 2.0f), timer, texel), 0.5f);
  out[i * 3 + 0] = grain.x + 0.5f;
  out[i * 3 + 1] = grain.y + 0.5f;
  out[i * 3 + 2] = grain.z + 0.5f;
}

/* The film grain resampler's conversion of half-float bits, eight patterns from in[i] on, next to
   vload_half8's (out: 8 words of each, as float bits). */
__kernel void kernel_grain_probe_half_floats(__global const uint* in, __global uint* out, uint count) {
  const uint i = get_global_id(0);
  if (i >= count || get_global_id(1) != 0) return;
  ushort bits[8];
  for (int k = 0; k < 8; ++k) bits[k] = (ushort)(in[i] + (uint)k);
  __global uint* o = out + i * 16;
  vstore8(as_uint8(film_grain_half_floats(vload8(0, bits))), 0, o);
  vstore8(as_uint8(vload_half8(0, (__private const half*)bits)), 1, o);
}

/* A buffer of half-float grain texels (three halves each, alpha 1), row by row, into an image of its
   size and back. */
__kernel void kernel_grain_probe_half_to_image(__global const half* texels, __write_only image2d_t image) {
  const int2 gid = (int2)(get_global_id(0), get_global_id(1));
  const int2 size = get_image_dim(image);
  if (any(gid >= size)) return;
  write_imagef(image, gid, (float4)(vload_half3((size_t)gid.y * (size_t)size.x + (size_t)gid.x, texels), 1.0f));
}

__kernel void kernel_grain_probe_image_to_half(__read_only image2d_t image, __global half* texels) {
  const int2 gid = (int2)(get_global_id(0), get_global_id(1));
  const int2 size = get_image_dim(image);
  if (any(gid >= size)) return;
  vstore_half3_rte(read_image(image, gid).xyz, (size_t)gid.y * (size_t)size.x + (size_t)gid.x, texels);
}

/* The recording kernel of the filter-chain tests: destination = source + value. */
__kernel void kernel_grain_probe_add(__read_only image2d_t source, __write_only image2d_t destination, float value) {
  const Texel2d texel = texel_2d(destination);
  if (!get_texel_boundary(texel)) return;
  write_image(destination, sampled_color(source, texel.size, texel.gid) + value, texel.gid);
}
)CL";

// The caller must pass the stride written in the kernel, as nothing here checks it.
// kernel_grain_probe_hash writes 8 values per item, the forms probe 3, the fract_hash probe 1, the
// sine forms and math probes 4, the noise and half_floats probes 16, the generator_texel probe 3.
// Inputs are one element per item, except 8 floats for the noise probe and 9 for generator_texel.
// The probes that take images have other parameter lists and cannot run through this function.
template <typename T>
std::vector<T> run_probe(cl_command_queue queue, const std::string& name, const std::vector<T>& input,
                         std::size_t count, std::size_t outputs_per_item) {
  // Evaluating the last argument fills the program symbols on first use, before the Function
  // constructor starts. Passing a stored path instead would skip that step and leave an empty
  // program.
  auto function = std::make_shared<Function>(queue, name, true, grain_probe_program());
  // Sized by the input itself, not by count, so input must hold at least count times the probe's
  // values per item: 100 items of the noise probe need 800 floats.
  auto in = MemoryHolder::Make(queue, input.data(), input.size() * sizeof(T));
  // Results for item i start at i * outputs_per_item. With 100 items and 16 outputs this is 1600
  // elements, or 6400 bytes; a stride smaller than the kernel's would let it write past the end.
  auto out = MemoryHolder::Make(queue, nullptr, count * outputs_per_item * sizeof(T));
  function->execute([&](CommandEncoder& encoder) {
    encoder.set(*in, 0);
    encoder.set(*out, 1);
    // The kernels declare count as a 32-bit uint. A std::size_t is 8 bytes on 64-bit platforms and
    // would not match the argument's size, hence the cast.
    encoder.set(static_cast<std::uint32_t>(count), 2);
    // One work item per input in a single row, which is the row the probes' get_global_id(1) guard
    // lets through.
    return CommandEncoder::Size{count, 1, 1};
  });
  std::vector<T> result(count * outputs_per_item);
  const Error error = out->get_contents(result.data(), result.size() * sizeof(T));
  // The result vector starts out as zeros, and 0 is a meaningful answer of the probes that report
  // 1 for a match. Throwing keeps a failed read from passing for real output.
  if (error) {
    throw std::runtime_error("probe read failed: " + error.get_message());
  }
  return result;
}

}  // namespace

const std::string& grain_probe_program() {
  // Concurrent first callers wait until one of them has filled the symbols. If the lambda throws,
  // the flag stays unset, so the next call tries again and reports the error anew instead of
  // returning a path to an empty program.
  static std::once_flag once;
  std::call_once(once, [] {
    std::string text;
    get_kernel_source(text);
    // The order matters: OpenCL C needs a function declared before its use, and the probes call
    // hash, snoise, krvs_sin and others from the source before them.
    text += probes;
    // Equality is refused as well, so at least one zero byte of the zero-initialised array follows
    // the text. The room is 4 << 20 = 4194304 bytes, and the longest text accepted is 4194303.
    if (text.size() >= sizeof(tests_kernels_grain_probe_cl)) {
      throw std::length_error("grain probe program does not fit its symbol");
    }
    std::memcpy(tests_kernels_grain_probe_cl, text.data(), text.size());
    // The copy carries no terminator of its own, so the length is stored beside it. It is below 4
    // MiB here, so the narrowing cast loses nothing.
    tests_kernels_grain_probe_cl_len = static_cast<std::uint32_t>(text.size());
  });
  // Callers get the path of the library that carries the symbols, not the program text. They
  // should take it from this call rather than use the path directly, since the call is what fills
  // the symbols.
  return grain_probe_library_path;
}

// For probes with float input and output: noise, math and generator_texel. In the noise probe,
// outputs 7 to 10 are differences between a layer of pnoise3D_grain and a separate pnoise3D_full
// call, so values near 0 mean agreement.
std::vector<float> run_float_probe(cl_command_queue queue, const std::string& name, const std::vector<float>& input,
                                   std::size_t count, std::size_t outputs_per_item) {
  return run_probe(queue, name, input, count, outputs_per_item);
}

// For probes on bit patterns: the hashes, the 1-or-0 equality checks and the half-float
// conversion. The last reads eight consecutive patterns from each input, so inputs 0, 8, 16 and so
// on up to 65528, 8192 items in all, cover each 16-bit pattern once. Its 16 outputs are the
// converted eight followed by the eight of vload_half8, both as float bits, so a caller compares
// word k with word k + 8.
std::vector<std::uint32_t> run_uint_probe(cl_command_queue queue, const std::string& name,
                                          const std::vector<std::uint32_t>& input, std::size_t count,
                                          std::size_t outputs_per_item) {
  return run_probe(queue, name, input, count, outputs_per_item);
}

}  // namespace korvesta::test
