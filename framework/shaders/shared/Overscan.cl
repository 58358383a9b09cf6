// Kernels of the overscan pass (OverscanKernels.cpp): the gate layer assembled from the four frame
// pieces and the two perforation strips, the overlay of a layer over the picture, and the placement
// of a picture inside a larger frame.
#ifndef KRVS_OVERSCAN_CL
#define KRVS_OVERSCAN_CL

#include "korvesta/gpu/kernels/common.cl"
#include "korvesta/gpu/kernels/blend.cl"
#include "korvesta/base/shared/OverscanParams.h"

// A piece read at integer coordinates, clamped to its own edge.
static inline float4 overscan_piece(__read_only image2d_t piece, int2 p) { return read_image(piece, p); }

static inline bool overscan_inside(int2 p, int2 size) { return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y; }

__kernel void kernel_korvesta_overscan(__read_only image2d_t inTexture,
                                       __write_only image2d_t outTexture,
                                       __read_only image2d_t gate_left,
                                       __read_only image2d_t gate_right,
                                       __read_only image2d_t gate_top,
                                       __read_only image2d_t gate_bottom,
                                       __read_only image2d_t perforation_left,
                                       __read_only image2d_t perforation_right,
                                       __write_only image2d_t damage_mask,
                                       __global const overscan_params_t* params)
{
    const Texel2d texel = texel_2d(outTexture);
    if (!get_texel_boundary(texel)) return;
    const int x = texel.gid.x;
    const int y = texel.gid.y;
    const int W = texel.size.x;
    const int H = texel.size.y;
    const float opacity = params->opacity;
    const overscan_perforation_t perf = params->perforation;

    const int2 ls = get_image_dim(gate_left);
    const int2 rs = get_image_dim(gate_right);
    const int2 ts = get_image_dim(gate_top);
    const int2 bs = get_image_dim(gate_bottom);
    const int2 prs = get_image_dim(perforation_right);

    float4 color = (float4)(0.0f);
    float4 s;

    if (x < W && x < ls.x && y < H) {
        s = overscan_piece(gate_left, (int2)(x, y));
        s.w *= opacity;
        color = blend_normal(color, s);
    }
    const int2 rp = (int2)(x - W + rs.x, y - H + rs.y);
    if (rp.x >= 0 && rp.y >= 0 && rp.x < W && rp.y < H) {
        s = overscan_piece(gate_right, rp);
        s.w *= opacity;
        color = blend_normal(color, s);
    }
    const int tx = x - ls.x;
    const bool middle = tx >= 0 && tx < W - rs.x - ls.x;
    if (middle && y < H) {
        s = overscan_piece(gate_top, (int2)(tx, y));
        s.w *= opacity;
        color = blend_normal(color, s);
    }
    const int by = y - H + bs.y;
    if (middle && by >= 0 && by < H) {
        s = overscan_piece(gate_bottom, (int2)(tx, by));
        s.w *= opacity;
        color = blend_normal(color, s);
    }

    float left_hole = 0.0f;
    float right_hole = 0.0f;
    const int2 lp = (int2)(x, y - (int)floor(perf.l_offset.y * (float)H));
    if (lp.x >= 0 && lp.y >= 0 && lp.x < W && lp.y < H && perf.left_opacity > 0.0f) {
        s = overscan_piece(perforation_left, lp);
        left_hole = s.w;
        s.w *= opacity * perf.left_opacity;
        color = blend_normal(color, s);
    }
    const int2 pp = (int2)(prs.x - (x - (int)(perf.r_offset.x * (float)W)), y - (int)(perf.r_offset.y * (float)H));
    if (pp.x >= 0 && pp.y >= 0 && pp.x < W && pp.y < H && perf.right_opacity > 0.0f) {
        s = overscan_piece(perforation_right, pp);
        right_hole = s.w;
        s.w *= opacity * perf.right_opacity;
        color = blend_normal(color, s);
    }

    if (lum(color.xyz) < 0.5f || perf.exposure >= 0.0f) {
        color = clamp((float4)(clamp(color.xyz * exp2(perf.exposure), 0.0f, 1.0f), color.w), 0.0f, 1.0f);
    }

    const float m = clamp(1.0f - (left_hole + right_hole), 0.0f, 1.0f);
    write_image(damage_mask, (float4)(m, m, m, 1.0f), texel.gid);
    write_image(outTexture, color, texel.gid);
}

// The texel that a read at the centre of texel `c` with mirrored-repeat addressing answers, for an
// image of `n` texels along that axis: the image repeats, every other copy mirrored.
static inline int overscan_mirrored(int c, int n) {
    const int period = 2 * n;
    int m = c % period;
    if (m < 0) m += period;
    return m < n ? m : period - 1 - m;
}

// Where one destination texel of the overlay finds its picture and its overlay texel. `base_row` is
// the source row under it (the rows an overlay repetition sits on come from one overlay height
// away), `at` the overlay texel, and `covered` false where only the column lies outside the overlay:
// the base there is opaque black.
typedef struct {
    int base_row;
    bool covered;
    int2 at;
} overscan_overlay_texel_t;

static inline overscan_overlay_texel_t overscan_overlay_texel(int2 gid, int2 off, int2 O, uint is_h_flipped,
                                                              uint is_v_flipped)
{
    overscan_overlay_texel_t t;
    t.base_row = gid.y;
    t.covered = true;
    int2 c = gid - off;
    if (overscan_inside(c, O)) {
    } else if (c.y < 0) {
        t.base_row = gid.y + O.y * (int)ceil((float)(-c.y) / (float)O.y);
        c.y += O.y;
    } else if (c.y >= O.y) {
        t.base_row = gid.y - O.y * (int)floor((float)c.y / (float)O.y);
        c.y -= O.y;
    } else {
        t.covered = false;
    }
    // Flipped reads sit on texel centres too: O - (c + 0.5) is the centre of texel O - 1 - c.
    t.at = (int2)(overscan_mirrored(is_h_flipped ? O.x - 1 - c.x : c.x, O.x),
                  overscan_mirrored(is_v_flipped ? O.y - 1 - c.y : c.y, O.y));
    return t;
}

// The picture under a destination texel. Every read sits on a texel centre: a source of the
// destination's size gives its texel unfiltered, so it is read as such; another size is resampled.
static inline float4 overscan_overlay_base(__read_only image2d_t source, int2 gid, int row, float2 D, bool same_size)
{
    if (same_size) return read_image(source, (int2)(gid.x, row));
    return read_image(source, (convert_float2((int2)(gid.x, row)) + 0.5f) / D);
}

static inline float4 overscan_overlay_mix(float4 base, float4 layer, float opacity)
{
    const float4 r = mix(base, layer, layer.w);
    return blend_normal(base, (float4)(r.xyz, opacity));
}

__kernel void kernel_korvesta_overscan_overlay(__read_only image2d_t source,
                                               __write_only image2d_t destination,
                                               __read_only image2d_t overlay,
                                               float opacity,
                                               uint is_h_flipped,
                                               uint is_v_flipped,
                                               float2 offset,
                                               uint transparent_base)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;
    const int2 O = get_image_dim(overlay);
    const overscan_overlay_texel_t t =
        overscan_overlay_texel(texel.gid, convert_int2_rtz(offset), O, is_h_flipped, is_v_flipped);
    // With a transparent base the source is never read: the overlay is laid over transparent black
    // wherever it covers the frame, as over a cleared texture.
    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (t.covered) {
        base = transparent_base != 0
                   ? (float4)(0.0f)
                   : overscan_overlay_base(source, texel.gid, t.base_row, convert_float2(texel.size),
                                           all(get_image_dim(source) == texel.size));
    }
    write_image(destination, overscan_overlay_mix(base, read_image(overlay, t.at), opacity), texel.gid);
}

// The picture overlay and the mask overlay of one layer in one launch: `overlay` over the source
// into `destination`, and `mask_overlay` (of the overlay's size) over transparent black into
// `mask_destination` (of the destination's size).
__kernel void kernel_korvesta_overscan_overlay_pair(__read_only image2d_t source,
                                                    __write_only image2d_t destination,
                                                    __read_only image2d_t overlay,
                                                    float opacity,
                                                    uint is_h_flipped,
                                                    uint is_v_flipped,
                                                    float2 offset,
                                                    __read_only image2d_t mask_overlay,
                                                    __write_only image2d_t mask_destination)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;
    const int2 O = get_image_dim(overlay);
    const overscan_overlay_texel_t t =
        overscan_overlay_texel(texel.gid, convert_int2_rtz(offset), O, is_h_flipped, is_v_flipped);
    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    float4 mask_base = base;
    if (t.covered) {
        base = overscan_overlay_base(source, texel.gid, t.base_row, convert_float2(texel.size),
                                     all(get_image_dim(source) == texel.size));
        mask_base = (float4)(0.0f);
    }
    write_image(destination, overscan_overlay_mix(base, read_image(overlay, t.at), opacity), texel.gid);
    write_image(mask_destination, overscan_overlay_mix(mask_base, read_image(mask_overlay, t.at), opacity),
                texel.gid);
}

// Outside the placed picture the frame is opaque black.
__kernel void kernel_korvesta_viewport_overlay(__read_only image2d_t source,
                                               __write_only image2d_t destination,
                                               __read_only image2d_t overlay,
                                               float2 offset)
{
    const Texel2d texel = texel_2d(destination);
    if (!get_texel_boundary(texel)) return;
    const int2 O = get_image_dim(overlay);
    const int2 c = texel.gid - convert_int2_rtz(offset);
    float4 result = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (overscan_inside(c, O)) {
        const float4 colour = read_image(overlay, (convert_float2(c) + 0.5f) / convert_float2(O));
        result = mix(result, colour, colour.w);
    }
    (void)source;
    write_image(destination, result, texel.gid);
}

#endif
