// Kernel of the colour-chart generator: paints a chart given as rows x cols Lab patches, flattened row
// by row (patch k at 3k, 3k + 1, 3k + 2). Patches are bands of W / cols by H / rows pixels without
// gaps; the chart's first row fills the band of the largest y. The row and column are clamped to the
// chart, so the pixel row y = 0 (where 1 - y / H is exactly 1) and a 1 x 1 image show the last row.
// A chart without patches paints opaque black. The input texture is not read.
#ifndef KRVS_COLOR_CHECKER_CL
#define KRVS_COLOR_CHECKER_CL

#include "korvesta/gpu/kernels/common.cl"
#include "shaders/shared/ColorUtils.cl"

__kernel void kernel_color_checker(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                   __global const float* color_map, int rows, int cols) {
  const Texel2d tex = texel_2d(outTexture);
  if (!get_texel_boundary(tex)) return;

  float4 color = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
  if (rows > 0 && cols > 0) {
    const float u = (float)tex.gid.x / (float)tex.size.x;
    const float v = (float)tex.gid.y / (float)tex.size.y;
    const int column = clamp(convert_int_sat_rtn(u * (float)cols), 0, cols - 1);
    const int row = clamp(convert_int_sat_rtn((1.0f - v) * (float)rows), 0, rows - 1);
    const int k = 3 * (row * cols + column);
    color.xyz = ZVQlab2rgb((float3)(color_map[k], color_map[k + 1], color_map[k + 2]));
  }
  write_image(outTexture, color, tex.gid);
}

#endif
