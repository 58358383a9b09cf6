// The film damage pass on the device: how patches are split into launches, which sprites are
// chosen, the per-patch draws, the frame-size mapping, and whole frames drawn with the built-in
// sprite sets.
#include "korvesta/framework/damage/FilmDamage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "korvesta/framework/damage/DamageTypes.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

using test::Rgba;

// OpenCV orders the channels blue, green, red, alpha, so n lands in red and tells sprites of one
// size apart. The check is an EXPECT because a gtest ASSERT can't be used in a function that
// returns a value.
std::vector<std::uint8_t> png(int w, int h, int n) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(".png", cv::Mat(h, w, CV_8UC4, cv::Scalar(255, 255, n % 256, 255)), bytes));
  return bytes;
}

// Sprites of sides 1, 2, 3 and 4 (areas 1, 4, 9, 16), ten of each.
struct FourGroups {
  FourGroups() {
    for (int side = 1; side <= 4; ++side) {
      for (int i = 0; i < 10; ++i) files.push_back(png(side, side, i));
    }
    set = EmbeddedPngSet(files);
    states::PatchState state;
    state.id = "four_groups";
    bundle = std::make_shared<PatchBundle>(state, &set, 0, std::vector<int>{0, 1});
  }
  // The order of the members matters: they are destroyed in reverse, so bundle goes before the set
  // whose address it was given, and set before the files it was built from. That address is also
  // why the object should not be copied or moved.
  std::vector<std::vector<std::uint8_t>> files;
  EmbeddedPngSet set;
  std::shared_ptr<PatchBundle> bundle;
};

// Built on the first call and then shared by the tests, so the forty PNGs are encoded once.
const FourGroups& four_groups() {
  static const FourGroups groups;
  return groups;
}

// The defaults give even shares over the sprite sizes and no negative patches, as the table of
// counts further down shows. The id matches the one the FourGroups bundle was made with.
states::PatchState type_with(float amount, float size_balance = 100.0f, float negative = 0.0f) {
  states::PatchState state;
  state.id = "four_groups";
  state.amount.value = amount;
  state.size_balance.value = size_balance;
  state.negative_balance.value = negative;
  return state;
}

std::shared_ptr<TextureHolder> flat(std::uint64_t w, std::uint64_t h, const Rgba& c) {
  return test::make_texture(w, h, test::flat_image(w, h, c));
}

TEST(PatchKernel, patches_are_split_into_passes_of_six) {
  struct Case {
    float amount;
    std::vector<std::string> names;
    std::vector<std::int32_t> offsets;
  };
  // 192 patches make 192 / 6 = 32 full launches, with offsets 0, 6 and so on up to 186. An amount
  // of 13 leaves one patch after two sixes, which goes to the kernel for a single patch at offset
  // 12.
  std::vector<std::string> thirty_two(32, "kernel_korvesta_patch06_overlay");
  std::vector<std::int32_t> sixes;
  for (int k = 0; k < 32; ++k) sixes.push_back(6 * k);
  const std::vector<Case> cases = {
      {4, {"kernel_korvesta_patch04_overlay"}, {0}},
      {13,
       {"kernel_korvesta_patch06_overlay", "kernel_korvesta_patch06_overlay", "kernel_korvesta_patch01_overlay"},
       {0, 6, 12}},
      {192, thirty_two, sixes},
      {0.9f, {}, {}},
  };
  const auto source = flat(32, 16, {0.2f, 0.2f, 0.2f, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    auto destination = test::make_texture(32, 16);
    PatchKernel kernel(test::gpu_queue(), type_with(c.amount), four_groups().bundle, {}, 1, source, destination, true);
    kernel.process();
    std::vector<std::string> names;
    std::vector<std::int32_t> offsets;
    for (const auto& launch : kernel.get_launches()) {
      names.push_back(launch.kernel_name);
      offsets.push_back(launch.offset);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_TRUE(kernel.wrote_destination());
    // An amount of 0.9 gives no whole patch and so no launch, yet the destination must still
    // receive the source pixels, because a caller reads the result from there.
    if (c.names.empty()) {
      EXPECT_EQ(test::read_pixels(*destination), test::read_pixels(*source));
    }
  }
}

// A kept damage pass renders frame after frame: it holds the parameters of its last frame only.
TEST(PatchKernel, a_kept_pass_holds_one_frame_of_parameters) {
  const auto source = flat(32, 16, {0.2f, 0.2f, 0.2f, 1});
  auto destination = test::make_texture(32, 16);
  PatchKernel kernel(test::gpu_queue(), type_with(13), four_groups().bundle, {}, 1, source, destination, true);
  kernel.process();
  // The first frame sets the measure. Buffers kept from earlier frames would add up to about five
  // times this number by the last frame, well over the limit of twice one frame.
  const std::size_t one_frame = kernel.get_record()->param_buffers.size();
  ASSERT_GT(one_frame, 0u);
  for (int frame = 1; frame < 5; ++frame) {
    kernel.process();
    // A frame's launches may group the 13 marks differently, never keep the frames before.
    EXPECT_LT(kernel.get_record()->param_buffers.size(), 2 * one_frame) << "frame " << frame;
  }
}

TEST(PatchKernel, counts_negatives_and_sprite_choice) {
  struct Case {
    const char* name;
    states::PatchState state;
    bool freeze;
    float time_factor;
    std::uint64_t count;
    std::int32_t negatives;
    std::vector<std::uint64_t> per_group;  // sprites chosen from groups of area 1, 4, 9, 16
  };
  // Each group gets a whole number of sprites, so the sprites can be fewer than the patches: four
  // patches at balance 50 choose three, and a single patch spread evenly over four groups chooses
  // none. The negatives follow the count: half of ten is five.
  const std::vector<Case> cases = {
      {"balance 0.5 over four groups", type_with(4, 50), false, 1.0f, 4, 0, {2, 1, 0, 0}},
      {"balance 0: smallest only", type_with(8, 0), false, 1.0f, 8, 0, {8, 0, 0, 0}},
      {"balance 1: even shares", type_with(8, 100), false, 1.0f, 8, 0, {2, 2, 2, 2}},
      {"all negative", type_with(4, 100, 100), false, 1.0f, 4, 4, {1, 1, 1, 1}},
      {"one patch, all negative", type_with(1, 100, 100), false, 1.0f, 1, 1, {0, 0, 0, 0}},
      {"half of ten negative", type_with(10, 0, 50), false, 1.0f, 10, 5, {10, 0, 0, 0}},
      {"time factor halves the count", type_with(10, 0), false, 0.5f, 5, 0, {5, 0, 0, 0}},
      {"freeze ignores the time factor", type_with(10, 0), true, 0.5f, 10, 0, {10, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.state;
    state.time_factor = c.time_factor;
    PatchOptions options;
    options.freeze = c.freeze;
    options.seed = 77;
    PatchKernel kernel(test::gpu_queue(), state, four_groups().bundle, options, 3, flat(8, 8, {0, 0, 0, 1}),
                       test::make_texture(8, 8), true);
    auto& record = *kernel.get_record();
    EXPECT_EQ(patch_count(record), c.count);
    EXPECT_EQ(record.inverse_count, c.negatives);
    // Called directly on the record, without process, so the choice of sprites can be read before
    // anything is drawn.
    impl::PatchNxKernel::select_textures(test::gpu_queue(), record);
    std::vector<std::uint64_t> per_group(4, 0);
    // The sprites are square with sides 1 to 4, so the width less one is the index of the group.
    for (const auto& t : record.sprite_textures) ++per_group[t->get_width() - 1];
    EXPECT_EQ(per_group, c.per_group);
    std::int32_t drawn_negative = 0;
    // The flag is 0 or 1, so the sum counts the negative patches among the first count draws.
    for (std::uint64_t i = 0; i < c.count; ++i) drawn_negative += impl::PatchNxKernel::random_params(record).inverse;
    EXPECT_EQ(drawn_negative, c.negatives);
    // The negatives are a fixed quota and not a chance per draw. Once count draws have used it up,
    // one more draw must be positive, even in the cases where all patches were negative.
    EXPECT_EQ(impl::PatchNxKernel::random_params(record).inverse, 0u);
  }
}

TEST(PatchKernel, draws_stay_in_their_ranges_and_rotation_and_perspective_switch_off) {
  auto state = type_with(4);
  state.scale.value = 50;  // mapped 1
  PatchKernel kernel(test::gpu_queue(), state, four_groups().bundle, {}, 11, flat(8, 8, {0, 0, 0, 1}),
                     test::make_texture(8, 8), true);
  auto& record = *kernel.get_record();
  double jitter_sum = 0.0, jitter_sq = 0.0;
  int jitters = 0;
  const int draws = 4000;
  // The upper bounds are exclusive except for the two flip flags, which may be 0 or 1. The range
  // 0.4 to 1 for the scale belongs to the mapped scale of 1 set above.
  for (int i = 0; i < draws; ++i) {
    const auto p = impl::PatchNxKernel::random_params(record);
    ASSERT_GE(p.position.x, 0.0f);
    ASSERT_LT(p.position.x, 1.0f);
    ASSERT_GE(p.position.y, 0.0f);
    ASSERT_LT(p.position.y, 1.0f);
    ASSERT_GE(p.opacity, 0.7f);
    ASSERT_LT(p.opacity, 1.0f);
    ASSERT_GE(p.scale.x, 0.4f);
    ASSERT_LT(p.scale.x, 1.0f);
    ASSERT_GE(p.scale.y, 0.4f);
    ASSERT_LT(p.scale.y, 1.0f);
    ASSERT_LE(p.flip_horizontal, 1u);
    ASSERT_LE(p.flip_vertical, 1u);
  }
  // The jitter is drawn straight from the record's distribution and engine, because random_params
  // only returns the finished warp matrix.
  for (int i = 0; i < draws; ++i) {
    const float j = record.jitter_distribution(record.patch_engine);
    jitter_sum += j;
    jitter_sq += static_cast<double>(j) * j;
    ++jitters;
  }
  // The deviation is the root of the mean square less the squared mean. Over 4000 draws with a
  // deviation of 0.2 the mean has a standard error of about 0.003, so a tolerance of 0.02 leaves
  // room for chance but not for wrong parameters.
  const double mean = jitter_sum / jitters;
  const double sd = std::sqrt(jitter_sq / jitters - mean * mean);
  EXPECT_NEAR(mean, -0.2, 0.02);
  EXPECT_NEAR(sd, 0.2, 0.02);

  auto fixed = state;
  fixed.random_rotation = false;
  fixed.random_perspective = false;
  fixed.random_scale_x = false;
  // Both kernels have the same seed and differ only in the three switches. Position, opacity and
  // vertical scale must then agree, so switching a random property off may not shift the random
  // values that these others receive.
  PatchKernel a(test::gpu_queue(), state, four_groups().bundle, {}, 5, flat(8, 8, {0, 0, 0, 1}),
                test::make_texture(8, 8), true);
  PatchKernel b(test::gpu_queue(), fixed, four_groups().bundle, {}, 5, flat(8, 8, {0, 0, 0, 1}),
                test::make_texture(8, 8), true);
  const auto pa = impl::PatchNxKernel::random_params(*a.get_record());
  const auto pb = impl::PatchNxKernel::random_params(*b.get_record());
  EXPECT_EQ(pa.position.x, pb.position.x);
  EXPECT_EQ(pa.opacity, pb.opacity);
  EXPECT_EQ(pa.scale.y, pb.scale.y);
  EXPECT_EQ(pb.scale.x, 1.0f);
  EXPECT_EQ(pb.angle, 0.0f);
  // Shows that rotation was really active in the first kernel; without it the angle of 0 in the
  // second would prove little.
  EXPECT_NE(pa.angle, 0.0f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pb.warp[i], identity[i]) << i;
}

TEST(PatchKernel, perspective_jitter_moves_the_corners) {
  const auto still = perspective_jitter({0, 0, 0, 0, 0, 0, 0, 0}, true);
  const auto off = perspective_jitter({0.3f, 0.1f, 0.2f, 0.1f, 0.3f, 0.2f, 0.1f, 0.2f}, false);
  for (int i = 0; i < 9; ++i) {
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix. Zero jitter with the switch on may
    // differ from the identity by rounding, while the switch off must give it exactly, whatever
    // the jitter.
    const float want = (i % 4 == 0) ? 1.0f : 0.0f;
    EXPECT_NEAR(still[static_cast<std::size_t>(i)], want, 1e-6f) << i;
    EXPECT_EQ(off[static_cast<std::size_t>(i)], want) << i;
  }
  // Grown by 0.2 on every side: (0, 0) goes to (-0.2, -0.2) and (1, 1) to (1.2, 1.2) under the
  // matrix's own (column-vector) convention.
  const auto grown = perspective_jitter({-0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f}, true);
  // Applies the matrix to a point in homogeneous coordinates: the third row gives the divisor, and
  // both results are divided by it.
  auto apply = [&](float x, float y) {
    const float d = grown[6] * x + grown[7] * y + grown[8];
    return std::pair{(grown[0] * x + grown[1] * y + grown[2]) / d, (grown[3] * x + grown[4] * y + grown[5]) / d};
  };
  EXPECT_NEAR(apply(0, 0).first, -0.2f, 1e-5f);
  EXPECT_NEAR(apply(0, 0).second, -0.2f, 1e-5f);
  EXPECT_NEAR(apply(1, 1).first, 1.2f, 1e-5f);
  EXPECT_NEAR(apply(1, 1).second, 1.2f, 1e-5f);
}

TEST(PatchKernel, map_to_viewport_table) {
  struct Case {
    const char* name;
    std::optional<PatchViewport> viewport;
    std::uint64_t w, h;
    // want_factor multiplies both axes of the patch scale and is kept apart from
    // want_viewport_scale, because the two differ once a viewport is set.
    float x, want_x, want_viewport_scale, want_factor;
  };
  const std::vector<Case> cases = {
      {"1920x1080, no viewport", std::nullopt, 1920, 1080, 0.3f, 0.3f, 0.5f, 0.5f},
      {"3840x2160, no viewport", std::nullopt, 3840, 2160, 0.3f, 0.3f, 1.0f, 1.0f},
      {"4096x2160, no viewport", std::nullopt, 4096, 2160, 0.3f, 0.3f, 4096.0f / 3840.0f, 4096.0f / 3840.0f},
      {"viewport, centre", PatchViewport{0.25f, 0.0f, 0.5f, 1.0f}, 1920, 2160, 0.5f, 0.5f, 1.125f, 1.0f},
      {"viewport, left edge", PatchViewport{0.25f, 0.0f, 0.5f, 1.0f}, 1920, 2160, 0.25f, 0.0f, 1.125f, 1.0f},
  };
  // Without a viewport the factor is the frame width over the reference width: 1920 / 3840 = 0.5.
  // With a viewport half as wide it is 1920 / (3840 * 0.5) = 1, and x is measured from the
  // viewport's left edge: (0.5 - 0.25) / 0.5 = 0.5, and 0.25 becomes 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    patch_params_t p{};
    p.position = {c.x, 0.5f};
    p.scale = {0.8f, 0.6f};
    const auto m = impl::PatchNxKernel::map_to_viewport(p, c.viewport, c.w, c.h, 3840);
    EXPECT_NEAR(m.position.x, c.want_x, 1e-6f);
    EXPECT_NEAR(m.viewport_scale, c.want_viewport_scale, 1e-6f);
    EXPECT_NEAR(m.scale.x, 0.8f * c.want_factor, 1e-6f);
    EXPECT_NEAR(m.scale.y, 0.6f * c.want_factor, 1e-6f);
  }
}

// A patch drawn over the whole frame by kernel_korvesta_patch01_overlay changes no pixel outside
// patch_pixel_box: the box is what the damage pass composes, so a pixel left out would lose its mark.
// The sprite is white to its border, so every pixel the sprite lands on changes.
TEST(PatchPixelBox, holds_every_pixel_the_full_frame_kernel_changes) {
  const std::uint64_t w = 96, h = 64;
  const auto queue = test::gpu_queue();
  // A mask of one zero texel hides nothing: the cases below expect visible marks with it. A mask
  // of zeros in the size of the frame does remove the marks, as the last test shows.
  const auto mask = flat(1, 1, {0, 0, 0, 0});
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case {
    const char* name;
    std::uint64_t sprite_w, sprite_h;
    float x, y, sx, sy, viewport_scale, angle;
    std::array<float, 8> jitter;  // corner moves of perspective_jitter; all 0 is no warp
    bool flip_h, flip_v;
    bool changes;  // the patch shows somewhere on the frame
  };
  // Draws the patch over the whole frame; fails for a changed pixel outside patch_pixel_box and
  // answers how many pixels changed.
  const auto changed_outside_box = [&](const patch_params_t& p, std::uint64_t sprite_w, std::uint64_t sprite_h) {
    const auto sprite = flat(sprite_w, sprite_h, {1, 1, 1, 1});
    const auto buffer = MemoryHolder::Make(queue, &p, sizeof(p));
    const auto destination = test::make_texture(w, h);
    Kernel kernel(queue, "kernel_korvesta_patch01_overlay", flat(w, h, {0.3f, 0.3f, 0.3f, 1}), destination, true);
    // The functor holds references, so sprite, buffer and mask have to live until process has run.
    kernel.set_setup_functor([&](CommandEncoder& encoder) {
      encoder.set(*sprite, 2);
      encoder.set(*buffer, 3);
      encoder.set(*mask, 4);
    });
    kernel.process();
    const auto pixels = test::read_pixels(*destination);
    const PixelBox box = patch_pixel_box(p, sprite_w, sprite_h, w, h);
    std::size_t changed = 0;
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        // The comparison is exact, so even the faintest trace of the sprite counts as a change. It
        // relies on untouched pixels coming back as exactly 0.3f.
        if (pixels[(y * w + x) * 4] == 0.3f) continue;
        ++changed;
        const auto ix = static_cast<std::int64_t>(x);
        const auto iy = static_cast<std::int64_t>(y);
        // The box is half open: x0 and y0 belong to it, x1 and y1 do not.
        EXPECT_TRUE(ix >= box.x0 && ix < box.x1 && iy >= box.y0 && iy < box.y1)
            << "pixel " << x << ", " << y << " changed outside the box " << box.x0 << ".." << box.x1 << " x "
            << box.y0 << ".." << box.y1;
        // Stops at the first bad pixel instead of reporting thousands. HasFailure covers the whole
        // test, so after an earlier failure the count is cut short as well, but it is then still
        // at least 1 and the check for more than 0 stays valid.
        if (::testing::Test::HasFailure()) return changed;
      }
    }
    return changed;
  };
  const std::array<float, 8> still{};
  const std::array<float, 8> grown{-0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f, -0.2f};
  const std::array<float, 8> skewed{-0.5f, 0.1f, 0.3f, -0.4f, -0.1f, 0.35f, 0.2f, -0.6f};
  // The horizon of a warp is the line where its perspective divisor becomes 0 and mapped points
  // run off to infinity. When it crosses the sprite, the four mapped corners no longer bound the
  // area drawn, which makes these two warps the hard cases for the box.
  const std::array<float, 8> steep{0.45f, 0.45f, -0.9f, 0.4f, 0.45f, 0.45f, -0.9f, 0.4f};
  const std::array<float, 8> folded{0.6f, 0.6f, -0.8f, 0.6f, 0.6f, 0.6f, -0.8f, 0.6f};
  const std::vector<Case> cases = {
      {"centred, sprite size", 16, 16, 0.5f, 0.5f, 1, 1, 1, 0, still, false, false, true},
      {"shrunk, non-square sprite", 8, 24, 0.4f, 0.6f, 0.3f, 0.5f, 1, 0, still, false, false, true},
      {"enlarged past the search box", 16, 16, 0.5f, 0.5f, 5, 5, 0.5f, 0, still, false, false, true},
      {"rotated", 12, 28, 0.5f, 0.5f, 0.8f, 0.6f, 1, 0.7f, still, false, false, true},
      {"rotated, flipped both ways", 12, 28, 0.3f, 0.7f, 0.8f, 0.6f, 1, -2.1f, still, true, true, true},
      {"grown by the warp", 16, 16, 0.5f, 0.5f, 0.7f, 0.7f, 1, 0.3f, grown, false, true, true},
      {"skewed warp", 20, 12, 0.6f, 0.4f, 0.9f, 0.5f, 1, 1.2f, skewed, true, false, true},
      {"warp near its horizon", 16, 16, 0.5f, 0.5f, 1, 1, 1, 0, steep, false, false, true},
      {"warp with its horizon across the search box", 16, 16, 0.5f, 0.5f, 1, 1, 1, 0.2f, folded, false, false, true},
      {"across the left and top edges", 24, 24, 0.02f, 0.03f, 1, 1, 1, 0.4f, grown, false, false, true},
      {"across the right and bottom edges", 24, 24, 0.98f, 0.99f, 1, 1, 1, -0.4f, grown, false, false, true},
      {"small viewport scale", 32, 32, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0, still, false, false, true},
      {"off the frame", 16, 16, 3.0f, 0.5f, 1, 1, 1, 0, still, false, false, false},
      {"scale 0", 16, 16, 0.5f, 0.5f, 0, 1, 1, 0, still, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    patch_params_t p{};
    p.position = {c.x, c.y};
    p.scale = {c.sx, c.sy};
    p.viewport_scale = c.viewport_scale;
    p.angle = c.angle;
    const bool warped = c.jitter != still;
    const auto warp = perspective_jitter(c.jitter, warped);
    std::copy(warp.begin(), warp.end(), p.warp);
    if (!warped) std::copy(std::begin(identity), std::end(identity), p.warp);
    // Full opacity makes the marks as strong as they can be, so that a covered pixel shows a
    // difference.
    p.opacity = 1.0f;
    p.chromaticity = 1.0f;
    p.flip_horizontal = c.flip_h ? 1u : 0u;
    p.flip_vertical = c.flip_v ? 1u : 0u;
    const std::size_t changed = changed_outside_box(p, c.sprite_w, c.sprite_h);
    // This also guards the box check itself: a patch that drew nothing would pass it without
    // testing anything.
    EXPECT_EQ(changed > 0, c.changes);
    if (!c.changes) {
      // With the centre at three frame widths, or with a horizontal scale of 0, no pixel can be
      // touched, and the box has to say so by being empty.
      EXPECT_TRUE(patch_pixel_box(p, c.sprite_w, c.sprite_h, w, h).empty());
    }
  }
  // Patches as the damage pass draws them (random rotation, scale and perspective, flips), fitted
  // to the frame as a 1080p frame is fitted to the sprites' reference width.
  auto state = type_with(64);
  state.scale.value = 100.0f;
  PatchKernel drawn(queue, state, four_groups().bundle, {}, 21, flat(8, 8, {0, 0, 0, 1}), test::make_texture(8, 8),
                    true);
  const std::uint64_t sides[][2] = {{8, 8}, {16, 16}, {12, 28}, {32, 8}};
  // 120 draws give each of the four sprite sizes 30 patches, and the loop ends at the first
  // failure.
  for (int i = 0; i < 120 && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    // A reference width of twice the frame gives a factor of 96 / 192 = 0.5, the same as 1920 /
    // 3840.
    const auto p = impl::PatchNxKernel::map_to_viewport(impl::PatchNxKernel::random_params(*drawn.get_record()),
                                                        std::nullopt, w, h, 2 * w);
    changed_outside_box(p, sides[i % 4][0], sides[i % 4][1]);
  }
}

// The damage pass as full-frame launches: every pass of up to six patches over the whole frame,
// alternating two textures, the way PatchKernel once drew a type. Reference for the box launches.
void draw_in_full_frame_passes(const states::PatchState& state, const std::shared_ptr<PatchBundle>& bundle,
                               const PatchOptions& options, std::uint64_t seed,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination) {
  const auto queue = test::gpu_queue();
  // This kernel is never processed. It is built for its record, which starts from the same state
  // and seed as the kernel under test and so yields the same patches.
  PatchKernel holder(queue, state, bundle, options, seed, source, destination, true);
  const auto record = holder.get_record();
  const auto d = static_cast<std::int32_t>(patch_count(*record));
  PingPong textures(source, destination);
  for (std::int32_t offset = 0; offset < d; offset += 6) {
    // The last pass takes what is left: 64 patches make ten passes of six and one of four. The
    // count is also the digit in the kernel's name, so it has to stay between 1 and 6.
    const std::int32_t count = std::min(6, d - offset);
    impl::PatchNxKernel pass(queue, "kernel_korvesta_patch0" + std::to_string(count) + "_overlay", offset, count,
                             record, textures.input(), textures.output(), true);
    pass.process();
    // Makes the output of this pass the input of the next, so later patches are drawn over earlier
    // ones. The passes share one record, and their order decides which random values each patch
    // gets.
    textures.advance();
  }
  // The caller reads destination, so the last result has to end up there whichever of the two
  // textures the last pass wrote.
  textures.finish();
}

// Red rises to the right, green falls downwards and blue rises along both axes, so a patch
// composed over the wrong pixels gives different colours, which a flat image would hide.
std::shared_ptr<TextureHolder> ramp(std::uint64_t w, std::uint64_t h, float alpha) {
  std::vector<float> image;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(w);
      const float v = static_cast<float>(y) / static_cast<float>(h);
      image.insert(image.end(), {0.1f + 0.8f * u, 0.9f - 0.7f * v, 0.5f * (u + v), alpha});
    }
  }
  return test::make_texture(w, h, image);
}

// Each patch composed over its box alone gives, bit for bit, the frame the full-frame passes give:
// the built-in sprites with random rotation, scale, perspective and flips, normal and negative
// patches, over a ramp, with and without a damage mask, into another texture and in place.
TEST(PatchKernel, box_launches_draw_what_full_frame_passes_draw) {
  const auto queue = test::gpu_queue();
  const std::uint64_t w = 960, h = 540;
  struct Case {
    const char* name;
    const states::PatchState& type;
    float amount, scale, negative;
    bool mask, in_place;
  };
  const std::vector<Case> cases = {
      {"dust, many and large", dust_patch_state(), 64, 100, 0, false, false},
      {"hairs, half negative, masked", hairs_patch_state(), 24, 100, 50, true, false},
      {"scratches, in place", scratches_patch_state(), 6, 100, 0, false, true},
      {"dust, small, masked, in place", dust_patch_state(), 40, 30, 20, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.type;
    state.amount.value = c.amount;
    state.scale.value = c.scale;
    state.negative_balance.value = c.negative;
    const auto bundle = patch_repository().get(state.get_id_hash());
    ASSERT_TRUE(bundle);
    PatchOptions options;
    options.damage_mask = c.mask ? ramp(w, h, 1.0f) : flat(1, 1, {0, 0, 0, 0});
    for (const std::uint64_t seed : {5u, 6u}) {
      // Drawing in place overwrites the input, so the reference and the kernel under test each get
      // their own copy of the ramp. source itself stays untouched for the comparison below.
      const auto source = ramp(w, h, 0.8f);
      const auto want = c.in_place ? ramp(w, h, 0.8f) : test::make_texture(w, h);
      const auto got = c.in_place ? ramp(w, h, 0.8f) : test::make_texture(w, h);
      draw_in_full_frame_passes(state, bundle, options, seed, c.in_place ? want : source, want);
      PatchKernel kernel(queue, state, bundle, options, seed, c.in_place ? got : source, got, true);
      kernel.process();
      const auto expected = test::read_pixels(*want);
      // Makes sure that marks were drawn at all; two frames without marks would be equal too.
      ASSERT_NE(expected, test::read_pixels(*source));
      EXPECT_EQ(test::read_pixels(*got), expected) << "seed " << seed;
    }
  }
}

// Frames made from this state differ only in seed, time and freeze, so a difference between two of
// them comes from one of these.
State damage_state(std::uint32_t seed, double time, bool freeze) {
  State state;
  state.film_damage.enabled = true;
  state.film_damage.amount_jitter = false;
  state.film_damage.freeze = freeze;
  state.frame.seed = seed;
  state.frame.time = time;
  return state;
}

// Each call builds a new kernel, so equal frames from two calls follow from the state alone and
// not from anything a kernel kept.
std::vector<float> render(const State& state, std::uint64_t w = 480, std::uint64_t h = 270) {
  auto destination = test::make_texture(w, h);
  FilmDamageKernel kernel(test::gpu_queue(), state, flat(w, h, {0.3f, 0.3f, 0.3f, 1}), destination, true);
  kernel.process();
  EXPECT_FALSE(kernel.get_damage_mask());  // the stand-in mask is not kept
  return test::read_pixels(*destination);
}

std::size_t changed_pixels(const std::vector<float>& image) {
  std::size_t n = 0;
  // Tests the blue channel for an exact difference from the flat 0.3 that render starts with, so
  // it only fits images made from that source.
  for (std::size_t i = 0; i < image.size(); i += 4) n += image[i + 2] != 0.3f ? 1 : 0;
  return n;
}

TEST(FilmDamageKernel, same_frame_same_marks_other_times_and_seeds_differ_freeze_holds) {
  ASSERT_EQ(State().film_damage.get_damage_types().size(), 3u);
  const auto d0 = render(damage_state(7, 0.0, false));
  const auto again = render(damage_state(7, 0.0, false));
  const auto d1 = render(damage_state(7, 1.0, false));
  const auto other_seed = render(damage_state(8, 0.0, false));
  EXPECT_EQ(d0, again);
  EXPECT_NE(d0, d1);
  EXPECT_NE(d0, other_seed);
  const std::size_t marks = changed_pixels(d0);
  EXPECT_GT(marks, 0u);
  // The limit is a quarter of the frame: 32400 of 129600 pixels.
  EXPECT_LT(marks, 480u * 270u / 4u);  // scattered small marks, not a wash over the frame
  for (std::size_t i = 3; i < d0.size(); i += 4) ASSERT_EQ(d0[i], 1.0f);

  // The times 0 and 5 would give different marks without freeze, as the comparison of d0 and d1
  // shows for 0 and 1.
  EXPECT_EQ(render(damage_state(7, 0.0, true)), render(damage_state(7, 5.0, true)));

  auto off = damage_state(7, 0.0, false);
  off.film_damage.enabled = false;
  EXPECT_EQ(changed_pixels(render(off)), 0u);
  auto none = damage_state(7, 0.0, false);
  for (auto type : none.film_damage.get_damage_types()) {
    type.enabled = false;
    // type is a copy, so switching it off has no effect until it is written back here.
    none.film_damage.set_damage_type(type);
  }
  EXPECT_EQ(changed_pixels(render(none)), 0u);
}

// Freeze keeps the marks where they are, but an opacity change shows at once.
TEST(FilmDamageKernel, freeze_keeps_the_marks_while_the_opacity_follows_the_setting) {
  const auto full = render(damage_state(11, 0.0, true));
  // The time differs from the full frame's on purpose: the marks can only match if freeze ignores
  // it.
  auto half_state = damage_state(11, 4.0, true);
  half_state.film_damage.opacity.value = 50.0f;
  const auto half = render(half_state);
  double full_sum = 0.0, half_sum = 0.0;
  for (std::size_t i = 0; i < full.size(); i += 4) {
    const bool marked = full[i + 2] != 0.3f;
    // Checked in one direction only: the half frame may lack a faint mark of the full one, but may
    // not add any.
    if (!marked) {
      ASSERT_EQ(half[i + 2], 0.3f) << "a mark appeared where the frozen frame had none, pixel " << i / 4;
    }
    full_sum += std::abs(full[i + 2] - 0.3f);
    half_sum += std::abs(half[i + 2] - 0.3f);
  }
  ASSERT_GT(full_sum, 0.0);
  // Half the opacity should give roughly half the total change, and the test accepts 0.3 to 0.7 of
  // it. The full sum is checked first, since with no marks there would be nothing to compare.
  EXPECT_GT(half_sum, 0.3 * full_sum);
  EXPECT_LT(half_sum, 0.7 * full_sum);
}

TEST(FilmDamageKernel, a_hole_in_the_damage_mask_removes_the_marks_there) {
  const std::uint64_t w = 480, h = 270;
  const auto state = damage_state(3, 2.0, false);
  const auto free = render(state);
  auto destination = test::make_texture(w, h);
  FilmDamageKernel kernel(test::gpu_queue(), state, flat(w, h, {0.3f, 0.3f, 0.3f, 1}), destination, true);
  // The mask has to be set before process, which reads it while drawing. Here the hole covers the
  // whole frame.
  kernel.set_damage_mask(flat(w, h, {0, 0, 0, 0}));
  kernel.process();
  // The same state without the mask must show marks, so that the 0 below is the work of the mask.
  EXPECT_GT(changed_pixels(free), 0u);
  EXPECT_EQ(changed_pixels(test::read_pixels(*destination)), 0u);
}

}  // namespace
}  // namespace korvesta
