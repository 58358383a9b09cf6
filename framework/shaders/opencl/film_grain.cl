// Kernels of FilmGrainKernel (FilmGrain.cpp), in the order the host runs them: the generator renders
// the grain texture at canvas resolution, the resampler lays it onto the softened image. Their
// "_half" forms keep half-float grain in a buffer instead (the pass's default) and may hold only the
// texels the resampler's boxes read (film_grain_box_texel).
//
// Generator: when the three channel angles are equal (always so for clustered grain, whose angle
// comes from snoise() with three equal components) the three channel coordinates are equal too, and
// the four noise values of a texel share one lattice cell (pnoise3D_grain); otherwise each channel
// has its own point (pnoise3D_points). Both give what four pnoise3D() calls give.
//
// A generator work item renders sixteen texels of one row, one per vector lane: the per-texel steps
// (position, snoise, the rotation's sine and cosine, lattice cells, the point luma's interpolation)
// then fill the 16-wide registers that a single texel leaves mostly empty, and the column hashes of
// two texels fill one 16-wide evaluation. The host launches a sixteenth of the texture's width; the
// group's texels form sixteen runs of one group width each, and lane k of every item lies in run k.
#ifndef KRVS_FILM_GRAIN_CL
#define KRVS_FILM_GRAIN_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "shaders/opencl/grain_utils.cl"

// Texels per generator work item; FilmGrainGenerator launches width / 16 (rounded up) items per row.
#define KRVS_FILM_GRAIN_TEXELS_PER_ITEM 16
// Runs of a work group that share one luma tile at most.
#define KRVS_FILM_GRAIN_RUNS_PER_BLOCK 4
// The generator's work group: 32 x 8 items, 512 x 8 texels. The kernel is compiled for this size (the
// launch takes it from the kernel). PoCL keeps what every item carries across the tile barriers in
// memory, once per item of the group: 256 items keep that small (about 0.25 MB), where the 4096-item
// group of the general launch rule on PoCL needs 4 MB and ran about 15% slower.
#define KRVS_FILM_GRAIN_GENERATOR_GROUP_X 32
#define KRVS_FILM_GRAIN_GENERATOR_GROUP_Y 8

// Luma of the source for the grain texels of a work group: the grain texture is several times
// larger than the image, so neighbouring texels share their four source texels. The group reads the
// source texels that a region of its texels (first .. last, the same for every item of the group)
// needs once into a local tile of luma values, when they fit, and interpolates from there, as
// sampled_color() interpolates the colour (the luma of the bilinear colour equals the bilinear of
// the lumas). Equal sizes read the texel itself, as sampled_color() does. A group fills the tile four
// times, for four runs (128 x 8 texels) at a time; 16384 lumas (64 KB, where the device's local
// memory has the room) hold their source region down to grain many times smaller than the source,
// and a region too large for the tile takes fewer runs at a time.
#define KRVS_FILM_GRAIN_LUMA_TILE KRVS_LOCAL_TILE_ELEMENTS(16384, 4)

static inline float film_grain_luma(float4 color) { return dot(color.xyz, kZVQ_Y_YUV_factor); }

// values[index[k]] for the sixteen lanes k.
static inline float16 film_grain_gather(__global const float* values, int16 index)
{
    return (float16)(values[index.s0], values[index.s1], values[index.s2], values[index.s3], values[index.s4],
                     values[index.s5], values[index.s6], values[index.s7], values[index.s8], values[index.s9],
                     values[index.sa], values[index.sb], values[index.sc], values[index.sd], values[index.se],
                     values[index.sf]);
}

// The source texels (origin, extent) a region of grain texels interpolates between.
static inline int4 film_grain_tile_bounds(int2 size, int2 first, int2 last, int2 source_size)
{
    const float2 shift = (float2)(KRVS_RESAMPLE_SHIFT);
    const int2 origin = convert_int2(krvs_floor((float4)(destination_to_source(size, first, source_size) - shift, 0.0f, 0.0f)).xy);
    const int2 end = convert_int2(krvs_floor((float4)(destination_to_source(size, last, source_size) - shift, 0.0f, 0.0f)).xy) + (int2)(2);
    return (int4)(origin, end - origin);
}

static inline bool film_grain_tile_fits(int4 bounds) { return bounds.z * bounds.w <= KRVS_FILM_GRAIN_LUMA_TILE; }

// The tile bounds of a region of grain texels, with a zero extent when the tile is not used (equal
// sizes, or a region too large).
static inline int4 film_grain_tile_region(__read_only image2d_t source, int2 size, int2 first, int2 last)
{
    const int2 source_size = get_image_dim(source);
    int4 bounds = film_grain_tile_bounds(size, first, last, source_size);
    if (all(source_size == size) || !film_grain_tile_fits(bounds))
        bounds.zw = (int2)(0);
    return bounds;
}

// Fills the tile with the lumas of the source texels within bounds; every item of the group calls it
// with the same bounds, and it ends with a barrier. The items of the group cover the tile's rows and
// columns in strides of the group's shape.
static inline void film_grain_fill_tile(__read_only image2d_t source, int4 bounds, __local float* tile)
{
    for (int r = (int)get_local_id(1); r < bounds.w; r += (int)get_local_size(1))
        for (int c = (int)get_local_id(0); c < bounds.z; c += (int)get_local_size(0))
            tile[r * bounds.z + c] = film_grain_luma(read_image(source, bounds.xy + (int2)(c, r)));
    barrier(CLK_LOCAL_MEM_FENCE);
}

// pointLum of the grain texels (x[k], y) for the lanes k = first .. first + count - 1 of a block of
// four (the other lanes are left 0): from the tile when it holds their region, else from the source.
// The tile's bilinear interpolation runs on the four lanes side by side (destination_to_source() and
// the mixes lane by lane); only the reads are one by one.
static inline float4 film_grain_tile_lumas(__read_only image2d_t source, int2 size, int4 x, int y, int first, int count,
                                           int4 bounds, __local const float* tile)
{
    const int2 source_size = get_image_dim(source);
    float4 lumas = (float4)(0.0f);
    if (all(source_size == size)) {
        for (int k = first; k < first + count; ++k)
            lumas[k] = film_grain_luma(read_image(source, (int2)(x[k], y)));
        return lumas;
    }
    // destination_to_source() lane by lane.
    const float2 span = convert_float2(max(size - (int2)(1), (int2)(1)));
    const float2 extent = convert_float2(source_size - (int2)(1));
    const float4 sx = convert_float4(x) / span.x * extent.x;
    const float sy = (float)y / span.y * extent.y;
    if (bounds.z == 0) {
        for (int k = first; k < first + count; ++k)
            lumas[k] = film_grain_luma(tex2D_bilinear(source, sx[k], sy));
        return lumas;
    }

    // The shift as a step of its own (not fused with the product), as tex2D_bilinear() takes it.
    const float4 cx = sx - KRVS_RESAMPLE_SHIFT;
    const float cy = sy - KRVS_RESAMPLE_SHIFT;
    const float4 cell = krvs_floor(cx);
    const float4 fx = cx - cell;
    const float cell_y = krvs_floor(cy);
    const float fy = cy - cell_y;
    const int4 row = ((int)cell_y - bounds.y) * bounds.z + convert_int4(cell) - bounds.x;
    float4 l00 = (float4)(0.0f);
    float4 l10 = (float4)(0.0f);
    float4 l01 = (float4)(0.0f);
    float4 l11 = (float4)(0.0f);
    for (int k = first; k < first + count; ++k) {
        l00[k] = tile[row[k]];
        l10[k] = tile[row[k] + 1];
        l01[k] = tile[row[k] + bounds.z];
        l11[k] = tile[row[k] + bounds.z + 1];
    }
    return mix(mix(l00, l10, fx), mix(l01, l11, fx), fy);
}

// random((a[k], b[k], c[k], d[k])) for the sixteen lanes k: the hash of each component in one vector.
static inline float16 random_lanes(float16 a, float16 b, float16 c, float16 d)
{
    const uint16 h = as_uint16(a) ^ hash_lanes(as_uint16(b)) ^ hash_lanes(as_uint16(c)) ^ hash_lanes(as_uint16(d));
    return as_float16((hash_lanes(h) & ieeeMantissa) | ieeeOne) - 1.0f;
}

// snoise(t, (x[k], t, y, t)).x for sixteen lanes: the clustered grain's angle factor, in [-1, 2).
static inline float16 snoise_lanes(float t, float16 x, float y)
{
    const float16 tv = (float16)(t);
    const float16 r = random_lanes(x, tv, (float16)(y), tv);
    const float16 u = random_lanes(mix(r, tv, t * x), mix(r, tv, (float16)(t * t)), mix(r, tv, (float16)(t * y)),
                                   mix(r, tv, (float16)(t * t)));
    return krvs_floor(krvs_fract_hash(0.5f * u) * 7.0f) * u - 1.0f;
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
    return krvs_fract_hash(rnm_sine(x, y, tt) * 1.3647f) * 2.0f - 1.0f;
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

// Normalised position of a texel; a destination one texel wide (or high) maps its texel to 0.
static inline float2 film_grain_texel_coord(int2 gid, int2 size)
{
    const float2 span = convert_float2(max(size - 1, (int2)(1)));
    return convert_float2(gid) * ((float2)(1.0f) / span);
}

// The grain texel whose 3 x 3 box a pixel takes.
static inline int2 film_grain_center(int2 gid, int2 size, float2 grain_step)
{
    return convert_int2(film_grain_texel_coord(gid, size) * grain_step);
}

// Grain buffers of the pass hold either the grain texture's texels row by row (or only its first
// extent columns and rows, where the resampler's boxes never reach further), or, where a frame is
// small against its canvas, the 3 x 3 boxes of the frame's pixels side by side: buffer texel t then
// is texel t % 3 - 1 (each way) of the box of pixel t / 3, whose centre the host gives (columns and
// rows), clamped to the texture as the resampler's reads are; the resampler reads pixel p's box at
// 3 p .. 3 p + 2. Without boxes (no centres) buffer texel t is grain texel t.
static inline int2 film_grain_box_texel(int2 t, int2 size, __global const int* columns, __global const int* rows)
{
    if (!columns)
        return t;
    const int2 center = (int2)(columns[t.x / 3], rows[t.y / 3]);
    return clamp(center + t % 3 - (int2)(1), (int2)(0), size - (int2)(1));
}

// The texels of a generator work item for a grain texture of `size` in a buffer of extent texels
// (film_grain_box_texel): lane k at buffer position (xs[k], item row), grain texel (x[k], y). The
// group's texels form sixteen runs of one group width each, and lane k of every item lies in run k.
// Lanes beyond the buffer (the grid is whole work groups) take its last texel.
static inline void film_grain_lanes(int2 size, int2 extent, __global const int* columns, __global const int* rows,
                                    __private int16* xs, __private int16* x, __private int* y)
{
    const int run = (int)get_local_size(0);
    const int group_x = (int)get_group_id(0) * run * KRVS_FILM_GRAIN_TEXELS_PER_ITEM;
    const int16 lanes = (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    *xs = group_x + lanes * run + (int)get_local_id(0);
    const int16 xc = min(*xs, extent.x - 1);
    const int yc = min((int)get_global_id(1), extent.y - 1);
    for (int k = 0; k < KRVS_FILM_GRAIN_TEXELS_PER_ITEM; ++k) {
        const int2 t = film_grain_box_texel((int2)(xc[k], yc), size, columns, rows);
        (*x)[k] = t.x;
        *y = t.y;
    }
}

// pointLum of the lanes' grain texels (x[k], y) through the group's luma tiles. Every item of the
// group calls it (the lanes beyond the buffer help fill the tiles): it holds the group's barriers.
static inline float16 film_grain_tiled_lumas(__read_only image2d_t inTexture, int2 size, int2 extent,
                                             __global const int* columns, __global const int* rows, int16 x, int y,
                                             __local float* tile, __local int* fill_runs, __local int4* fill_bounds)
{
    const int run = (int)get_local_size(0);
    const int group_x = (int)get_group_id(0) * run * KRVS_FILM_GRAIN_TEXELS_PER_ITEM;
    const int group_y = (int)get_group_id(1) * (int)get_local_size(1);
    const int16 lanes = (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

    // The runs go to the tile in blocks of four: a block's four runs (of the group's rows) share one
    // tile when they fit, else two runs or one at a time. The first item plans the fills (their runs
    // and tile bounds, the same for the whole group) once.
    if (get_local_id(0) == 0 && get_local_id(1) == 0) {
        const int group_rows = (int)get_local_size(1);
        const int2 source_size = get_image_dim(inTexture);
        int runs = KRVS_FILM_GRAIN_RUNS_PER_BLOCK;
        for (int lane = 0, fill = 0; lane < KRVS_FILM_GRAIN_TEXELS_PER_ITEM; lane += runs, ++fill) {
            // The buffer texels of the runs; their grain texels grow with them.
            const int2 first = min((int2)(group_x + lane * run, group_y), extent - (int2)(1));
            const int2 first_texel = film_grain_box_texel(first, size, columns, rows);
            if (lane % KRVS_FILM_GRAIN_RUNS_PER_BLOCK == 0) {
                runs = KRVS_FILM_GRAIN_RUNS_PER_BLOCK;
                while (runs > 1
                       && !film_grain_tile_fits(film_grain_tile_bounds(
                           size, first_texel,
                           film_grain_box_texel(min(first + (int2)(runs * run, group_rows) - (int2)(1), extent - (int2)(1)),
                                                size, columns, rows),
                           source_size)))
                    runs /= 2;
            }
            const int2 last = min(first + (int2)(runs * run, group_rows) - (int2)(1), extent - (int2)(1));
            fill_runs[fill] = runs;
            fill_bounds[fill] = film_grain_tile_region(
                inTexture, size, first_texel, film_grain_box_texel(last, size, columns, rows));
        }
    }
    float16 lumas = (float16)(0.0f);
    int runs = 1;
    for (int lane = 0, fill = 0; lane < KRVS_FILM_GRAIN_TEXELS_PER_ITEM; lane += runs, ++fill) {
        // The plan is written, and the previous tile read by every item before it is refilled.
        barrier(CLK_LOCAL_MEM_FENCE);
        runs = fill_runs[fill];
        const int4 bounds = fill_bounds[fill];
        film_grain_fill_tile(inTexture, bounds, tile);
        // The block's four lanes, of which this tile serves lanes lane .. lane + runs - 1.
        const int block = lane - lane % KRVS_FILM_GRAIN_RUNS_PER_BLOCK;
        const int4 block_x = (int4)(x[block], x[block + 1], x[block + 2], x[block + 3]);
        const float4 block_lumas = film_grain_tile_lumas(inTexture, size, block_x, y, lane - block, runs, bounds, tile);
        lumas = select(lumas, (float16)(block_lumas, block_lumas, block_lumas, block_lumas),
                       (lanes >= lane) & (lanes < lane + runs));
    }
    return lumas;
}

// pointLum of the lanes' grain texels (x[k], y) from the lumas of the source's texels (a buffer of
// source_size, row by row): the bilinear interpolation of film_grain_tile_lumas lane by lane, the
// neighbours clamped to the source as image reads clamp. No barrier and no local memory.
static inline float16 film_grain_buffer_lumas(__global const float* source_lumas, int2 source_size, int2 size,
                                              int16 x, int y)
{
    if (all(source_size == size))
        return film_grain_gather(source_lumas, y * source_size.x + x);
    const float2 span = convert_float2(max(size - (int2)(1), (int2)(1)));
    const float2 extent = convert_float2(source_size - (int2)(1));
    const float16 sx = convert_float16(x) / span.x * extent.x;
    const float sy = (float)y / span.y * extent.y;
    // The shift as a step of its own (not fused with the product), as tex2D_bilinear() takes it.
    const float16 cx = sx - KRVS_RESAMPLE_SHIFT;
    const float cy = sy - KRVS_RESAMPLE_SHIFT;
    const float16 cell = krvs_floor(cx);
    const float16 fx = cx - cell;
    const float cell_y = krvs_floor(cy);
    const float fy = cy - cell_y;
    const int16 c0 = clamp(convert_int16(cell), 0, source_size.x - 1);
    const int16 c1 = clamp(convert_int16(cell) + 1, 0, source_size.x - 1);
    const int r0 = clamp((int)cell_y, 0, source_size.y - 1) * source_size.x;
    const int r1 = clamp((int)cell_y + 1, 0, source_size.y - 1) * source_size.x;
    const float16 l00 = film_grain_gather(source_lumas, r0 + c0);
    const float16 l10 = film_grain_gather(source_lumas, r0 + c1);
    const float16 l01 = film_grain_gather(source_lumas, r1 + c0);
    const float16 l11 = film_grain_gather(source_lumas, r1 + c1);
    return mix(mix(l00, l10, fx), mix(l01, l11, fx), fy);
}

// The texels of one generator work item (film_grain_lanes) with their lanes' pointLum: their
// values in texels[k] for the lanes k below the answer (0 for an item beyond the buffer).
static inline int film_grain_texels(int2 size, int2 extent, int16 xs, int16 x, int y, float16 lumas,
                                    uint is_clustered, float cluster_size, float scale, uint colored, float color,
                                    float rotation, float timer, __private float4* texels)
{
    if ((int)get_global_id(1) >= extent.y || xs.s0 >= extent.x)
        return 0;

    const float width = (float)size.x * scale;
    const float height = (float)size.y * scale;
    const float16 posx = convert_float16(x) / width;
    const float posy = (float)y / height;
    const float texel = 1.0f / 256.0f / cluster_size;

    float4 n[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
    if (is_clustered) {
        // One angle for all channels: (g1, green, blue, g2) over one lattice cell per texel.
        const float16 angle = snoise_lanes(timer, posx, posy) * rotation;
        const float aspect = width / height;
        const float16 s = krvs_sin(angle);
        const float16 c = krvs_cos(angle);
        // coord_rot_sincos() lane by lane.
        const float16 rx = (2.0f * posx - 1.0f) * aspect * c - (2.0f * posy - 1.0f) * s;
        const float16 ry = (2.0f * posy - 1.0f) * c + (2.0f * posx - 1.0f) * aspect * s;
        const float16 px = (rx / aspect * 0.5f + 0.5f) * (width / cluster_size / scale);
        const float16 py = (ry * 0.5f + 0.5f) * (height / cluster_size / scale);
        // Lattice cells and fractions.
        const float16 pix = texel * krvs_floor(px) + texel / 2.0f;
        const float16 piy = texel * krvs_floor(py) + texel / 2.0f;
        const float16 pfx = krvs_fract(px);
        const float16 pfy = krvs_fract(py);
        const float tb = timer / 2.0f;
        // Eight texels at a time: their four column-hash evaluations and then their corners side by
        // side, independent chains of sine polynomials that keep the vector units busy where one
        // texel pair at a time waits on each chain. Blocks of eight lanes beyond the texture (in the
        // last group of a row) are left out.
        for (int k = 0; k < KRVS_FILM_GRAIN_TEXELS_PER_ITEM && xs[k] < extent.x; k += 8) {
            float16 perms[4];
            for (int i = 0; i < 4; ++i) {
                const int a = k + 2 * i;
                perms[i] = pnoise_perms_pair((float2)(pix[a], piy[a]), (float2)(pix[a + 1], piy[a + 1]), timer, tb, texel);
            }
            for (int i = 0; i < 4; ++i) {
                const int a = k + 2 * i;
                n[a] = pnoise3D_grain_from(perms[i].lo, (float2)(pfx[a], pfy[a]), timer, tb, texel);
                n[a + 1] = pnoise3D_grain_from(perms[i].hi, (float2)(pfx[a + 1], pfy[a + 1]), timer, tb, texel);
            }
        }
    } else {
        const float3 rotOffset = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
        for (int k = 0; k < KRVS_FILM_GRAIN_TEXELS_PER_ITEM; ++k)
            n[k] = film_grain_texel_noise((float2)(posx[k], posy), rotOffset, width, height, cluster_size, scale, timer, texel);
    }

    int count = 0;
    for (; count < KRVS_FILM_GRAIN_TEXELS_PER_ITEM && xs[count] < extent.x; ++count) {
        const int k = count;
        float3 grain = (float3)(mix(n[k].x, n[k].w, lumas[k]));
        if (colored) {
            grain.y = mix(grain.x, n[k].y, color);
            grain.z = mix(grain.x, n[k].z, color);
        }
        texels[k] = (float4)(grain + 0.5f, 1.0f);
    }
    return count;
}

__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_GENERATOR_GROUP_X, KRVS_FILM_GRAIN_GENERATOR_GROUP_Y, 1)))
void kernel_film_grain_generator(__read_only image2d_t inTexture,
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
    __local int fill_runs[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
    __local int4 fill_bounds[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
    const int2 size = get_image_dim(outTexture);
    int16 xs;
    int16 x;
    int y;
    film_grain_lanes(size, size, 0, 0, &xs, &x, &y);
    const float16 lumas = film_grain_tiled_lumas(inTexture, size, size, 0, 0, x, y, tile, fill_runs, fill_bounds);
    float4 texels[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
    const int count = film_grain_texels(size, size, xs, x, y, lumas, is_clustered, cluster_size, scale, colored, color,
                                        rotation, timer, texels);
    for (int k = 0; k < count; ++k)
        write_imagef(outTexture, (int2)(xs[k], y), texels[k]);
}

// The source's lumas, one float per texel row by row, for kernel_film_grain_generator_half.
__kernel void kernel_film_grain_lumas(__read_only image2d_t source, __global float* lumas)
{
    const int2 size = get_image_dim(source);
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (any(gid >= size))
        return;
    lumas[gid.y * size.x + gid.x] = film_grain_luma(read_image(source, gid));
}

// Half-float bits of eight floats, rounded to nearest even, for finite values below the half range's
// overflow threshold (what vstore_half_rte() stores for them): normal halves by integer rounding of
// the float's bits, subnormal halves and zero through the addition of a magic float whose sum keeps
// the rounded half mantissa in its low bits.
static inline ushort8 film_grain_half_bits(float8 value)
{
    const uint8 bits = as_uint8(value);
    const uint8 sign = (bits >> 16) & 0x8000u;
    const uint8 magnitude = bits & 0x7FFFFFFFu;
    const uint8 odd = (magnitude >> 13) & 1u;
    const uint8 normal = (magnitude + 0xC8000FFFu + odd) >> 13;
    const uint denormal_magic = 126u << 23;
    const uint8 small = as_uint8(as_float8(magnitude) + as_float((uint)denormal_magic)) - denormal_magic;
    const uint8 half_bits = select(normal, small, magnitude < (113u << 23));
    return __builtin_convertvector(half_bits | sign, ushort8);
}

// Whether every lane converts by film_grain_half_bits(): finite and below 65520, where halves overflow.
static inline bool film_grain_half_in_range(float16 value) { return all(isless(fabs(value), (float16)(65520.0f))); }

// The grain of the sixteen lanes' texels of clustered grain, whose channels share one lattice cell
// (red g1 / g2 by the point luma, green and blue by the chroma), per channel across the lanes: the
// formulas of pnoise3D_grain_from() and film_grain_texels() lane by lane, one texel per lane, so
// every step fills whole vectors. All sixteen lanes go through each step together: a step of one
// 16-wide vector is several independent register operations, which the core overlaps, where a sine
// chain of eight lanes waits on each of its dependent steps (a CPU device keeps few of them in
// flight).
static inline void film_grain_cell_noise(float16 px, float16 py, float16 lumas, uint colored, float color, float timer,
                                         float texel, __private float16* red, __private float16* green,
                                         __private float16* blue)
{
    const float tb = timer / 2.0f;
    const float16 pix = texel * krvs_floor(px) + texel / 2.0f;
    const float16 piy = texel * krvs_floor(py) + texel / 2.0f;
    const float16 pfx = krvs_fract(px);
    const float16 pfy = krvs_fract(py);
    // Column x and y of the corners 00, 01, 10, 11 (the cell origin plus 0 or the lattice step).
    const float16 x1 = pix + texel;
    const float16 y1 = piy + texel;
    const float16 tv = (float16)(timer);
    const float16 tbv = (float16)(tb);
    // Column hashes rnm(column, time).w at timer and at timer / 2.
    float16 perm[2][4];
    perm[0][0] = krvs_fract_hash(rnm_sine(pix, piy, tv) * 1.3647f) * 2.0f - 1.0f;
    perm[0][1] = krvs_fract_hash(rnm_sine(pix, y1, tv) * 1.3647f) * 2.0f - 1.0f;
    perm[0][2] = krvs_fract_hash(rnm_sine(x1, piy, tv) * 1.3647f) * 2.0f - 1.0f;
    perm[0][3] = krvs_fract_hash(rnm_sine(x1, y1, tv) * 1.3647f) * 2.0f - 1.0f;
    perm[1][0] = krvs_fract_hash(rnm_sine(pix, piy, tbv) * 1.3647f) * 2.0f - 1.0f;
    perm[1][1] = krvs_fract_hash(rnm_sine(pix, y1, tbv) * 1.3647f) * 2.0f - 1.0f;
    perm[1][2] = krvs_fract_hash(rnm_sine(x1, piy, tbv) * 1.3647f) * 2.0f - 1.0f;
    perm[1][3] = krvs_fract_hash(rnm_sine(x1, y1, tbv) * 1.3647f) * 2.0f - 1.0f;
    // Corner offsets pf - (dx, dy) and the fades.
    const float16 dx[4] = {pfx, pfx, pfx - 1.0f, pfx - 1.0f};
    const float16 dy[4] = {pfy, pfy - 1.0f, pfy, pfy - 1.0f};
    const float16 fx = pfx * pfx * pfx * (pfx * (pfx * 6.0f - 15.0f) + 10.0f);
    const float16 fy = pfy * pfy * pfy * (pfy * (pfy * 6.0f - 15.0f) + 10.0f);
    // Layers z = 0, 1, 2 at timer (red, green, blue) and z = 1 at timer / 2 (the luma layer).
    const float4 piz = texel * krvs_floor((float4)(0.0f, 1.0f, 2.0f, 1.0f)) + texel / 2.0f;
    float16 layer[4];
    for (int l = 0; l < 4; ++l) {
        const int time = l == 3 ? 1 : 0;
        const float16 t = time ? tbv : tv;
        const float16 z = (float16)(piz[l]);
        // rnm_sine() of the four corners, their sines side by side.
        float16 n[4];
    #pragma unroll
        for (int c = 0; c < 4; ++c)
            n[c] = rnm_argument(perm[time][c], z, t);
        krvs_sines(n, 4);
        float16 v[4];
    #pragma unroll
        for (int c = 0; c < 4; ++c) {
            const float16 hash = n[c] * 43758.5453f;
            const float16 gx = (krvs_fract_hash(hash) * 2.0f - 1.0f) * 4.0f - 1.0f;
            const float16 gy = (krvs_fract_hash(hash * 1.2154f) * 2.0f - 1.0f) * 4.0f - 1.0f;
            v[c] = gx * dx[c] + gy * dy[c];
        }
        layer[l] = mix(mix(v[0], v[2], fx), mix(v[1], v[3], fx), fy);
    }
    const float16 grain = mix(layer[0], layer[3], lumas);
    *red = grain;
    *green = colored ? mix(grain, layer[1], color) : grain;
    *blue = colored ? mix(grain, layer[2], color) : grain;
}

// The generator into a buffer of half-float RGBA texels, row by row: the stores are conversions in
// the kernel where the image writes are calls (PoCL), and the point lumas come from the source's
// lumas (kernel_film_grain_lumas) by loads instead of through tiles filled between barriers, which
// PoCL runs as separate loops over the group's items with their state kept in memory. A work item
// renders sixteen neighbouring texels of a buffer row, one per lane, and stores them as one run of
// halves. Arguments: 0 the source, 1 its lumas, 2 the buffer, 3 .. 4 the grain texture's size,
// 5 .. 6 the buffer's (film_grain_box_texel), 7 whether it holds the boxes of the frame's pixels,
// whose centres 8 (per column) and 9 (per row) give; then those of kernel_film_grain_generator from
// is_clustered on, and 17 the layout's row that the buffer's first row holds and 18 the buffer's rows
// (a band of the layout's rows).
__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_GENERATOR_GROUP_X, KRVS_FILM_GRAIN_GENERATOR_GROUP_Y, 1)))
void kernel_film_grain_generator_half(__read_only image2d_t inTexture,
                                      __global const float* source_lumas,
                                      __global half* grain,
                                      int width,
                                      int height,
                                      int extent_width,
                                      int extent_height,
                                      int boxes,
                                      __global const int* columns,
                                      __global const int* rows,
                                      uint is_clustered,
                                      float cluster_size,
                                      float scale,
                                      uint colored,
                                      float color,
                                      float rotation,
                                      float timer,
                                      int buffer_first,
                                      int buffer_rows)
{
    const int2 size = (int2)(width, height);
    const int2 extent = (int2)(extent_width, extent_height);
    const int16 lanes = (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const int16 xs = (int)get_global_id(0) * KRVS_FILM_GRAIN_TEXELS_PER_ITEM + lanes;
    const int row = (int)get_global_id(1) + buffer_first;
    if (row >= extent.y || (int)get_global_id(1) >= buffer_rows || xs.s0 >= extent.x)
        return;
    // Lanes beyond the buffer take its last texel and are not stored.
    const int16 xc = min(xs, extent.x - 1);
    int16 x = xc;
    int y = row;
    if (boxes) {
        const int16 box = xc / 3;
        const int16 center = (int16)(columns[box.s0], columns[box.s1], columns[box.s2], columns[box.s3], columns[box.s4],
                                     columns[box.s5], columns[box.s6], columns[box.s7], columns[box.s8], columns[box.s9],
                                     columns[box.sa], columns[box.sb], columns[box.sc], columns[box.sd], columns[box.se],
                                     columns[box.sf]);
        x = clamp(center + xc - box * 3 - 1, 0, size.x - 1);
        y = clamp(rows[row / 3] + row % 3 - 1, 0, size.y - 1);
    }
    const float16 lumas = film_grain_buffer_lumas(source_lumas, get_image_dim(inTexture), size, x, y);
    const int count = min(KRVS_FILM_GRAIN_TEXELS_PER_ITEM, extent.x - xs.s0);
    const size_t first = get_global_id(1) * (size_t)extent_width + (size_t)xs.s0;

    float16 red;
    float16 green;
    float16 blue;
    if (is_clustered) {
        const float w = (float)size.x * scale;
        const float h = (float)size.y * scale;
        const float16 posx = convert_float16(x) / w;
        const float posy = (float)y / h;
        const float texel = 1.0f / 256.0f / cluster_size;
        // One angle for all channels; coord_rot_sincos() lane by lane.
        const float16 angle = snoise_lanes(timer, posx, posy) * rotation;
        const float aspect = w / h;
        const float16 s = krvs_sin(angle);
        const float16 c = krvs_cos(angle);
        const float16 rx = (2.0f * posx - 1.0f) * aspect * c - (2.0f * posy - 1.0f) * s;
        const float16 ry = (2.0f * posy - 1.0f) * c + (2.0f * posx - 1.0f) * aspect * s;
        const float16 px = (rx / aspect * 0.5f + 0.5f) * (w / cluster_size / scale);
        const float16 py = (ry * 0.5f + 0.5f) * (h / cluster_size / scale);
        film_grain_cell_noise(px, py, lumas, colored, color, timer, texel, &red, &green, &blue);
        red = red + 0.5f;
        green = green + 0.5f;
        blue = blue + 0.5f;
    } else {
        float4 texels[KRVS_FILM_GRAIN_TEXELS_PER_ITEM];
        film_grain_texels(size, extent, xs, x, y, lumas, is_clustered, cluster_size, scale, colored, color, rotation,
                          timer, texels);
        for (int k = 0; k < count; ++k)
            vstore_half3_rte(texels[k].xyz, first + (size_t)k, grain);
        return;
    }
    if (count == KRVS_FILM_GRAIN_TEXELS_PER_ITEM && film_grain_half_in_range(red) && film_grain_half_in_range(green)
        && film_grain_half_in_range(blue)) {
        // The sixteen texels' halves, red, green, blue texel by texel, as three runs of sixteen.
        const float16 a = (float16)(red.s0, green.s0, blue.s0, red.s1, green.s1, blue.s1, red.s2, green.s2, blue.s2,
                                    red.s3, green.s3, blue.s3, red.s4, green.s4, blue.s4, red.s5);
        const float16 m = (float16)(green.s5, blue.s5, red.s6, green.s6, blue.s6, red.s7, green.s7, blue.s7, red.s8,
                                    green.s8, blue.s8, red.s9, green.s9, blue.s9, red.sa, green.sa);
        const float16 e = (float16)(blue.sa, red.sb, green.sb, blue.sb, red.sc, green.sc, blue.sc, red.sd, green.sd,
                                    blue.sd, red.se, green.se, blue.se, red.sf, green.sf, blue.sf);
        __global ushort* out = (__global ushort*)grain + first * 3;
        vstore16((ushort16)(film_grain_half_bits(a.lo), film_grain_half_bits(a.hi)), 0, out);
        vstore16((ushort16)(film_grain_half_bits(m.lo), film_grain_half_bits(m.hi)), 1, out);
        vstore16((ushort16)(film_grain_half_bits(e.lo), film_grain_half_bits(e.hi)), 2, out);
        return;
    }
    for (int k = 0; k < count; ++k)
        vstore_half3_rte((float3)(red[k], green[k], blue[k]), first + (size_t)k, grain);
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
// PoCL keeps a private array once for every work item of a group, on the stack of the thread
// running the group, so the lines of a block item, rows + 2 half - 1 of 64 bytes, stay few: at most
// 9, 576 bytes an item.
#define KRVS_FILM_GRAIN_SOFTEN_ROWS 2
#define KRVS_FILM_GRAIN_SOFTEN_HALF_MAX 4
#define KRVS_FILM_GRAIN_SOFTEN_LINES (KRVS_FILM_GRAIN_SOFTEN_ROWS + 2 * KRVS_FILM_GRAIN_SOFTEN_HALF_MAX - 1)
// The block kernels' work group: 32 x 8 items keep their lines in 144 KB a group, where the 4096
// items of the general launch rule on PoCL keep 2.3 MB resident on the stack of every thread that
// runs one (the launch takes the size from the kernel).
#define KRVS_FILM_GRAIN_SOFTEN_GROUP_X 32
#define KRVS_FILM_GRAIN_SOFTEN_GROUP_Y 8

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

// Texels x + offset .. x + offset + 3 of a buffer line, each clamped to the line: from its floats,
// or, without them, from its halves (RGBA, four a texel).
static inline float16 film_grain_soften_texels(__global const float4* line, __global const half* halves, int x,
                                               int offset, int width)
{
    const int first = x + offset;
    if (!line) {
        if (first >= 0 && first + 4 <= width)
            return vload_half16(0, halves + (size_t)first * 4);
        return (float16)(vload_half4(clamp(first, 0, width - 1), halves), vload_half4(clamp(first + 1, 0, width - 1), halves),
                         vload_half4(clamp(first + 2, 0, width - 1), halves), vload_half4(clamp(first + 3, 0, width - 1), halves));
    }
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

// The source's texels as halves, for a half-float source: they convert back to the floats its reads
// give, at half the memory.
__kernel void kernel_film_grain_soften_load_half(__read_only image2d_t source, __global half* texels)
{
    const int2 size = get_image_dim(source);
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (any(gid >= size))
        return;
    vstore_half4_rte(read_image(source, gid), (size_t)gid.y * (size_t)size.x + (size_t)gid.x, texels);
}

// kernel_film_grain_soften_block over float texels, or over halves where texels is null.
static inline void film_grain_soften_block(__global const float4* texels, __global const half* halves,
                                           __write_only image2d_t destination, __global const float* weights, int n)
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
        const size_t line_first = (size_t)clamp(y - half_size + j, 0, size.y - 1) * (size_t)size.x;
        __global const float4* line = texels ? texels + line_first : 0;
        __global const half* line_halves = texels ? 0 : halves + line_first * 4;
        const float16 in = film_grain_soften_texels(line, line_halves, x, 0, size.x);
        float16 sum = half_size == 0 ? in * weights[0] : (float16)(0.0f);
        for (int i = 0; i < half_size; ++i)
            sum = sum + fma(film_grain_soften_texels(line, line_halves, x, i, size.x), (float16)(weights[i + half_size]),
                            film_grain_soften_texels(line, line_halves, x, i - half_size, size.x) * weights[i]);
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

__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_SOFTEN_GROUP_X, KRVS_FILM_GRAIN_SOFTEN_GROUP_Y, 1)))
void kernel_film_grain_soften_block(__global const float4* texels, __write_only image2d_t destination,
                                             __global const float* weights, int n)
{
    film_grain_soften_block(texels, 0, destination, weights, n);
}

__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_SOFTEN_GROUP_X, KRVS_FILM_GRAIN_SOFTEN_GROUP_Y, 1)))
void kernel_film_grain_soften_block_half(__global const half* texels, __write_only image2d_t destination,
                                                  __global const float* weights, int n)
{
    film_grain_soften_block(0, texels, destination, weights, n);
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

// The resampler lays the grain on eight pixels of a row per work item, each colour channel of the
// eight in one vector (a plane), so that the tone windows, the powers and the overlays fill whole
// 8-wide registers. It reads every texel of its pixels' boxes itself: no tile, no barrier (PoCL
// keeps the state of every item of a group in memory across a barrier).
#define KRVS_FILM_GRAIN_PIXELS_PER_ITEM 8
// The resampler's work group: 16 x 8 items, 128 x 8 pixels. The host lays a frame in runs of 64
// rows; the general launch rule on PoCL (4096 items, 1024 x 32 pixels) leaves a run of an HD frame
// four groups, so that four of eight cores wait.
#define KRVS_FILM_GRAIN_RESAMPLER_GROUP_X 16
#define KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y 8

// The red, green and blue of the eight pixels of a resampler work item.
typedef struct {
    float8 r, g, b;
} FilmGrainPlanes;

// blendOverlay() lane by lane.
static inline float8 film_grain_overlay_blend8(float8 base, float8 blend)
{
    const float8 low = 2.0f * base * blend;
    const float8 high = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(select(high, low, islessequal(base, (float8)(0.5f))), 0.0f, 1.0f);
}

// The floats of eight half floats given by their bits, exactly what vload_half8() gives, in vector
// integer steps where PoCL converts halves one at a time: the exponent and mantissa moved into a
// float's place and scaled by 2^112 (exact, subnormal halves included, which become normal floats),
// infinities and NaNs with the float's all-ones exponent instead, and the sign put back.
static inline float8 film_grain_half_floats(ushort8 bits)
{
    const uint8 h = convert_uint8(bits);
    const uint8 moved = (h & 0x7FFFu) << 13;
    float8 value = as_float8(moved) * 0x1.0p112f;
    value = select(value, as_float8(moved | 0x7F800000u), moved >= (uint8)(0x7C00u << 13));
    return as_float8(as_uint8(value) | ((h & 0x8000u) << 16));
}

// Values o, o + 9, .., o + 63 of v: one channel of one box texel of the eight pixels in a row of
// their boxes side by side (nine values a pixel).
#define KRVS_FILM_GRAIN_STRIDE9(v, o)                                                                \
    ((float8)((v)[(o)], (v)[(o) + 9], (v)[(o) + 18], (v)[(o) + 27], (v)[(o) + 36], (v)[(o) + 45],   \
              (v)[(o) + 54], (v)[(o) + 63]))

// The sums of the 3 x 3 boxes of pixels x0 .. x0 + 7 of frame row y from a buffer of the frame's
// boxes (pixel p's box at columns 3 p .. 3 p + 2 of rows 3 y .. 3 y + 2 of the layout, whose rows
// band.x .. band.x + band.y - 1 the buffer holds, buffer_width texels of three halves a row): a row
// of the eight boxes is 72 halves one after the other, nine 8-wide loads. The texels are added row by
// row as film_grain_box_sums() adds them.
static inline FilmGrainPlanes film_grain_box_sums_wide(__global const ushort* grain, int buffer_width, int2 band,
                                                       int x0, int y)
{
    FilmGrainPlanes sums = {(float8)(0.0f), (float8)(0.0f), (float8)(0.0f)};
    #pragma unroll
    for (int dy = 0; dy < 3; ++dy) {
        const int row = clamp(3 * y + dy - band.x, 0, band.y - 1);
        __global const ushort* texels = grain + ((size_t)row * (size_t)buffer_width + (size_t)(3 * x0)) * 3;
        float v[72];
        #pragma unroll
        for (int i = 0; i < 9; ++i)
            vstore8(film_grain_half_floats(vload8(i, texels)), i, v);
        #pragma unroll
        for (int dx = 0; dx < 3; ++dx) {
            sums.r += KRVS_FILM_GRAIN_STRIDE9(v, 3 * dx);
            sums.g += KRVS_FILM_GRAIN_STRIDE9(v, 3 * dx + 1);
            sums.b += KRVS_FILM_GRAIN_STRIDE9(v, 3 * dx + 2);
        }
    }
    return sums;
}

// The sums of the 3 x 3 boxes around grain texels (columns[k], row) of the half-float buffer of
// buffer_size texels (three halves each) that holds the layout's rows band.x .. band.x + band.y - 1,
// reads clamped to the edge, added texel by texel in row order.
static inline FilmGrainPlanes film_grain_box_sums(__global const ushort* grain, int2 buffer_size, int2 band,
                                                  const int* columns, int row)
{
    // Texel j's channel c of pixel k at (3 j + c) * 8 + k.
    ushort bits[27 * KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    #pragma unroll
    for (int dy = 0; dy < 3; ++dy) {
        const int at = clamp(clamp(row + dy - 1, 0, buffer_size.y - 1) - band.x, 0, band.y - 1);
        __global const ushort* line = grain + (size_t)at * (size_t)buffer_size.x * 3;
        #pragma unroll
        for (int dx = 0; dx < 3; ++dx)
            #pragma unroll
            for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM; ++k) {
                __global const ushort* texel = line + (size_t)clamp(columns[k] + dx - 1, 0, buffer_size.x - 1) * 3;
                #pragma unroll
                for (int c = 0; c < 3; ++c)
                    bits[((dy * 3 + dx) * 3 + c) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM + k] = texel[c];
            }
    }
    FilmGrainPlanes sums = {(float8)(0.0f), (float8)(0.0f), (float8)(0.0f)};
    #pragma unroll
    for (int j = 0; j < 9; ++j) {
        sums.r += film_grain_half_floats(vload8(3 * j, bits));
        sums.g += film_grain_half_floats(vload8(3 * j + 1, bits));
        sums.b += film_grain_half_floats(vload8(3 * j + 2, bits));
    }
    return sums;
}

// The eight halves of eight rows, one row a lane: lane k of vector i holds value i of rows[k] (an
// 8 x 8 transpose by interleaving pairs of 16, 32 and 64 bits).
static inline void film_grain_transpose8(const ushort8* rows, ushort8* columns)
{
    ushort8 pairs[8];
    #pragma unroll
    for (int i = 0; i < 4; ++i) {
        const ushort8 a = rows[2 * i], b = rows[2 * i + 1];
        pairs[2 * i] = (ushort8)(a.s0, b.s0, a.s1, b.s1, a.s2, b.s2, a.s3, b.s3);
        pairs[2 * i + 1] = (ushort8)(a.s4, b.s4, a.s5, b.s5, a.s6, b.s6, a.s7, b.s7);
    }
    uint4 quads[8];
    #pragma unroll
    for (int i = 0; i < 2; ++i)
        #pragma unroll
        for (int h = 0; h < 2; ++h) {
            const uint4 a = as_uint4(pairs[4 * i + h]), b = as_uint4(pairs[4 * i + 2 + h]);
            quads[4 * i + 2 * h] = (uint4)(a.s0, b.s0, a.s1, b.s1);
            quads[4 * i + 2 * h + 1] = (uint4)(a.s2, b.s2, a.s3, b.s3);
        }
    #pragma unroll
    for (int i = 0; i < 4; ++i) {
        const ulong2 a = as_ulong2(quads[i]), b = as_ulong2(quads[4 + i]);
        columns[2 * i] = as_ushort8((ulong2)(a.s0, b.s0));
        columns[2 * i + 1] = as_ushort8((ulong2)(a.s1, b.s1));
    }
}

// film_grain_box_sums() where every box lies inside the buffer's columns: each lane's box row is nine
// halves in a row, one 8-wide load and one half, turned into one vector per half by a transpose.
static inline FilmGrainPlanes film_grain_box_sums_inside(__global const ushort* grain, int2 buffer_size, int2 band,
                                                         const int* columns, int row)
{
    FilmGrainPlanes sums = {(float8)(0.0f), (float8)(0.0f), (float8)(0.0f)};
    #pragma unroll
    for (int dy = 0; dy < 3; ++dy) {
        const int at = clamp(clamp(row + dy - 1, 0, buffer_size.y - 1) - band.x, 0, band.y - 1);
        __global const ushort* line = grain + (size_t)at * (size_t)buffer_size.x * 3;
        ushort8 rows[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        ushort last[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        #pragma unroll
        for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM; ++k) {
            __global const ushort* box = line + (size_t)(columns[k] - 1) * 3;
            rows[k] = vload8(0, box);
            last[k] = box[8];
        }
        ushort8 halves[9];
        film_grain_transpose8(rows, halves);
        halves[8] = vload8(0, last);
        #pragma unroll
        for (int dx = 0; dx < 3; ++dx) {
            sums.r += film_grain_half_floats(halves[3 * dx]);
            sums.g += film_grain_half_floats(halves[3 * dx + 1]);
            sums.b += film_grain_half_floats(halves[3 * dx + 2]);
        }
    }
    return sums;
}

// film_grain_box_sums() over the grain image (its reads clamp to the edge).
static inline FilmGrainPlanes film_grain_box_sums_image(__read_only image2d_t grain, const int* columns, int row)
{
    float values[27 * KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    #pragma unroll
    for (int dy = 0; dy < 3; ++dy)
        #pragma unroll
        for (int dx = 0; dx < 3; ++dx)
            #pragma unroll
            for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM; ++k) {
                const float4 texel = read_image(grain, (int2)(columns[k] + dx - 1, row + dy - 1));
                const int j = dy * 3 + dx;
                values[(3 * j) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM + k] = texel.x;
                values[(3 * j + 1) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM + k] = texel.y;
                values[(3 * j + 2) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM + k] = texel.z;
            }
    FilmGrainPlanes sums = {(float8)(0.0f), (float8)(0.0f), (float8)(0.0f)};
    #pragma unroll
    for (int j = 0; j < 9; ++j) {
        sums.r += vload8(3 * j, values);
        sums.g += vload8(3 * j + 1, values);
        sums.b += vload8(3 * j + 2, values);
    }
    return sums;
}

// The grain texel columns whose boxes pixels x0 .. x0 + 7 of frame row y take (lanes past the row
// repeat its last pixel), and the row: from the frame's boxes in a boxes layout
// (film_grain_box_texel), else the centres the host gives per frame column and row (centers_x,
// centers_y), formed in one order for every pixel.
static inline int film_grain_box_centers(int x0, int y, int2 size, int boxes, __global const int* centers_x,
                                         __global const int* centers_y, int* columns)
{
    #pragma unroll
    for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM; ++k) {
        const int x = min(x0 + k, size.x - 1);
        columns[k] = boxes ? 3 * x + 1 : centers_x[x];
    }
    return boxes ? 3 * y + 1 : centers_y[y];
}

// One colour plane of film_grain_overlay() with the windows' weights w_s, w_m and w_h, laid over the
// input at 0.5 as blend_normal() lays it (divisor: the result's alpha, or 1 more where it is not
// positive).
static inline float8 film_grain_lay_plane(float8 in, float8 grain, float8 alpha, float8 w_s, float8 w_m, float8 w_h,
                                          float8 divisor)
{
    float8 v = mix(in, film_grain_overlay_blend8(krvs_powr(fmax(in, 0.0f), 0.8f), grain), w_s);
    v = mix(v, film_grain_overlay_blend8(v, grain), w_m);
    v = mix(v, film_grain_overlay_blend8(v - 0.2f, grain), w_h);
    const float opacity = 0.5f;
    return clamp((v * opacity + in * alpha * (1.0f - opacity)) / divisor, 0.0f, 1.0f);
}

// Lays the grain whose box sums are given on pixels x0 .. x0 + 7 of frame row y (those in the row):
// the picture from inTexture, a copy of the frame's rows from snapshot_row on, written to outTexture,
// the frame.
static inline void film_grain_lay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                  FilmGrainPlanes sums, int2 size, int x0, int y, int snapshot_row, float amount,
                                  float shadows, float midtones, float highlights, __read_only image2d_t overscan_mask)
{
    const bool masked = get_image_width(overscan_mask) > 1 && get_image_height(overscan_mask) > 1;
    float r[KRVS_FILM_GRAIN_PIXELS_PER_ITEM], g[KRVS_FILM_GRAIN_PIXELS_PER_ITEM], b[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    float a[KRVS_FILM_GRAIN_PIXELS_PER_ITEM], luma[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    float mask_r[KRVS_FILM_GRAIN_PIXELS_PER_ITEM], mask_g[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    float mask_b[KRVS_FILM_GRAIN_PIXELS_PER_ITEM], highlight_mask[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    #pragma unroll
    for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM; ++k) {
        const int2 gid = (int2)(min(x0 + k, size.x - 1), y);
        const float4 in = read_image(inTexture, gid - (int2)(0, snapshot_row));
        r[k] = in.x;
        g[k] = in.y;
        b[k] = in.z;
        a[k] = in.w;
        luma[k] = dot(in.xyz, kZVQ_Y_YUV_factor);
        if (masked) {
            const float3 m = sampled_color(overscan_mask, size, gid).xyz;
            mask_r[k] = m.x;
            mask_g[k] = m.y;
            mask_b[k] = m.z;
            highlight_mask[k] = dot(m, kZVQ_Y_YUV_factor);
        }
    }
    const FilmGrainPlanes in = {vload8(0, r), vload8(0, g), vload8(0, b)};
    const float8 alpha = vload8(0, a);
    FilmGrainPlanes grain = {sums.r * (1.0f / 9.0f), sums.g * (1.0f / 9.0f), sums.b * (1.0f / 9.0f)};

    // get_grain_opacities(): the shadows, midtones and highlights windows.
    const float8 l = vload8(0, luma);
    const float8 d_s = (l - 0.0f) / 0.2f;
    const float8 d_m = (l - 0.5f) / 0.2f;
    const float8 d_h = (l - 1.0f) / 0.2f;
    const float8 o_s = krvs_exp(-0.5f * d_s * d_s);
    const float8 o_m = krvs_exp(-0.5f * d_m * d_m);
    float8 o_h = krvs_exp(-0.5f * d_h * d_h);
    if (masked) {
        grain.r *= vload8(0, mask_r);
        grain.g *= vload8(0, mask_g);
        grain.b *= vload8(0, mask_b);
        o_h *= vload8(0, highlight_mask);
    }

    // film_grain_overlay() and blend_normal(in, (rgb, 0.5)), one plane after the other.
    const float8 w_s = shadows * amount * o_s * 2.0f;
    const float8 w_m = midtones * amount * o_m;
    const float8 w_h = highlights * amount * o_h * 2.0f;
    const float opacity = 0.5f;
    const float8 out_alpha = opacity + alpha * (1.0f - opacity);
    const float8 divisor = select(out_alpha, out_alpha + 1.0f, islessequal(out_alpha, (float8)(0.0f)));
    vstore8(film_grain_lay_plane(in.r, grain.r, alpha, w_s, w_m, w_h, divisor), 0, r);
    vstore8(film_grain_lay_plane(in.g, grain.g, alpha, w_s, w_m, w_h, divisor), 0, g);
    vstore8(film_grain_lay_plane(in.b, grain.b, alpha, w_s, w_m, w_h, divisor), 0, b);
    vstore8(clamp(out_alpha, 0.0f, 1.0f), 0, a);
    for (int k = 0; k < KRVS_FILM_GRAIN_PIXELS_PER_ITEM && x0 + k < size.x; ++k)
        write_image(outTexture, (float4)(r[k], g[k], b[k], a[k]), (int2)(x0 + k, y));
}

// The resampler over the grain image: it lays the frame rows first_row .. end_row - 1, row
// first_row + global id 1 at an item; the picture argument 0 holds the frame's rows from
// snapshot_row on; the boxes' centres per frame column and row are the arguments 12 and 13.
__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_RESAMPLER_GROUP_X, KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y, 1)))
void kernel_film_grain_resampler(__read_only image2d_t inTexture,
                                          __write_only image2d_t outTexture,
                                          __read_only image2d_t grainTexture,
                                          float scale,
                                          float amount,
                                          float shadows,
                                          float midtones,
                                          float highlights,
                                          __read_only image2d_t overscan_mask,
                                          int first_row,
                                          int end_row,
                                          int snapshot_row,
                                          __global const int* centers_x,
                                          __global const int* centers_y)
{
    const int2 size = get_image_dim(outTexture);
    const int x0 = (int)get_global_id(0) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM;
    const int y = first_row + (int)get_global_id(1);
    if (x0 >= size.x || y >= min(size.y, end_row))
        return;
    int columns[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
    const int row = film_grain_box_centers(x0, y, size, 0, centers_x, centers_y, columns);
    film_grain_lay(inTexture, outTexture, film_grain_box_sums_image(grainTexture, columns, row), size, x0, y,
                   snapshot_row, amount, shadows, midtones, highlights, overscan_mask);
}

// The resampler over the half-float grain buffer of kernel_film_grain_generator_half (argument 2; 9
// and 10 the grain texture's size, 11 and 12 the layout's, 13 whether it holds the frame's boxes; it
// lays the frame rows 14 .. 15 - 1 from a buffer of the layout's rows 16 .. 16 + 17 - 1; the picture
// argument 0 holds the frame's rows from 18 on; 19 and 20 the boxes' centres per frame column and row
// where the buffer holds the texture). Items whose eight pixels lie in the row read their boxes from a
// boxes layout by wide loads.
__kernel __attribute__((reqd_work_group_size(KRVS_FILM_GRAIN_RESAMPLER_GROUP_X, KRVS_FILM_GRAIN_RESAMPLER_GROUP_Y, 1)))
void kernel_film_grain_resampler_half(__read_only image2d_t inTexture,
                                               __write_only image2d_t outTexture,
                                               __global const ushort* grain,
                                               float scale,
                                               float amount,
                                               float shadows,
                                               float midtones,
                                               float highlights,
                                               __read_only image2d_t overscan_mask,
                                               int grain_width,
                                               int grain_height,
                                               int buffer_width,
                                               int buffer_height,
                                               int boxes,
                                               int first_row,
                                               int end_row,
                                               int buffer_first,
                                               int buffer_rows,
                                               int snapshot_row,
                                               __global const int* centers_x,
                                               __global const int* centers_y)
{
    const int2 size = get_image_dim(outTexture);
    const int x0 = (int)get_global_id(0) * KRVS_FILM_GRAIN_PIXELS_PER_ITEM;
    const int y = first_row + (int)get_global_id(1);
    if (x0 >= size.x || y >= min(size.y, end_row))
        return;
    const int2 band = (int2)(buffer_first, buffer_rows);
    FilmGrainPlanes sums;
    if (boxes && x0 + KRVS_FILM_GRAIN_PIXELS_PER_ITEM <= size.x) {
        sums = film_grain_box_sums_wide(grain, buffer_width, band, x0, y);
    } else {
        int columns[KRVS_FILM_GRAIN_PIXELS_PER_ITEM];
        const int row = film_grain_box_centers(x0, y, size, boxes, centers_x, centers_y, columns);
        // The centres grow with the pixel position: the first and last bound the boxes.
        if (columns[0] >= 1 && columns[KRVS_FILM_GRAIN_PIXELS_PER_ITEM - 1] + 1 < buffer_width)
            sums = film_grain_box_sums_inside(grain, (int2)(buffer_width, buffer_height), band, columns, row);
        else
            sums = film_grain_box_sums(grain, (int2)(buffer_width, buffer_height), band, columns, row);
    }
    film_grain_lay(inTexture, outTexture, sums, size, x0, y, snapshot_row, amount, shadows, midtones, highlights,
                   overscan_mask);
}

// Proxy renders (grain_supersampling): the grain passes lay their grain on the softened frame
// repeated over factor x factor texels, the size of the full-scale frame, and average the grained
// texels back down, so a proxy shows the full render's grain scaled down.
__kernel void kernel_film_grain_supersample(__read_only image2d_t source, __write_only image2d_t destination,
                                            int factor)
{
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (any(gid >= get_image_dim(destination)))
        return;
    write_image(destination, read_image(source, min(gid / factor, get_image_dim(source) - 1)), gid);
}

__kernel void kernel_film_grain_subsample(__read_only image2d_t source, __write_only image2d_t destination,
                                          int factor)
{
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (any(gid >= get_image_dim(destination)))
        return;
    const int2 limit = get_image_dim(source) - 1;
    float4 sum = (float4)(0.0f);
    for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i)
            sum += read_image(source, min(gid * factor + (int2)(i, j), limit));
    write_image(destination, sum / (float)(factor * factor), gid);
}

#endif
