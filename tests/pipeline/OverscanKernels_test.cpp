/*
 * Runs the kernels that build and lay the overscan frame, and the viewport and transform kernels,
 * on textures a few pixels wide, then reads the results back. Small helpers make flat pictures and
 * partly clear strips, and one launches the assembly and returns its colour together with its
 * damage mask. Expected values come from hand-worked pixels, from a second launch that must agree,
 * or from a CPU version of the overlay pass. Exact comparisons are used where two launches must
 * agree, tolerances mostly where GPU results meet computed values. The tests share only the GPU
 * queue, and each kernel's flips and base mode are set before it is processed.
 */
#include "korvesta/framework/overscan/OverscanKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

using test::Rgba;

std::shared_ptr<TextureHolder> flat(std::uint64_t w, std::uint64_t h, const Rgba& c) {
  return test::make_texture(w, h, test::flat_image(w, h, c));
}

// A strip w x h whose last `clear_columns` columns are transparent, the rest opaque `c`.
std::shared_ptr<TextureHolder> strip(std::uint64_t w, std::uint64_t h, const Rgba& c, std::uint64_t clear_columns) {
  std::vector<float> image = test::flat_image(w, h, c);
  for (std::uint64_t y = 0; y < h; ++y) {
    // Only alpha is cleared and the colour stays, so a kernel that ignored the strip's alpha would
    // paint these columns. clear_columns must not exceed w, because the unsigned subtraction would
    // wrap.
    for (std::uint64_t x = w - clear_columns; x < w; ++x) image[(y * w + x) * 4 + 3] = 0.0f;
  }
  return test::make_texture(w, h, image);
}

// Both images of one assembly as RGBA floats, four per texel, in rows of the frame's width. The
// checks read the mask through channel 0, where 1 means untouched and 0 fully covered by a strip.
struct Assembly {
  std::vector<float> colour;
  std::vector<float> mask;
};

// The source is a texture of its own, as in the assembler: the kernel's launch never reads and writes
// one image.
Assembly assemble(const overscan_params_t& params, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& pieces, const std::shared_ptr<TextureHolder>& left_strip,
                  const std::shared_ptr<TextureHolder>& right_strip) {
  const auto queue = test::gpu_queue();
  const auto destination = test::make_texture(source->get_desc().width, source->get_desc().height);
  // One texture serves as all four gate pieces, so a check on a gate pixel does not depend on
  // which piece reached it.
  OverscanAssembleKernel kernel(queue, source, destination, pieces, pieces, pieces, pieces, left_strip,
                                right_strip, params);
  kernel.process();
  // The kernel makes the mask itself. It is read after process() and while the kernel still
  // exists.
  return {test::read_pixels(*destination), test::read_pixels(*kernel.get_damage_mask())};
}

TEST(OverscanParams, default_record_and_whole_upload) {
  const overscan_params_t p = default_overscan_params();
  // Adding, removing or repadding a field changes the size and fails here, a reminder that host
  // and device must agree on the layout.
  EXPECT_EQ(sizeof(p), 72u);
  EXPECT_FLOAT_EQ(p.perforation.left_opacity, 1.0f);
  EXPECT_FLOAT_EQ(p.perforation.right_opacity, 1.0f);
  EXPECT_FLOAT_EQ(p.perforation.exposure, 0.0f);
  EXPECT_FLOAT_EQ(p.perforation.pad, 0.0f);
  EXPECT_FLOAT_EQ(p.opacity, 1.0f);
  EXPECT_FLOAT_EQ(p.gate.l_offset.x, 0.0f);
}

// Each case changes the gate colour, the strip opacities or the exposure, and checks single pixels
// in row 4. The frame is mid grey, the gate dark or bright grey and the strips red, so the colour
// tells which layer a pixel came from.
TEST(OverscanAssembleKernel, table_of_edge_cases) {
  const std::uint64_t w = 12, h = 8;
  // Gate pieces 3 px wide and 2 px high of a dark grey: left / right bands and top / bottom rows.
  const Rgba dark{0.2f, 0.2f, 0.2f, 1.0f};
  const Rgba bright{0.8f, 0.8f, 0.8f, 1.0f};
  struct Case {
    std::string name;
    Rgba piece;
    float left_opacity;
    float right_opacity;
    float exposure;
    std::function<void(const Assembly&)> check;
  };
  const auto at = [w](const std::vector<float>& img, std::uint64_t x, std::uint64_t y, int c) {
    return test::pixel(img, w, x, y, c);
  };
  // With the strips off, pixel (0, 4) shows the gate alone. Exposure is in stops: -1 takes 0.2 to
  // 0.2 x 2^-1 = 0.1 but leaves 0.8 as it is, so darkening depends on the pixel's own brightness.
  const std::vector<Case> cases = {
      {"opacities 0: no strip and a mask of 1", dark, 0.0f, 0.0f, 0.0f,
       [&](const Assembly& a) {
         // With both opacities at 0 the strips may not mark the mask anywhere, so every channel of
         // every texel is checked.
         for (std::size_t i = 0; i < a.mask.size(); ++i) ASSERT_FLOAT_EQ(a.mask[i], 1.0f) << i;
         // The left piece at (0, 4): its own colour, not the red strip.
         EXPECT_NEAR(at(a.colour, 0, 4, 0), 0.2f, 1e-5f);
         EXPECT_NEAR(at(a.colour, 0, 4, 1), 0.2f, 1e-5f);
       }},
      {"strips with transparent edge columns leave the rest of the frame alone", dark, 1.0f, 1.0f, 0.0f,
       [&](const Assembly& a) {
         // Left strip: opaque red in columns 0 and 1 (a 3-px strip whose last column is clear).
         EXPECT_NEAR(at(a.colour, 0, 4, 0), 1.0f, 1e-5f);
         // Green tells the layers apart here: the strip has 0, the gate piece 0.2 and the source
         // 0.5.
         EXPECT_NEAR(at(a.colour, 1, 4, 1), 0.0f, 1e-5f);
         EXPECT_NEAR(at(a.mask, 0, 4, 0), 0.0f, 1e-5f);
         EXPECT_NEAR(at(a.mask, 1, 4, 0), 0.0f, 1e-5f);
         // Past the strip's clear column nothing changes: the gate piece, a mask of 1.
         EXPECT_NEAR(at(a.colour, 2, 4, 1), 0.2f, 1e-5f);
         EXPECT_NEAR(at(a.mask, 2, 4, 0), 1.0f, 1e-5f);
         EXPECT_NEAR(at(a.mask, 6, 4, 0), 1.0f, 1e-5f);
         // The right strip is mirrored against the right edge: column W - k shows strip column k.
         EXPECT_NEAR(at(a.mask, w - 1, 4, 0), 0.0f, 1e-5f);
         // Column 11 shows strip column 1, which is opaque. Column 10 shows the clear column 2,
         // and column 9 would need column 3, past the strip's end. One column is therefore covered
         // on the right against two on the left.
         EXPECT_NEAR(at(a.mask, w - 2, 4, 0), 1.0f, 1e-5f);
         EXPECT_NEAR(at(a.mask, w - 3, 4, 0), 1.0f, 1e-5f);
       }},
      {"exposure -1 halves dark gate pixels", dark, 0.0f, 0.0f, -1.0f,
       [&](const Assembly& a) { EXPECT_NEAR(at(a.colour, 0, 4, 0), 0.1f, 1e-5f); }},
      {"exposure -1 leaves bright gate pixels", bright, 0.0f, 0.0f, -1.0f,
       [&](const Assembly& a) { EXPECT_NEAR(at(a.colour, 0, 4, 0), 0.8f, 1e-5f); }},
      {"exposure +1 doubles, clamped to 1", bright, 0.0f, 0.0f, 1.0f,
       [&](const Assembly& a) {
         // 0.8 x 2 = 1.6, which is cut to 1.
         EXPECT_NEAR(at(a.colour, 0, 4, 0), 1.0f, 1e-5f);
         // Alpha must come out as 1, not doubled along with the colour.
         EXPECT_NEAR(at(a.colour, 0, 4, 3), 1.0f, 1e-5f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the default record leaves the gate offsets and the overall opacity the same in
    // every case.
    overscan_params_t params = default_overscan_params();
    params.perforation.left_opacity = c.left_opacity;
    params.perforation.right_opacity = c.right_opacity;
    params.perforation.exposure = c.exposure;
    // One strip serves both sides: columns 0 and 1 opaque red, column 2 clear. The right offset
    // set below is a fraction of the width: 1 - 3 / 12 = 0.75, which is column 9.
    const auto strip_tex = strip(3, h, {1.0f, 0.0f, 0.0f, 1.0f}, 1);
    // Right strip offset: it starts 3 px from the right edge.
    params.perforation.r_offset.x = 1.0f - 3.0f / static_cast<float>(w);
    const Assembly a = assemble(params, flat(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), flat(3, 2, c.piece), strip_tex, strip_tex);
    c.check(a);
  }
}

// Two launches differ only in the source, transparent black against opaque white. Equal colours
// and masks over the whole frame mean that no texel depends on it, even where neither a gate piece
// nor a strip lies.
TEST(OverscanAssembleKernel, never_reads_its_source) {
  overscan_params_t params = default_overscan_params();
  const auto pieces = flat(3, 2, {0.3f, 0.4f, 0.5f, 1.0f});
  const auto s = strip(2, 8, {1.0f, 0.0f, 0.0f, 1.0f}, 1);
  const Assembly one = assemble(params, flat(10, 8, {0.0f, 0.0f, 0.0f, 0.0f}), pieces, s, s);
  const Assembly two = assemble(params, flat(10, 8, {1.0f, 1.0f, 1.0f, 1.0f}), pieces, s, s);
  EXPECT_EQ(one.colour, two.colour);
  EXPECT_EQ(one.mask, two.mask);
}

TEST(OverscanOverlayKernel, same_size_mix_centring_and_vertical_repeat) {
  const auto queue = test::gpu_queue();
  // Same size, offset 0: mix(source, overlay, overlay alpha) with alpha 1.
  {
    const auto source = test::make_texture(6, 4, test::ramp_image(6, 4));
    // The overlay's alpha of 0.25 keeps three quarters of the picture: red becomes in x 0.75 +
    // 0.25, and green, which the overlay lacks, in x 0.75.
    const auto overlay = flat(6, 4, {1.0f, 0.0f, 0.0f, 0.25f});
    const auto out = test::make_texture(6, 4);
    OverscanOverlayKernel kernel(queue, source, out, overlay, 1.0f);
    kernel.process();
    const auto in = test::read_pixels(*source);
    const auto px = test::read_pixels(*out);
    for (std::uint64_t y = 0; y < 4; ++y) {
      for (std::uint64_t x = 0; x < 6; ++x) {
        EXPECT_NEAR(test::pixel(px, 6, x, y, 0), test::pixel(in, 6, x, y, 0) * 0.75f + 0.25f, 1e-3f);
        EXPECT_NEAR(test::pixel(px, 6, x, y, 1), test::pixel(in, 6, x, y, 1) * 0.75f, 1e-3f);
        // At opacity 1 the output is opaque, whatever alpha the picture or the overlay had.
        EXPECT_NEAR(test::pixel(px, 6, x, y, 3), 1.0f, 1e-6f);
      }
    }
  }
  // An overlay one pixel wider than the destination is centred at -0.5.
  {
    const auto out = test::make_texture(6, 4);
    OverscanOverlayKernel kernel(queue, flat(6, 4, {0, 0, 0, 1}), out, flat(7, 4, {0, 0, 0, 0}), 1.0f);
    kernel.process();
    // (6 - 7) / 2 = -0.5: the reported offset keeps the half pixel instead of rounding it.
    EXPECT_FLOAT_EQ(kernel.get_offset().x.get(), -0.5f);
    EXPECT_FLOAT_EQ(kernel.get_offset().y.get(), 0.0f);
  }
  // A 2-row overlay over 6 rows: centred at row 2, repeated above and below, and the picture under
  // each repetition comes from the rows one overlay height away.
  {
    std::vector<float> rows(4 * 6 * 4);
    for (std::uint64_t y = 0; y < 6; ++y)
      for (std::uint64_t x = 0; x < 4; ++x) {
        float* p = &rows[(y * 4 + x) * 4];
        // Red encodes the row as y / 10, so a result shows which source row was read.
        p[0] = static_cast<float>(y) / 10.0f;
        p[3] = 1.0f;
      }
    // Overlay row 0 becomes opaque green below, while row 1 stays fully clear and lets the picture
    // through.
    std::vector<float> half(4 * 2 * 4, 0.0f);
    for (std::uint64_t x = 0; x < 4; ++x) {
      half[(0 * 4 + x) * 4 + 1] = 1.0f;  // row 0 opaque green
      half[(0 * 4 + x) * 4 + 3] = 1.0f;
    }
    const auto source = test::make_texture(4, 6, rows);
    const auto out = test::make_texture(4, 6);
    OverscanOverlayKernel kernel(queue, source, out, test::make_texture(4, 2, half), 1.0f);
    kernel.process();
    const auto px = test::read_pixels(*out);
    // The overlay starts at row (6 - 2) / 2 = 2. Its green row falls on 2 and repeats one overlay
    // height away, on 0 and 4.
    for (std::uint64_t y : {0u, 2u, 4u}) EXPECT_NEAR(test::pixel(px, 4, 1, y, 1), 1.0f, 0.05f) << "row " << y;
    // These rows take the clear overlay row. Row 3 lies within the centred copy, so it keeps its
    // own red of 3 / 10 = 0.3, above the bound tested last.
    for (std::uint64_t y : {1u, 3u, 5u}) EXPECT_NEAR(test::pixel(px, 4, 1, y, 1), 0.0f, 0.05f) << "row " << y;
    // Row 2 sits on the overlay: the picture at row 2 shows through the clear overlay row 3.
    EXPECT_GT(test::pixel(px, 4, 1, 3, 0), 0.2f);
  }
}

// The 4 x 2 green picture is placed at (2, 3). The grey source is there to be ignored: any grey
// around the picture would mean that it leaked through.
TEST(ViewportOverlayKernel, places_the_picture_and_leaves_opaque_black_around_it) {
  const auto queue = test::gpu_queue();
  const auto out = test::make_texture(8, 6);
  ViewportOverlayKernel(queue, flat(8, 6, {0.5f, 0.5f, 0.5f, 1.0f}), out, flat(4, 2, {0.0f, 1.0f, 0.0f, 1.0f}),
                        math::float2{2.0f, 3.0f})
      .process();
  const auto px = test::read_pixels(*out);
  for (std::uint64_t y = 0; y < 6; ++y) {
    for (std::uint64_t x = 0; x < 8; ++x) {
      // Offset plus size gives the bounds, with the upper ones excluded: columns 2 to 5 and rows 3
      // to 4.
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_NEAR(test::pixel(px, 8, x, y, 0), 0.0f, 1e-5f);
      EXPECT_NEAR(test::pixel(px, 8, x, y, 1), inside ? 1.0f : 0.0f, 1e-5f);
      EXPECT_NEAR(test::pixel(px, 8, x, y, 3), 1.0f, 1e-5f);
    }
  }
}

// Each case runs twice, in place and into a second texture. The third parameter is an angle in
// radians and the last two are scales. Both sides of the 9 x 7 frame are odd, so a texel lies
// exactly on the centre (4, 3), the fixed point of the turns and scales here.
TEST(TransformKernel, identity_shift_and_degenerate_scales) {
  const auto queue = test::gpu_queue();
  const std::uint64_t w = 9, h = 7;
  const auto image = test::ramp_image(w, h);
  struct Case {
    std::string name;
    TransformKernel::Params params;
    std::function<void(const std::vector<float>&)> check;
  };
  const std::vector<Case> cases = {
      {"identity reproduces the source, last row and column included", {},
       [&](const std::vector<float>& px) {
         for (std::size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(px[i], image[i], 2e-3f) << i;
       }},
      {"scale 0 is opaque black, no NaN", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
       [&](const std::vector<float>& px) {
         // Mapping back to the source divides by the scale. A scale of 0 has no inverse, so the
         // result has to be opaque black instead of NaN or infinity.
         for (std::size_t i = 0; i < px.size(); ++i) ASSERT_FLOAT_EQ(px[i], (i % 4 == 3) ? 1.0f : 0.0f) << i;
       }},
      {"a half turn shows the picture upside down and mirrored", {0.0f, 0.0f, 3.14159265f, 1.0f, 1.0f},
       [&](const std::vector<float>& px) {
         for (std::uint64_t y = 0; y < h; ++y)
           for (std::uint64_t x = 0; x < w; ++x)
             for (int c = 0; c < 4; ++c)
               ASSERT_NEAR(test::pixel(px, w, x, y, c), test::pixel(image, w, w - 1 - x, h - 1 - y, c), 2e-3f)
                   << x << "," << y << " channel " << c;
       }},
      // The turn is about the centre in square units: a 9 x 7 frame shows column y + 1, row 7 - x of
      // the source at (x, y), and its first and last columns fall outside.
      {"a quarter turn shows the picture turned about the centre", {0.0f, 0.0f, 1.57079633f, 1.0f, 1.0f},
       [&](const std::vector<float>& px) {
         for (std::uint64_t y = 0; y < h; ++y)
           for (std::uint64_t x = 0; x < w; ++x)
             for (int c = 0; c < 4; ++c) {
               // Column 0 would need source row 7 and column 8 row -1, both outside the seven
               // rows. Columns 1 to 7 read rows 6 down to 0.
               const bool inside = x >= 1 && x <= 7;
               // Texels that map outside the source become opaque black, so alpha is 1 there and
               // the colour 0.
               const float expected = inside ? test::pixel(image, w, y + 1, 7 - x, c) : (c == 3 ? 1.0f : 0.0f);
               ASSERT_NEAR(test::pixel(px, w, x, y, c), expected, 2e-3f) << x << "," << y << " channel " << c;
             }
       }},
      {"half scale leaves black corners and keeps the centre", {0.0f, 0.0f, 0.0f, 0.5f, 0.5f},
       [&](const std::vector<float>& px) {
         // At half scale the corner lies 4 columns from the centre and maps 8 columns away, to
         // column -4, outside the source.
         EXPECT_FLOAT_EQ(test::pixel(px, w, 0, 0, 0), 0.0f);
         EXPECT_FLOAT_EQ(test::pixel(px, w, 0, 0, 3), 1.0f);
         EXPECT_NEAR(test::pixel(px, w, 4, 3, 0), test::pixel(image, w, 4, 3, 0), 2e-3f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Source and destination are one texture.
    const auto texture = test::make_texture(w, h, image);
    // In place, a half turn exchanges (0, 0) with (8, 6). A pass that read texels it had already
    // overwritten would fail here.
    TransformKernel(queue, c.params, texture, texture).process();
    const std::vector<float> in_place = test::read_pixels(*texture);
    c.check(in_place);
    // Into a texture of its own (one the last user left full of another picture), the same pixels
    // and the source untouched.
    const auto source = test::make_texture(w, h, image);
    const auto destination = flat(w, h, {0.3f, 0.6f, 0.9f, 0.5f});
    TransformKernel(queue, c.params, source, destination).process();
    // The comparison is exact: working in place may not change even the rounding.
    EXPECT_EQ(test::read_pixels(*destination), in_place);
    EXPECT_EQ(test::read_pixels(*source), image);
  }
}

// A mask layer laid over a transparent base is what it gives over a cleared texture, whatever the
// source holds: overlays of the frame's size, wider, and shorter (repeated rows, uncovered rows).
TEST(OverscanOverlayKernel, transparent_base_equals_the_overlay_over_a_cleared_texture) {
  const auto queue = test::gpu_queue();
  struct Case {
    const char* name;
    std::uint64_t overlay_width, overlay_height;
    bool h_flip, v_flip;
  };
  const std::uint64_t w = 8, h = 6;
  for (const Case& c : {Case{"same size", 8, 6, false, false}, Case{"wider, flipped", 9, 6, true, false},
                        Case{"shorter", 8, 4, false, true}, Case{"odd rows", 8, 5, false, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> layer = test::ramp_image(c.overlay_width, c.overlay_height);
    // i runs over the alpha values only: 3, 7, 11, 15 give 3/6, 0, 4/6, 1/6. The pattern repeats
    // after seven texels, out of step with the widths of 8 and 9, and runs from clear to opaque.
    for (std::size_t i = 3; i < layer.size(); i += 4) layer[i] = static_cast<float>(i % 7) / 6.0f;
    const auto overlay = test::make_texture(c.overlay_width, c.overlay_height, layer);

    const auto expected = test::make_texture(w, h);
    // The reference lays the same overlay over a texture that really is cleared, without using the
    // transparent base.
    OverscanOverlayKernel cleared(queue, flat(w, h, {0.0f, 0.0f, 0.0f, 0.0f}), expected, overlay, 1.0f);
    cleared.set_flips(c.h_flip, c.v_flip);
    cleared.process();

    const auto out = flat(w, h, {0.5f, 0.5f, 0.5f, 0.5f});
    // The source has a strong opaque colour that would show through any clear part of the overlay
    // if it were still read. The destination is prefilled, so texels left unwritten differ from
    // the reference.
    OverscanOverlayKernel transparent(queue, flat(w, h, {0.9f, 0.2f, 0.4f, 1.0f}), out, overlay, 1.0f);
    transparent.set_flips(c.h_flip, c.v_flip);
    transparent.set_transparent_base(true);
    transparent.process();
    EXPECT_EQ(test::read_pixels(*out), test::read_pixels(*expected));
  }
}

// The overlay as it reads with normalised, linear, mirrored-repeat reads at texel centres: the
// source bilinear at the centre of the destination texel's row (a texel of its own when the sizes
// agree), the overlay texel mirrored into range.
std::vector<float> overlay_reference(const std::vector<float>& source, int sw, int sh, int dw, int dh,
                                     const std::vector<float>& layer, int ow, int oh, bool h_flip, bool v_flip,
                                     bool transparent_base) {
  // Mirrored repeat has a period of 2n. For n = 4, -1 gives 7 and folds to 0, while 4 folds to 3.
  // The remainder of a negative number is negative in C++, hence the added period.
  const auto mirror = [](int c, int n) {
    int m = c % (2 * n);
    if (m < 0) m += 2 * n;
    return m < n ? m : 2 * n - 1 - m;
  };
  // No bounds are checked here, so callers must clamp or mirror the coordinates first.
  const auto at = [](const std::vector<float>& image, int w, int x, int y, int k) {
    return image[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
                 static_cast<std::size_t>(k)];
  };
  const auto source_at = [&](int x, int row, int k) {
    // At equal sizes the texel is read directly, which avoids the rounding of the interpolation.
    if (sw == dw && sh == dh) return at(source, sw, x, row, k);
    // Texel centres are mapped, not corners. For 13 source columns on 8, column 0 gives 0.5 / 8 x
    // 13 - 0.5 = 0.3125, a mix of source columns 0 and 1 with weight 0.3125 on the second.
    const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(dw) * static_cast<float>(sw) - 0.5f;
    const float fy = (static_cast<float>(row) + 0.5f) / static_cast<float>(dh) * static_cast<float>(sh) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0);
    const float ay = fy - static_cast<float>(y0);
    // At the border a neighbour can fall outside the source. Clamping repeats the edge texel.
    const auto t = [&](int xi, int yi) { return at(source, sw, std::clamp(xi, 0, sw - 1), std::clamp(yi, 0, sh - 1), k); };
    return (t(x0, y0) * (1 - ax) + t(x0 + 1, y0) * ax) * (1 - ay) + (t(x0, y0 + 1) * (1 - ax) + t(x0 + 1, y0 + 1) * ax) * ay;
  };
  // The cast cuts towards zero, unlike the half-pixel offset the kernel reports: 8 - 9 gives -0.5
  // and becomes 0, 8 - 11 gives -1.5 and becomes -1.
  const int offx = static_cast<int>((static_cast<float>(dw) - static_cast<float>(ow)) * 0.5f);
  const int offy = static_cast<int>((static_cast<float>(dh) - static_cast<float>(oh)) * 0.5f);
  std::vector<float> out(static_cast<std::size_t>(dw * dh * 4));
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      float base[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      int cx = x - offx;
      int cy = y - offy;
      int row = y;
      bool covered = true;
      if (cx >= 0 && cy >= 0 && cx < ow && cy < oh) {
      } else if (cy < 0) {
        // Rows above the overlay read the picture from inside its band, in steps of whole overlay
        // heights. With 3 rows over 9 the band starts at 3, so row 0 has cy = -3 and reads row 0 +
        // 3 x 1 = 3.
        row = y + oh * static_cast<int>(std::ceil(static_cast<float>(-cy) / static_cast<float>(oh)));
        // The overlay row moves by one height only. If that is not enough, mirror folds the rest
        // into range.
        cy += oh;
      } else if (cy >= oh) {
        // Below the band the steps go up: in the same example row 8 has cy = 5 and reads row 8 - 3
        // x 1 = 5.
        row = y - oh * static_cast<int>(std::floor(static_cast<float>(cy) / static_cast<float>(oh)));
        cy -= oh;
      } else {
        // Reached when the column misses the overlay but the row does not. The base stays opaque
        // black: 5 columns centred on 9 leave columns 0, 1, 7 and 8 in this state. Above and below
        // the band the column is not tested, so those rows count as covered.
        covered = false;
      }
      if (covered) {
        for (int k = 0; k < 4; ++k) base[k] = transparent_base ? 0.0f : source_at(x, row, k);
      }
      // The flip comes before the fold, so a column outside the overlay reaches the opposite edge:
      // with 5 columns, -1 reads column 0 unflipped, and when flipped becomes 5 and reads column
      // 4.
      const int lx = mirror(h_flip ? ow - 1 - cx : cx, ow);
      const int ly = mirror(v_flip ? oh - 1 - cy : cy, oh);
      float l[4];
      for (int k = 0; k < 4; ++k) l[k] = at(layer, ow, lx, ly, k);
      // mix(base, layer, layer alpha), laid with blend_normal at opacity 1 over the base.
      const float a = 1.0f;
      // At opacity 1 this is 1 + base alpha x 0 = 1, so the division below changes nothing and the
      // colour is just r.
      const float alpha = a + base[3] * (1.0f - a);
      float* o = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) + static_cast<std::size_t>(x)) * 4];
      for (int k = 0; k < 3; ++k) {
        const float r = base[k] + (l[k] - base[k]) * l[3];
        o[k] = (r * a + base[k] * base[3] * (1.0f - a)) / (alpha == 0.0f ? 1.0f : alpha);
      }
      // The alpha is 1 here even over a transparent base.
      o[3] = alpha;
    }
  }
  return out;
}

// Draws the picture layer and the mask layer by separate launches, checks both against the CPU
// reference, then requires the paired launch to reproduce both exactly. The sizes cover overlays
// that repeat in rows, leave columns uncovered or are cut off by the frame.
TEST(OverscanOverlayKernel, matches_the_sampled_reference_alone_and_paired_with_its_mask) {
  const auto queue = test::gpu_queue();
  struct Case {
    const char* name;
    int source_w, source_h, w, h, overlay_w, overlay_h;
    bool h_flip, v_flip;
  };
  for (const Case& c : {Case{"same size", 8, 6, 8, 6, 8, 6, false, false},
                        Case{"wider overlay, flipped across", 8, 6, 8, 6, 9, 6, true, false},
                        Case{"shorter overlay, flipped upside down", 8, 6, 8, 6, 8, 4, false, true},
                        Case{"overlay a third of the height", 7, 9, 7, 9, 7, 3, false, false},
                        Case{"overlay taller and wider", 8, 6, 8, 6, 11, 9, true, true},
                        Case{"narrower overlay", 9, 6, 9, 6, 5, 6, false, false},
                        Case{"source of another size", 13, 10, 8, 6, 8, 4, false, false}}) {
    SCOPED_TRACE(c.name);
    const auto sw = static_cast<std::uint64_t>(c.source_w), sh = static_cast<std::uint64_t>(c.source_h);
    const auto w = static_cast<std::uint64_t>(c.w), h = static_cast<std::uint64_t>(c.h);
    const auto ow = static_cast<std::uint64_t>(c.overlay_w), oh = static_cast<std::uint64_t>(c.overlay_h);
    const std::vector<float> picture = test::ramp_image(sw, sh);
    std::vector<float> layer = test::ramp_image(ow, oh);
    std::vector<float> mask_layer(layer.size());
    for (std::size_t i = 0; i < layer.size(); ++i) {
      // Colours are the inverted ramp, so the layer differs from the picture below it. The alphas
      // 3/8, 7/8, 2/8, 6/8 and so on reach both 0 and 1.
      layer[i] = i % 4 == 3 ? static_cast<float>(i % 9) / 8.0f : 1.0f - layer[i];
      // The mask layer has alphas and colours of its own, so a paired launch that mixed up the two
      // layers would be noticed.
      mask_layer[i] = i % 4 == 3 ? static_cast<float>(i % 5) / 4.0f : static_cast<float>(i % 3) / 2.0f;
    }
    const auto source = test::make_texture(sw, sh, picture);
    const auto overlay = test::make_texture(ow, oh, layer);
    const auto mask_overlay = test::make_texture(ow, oh, mask_layer);
    // Equal sizes read whole texels and match closely. A resized source is interpolated by the
    // device, whose weights round differently from the reference.
    const float tolerance = c.source_w == c.w ? 1e-5f : 1e-3f;
    const auto expect_near = [&](const std::vector<float>& got, const std::vector<float>& want, const char* what) {
      // A failed ASSERT leaves only this lambda and the test goes on. The size check keeps the
      // loop from reading past the end of want.
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], want[i], tolerance) << what << " at texel " << i / 4 << " channel " << i % 4;
      }
    };

    const auto alone = test::make_texture(w, h);
    OverscanOverlayKernel single(queue, source, alone, overlay, 1.0f);
    single.set_flips(c.h_flip, c.v_flip);
    single.process();
    expect_near(test::read_pixels(*alone),
                overlay_reference(picture, c.source_w, c.source_h, c.w, c.h, layer, c.overlay_w, c.overlay_h,
                                  c.h_flip, c.v_flip, false),
                "picture");

    const auto mask_alone = test::make_texture(w, h);
    // With a transparent base the source's pixels do not count, so the mask layer also fills the
    // source argument.
    OverscanOverlayKernel single_mask(queue, mask_overlay, mask_alone, mask_overlay, 1.0f);
    single_mask.set_flips(c.h_flip, c.v_flip);
    single_mask.set_transparent_base(true);
    single_mask.process();
    expect_near(test::read_pixels(*mask_alone),
                overlay_reference(mask_layer, c.overlay_w, c.overlay_h, c.w, c.h, mask_layer, c.overlay_w,
                                  c.overlay_h, c.h_flip, c.v_flip, true),
                "mask");

    // One launch for both gives what the two launches give, texel for texel.
    const auto paired = test::make_texture(w, h);
    const auto paired_mask = test::make_texture(w, h);
    OverscanOverlayKernel pair(queue, source, paired, overlay, 1.0f);
    pair.set_flips(c.h_flip, c.v_flip);
    // Only the mask's textures are passed here. The picture's are those from the constructor, and
    // the flips apply to both layers.
    pair.process_with_mask(mask_overlay, paired_mask);
    EXPECT_EQ(test::read_pixels(*paired), test::read_pixels(*alone));
    EXPECT_EQ(test::read_pixels(*paired_mask), test::read_pixels(*mask_alone));
    // The kernel must still be bound to the picture's textures afterwards, since a caller may go
    // on using it.
    EXPECT_EQ(pair.get_source(), source);
    EXPECT_EQ(pair.get_destination(), paired);
  }
}

// A mask layer of another size than the picture's layer cannot share the launch: the two are drawn
// one after the other, each as alone.
TEST(OverscanOverlayKernel, a_mask_of_another_size_is_drawn_by_a_launch_of_its_own) {
  const auto queue = test::gpu_queue();
  const auto source = test::make_texture(8, 6, test::ramp_image(8, 6));
  std::vector<float> layer = test::ramp_image(8, 4);
  for (std::size_t i = 3; i < layer.size(); i += 4) layer[i] = static_cast<float>(i % 7) / 6.0f;
  const auto overlay = test::make_texture(8, 4, layer);
  // The layers differ in both directions: 8 x 4 on the 8 x 6 frame starts at row 1 and repeats
  // above and below, while 6 x 6 starts at column 1 and leaves columns 0 and 7 uncovered. One set
  // of coordinates could not serve both.
  const auto mask_overlay = test::make_texture(6, 6, test::ramp_image(6, 6));

  const auto alone = test::make_texture(8, 6);
  OverscanOverlayKernel(queue, source, alone, overlay, 1.0f).process();
  const auto mask_alone = test::make_texture(8, 6);
  OverscanOverlayKernel single_mask(queue, mask_overlay, mask_alone, mask_overlay, 1.0f);
  // The separate mask launch needs the transparent base set by hand, to match what the pair draws
  // for its mask.
  single_mask.set_transparent_base(true);
  single_mask.process();

  const auto paired = test::make_texture(8, 6);
  const auto paired_mask = test::make_texture(8, 6);
  OverscanOverlayKernel pair(queue, source, paired, overlay, 1.0f);
  // The call is the same as for layers of equal size: the kernel itself has to notice the
  // difference and launch twice.
  pair.process_with_mask(mask_overlay, paired_mask);
  EXPECT_EQ(test::read_pixels(*paired), test::read_pixels(*alone));
  EXPECT_EQ(test::read_pixels(*paired_mask), test::read_pixels(*mask_alone));
  // Drawing the mask separately may not leave its textures bound in place of the picture's.
  EXPECT_EQ(pair.get_source(), source);
  EXPECT_EQ(pair.get_destination(), paired);
}

}  // namespace
}  // namespace korvesta
