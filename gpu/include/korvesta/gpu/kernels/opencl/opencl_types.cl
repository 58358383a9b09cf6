// Work-item records of the kernels and the 3x3 matrix type.
#ifndef KORVESTA_GPU_KERNELS_OPENCL_OPENCL_TYPES
#define KORVESTA_GPU_KERNELS_OPENCL_OPENCL_TYPES

// A work item's position and the extent it covers.
typedef struct Texel1d {
  int gid;
  int size;
} Texel1d;

typedef struct Texel2d {
  int2 gid;
  int2 size;
} Texel2d;

typedef struct Texel3d {
  int3 gid;
  int3 size;
} Texel3d;

typedef struct Size {
  int width;
  int height;
  int depth;
} Size;

// Kernel-side twin of the host's CommandEncoder::ComputeSize.
typedef struct ComputeSize {
  Size grid;
  Size block;
  int threads_in_grid;
} ComputeSize;

// Row-major 3x3 matrix. The rows s0..s2 (= v[0..2]) are float3, 16 bytes each, and the named
// elements m11..m33 sit on those rows (each row has one padding word). entries / entries2 are the
// same storage seen as plain floats, so only their first three elements coincide with row 0:
// fill and read a matrix through one view (make_float3x3 and matrix3x3_mul use the rows).
typedef union float3x3 {
  struct {
    float m11, m12, m13, m1_pad;
    float m21, m22, m23, m2_pad;
    float m31, m32, m33, m3_pad;
  };
  struct {
    float3 s0, s1, s2;
  };
  float3 v[3];
  float entries[9];
  float entries2[3][3];
} float3x3;

#endif
