// Interpolation of 2D images and of single-channel float buffers at texel coordinates.
//
// The filters shift the position by 0.1 texel (not the half texel of a centred filter) before
// taking the integer and fractional parts. Resampling between equal sizes therefore mixes about
// 0.9 of a texel with 0.1 of its left and upper neighbours; the first row and column, whose
// neighbours clamp to themselves, come out unchanged. Results and stored looks depend on it.
#ifndef KORVESTA_GPU_KERNELS_RESAMPLE
#define KORVESTA_GPU_KERNELS_RESAMPLE

#define KRVS_RESAMPLE_SHIFT 0.1f

// Cubic B-spline weights of a fraction a; they sum to 1.
static inline float KRVS_OVERLOAD w0(float a) { return (a * (a * (-a + 3.0f) - 3.0f) + 1.0f) / 6.0f; }
static inline float KRVS_OVERLOAD w1(float a) { return (a * a * (3.0f * a - 6.0f) + 4.0f) / 6.0f; }
static inline float KRVS_OVERLOAD w2(float a) { return (a * (a * (-3.0f * a + 3.0f) + 3.0f) + 1.0f) / 6.0f; }
static inline float KRVS_OVERLOAD w3(float a) { return (a * a * a) / 6.0f; }

static inline float4 KRVS_OVERLOAD cubicFilter(float a, float4 c0, float4 c1, float4 c2, float4 c3) {
  return c0 * w0(a) + c1 * w1(a) + c2 * w2(a) + c3 * w3(a);
}
static inline float KRVS_OVERLOAD cubicFilter(float a, float c0, float c1, float c2, float c3) {
  return c0 * w0(a) + c1 * w1(a) + c2 * w2(a) + c3 * w3(a);
}

static inline float4 KRVS_OVERLOAD tex2D_bilinear(__read_only image2d_t source, float x, float y) {
  x -= KRVS_RESAMPLE_SHIFT;
  y -= KRVS_RESAMPLE_SHIFT;
  const float u = floor(x);
  const float v = floor(y);
  const float px = x - u;
  const float py = y - v;
  const int2 p = (int2)((int)u, (int)v);
  const float4 q00 = read_image(source, p);
  const float4 q10 = read_image(source, p + (int2)(1, 0));
  const float4 q01 = read_image(source, p + (int2)(0, 1));
  const float4 q11 = read_image(source, p + (int2)(1, 1));
  return mix(mix(q00, q10, px), mix(q01, q11, px), py);
}

static inline float4 KRVS_OVERLOAD tex2D_bicubic(__read_only image2d_t source, float x, float y) {
  x -= KRVS_RESAMPLE_SHIFT;
  y -= KRVS_RESAMPLE_SHIFT;
  const float px = floor(x);
  const float py = floor(y);
  const float fx = x - px;
  const float fy = y - py;
  const int ix = (int)px;
  const int iy = (int)py;
  float4 rows[4];
  for (int j = 0; j < 4; ++j) {
    const int row = iy - 1 + j;
    rows[j] = cubicFilter(fx, read_image(source, (int2)(ix - 1, row)), read_image(source, (int2)(ix, row)),
                          read_image(source, (int2)(ix + 1, row)), read_image(source, (int2)(ix + 2, row)));
  }
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// The bicubic pattern over linear-filtered reads, which softens the result slightly.
static inline float4 KRVS_OVERLOAD tex2D_smooth_bicubic(__read_only image2d_t source, float x, float y) {
  x -= KRVS_RESAMPLE_SHIFT;
  y -= KRVS_RESAMPLE_SHIFT;
  const float px = floor(x);
  const float py = floor(y);
  const float fx = x - px;
  const float fy = y - py;
  const float2 span = convert_float2(max(get_image_dim(source) - (int2)(1), (int2)(1)));
  float4 rows[4];
  for (int j = 0; j < 4; ++j) {
    const float row = py - 1.0f + (float)j;
    float4 c[4];
    for (int i = 0; i < 4; ++i) {
      c[i] = read_image(source, (float2)(px - 1.0f + (float)i, row) / span);
    }
    rows[j] = cubicFilter(fx, c[0], c[1], c[2], c[3]);
  }
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// Mean of the 3x3 texels around the position; alpha is always 1.
static inline float4 KRVS_OVERLOAD tex2D_box_average(__read_only image2d_t source, float x, float y) {
  const int2 p = (int2)((int)floor(x - KRVS_RESAMPLE_SHIFT), (int)floor(y - KRVS_RESAMPLE_SHIFT));
  float4 sum = (float4)(0.0f);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      sum += read_image(source, p + (int2)(i, j));
    }
  }
  return (float4)(sum.xyz * (1.0f / 9.0f), 1.0f);
}

// Single-channel buffers: an element outside the buffer reads 0, so buffer filters fade to black at
// the edges where the image filters clamp.
static inline float KRVS_OVERLOAD read_channel(__global const float* buffer, int2 size, int2 gid) {
  const int index = gid.y * size.x + gid.x;
  if (gid.x < 0 || gid.y < 0 || gid.x >= size.x || index < 0 || index >= size.x * size.y) {
    return 0.0f;
  }
  return buffer[index];
}

static inline float KRVS_OVERLOAD tex2D_bilinear(__global const float* buffer, int2 size, float x, float y) {
  x -= KRVS_RESAMPLE_SHIFT;
  y -= KRVS_RESAMPLE_SHIFT;
  const float u = floor(x);
  const float v = floor(y);
  const float px = x - u;
  const float py = y - v;
  const int2 p = (int2)((int)u, (int)v);
  return mix(mix(read_channel(buffer, size, p), read_channel(buffer, size, p + (int2)(1, 0)), px),
             mix(read_channel(buffer, size, p + (int2)(0, 1)), read_channel(buffer, size, p + (int2)(1, 1)), px), py);
}

static inline float KRVS_OVERLOAD channel_bicubic(__global const float* buffer, int2 size, float x, float y) {
  x -= KRVS_RESAMPLE_SHIFT;
  y -= KRVS_RESAMPLE_SHIFT;
  const float px = floor(x);
  const float py = floor(y);
  const float fx = x - px;
  const float fy = y - py;
  const int ix = (int)px;
  const int iy = (int)py;
  float rows[4];
  for (int j = 0; j < 4; ++j) {
    const int row = iy - 1 + j;
    rows[j] = cubicFilter(fx, read_channel(buffer, size, (int2)(ix - 1, row)), read_channel(buffer, size, (int2)(ix, row)),
                          read_channel(buffer, size, (int2)(ix + 1, row)), read_channel(buffer, size, (int2)(ix + 2, row)));
  }
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

#endif
