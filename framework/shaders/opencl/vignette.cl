// Kernel of VignetteKernel (Vignette.cpp): an exposure change in stops that fades in between the
// start and the end distance from the centre, over an ellipse of the given ratio, laid over the input
// with an opacity.
//
// Distances are measured in frame-height units: the horizontal axis is scaled by the frame's aspect
// so the shape is round in pixels. The region (roi) is the part of the full frame this image shows;
// the gate arguments shift the centre past a film gate's frame line (zero when nothing is gated).
#ifndef KRVS_VIGNETTE_CL
#define KRVS_VIGNETTE_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"

#define KRVS_VIGNETTE_EPS 1.0e-8f

// One pixel of the vignette over `in`, at the texel of a frame of the texel's size.
static inline float4 vignette_color(float4 in, Texel2d texel, float2 center_point, float start_point,
                                    float end_point, float exposure, float ratio, float opacity, int gate_height,
                                    int gate_offset_y, int gate_border_y, float2 roi_min, float2 roi_max)
{
    const float w = (float)texel.size.x;
    const float h = (float)texel.size.y;

    float2 region_min = roi_min;
    float2 region_max = roi_max;
    float2 size = region_max - region_min;
    if (size.x <= 0.0f || size.y <= 0.0f || region_min.x < 0.0f || region_min.y < 0.0f || region_max.x > 1.0f ||
        region_max.y > 1.0f) {
        region_min = (float2)(0.0f, 0.0f);
        region_max = (float2)(1.0f, 1.0f);
        size = region_max - region_min;
    }
    const float roi_w = fmax(size.x, KRVS_VIGNETTE_EPS);
    const float roi_h = fmax(size.y, KRVS_VIGNETTE_EPS);

    const float2 p = convert_float2(texel.gid) + 0.5f;
    const float2 uv = region_min + (float2)(p.x / w, p.y / h) * size;

    const float2 circle = (float2)((roi_h * w) / fmax(roi_w * h, KRVS_VIGNETTE_EPS), 1.0f);
    const float2 ellipse = ratio < 0.0f ? (float2)(1.0f, 1.0f - ratio) : (float2)(1.0f + ratio, 1.0f);
    const float2 s = circle * ellipse;

    const float2 coords = uv * s;
    float2 c = center_point * s;

    const float full_height = h / roi_h;
    const float y_full = p.y / fmax(roi_h, KRVS_VIGNETTE_EPS) + region_min.y * full_height;
    const float shift = (float)(gate_height + gate_border_y) / fmax(full_height, KRVS_VIGNETTE_EPS) * s.y;
    if (y_full < (float)gate_offset_y) {
        c.y -= shift;
    } else if (y_full >= (float)(gate_height + gate_offset_y)) {
        c.y += shift;
    }

    const float t = smoothstep(start_point, end_point, distance(coords, c));
    const float3 rgb = mix(in.xyz, in.xyz * exp2(exposure), t);
    return blend(in, (float4)(rgb, in.w), KRVS_Normal, opacity);
}

__kernel void kernel_vignette(__read_only image2d_t source,
                              __write_only image2d_t destination,
                              float2 center_point,
                              float start_point,
                              float end_point,
                              float exposure,
                              float ratio,
                              float opacity,
                              int gate_height,
                              int gate_offset_y,
                              int gate_border_y,
                              int gate_left,
                              int gate_right,
                              float2 roi_min,
                              float2 roi_max)
{
    (void)gate_left;
    (void)gate_right;
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;

    const float4 in = sampled_color(source, texel.size, texel.gid);
    write_image(destination,
                vignette_color(in, texel, center_point, start_point, end_point, exposure, ratio, opacity, gate_height,
                               gate_offset_y, gate_border_y, roi_min, roi_max),
                texel.gid);
}

#endif
