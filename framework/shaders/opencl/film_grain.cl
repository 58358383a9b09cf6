// Kernels of FilmGrainKernel (FilmGrain.cpp), in the order the host runs them: the generator renders
// the grain texture at canvas resolution, the resampler lays it onto the softened image.
//
// Generator: when the three channel angles are equal (always so for clustered grain, whose angle
// comes from snoise() with three equal components) the three channel coordinates are equal too, and
// the four noise values of a texel share one lattice cell (pnoise3D_grain); otherwise each channel
// has its own point (pnoise3D_points). Both give what four pnoise3D() calls give.
#ifndef KRVS_FILM_GRAIN_CL
#define KRVS_FILM_GRAIN_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/opencl/grain_utils.cl"

// Luma of the source for every grain texel of a work group: the grain texture is several times
// larger than the image, so neighbouring texels share their four source texels. The group reads the
// source texels it needs once into a local tile of luma values (when they fit) and interpolates from
// there, as sampled_color() interpolates the colour (the luma of the bilinear colour equals the
// bilinear of the lumas). Equal sizes read the texel itself, as sampled_color() does.
#define KRVS_FILM_GRAIN_LUMA_TILE 4096

static inline float film_grain_luma(float4 color) { return dot(color.xyz, kZVQ_Y_YUV_factor); }

static inline float film_grain_point_luma(__read_only image2d_t source, int2 size, int2 gid,
                                          __local float* tile)
{
    const int2 source_size = get_image_dim(source);
    const bool same_size = all(source_size == size);
    const int2 local_size = (int2)(get_local_size(0), get_local_size(1));
    const int2 first = (int2)(get_group_id(0), get_group_id(1)) * local_size;
    const int2 last = min(first + local_size - (int2)(1), size - (int2)(1));
    const float2 shift = (float2)(KRVS_RESAMPLE_SHIFT);
    const int2 origin = convert_int2(krvs_floor((float4)(destination_to_source(size, first, source_size) - shift, 0.0f, 0.0f)).xy);
    const int2 end = convert_int2(krvs_floor((float4)(destination_to_source(size, last, source_size) - shift, 0.0f, 0.0f)).xy) + (int2)(2);
    const int2 extent = end - origin;
    // The same for every work item of the group, so every one of them reaches the barrier.
    const bool tiled = !same_size && extent.x * extent.y <= KRVS_FILM_GRAIN_LUMA_TILE;
    if (tiled) {
        const int count = extent.x * extent.y;
        const int step = local_size.x * local_size.y;
        for (int i = (int)get_local_id(1) * local_size.x + (int)get_local_id(0); i < count; i += step)
            tile[i] = film_grain_luma(read_image(source, origin + (int2)(i % extent.x, i / extent.x)));
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    if (same_size)
        return film_grain_luma(read_image(source, gid));
    if (!tiled)
        return film_grain_luma(sampled_color(source, size, gid));

    const float2 coords = destination_to_source(size, gid, source_size) - shift;
    const float2 cell = krvs_floor((float4)(coords, 0.0f, 0.0f)).xy;
    const float2 f = coords - cell;
    const int2 p = convert_int2(cell) - origin;
    const int row = p.y * extent.x + p.x;
    const float l00 = tile[row];
    const float l10 = tile[row + 1];
    const float l01 = tile[row + extent.x];
    const float l11 = tile[row + extent.x + 1];
    return mix(mix(l00, l10, f.x), mix(l01, l11, f.x), f.y);
}

__kernel void kernel_film_grain_generator(__read_only image2d_t inTexture,
                                          __write_only image2d_t outTexture,
                                          uint is_clustered,
                                          float cluster_size,
                                          float scale,
                                          uint colored,
                                          float color,
                                          float rotation,
                                          float timer)
{
    __local float tile[KRVS_FILM_GRAIN_LUMA_TILE];
    Texel2d tex;
    tex.size = get_image_dim(outTexture);
    const int2 item = (int2)(get_global_id(0), get_global_id(1));
    // Work items beyond the texture (the grid is whole work groups) help fill the tile, then leave.
    tex.gid = min(item, tex.size - (int2)(1));
    const float pointLum = film_grain_point_luma(inTexture, tex.size, tex.gid, tile);
    if (any(item != tex.gid))
        return;

    const float width = (float)tex.size.x * scale;
    const float height = (float)tex.size.y * scale;
    const float2 pos = convert_float2(tex.gid) / (float2)(width, height);

    float3 rotOffset = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
    if (is_clustered)
        rotOffset = snoise(timer, (float4)(pos.x, timer, pos.y, timer)).xyz * rotation;

    const float2 mult = (float2)(width / cluster_size / scale, height / cluster_size / scale);
    const float aspect = width / height;
    const float2 p = coord_rot_sincos(pos, krvs_sin(rotOffset.x), krvs_cos(rotOffset.x), aspect) * mult;
    const float texel = 1.0f / 256.0f / cluster_size;

    float3 grain;
    if (rotOffset.y == rotOffset.x && rotOffset.z == rotOffset.x) {
        // One coordinate for all channels: (g1, green, blue, g2) over one lattice cell.
        const float4 n = pnoise3D_grain(p, timer, timer / 2.0f, texel);
        grain = (float3)(mix(n.x, n.w, pointLum));
        if (colored) {
            grain.y = mix(grain.x, n.y, color);
            grain.z = mix(grain.x, n.z, color);
        }
    } else {
        const float2 pG = coord_rot_sincos(pos, krvs_sin(rotOffset.y), krvs_cos(rotOffset.y), aspect) * mult;
        const float2 pB = coord_rot_sincos(pos, krvs_sin(rotOffset.z), krvs_cos(rotOffset.z), aspect) * mult;
        const float4 n = pnoise3D_points((float8)(p, pG, pB, p), (float4)(0.0f, 1.0f, 2.0f, 1.0f),
                                         (float4)(timer, timer, timer, timer / 2.0f), texel);
        grain = (float3)(mix(n.x, n.w, pointLum));
        if (colored) {
            grain.y = mix(grain.x, n.y, color);
            grain.z = mix(grain.x, n.z, color);
        }
    }

    write_imagef(outTexture, tex.gid, (float4)(grain + 0.5f, 1.0f));
}

// The three tone-window overlays shared by the film grain resampler and the scan grain kernel.
// Negative colours (possible in scene-referred input) are raised to 0.8 as 0 instead of giving NaN.
static inline float3 film_grain_overlay(float3 rgb, float3 grain, float amount,
                                        float shadows, float midtones, float highlights,
                                        float o_s, float o_m, float o_h)
{
    rgb = mix(rgb, blendOverlay(krvs_powr((float4)(fmax(rgb, 0.0f), 0.0f), 0.8f).xyz, grain), shadows * amount * o_s * 2.0f);
    rgb = mix(rgb, blendOverlay(rgb, grain), midtones * amount * o_m);
    rgb = mix(rgb, blendOverlay(rgb - 0.2f, grain), highlights * amount * o_h * 2.0f);
    return rgb;
}

// Normalised position of a texel; a destination one texel wide (or high) maps its texel to 0.
static inline float2 film_grain_texel_coord(int2 gid, int2 size)
{
    const float2 span = convert_float2(max(size - 1, (int2)(1)));
    return convert_float2(gid) * ((float2)(1.0f) / span);
}

__kernel void kernel_film_grain_resampler(__read_only image2d_t inTexture,
                                          __write_only image2d_t outTexture,
                                          __read_only image2d_t grainTexture,
                                          float scale,
                                          float amount,
                                          float shadows,
                                          float midtones,
                                          float highlights,
                                          __read_only image2d_t overscan_mask)
{
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = (int2)(get_image_width(outTexture), get_image_height(outTexture));
    if (!get_texel_boundary(tex))
        return;

    const float4 in = sampled_color(inTexture, tex.size, tex.gid);

    const float2 grainSize = (float2)(get_image_width(grainTexture), get_image_height(grainTexture));
    const int2 center = convert_int2(film_grain_texel_coord(tex.gid, tex.size) * (grainSize / scale));

    // 3 x 3 box around the grain texel, nearest reads clamped to the edge.
    float3 grain = (float3)(0.0f);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            grain += read_image(grainTexture, center + (int2)(dx, dy)).xyz;
    grain *= 1.0f / 9.0f;

    float highlightMask = 1.0f;
    if (get_image_width(overscan_mask) > 1 && get_image_height(overscan_mask) > 1) {
        const float3 m = sampled_color(overscan_mask, tex.size, tex.gid).xyz;
        grain *= m;
        highlightMask = dot(m, kZVQ_Y_YUV_factor);
    }

    const float luma = dot(in.xyz, kZVQ_Y_YUV_factor);
    const float3 o = get_grain_opacities(luma);

    const float3 rgb = film_grain_overlay(in.xyz, grain, amount, shadows, midtones, highlights, o.x, o.y, o.z * highlightMask);
    write_image(outTexture, blend_normal(in, (float4)(rgb, 0.5f)), tex.gid);
}

#endif
