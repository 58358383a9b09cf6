// Kernel of TransformKernel (OverscanKernels.cpp): scales, shifts and rotates the picture about the
// frame centre; positions outside the frame are opaque black, and so is everything for a scale that
// is not positive.
#ifndef KRVS_TRANSFORMATION_CL
#define KRVS_TRANSFORMATION_CL

#include "korvesta/gpu/kernels/common.cl"

// `rotation` holds the cosine and sine of the angle (the same for every texel: given by the host).
static inline float2 affine2d_transform(float2 uv, float aspect, float sx, float sy, float2 rotation) {
    uv = (float2)(uv.x, uv.y / aspect);
    const float ca = rotation.x;
    const float sa = rotation.y;
    uv = (float2)(sx * (ca * uv.x + sa * uv.y), sy * (-sa * uv.x + ca * uv.y));
    return (float2)(uv.x, uv.y * aspect);
}

__kernel void kernel_transformation(__read_only image2d_t source,
                                    __write_only image2d_t destination,
                                    float scale_x,
                                    float scale_y,
                                    float x,
                                    float y,
                                    float2 rotation)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;
    if (!(scale_x > 0.0f) || !(scale_y > 0.0f)) {
        write_image(destination, (float4)(0.0f, 0.0f, 0.0f, 1.0f), texel.gid);
        return;
    }
    const float W = (float)texel.size.x;
    const float H = (float)texel.size.y;
    const float aspect = (W * scale_x) / (H * scale_y);
    // Texel centres: the identity copies every texel, the last row and column included.
    float2 uv = (convert_float2(texel.gid) + 0.5f) / (float2)(W, H) + (float2)(x, y) - (float2)(0.5f, 0.5f);
    uv = affine2d_transform(uv, aspect, 1.0f / scale_x, 1.0f / scale_y, rotation);
    const float2 p = uv + (float2)(0.5f, 0.5f);
    float4 result = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (p.x >= 0.0f && p.y >= 0.0f && p.x < 1.0f && p.y < 1.0f) {
        result = read_image(source, p);
    }
    write_image(destination, result, texel.gid);
}

#endif
