// Kernels of FilmGrainKernel (FilmGrain.cpp), in the order the host runs them: the generator renders
// the grain texture at canvas resolution, the resampler lays it onto the softened image.
//
// Generator: when the three channel angles are equal (always so for clustered grain, whose angle
// comes from snoise() with three equal components) the three channel coordinates are equal too, and
// the four noise values of a texel share one lattice cell (pnoise3D_grain); otherwise each channel
// has its own point (pnoise3D_points). Both give what four pnoise3D() calls give.
//
// A generator work item renders four texels of one row, one per vector lane: the per-texel steps
// (position, snoise, the rotation's sine and cosine, lattice cells) then fill the lanes that a
// single texel leaves empty, and the column hashes of two texels fill one 16-wide evaluation. The
// host launches a quarter of the texture's width; the group's texels form four runs of one group
// width each, and lane k of every item lies in run k.
#ifndef KRVS_FILM_GRAIN_CL
#define KRVS_FILM_GRAIN_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/opencl/grain_utils.cl"

// Texels per generator work item; FilmGrainGenerator launches width / 4 (rounded up) items per row.
#define KRVS_FILM_GRAIN_TEXELS_PER_ITEM 4

// Luma of the source for the grain texels of a work group: the grain texture is several times
// larger than the image, so neighbouring texels share their four source texels. The group reads the
// source texels that a region of its texels (first .. last, the same for every item of the group)
// needs once into a local tile of luma values, when they fit, and interpolates from there, as
// sampled_color() interpolates the colour (the luma of the bilinear colour equals the bilinear of
// the lumas). Equal sizes read the texel itself, as sampled_color() does. 16384 lumas (64 KB) hold the
// region of a whole group of 4096 items from a UHD source in one tile: one fill and one barrier per
// group instead of four.
#define KRVS_FILM_GRAIN_LUMA_TILE 16384

static inline float film_grain_luma(float4 color) { return dot(color.xyz, kZVQ_Y_YUV_factor); }

// The source texels (origin, extent) a region of grain texels interpolates between.
static inline int4 film_grain_tile_bounds(int2 size, int2 first, int2 last, int2 source_size)
{
    const float2 shift = (float2)(KRVS_RESAMPLE_SHIFT);
    const int2 origin = convert_int2(krvs_floor((float4)(destination_to_source(size, first, source_size) - shift, 0.0f, 0.0f)).xy);
    const int2 end = convert_int2(krvs_floor((float4)(destination_to_source(size, last, source_size) - shift, 0.0f, 0.0f)).xy) + (int2)(2);
    return (int4)(origin, end - origin);
}

static inline bool film_grain_tile_fits(int4 bounds) { return bounds.z * bounds.w <= KRVS_FILM_GRAIN_LUMA_TILE; }

// Fills the tile with the lumas of the region's source texels when they fit (and the sizes differ);
// every item of the group calls it, and it ends with a barrier. Answers the tile's bounds, with a
// zero extent when the tile is not used.
static inline int4 film_grain_fill_tile(__read_only image2d_t source, int2 size, int2 first, int2 last,
                                        __local float* tile)
{
    const int2 source_size = get_image_dim(source);
    int4 bounds = film_grain_tile_bounds(size, first, last, source_size);
    // The same for every work item of the group, so every one of them reaches the barrier.
    if (all(source_size == size) || !film_grain_tile_fits(bounds))
        bounds.zw = (int2)(0);
    const int count = bounds.z * bounds.w;
    const int step = (int)(get_local_size(0) * get_local_size(1));
    for (int i = (int)(get_local_id(1) * get_local_size(0) + get_local_id(0)); i < count; i += step)
        tile[i] = film_grain_luma(read_image(source, bounds.xy + (int2)(i % bounds.z, i / bounds.z)));
    barrier(CLK_LOCAL_MEM_FENCE);
    return bounds;
}

// pointLum of grain texel gid: from the tile when it holds the texel's region, else from the source.
static inline float film_grain_tile_luma(__read_only image2d_t source, int2 size, int2 gid, int4 bounds,
                                         __local const float* tile)
{
    const int2 source_size = get_image_dim(source);
    if (all(source_size == size))
        return film_grain_luma(read_image(source, gid));
    if (bounds.z == 0)
        return film_grain_luma(sampled_color(source, size, gid));

    const float2 coords = destination_to_source(size, gid, source_size) - (float2)(KRVS_RESAMPLE_SHIFT);
    const float2 cell = krvs_floor((float4)(coords, 0.0f, 0.0f)).xy;
    const float2 f = coords - cell;
    const int2 p = convert_int2(cell) - bounds.xy;
    const int row = p.y * bounds.z + p.x;
    const float l00 = tile[row];
    const float l10 = tile[row + 1];
    const float l01 = tile[row + bounds.z];
    const float l11 = tile[row + bounds.z + 1];
    return mix(mix(l00, l10, f.x), mix(l01, l11, f.x), f.y);
}

// random((a[k], b[k], c[k], d[k])) for the four lanes k: the hash of each component in one vector.
static inline float4 random_lanes(float4 a, float4 b, float4 c, float4 d)
{
    const uint4 h = as_uint4(a) ^ hash_lanes(as_uint4(b)) ^ hash_lanes(as_uint4(c)) ^ hash_lanes(as_uint4(d));
    return as_float4((hash_lanes(h) & ieeeMantissa) | ieeeOne) - 1.0f;
}

// snoise(t, (x[k], t, y, t)).x for four lanes: the clustered grain's angle factor, in [-1, 2).
static inline float4 snoise_lanes(float t, float4 x, float y)
{
    const float4 tv = (float4)(t);
    const float4 r = random_lanes(x, tv, (float4)(y), tv);
    const float4 u = random_lanes(mix(r, tv, t * x), mix(r, tv, (float4)(t * t)), mix(r, tv, (float4)(t * y)),
                                  mix(r, tv, (float4)(t * t)));
    return krvs_floor(krvs_fract_bounded(0.5f * u) * 7.0f) * u - 1.0f;
}

// Column hashes rnm(column, time).w of two lattice cells a and b for the times t and tb: lanes 0-3
// cell a at t, 4-7 cell a at tb, 8-11 cell b at t, 12-15 cell b at tb, each in the column order
// 00, 01, 10, 11 of pnoise_perms4().
static inline float16 pnoise_perms_pair(float2 a, float2 b, float t, float tb, float permTexUnit)
{
    const float4 cx = (float4)(0.0f, 0.0f, permTexUnit, permTexUnit);
    const float4 cy = (float4)(0.0f, permTexUnit, 0.0f, permTexUnit);
    const float16 x = (float16)(a.x + cx, a.x + cx, b.x + cx, b.x + cx);
    const float16 y = (float16)(a.y + cy, a.y + cy, b.y + cy, b.y + cy);
    const float16 tt = (float16)((float4)(t), (float4)(tb), (float4)(t), (float4)(tb));
    return krvs_fract_bounded(rnm_sine(x, y, tt) * 1.3647f) * 2.0f - 1.0f;
}

// The red, green, blue and luminance-layer noise values of one texel from its cell's column hashes
// at t (lanes 0-3 of perms) and tb (lanes 4-7): pnoise3D_grain() with the column hashes given.
static inline float4 pnoise3D_grain_from(float8 perms, float2 pf, float t, float tb, float permTexUnit)
{
    const float4 z = (float4)(0.0f, 1.0f, 2.0f, 1.0f);
    const float4 piz = permTexUnit * krvs_floor(z) + permTexUnit / 2.0f;
    return pnoise_corners4((float16)(perms.lo, perms.lo, perms.lo, perms.hi), piz, (float4)(t, t, t, tb),
                           (float8)(pf, pf, pf, pf));
}

// The four noise values (red, green, blue, luminance layer) of one texel with its own channel
// angles (grain that is not clustered): the three channels have their own points unless the
// angles agree.
static inline float4 film_grain_texel_noise(float2 pos, float3 rotOffset, float width, float height,
                                            float cluster_size, float scale, float timer, float texel)
{
    const float2 mult = (float2)(width / cluster_size / scale, height / cluster_size / scale);
    const float aspect = width / height;
    const float2 p = coord_rot_sincos(pos, krvs_sin(rotOffset.x), krvs_cos(rotOffset.x), aspect) * mult;
    if (rotOffset.y == rotOffset.x && rotOffset.z == rotOffset.x)
        return pnoise3D_grain(p, timer, timer / 2.0f, texel);
    const float2 pG = coord_rot_sincos(pos, krvs_sin(rotOffset.y), krvs_cos(rotOffset.y), aspect) * mult;
    const float2 pB = coord_rot_sincos(pos, krvs_sin(rotOffset.z), krvs_cos(rotOffset.z), aspect) * mult;
    return pnoise3D_points((float8)(p, pG, pB, p), (float4)(0.0f, 1.0f, 2.0f, 1.0f),
                           (float4)(timer, timer, timer, timer / 2.0f), texel);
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
    const int2 size = get_image_dim(outTexture);
    const int run = (int)get_local_size(0);
    const int group_x = (int)get_group_id(0) * run * KRVS_FILM_GRAIN_TEXELS_PER_ITEM;
    const int group_y = (int)get_group_id(1) * (int)get_local_size(1);
    const int4 xs = group_x + (int4)(0, 1, 2, 3) * run + (int)get_local_id(0);
    const int item_y = (int)get_global_id(1);
    // Lanes beyond the texture (the grid is whole work groups) help fill the tiles, then leave.
    const int4 x = min(xs, size.x - 1);
    const int y = min(item_y, size.y - 1);

    // One tile serves as many runs as fit in it: all four, two, or one at a time.
    const int rows = (int)get_local_size(1);
    const int2 source_size = get_image_dim(inTexture);
    const int2 group_first = min((int2)(group_x, group_y), size - (int2)(1));
    int runs = 1;
    if (film_grain_tile_fits(film_grain_tile_bounds(size, group_first,
                                                    min(group_first + (int2)(4 * run, rows) - (int2)(1), size - (int2)(1)),
                                                    source_size)))
        runs = 4;
    else if (film_grain_tile_fits(film_grain_tile_bounds(size, group_first,
                                                         min(group_first + (int2)(2 * run, rows) - (int2)(1), size - (int2)(1)),
                                                         source_size)))
        runs = 2;
    const int columns[KRVS_FILM_GRAIN_TEXELS_PER_ITEM] = {x.s0, x.s1, x.s2, x.s3};
    float lumas[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
    for (int j = 0; j < KRVS_FILM_GRAIN_TEXELS_PER_ITEM; j += runs) {
        const int2 first = min((int2)(group_x + j * run, group_y), size - (int2)(1));
        const int2 last = min(first + (int2)(runs * run, rows) - (int2)(1), size - (int2)(1));
        // The previous tile is read by every item before it is refilled.
        barrier(CLK_LOCAL_MEM_FENCE);
        const int4 bounds = film_grain_fill_tile(inTexture, size, first, last, tile);
        for (int k = j; k < j + runs; ++k)
            lumas[k] = film_grain_tile_luma(inTexture, size, (int2)(columns[k], y), bounds, tile);
    }
    if (item_y >= size.y || xs.s0 >= size.x)
        return;

    const float width = (float)size.x * scale;
    const float height = (float)size.y * scale;
    const float4 posx = convert_float4(x) / width;
    const float posy = (float)y / height;
    const float texel = 1.0f / 256.0f / cluster_size;

    float4 n[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
    if (is_clustered) {
        // One angle for all channels: (g1, green, blue, g2) over one lattice cell per texel.
        const float4 angle = snoise_lanes(timer, posx, posy) * rotation;
        const float aspect = width / height;
        const float4 s = krvs_sin(angle);
        const float4 c = krvs_cos(angle);
        // coord_rot_sincos() lane by lane.
        const float4 rx = (2.0f * posx - 1.0f) * aspect * c - (2.0f * posy - 1.0f) * s;
        const float4 ry = (2.0f * posy - 1.0f) * c + (2.0f * posx - 1.0f) * aspect * s;
        const float4 px = (rx / aspect * 0.5f + 0.5f) * (width / cluster_size / scale);
        const float4 py = (ry * 0.5f + 0.5f) * (height / cluster_size / scale);
        const float8 p = (float8)(px.s0, py.s0, px.s1, py.s1, px.s2, py.s2, px.s3, py.s3);
        const float8 pi = texel * krvs_floor(p) + texel / 2.0f;
        const float8 pf = krvs_fract(p);
        const float tb = timer / 2.0f;
        const float16 perms01 = pnoise_perms_pair(pi.s01, pi.s23, timer, tb, texel);
        const float16 perms23 = pnoise_perms_pair(pi.s45, pi.s67, timer, tb, texel);
        n[0] = pnoise3D_grain_from(perms01.lo, pf.s01, timer, tb, texel);
        n[1] = pnoise3D_grain_from(perms01.hi, pf.s23, timer, tb, texel);
        n[2] = pnoise3D_grain_from(perms23.lo, pf.s45, timer, tb, texel);
        n[3] = pnoise3D_grain_from(perms23.hi, pf.s67, timer, tb, texel);
    } else {
        const float3 rotOffset = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
        const float px[KRVS_FILM_GRAIN_TEXELS_PER_ITEM] = {posx.s0, posx.s1, posx.s2, posx.s3};
        for (int k = 0; k < KRVS_FILM_GRAIN_TEXELS_PER_ITEM; ++k)
            n[k] = film_grain_texel_noise((float2)(px[k], posy), rotOffset, width, height, cluster_size, scale, timer, texel);
    }

    const int texels[KRVS_FILM_GRAIN_TEXELS_PER_ITEM] = {xs.s0, xs.s1, xs.s2, xs.s3};
    for (int k = 0; k < KRVS_FILM_GRAIN_TEXELS_PER_ITEM && texels[k] < size.x; ++k) {
        float3 grain = (float3)(mix(n[k].x, n[k].w, lumas[k]));
        if (colored) {
            grain.y = mix(grain.x, n[k].y, color);
            grain.z = mix(grain.x, n[k].z, color);
        }
        write_imagef(outTexture, (int2)(texels[k], y), (float4)(grain + 0.5f, 1.0f));
    }
}

// The softening of the grain passes on whole RGBA texels (soften_for_grain): what OpticalResolution
// computes for radii (r, r, r, 0), the colour channels convolved along rows, then columns, with the
// same taps (offsets -half .. half - 1 of the n weights, clamped at the ends) and alpha kept. Tap i
// adds fma(right, weights[half + i], left * weights[i]) to the sum, i ascending, right lying i and
// left i - half texels from the output: both ways below add the same values in the same order.
//
// kernel_film_grain_soften_load copies the source into a buffer: one image read per texel (image
// reads are calls, buffer loads vectorise). For up to KRVS_FILM_GRAIN_SOFTEN_HALF_MAX taps a side,
// kernel_film_grain_soften_block then softens blocks of four pixels of KRVS_FILM_GRAIN_SOFTEN_ROWS
// rows from it into the destination, the four texels in the lanes of a float16 and the row sums of
// the lines the block's column taps reach kept in the work item. Beyond that, recomputing those
// lines for every block costs more than a second buffer of row sums: kernel_film_grain_soften_rows
// fills one and kernel_film_grain_soften_columns convolves its columns into the destination.
//
// PoCL keeps a private array once for every work item of a group (4096 items), on the stack of the
// thread running the group, so the lines of a block item, rows + 2 half - 1 of 64 bytes, stay few:
// at most 9, 2.3 MB a group.
#define KRVS_FILM_GRAIN_SOFTEN_ROWS 2
#define KRVS_FILM_GRAIN_SOFTEN_HALF_MAX 4
#define KRVS_FILM_GRAIN_SOFTEN_LINES (KRVS_FILM_GRAIN_SOFTEN_ROWS + 2 * KRVS_FILM_GRAIN_SOFTEN_HALF_MAX - 1)

static inline float4 film_grain_soften_line(__global const float4* line, int step, int position, int length,
                                            __global const float* weights, int n)
{
    const int half_size = n / 2;
    if (half_size == 0)
        return line[position * step] * weights[0];
    float4 sum = (float4)(0.0f);
    for (int i = 0; i < half_size; ++i) {
        const int right = clamp(position + i, 0, length - 1);
        const int left = clamp(position + i - half_size, 0, length - 1);
        sum = sum + fma(line[right * step], (float4)(weights[i + half_size]), line[left * step] * weights[i]);
    }
    return sum;
}

// Texels x + offset .. x + offset + 3 of a buffer line, each clamped to the line.
static inline float16 film_grain_soften_texels(__global const float4* line, int x, int offset, int width)
{
    const int first = x + offset;
    if (first >= 0 && first + 4 <= width)
        return vload16(0, (__global const float*)(line + first));
    return (float16)(line[clamp(first, 0, width - 1)], line[clamp(first + 1, 0, width - 1)],
                     line[clamp(first + 2, 0, width - 1)], line[clamp(first + 3, 0, width - 1)]);
}

__kernel void kernel_film_grain_soften_load(__read_only image2d_t source, __global float4* texels)
{
    const int2 size = get_image_dim(source);
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (any(gid >= size))
        return;
    texels[gid.y * size.x + gid.x] = read_image(source, gid);
}

__kernel void kernel_film_grain_soften_block(__global const float4* texels, __write_only image2d_t destination,
                                             __global const float* weights, int n)
{
    const int2 size = get_image_dim(destination);
    const int x = (int)get_global_id(0) * 4;
    const int y = (int)get_global_id(1) * KRVS_FILM_GRAIN_SOFTEN_ROWS;
    const int half_size = n / 2;
    // The block's rows inside the image; none for an item beyond the image.
    const int outputs = x < size.x ? clamp(size.y - y, 0, KRVS_FILM_GRAIN_SOFTEN_ROWS) : 0;
    const int count = outputs > 0 ? outputs + max(2 * half_size - 1, 0) : 0;

    // Line j: the row sums of source row y - half + j (clamped to the image), alpha kept.
    float16 lines[KRVS_FILM_GRAIN_SOFTEN_LINES];
    for (int j = 0; j < count; ++j) {
        __global const float4* line = texels + clamp(y - half_size + j, 0, size.y - 1) * size.x;
        const float16 in = film_grain_soften_texels(line, x, 0, size.x);
        float16 sum = half_size == 0 ? in * weights[0] : (float16)(0.0f);
        for (int i = 0; i < half_size; ++i)
            sum = sum + fma(film_grain_soften_texels(line, x, i, size.x), (float16)(weights[i + half_size]),
                            film_grain_soften_texels(line, x, i - half_size, size.x) * weights[i]);
        sum.s37bf = in.s37bf;
        lines[j] = sum;
    }
    for (int k = 0; k < outputs; ++k) {
        float16 out = half_size == 0 ? lines[k] * weights[0] : (float16)(0.0f);
        for (int i = 0; i < half_size; ++i)
            out = out + fma(lines[k + half_size + i], (float16)(weights[i + half_size]), lines[k + i] * weights[i]);
        out.s37bf = lines[k + half_size].s37bf;
        const float4 pixels[4] = {out.s0123, out.s4567, out.s89ab, out.scdef};
        for (int p = 0; p < 4 && x + p < size.x; ++p)
            write_image(destination, pixels[p], (int2)(x + p, y + k));
    }
}

__kernel void kernel_film_grain_soften_rows(__global const float4* texels, __global float4* rows, int width,
                                            int height, __global const float* weights, int n)
{
    const int x = (int)get_global_id(0);
    const int y = (int)get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 in = texels[y * width + x];
    const float4 out = film_grain_soften_line(texels + y * width, 1, x, width, weights, n);
    rows[y * width + x] = (float4)(out.xyz, in.w);
}

__kernel void kernel_film_grain_soften_columns(__global const float4* rows, __write_only image2d_t destination,
                                               __global const float* weights, int n)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel))
        return;
    const int index = texel.gid.y * texel.size.x + texel.gid.x;
    const float4 out = film_grain_soften_line(rows + texel.gid.x, texel.size.x, texel.gid.y, texel.size.y, weights, n);
    write_image(destination, (float4)(out.xyz, rows[index].w), texel.gid);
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

// blendOverlay() lane by lane over four RGBA colours.
static inline float16 film_grain_overlay_blend_lanes(float16 base, float16 blend)
{
    const float16 low = 2.0f * base * blend;
    const float16 high = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(select(high, low, islessequal(base, (float16)(0.5f))), 0.0f, 1.0f);
}

// Each of four weights spread over the four lanes of its colour.
static inline float16 film_grain_spread(float4 w)
{
    return (float16)((float4)(w.s0), (float4)(w.s1), (float4)(w.s2), (float4)(w.s3));
}

// Pixels per resampler work item: four of a row, in each of two rows; FilmGrainKernelImpl launches
// width / 4 by height / 2 (rounded up) items.
#define KRVS_FILM_GRAIN_PIXELS_PER_ITEM 4
#define KRVS_FILM_GRAIN_ROWS_PER_ITEM 2
// The resampler's work group: 32 x 8 items, 128 x 16 pixels. The kernel is compiled for this size
// (the launch takes it from the kernel), so that the group's grain tile has a known extent.
#define KRVS_FILM_GRAIN_RESAMPLER_GROUP_X 32
#define KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y 8
// Grain texels of the resampler's local tile (320 KB): the grain region of a group's pixels with their
// 3 x 3 boxes, up to about three grain texels per pixel each way (a 1920 x 1080 frame on the default
// canvas takes about 2.9).
#define KRVS_FILM_GRAIN_GRAIN_TILE 20480

// The grain texel whose 3 x 3 box a pixel takes.
static inline int2 film_grain_center(int2 gid, int2 size, float2 grain_step)
{
    return convert_int2(film_grain_texel_coord(gid, size) * grain_step);
}

// Four pixels of a row per work item, for two rows one after the other. The group first reads the
// grain texels that its pixels' boxes cover into a local tile, once each (neighbouring boxes overlap,
// and PoCL's image reads are an out-of-line call), when they fit; else every box reads the texture.
// The tone windows and the overlays of an item's four pixels run side by side (film_grain_overlay()
// on four RGBA colours at once).
__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_RESAMPLER_GROUP_X, KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y, 1)))
void kernel_film_grain_resampler(__read_only image2d_t inTexture,
                                 __write_only image2d_t outTexture,
                                 __read_only image2d_t grainTexture,
                                 float scale,
                                 float amount,
                                 float shadows,
                                 float midtones,
                                 float highlights,
                                 __read_only image2d_t overscan_mask)
{
    __local float4 tile[KRVS_FILM_GRAIN_GRAIN_TILE];
    const int2 size = (int2)(get_image_width(outTexture), get_image_height(outTexture));
    const float2 grain_step = (float2)(get_image_width(grainTexture), get_image_height(grainTexture)) / scale;

    // The group's pixels and the grain region of their boxes: the centres grow with the pixel
    // position, so the first and last pixels bound them. The same for every item of the group.
    const int2 group_first = (int2)(get_group_id(0) * KRVS_FILM_GRAIN_RESAMPLER_GROUP_X * KRVS_FILM_GRAIN_PIXELS_PER_ITEM,
                                    get_group_id(1) * KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y * KRVS_FILM_GRAIN_ROWS_PER_ITEM);
    const int2 group_last = min(group_first + (int2)(KRVS_FILM_GRAIN_RESAMPLER_GROUP_X * KRVS_FILM_GRAIN_PIXELS_PER_ITEM,
                                                     KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y * KRVS_FILM_GRAIN_ROWS_PER_ITEM) - (int2)(1),
                                size - (int2)(1));
    const int2 origin = film_grain_center(min(group_first, size - (int2)(1)), size, grain_step) - (int2)(1);
    const int2 extent = film_grain_center(group_last, size, grain_step) + (int2)(2) - origin;
    const bool tiled = extent.x * extent.y <= KRVS_FILM_GRAIN_GRAIN_TILE;
    if (tiled) {
        // Reads outside the texture clamp to its edge, as the boxes' own reads would.
        const int count = extent.x * extent.y;
        const int step = KRVS_FILM_GRAIN_RESAMPLER_GROUP_X * KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y;
        for (int i = (int)(get_local_id(1) * KRVS_FILM_GRAIN_RESAMPLER_GROUP_X + get_local_id(0)); i < count; i += step)
            tile[i] = read_image(grainTexture, origin + (int2)(i % extent.x, i / extent.x));
    }
    barrier(CLK_LOCAL_MEM_FENCE);

    const int x0 = (int)get_global_id(0) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM;
    const int y0 = (int)get_global_id(1) * KRVS_FILM_GRAIN_ROWS_PER_ITEM;
    if (x0 >= size.x || y0 >= size.y)
        return;

    const bool masked = get_image_width(overscan_mask) > 1 && get_image_height(overscan_mask) > 1;
    for (int r = 0; r < KRVS_FILM_GRAIN_ROWS_PER_ITEM && y0 + r < size.y; ++r) {
        const int y = y0 + r;
        float4 in[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        float4 grain[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        float highlightMask[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        float luma[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM; ++k) {
            // Lanes beyond the row repeat its last pixel and are not written.
            const int2 gid = (int2)(min(x0 + k, size.x - 1), y);
            in[k] = sampled_color(inTexture, size, gid);
            const int2 center = film_grain_center(gid, size, grain_step);

            // 3 x 3 box around the grain texel, nearest reads clamped to the edge, summed row by row.
            float3 sum = (float3)(0.0f);
            if (tiled) {
                const int corner = (center.y - 1 - origin.y) * extent.x + center.x - 1 - origin.x;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx)
                        sum += tile[corner + dy * extent.x + dx].xyz;
            } else {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += read_image(grainTexture, center + (int2)(dx, dy)).xyz;
            }
            sum *= 1.0f / 9.0f;

            highlightMask[k] = 1.0f;
            if (masked) {
                const float3 m = sampled_color(overscan_mask, size, gid).xyz;
                sum *= m;
                highlightMask[k] = dot(m, kZVQ_Y_YUV_factor);
            }
            grain[k] = (float4)(sum, 0.0f);
            luma[k] = dot(in[k].xyz, kZVQ_Y_YUV_factor);
        }

        // get_grain_opacities() of the four pixels: lanes 4k .. 4k + 2 hold pixel k's shadows, midtones
        // and highlights windows.
        const float4 mu = (float4)(0.0f, 0.5f, 1.0f, 0.0f);
        const float16 d = (float16)(luma[0] - mu, luma[1] - mu, luma[2] - mu, luma[3] - mu) / 0.2f;
        const float16 o = krvs_exp(-0.5f * d * d);
        const float4 o_s = o.s048c;
        const float4 o_m = o.s159d;
        const float4 o_h = o.s26ae * (float4)(highlightMask[0], highlightMask[1], highlightMask[2], highlightMask[3]);

        // film_grain_overlay() of the four colours (their alpha lanes are carried along and not used).
        const float16 g = (float16)(grain[0], grain[1], grain[2], grain[3]);
        float16 rgb = (float16)(in[0], in[1], in[2], in[3]);
        rgb = mix(rgb, film_grain_overlay_blend_lanes(krvs_powr(fmax(rgb, 0.0f), 0.8f), g),
                  film_grain_spread(shadows * amount * o_s * 2.0f));
        rgb = mix(rgb, film_grain_overlay_blend_lanes(rgb, g), film_grain_spread(midtones * amount * o_m));
        rgb = mix(rgb, film_grain_overlay_blend_lanes(rgb - 0.2f, g), film_grain_spread(highlights * amount * o_h * 2.0f));

        const float4 out[KRVS_FILM_GRAIN_PIXELS_PER_ITEM] = {rgb.s0123, rgb.s4567, rgb.s89ab, rgb.scdef};
        for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM && x0 + k < size.x; ++k)
            write_image(outTexture, blend_normal(in[k], (float4)(out[k].xyz, 0.5f)), (int2)(x0 + k, y));
    }
}

#endif
