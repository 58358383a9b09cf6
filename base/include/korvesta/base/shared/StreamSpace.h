#ifndef KORVESTA_SHADERS_SHARED_STREAM_SPACE_H
#define KORVESTA_SHADERS_SHARED_STREAM_SPACE_H

/* The colour-space record of an image stream, shared by the host and the kernels.

   Compiled both as C++ and as OpenCL C. The parameter records and the enumeration are one
   declaration for both sides. The transform records differ: on the host the matrices are plain
   16-float arrays (row order) and every LUT parameter record carries a pointer to its texels, and
   the stream space adds its id and display name; in a kernel the matrices are float16 and the
   records are packed, so a whole stream space is 240 bytes there. */

typedef enum KRVS_StreamSpace_Type {
  KRVS_Pass = -1,
  KRVS_ColorSpace = 0,
  KRVS_Camera = 30
} KRVS_StreamSpace_Type;

#ifdef __OPENCL_VERSION__
#define KRVS_STREAM_SPACE_PACKED __attribute__((packed))
#else
#include <array>
#include <cstdint>
#include <string>

typedef std::uint32_t uint;

#define KRVS_STREAM_SPACE_PACKED
#endif

/* Per-channel power curve with a linear toe. */
typedef struct KRVS_STREAM_SPACE_PACKED KRVS_GammaParameters {
  uint enabled;
  float base;
  float lin_side_break;
  float lin_side_coeff;
  float lin_side_offset;
  float lin_side_slope;
  float gamma_side_break;
} KRVS_GammaParameters;

/* Per-channel logarithmic curve with a linear toe; `base` is carried, only `log2_base` is used. */
typedef struct KRVS_STREAM_SPACE_PACKED KRVS_LogParameters {
  uint enabled;
  float base;
  float log_side_slope;
  float log_side_offset;
  float lin_side_slope;
  float lin_side_offset;
  float lin_side_break;
  float log_side_break;
  float linear_slope;
  float linear_offset;
  float log2_base;
} KRVS_LogParameters;

typedef struct KRVS_STREAM_SPACE_PACKED KRVS_StreamSpace_Params {
  KRVS_GammaParameters gamma;
  KRVS_LogParameters log;
} KRVS_StreamSpace_Params;

#ifdef __OPENCL_VERSION__

typedef struct KRVS_STREAM_SPACE_PACKED KRVS_LutParameters {
  uint enabled;
  uint size;
  uint channels;
} KRVS_LutParameters;

/* The matrices are carried and copied; no transform formula applies them. */
typedef struct KRVS_STREAM_SPACE_PACKED KRVS_StreamSpace_TransformFunc {
  uint is_identity;
  float16 cs_forward_matrix;
  float16 cs_inverse_matrix;
  KRVS_StreamSpace_Params cs_params;
} KRVS_StreamSpace_TransformFunc;

typedef struct KRVS_STREAM_SPACE_PACKED KRVS_StreamSpace_TransformLut {
  uint is_identity;
  KRVS_LutParameters forward;
  KRVS_LutParameters inverse;
} KRVS_StreamSpace_TransformLut;

typedef struct KRVS_STREAM_SPACE_PACKED KRVS_StreamSpace {
  KRVS_StreamSpace_Type type;
  uint expandable;
  KRVS_StreamSpace_TransformFunc transform_func;
  KRVS_StreamSpace_TransformLut transform_lut;
} KRVS_StreamSpace;

#define KRVS_STREAM_MATRIX_IDENTITY \
  (float16)(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f)

__constant float16 stream_matrix_transform_identity = KRVS_STREAM_MATRIX_IDENTITY;

__constant KRVS_StreamSpace_TransformFunc stream_space_transform_func_identity = {
    1, KRVS_STREAM_MATRIX_IDENTITY, KRVS_STREAM_MATRIX_IDENTITY, {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};

__constant KRVS_StreamSpace_TransformLut stream_space_transform_lut_identity = {1, {0, 1, 4}, {0, 1, 4}};

#else /* host */

/* 4x4 matrix in row order. */
typedef std::array<float, 16> KRVS_Matrix4x4;

inline constexpr KRVS_Matrix4x4 stream_matrix_transform_identity = {
    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

/* The one texel of the identity LUT: a 1-point table of zeros. */
inline constexpr float stream_space_identity_texel[4] = {0.0f, 0.0f, 0.0f, 0.0f};

/* `data` points at `size`^3 x `channels` floats, red fastest, then green, then blue. The tables
   are static, so copies of a record share them. */
struct KRVS_LutParameters {
  uint enabled = 0;
  uint size = 1;
  uint channels = 4;
  const float* data = stream_space_identity_texel;
};

struct KRVS_StreamSpace_TransformFunc {
  uint is_identity = 1;
  KRVS_Matrix4x4 cs_forward_matrix = stream_matrix_transform_identity;
  KRVS_Matrix4x4 cs_inverse_matrix = stream_matrix_transform_identity;
  KRVS_StreamSpace_Params cs_params = {};
};

struct KRVS_StreamSpace_TransformLut {
  uint is_identity = 1;
  KRVS_LutParameters forward = {};
  KRVS_LutParameters inverse = {};
};

/* Identities: no curve, identity matrices, a disabled 1-point table. */
inline constexpr KRVS_StreamSpace_TransformFunc stream_space_transform_func_identity = {};
inline constexpr KRVS_StreamSpace_TransformLut stream_space_transform_lut_identity = {};

/* A default-constructed record is the default space: an ordinary, non-expandable colour space that
   transforms nothing, "rec_709_g22" / "Rec.709". */
struct KRVS_StreamSpace {
  KRVS_StreamSpace_Type type = KRVS_ColorSpace;
  uint expandable = 0;
  KRVS_StreamSpace_TransformFunc transform_func = stream_space_transform_func_identity;
  KRVS_StreamSpace_TransformLut transform_lut = stream_space_transform_lut_identity;
  std::string id = "rec_709_g22";
  std::string name = "Rec.709";
};

inline KRVS_StreamSpace default_stream_space() { return KRVS_StreamSpace{}; }

static_assert(sizeof(KRVS_StreamSpace_Type) == 4, "the stream-space type is a 32-bit value on both sides");
static_assert(sizeof(KRVS_GammaParameters) == 28, "kernel layout: 7 words");
static_assert(sizeof(KRVS_LogParameters) == 44, "kernel layout: 11 words");

#endif

#undef KRVS_STREAM_SPACE_PACKED

#endif
