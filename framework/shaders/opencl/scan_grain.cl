// Kernel of ScanGrainKernel (ScanGrain.cpp): noise grain computed directly on the softened image.
// The time value of each pixel depends on its colour through snoise(), so the three channel angles
// (time + 1.425, + 3.892, + 5.835) differ and every channel evaluates its own noise. The rotation
// argument is accepted for the host's argument order and not used. The launch covers the frame rows
// from first_row on; inTexture holds a copy of the frame's rows from snapshot_row on.
#ifndef KRVS_SCAN_GRAIN_CL
#define KRVS_SCAN_GRAIN_CL

#include "shaders/opencl/film_grain.cl"

__kernel void kernel_scan_grain(__read_only image2d_t inTexture,
                                __write_only image2d_t outTexture,
                                float scale,
                                float amount,
                                float shadows,
                                float midtones,
                                float highlights,
                                float cluster_size,
                                uint colored,
                                float color,
                                float rotation,
                                float _timer,
                                int first_row,
                                int snapshot_row)
{
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), first_row + (int)get_global_id(1));
    tex.size = (int2)(get_image_width(outTexture), get_image_height(outTexture));
    if (!get_texel_boundary(tex))
        return;

    const float4 in = read_image(inTexture, tex.gid - (int2)(0, snapshot_row));
    const float4 sn = snoise(_timer, in);
    const float timer = 0.01f * _timer + 0.99f * dot((float4)(0.25f), sn);

    const float2 texCoord = film_grain_texel_coord(tex.gid, tex.size);
    const float texel = cluster_size / 256.0f;
    const float2 size = convert_float2(tex.size);
    const float2 mult = size / scale;

    const float aspect = size.x / size.y;
    const float4 angle = timer + (float4)(1.425f, 3.892f, 5.835f, 0.0f);
    const float4 sn_a = krvs_sin(angle);
    const float4 cs_a = krvs_cos(angle);
    const float2 r = coord_rot_sincos(texCoord, sn_a.x, cs_a.x, aspect) * mult;
    const float2 g = coord_rot_sincos(texCoord, sn_a.y, cs_a.y, aspect) * mult;
    const float2 b = coord_rot_sincos(texCoord, sn_a.z, cs_a.z, aspect) * mult;
    const float4 n = pnoise3D_points((float8)(r, g, b, r), (float4)(0.0f, 1.0f, 2.0f, 0.0f), (float4)(timer), texel);
    float3 noise = (float3)(n.x);
    if (colored) {
        noise.y = mix(noise.x, n.y, color);
        noise.z = mix(noise.x, n.z, color);
    }

    const float luma = dot(in.xyz, kZVQ_Y_YUV_factor);
    const float3 o = get_grain_opacities(luma);

    const float3 rgb = film_grain_overlay(in.xyz, noise + 0.5f, amount, shadows, midtones, highlights, o.x, o.y, o.z);
    float4 result = blend_normal(in, (float4)(rgb, 0.5f));
    result.w = 1.0f;
    write_image(outTexture, result, tex.gid);
}

#endif
