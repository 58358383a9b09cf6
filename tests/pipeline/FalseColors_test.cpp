// The monitor views: false-colour levels against the colour table, the legend's size index and
// images, and the clipping levels at their exact thresholds.
#include "korvesta/framework/pipeline/FalseColors.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "korvesta/framework/state/Constants.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// One pixel per grey level, alpha varying.
std::vector<float> greys(const std::vector<float>& levels) {
  std::vector<float> pixels;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Alpha grows by 0.05 per pixel, 0.25 for the first and 0.65 for the ninth, so an alpha taken
    // from a neighbour would be noticed.
    pixels.insert(pixels.end(), {levels[i], levels[i], levels[i], 0.25f + 0.05f * static_cast<float>(i)});
  }
  return pixels;
}

TEST(FalseColorsKernel, maps_luma_to_its_level_and_keeps_alpha) {
  struct Case {
    float luma;
    int level;
  };
  // The level is luma * 15 cut to an integer and held within 0 to 15: 0.5 gives 7.5 and level 7,
  // 0.07 gives 1.05 and level 1, 0.99 gives 14.85 and level 14. The two values of magnitude 1e30
  // do not fit an integer, so they must end at the limits rather than wrap.
  const std::vector<Case> cases = {{0.5f, 7}, {0.07f, 1}, {-0.2f, 0}, {0.0f, 0}, {1.2f, 15}, {1.01f, 15}, {0.99f, 14},
                                  {1e30f, 15}, {-1e30f, 0}};
  std::vector<float> levels;
  for (const auto& c : cases) levels.push_back(c.luma);
  const auto input = greys(levels);
  const auto width = static_cast<std::uint64_t>(cases.size());

  auto destination = test::make_texture(width, 1);
  FalseColorsKernel kernel(test::gpu_queue(), {false}, test::make_texture(width, 1, input), destination);
  kernel.process();
  const auto out = test::read_pixels(*destination);
  const auto& map = false_color_map();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].luma);
    const auto& colour = map[static_cast<std::size_t>(cases[i].level)];
    EXPECT_FLOAT_EQ(out[i * 4 + 0], colour(0));
    EXPECT_FLOAT_EQ(out[i * 4 + 1], colour(1));
    EXPECT_FLOAT_EQ(out[i * 4 + 2], colour(2));
    EXPECT_FLOAT_EQ(out[i * 4 + 3], input[i * 4 + 3]);
  }
  // The loop above compares with the same table the kernel uses, so a changed table would go
  // unnoticed there. These fixed numbers tie down one entry.
  const auto& mid = map[7];
  EXPECT_NEAR(mid(0), 0.59f, 1e-6f);
  EXPECT_NEAR(mid(1), 0.64f, 1e-6f);
  EXPECT_NEAR(mid(2), 0.59f, 1e-6f);
}

// Both limits belong to the smaller index: 1024 is still 0 and 4096 still 1, and one pixel more
// moves on to the next.
TEST(FalseColorsKernel, size_index_follows_the_width) {
  EXPECT_EQ(FalseColorsKernel::size_index(1024), 0);
  EXPECT_EQ(FalseColorsKernel::size_index(1025), 1);
  EXPECT_EQ(FalseColorsKernel::size_index(3840), 1);
  EXPECT_EQ(FalseColorsKernel::size_index(4096), 1);
  EXPECT_EQ(FalseColorsKernel::size_index(4097), 2);
}

TEST(FalseColorsKernel, legend_images_are_generated_within_their_regions) {
  using L = overlay::LegendLayout;
  const auto& ramp_png = overlay::false_color_gradient_png();
  const auto& scale_png = overlay::false_color_scale_png();
  // A second call must give the same bytes, as the images are generated rather than loaded.
  EXPECT_EQ(ramp_png, overlay::false_color_gradient_png());
  // IMREAD_UNCHANGED keeps the alpha channel; the default flag would decode to three channels.
  const cv::Mat ramp = cv::imdecode(ramp_png, cv::IMREAD_UNCHANGED);
  const cv::Mat scale = cv::imdecode(scale_png, cv::IMREAD_UNCHANGED);
  // Asserted, not just expected: the `cv::Vec4b` reads below are valid only for four 8-bit
  // channels.
  ASSERT_EQ(ramp.type(), CV_8UC4);
  ASSERT_EQ(scale.type(), CV_8UC4);
  EXPECT_EQ(ramp.cols, L::width);
  EXPECT_EQ(ramp.rows, L::height);
  EXPECT_EQ(scale.cols, L::width);
  EXPECT_EQ(scale.rows, L::height);

  // `at` takes the row first, then the column. The bar runs from opaque white at the top to opaque
  // black at the bottom.
  EXPECT_EQ(ramp.at<cv::Vec4b>(L::bar_top, L::bar_left), cv::Vec4b(255, 255, 255, 255));
  EXPECT_EQ(ramp.at<cv::Vec4b>(L::bar_bottom, L::bar_right), cv::Vec4b(0, 0, 0, 255));
  // Halfway down, the ramp should be a neutral grey near 128; the tolerance of 1 allows for
  // rounding and for the middle row being cut to an integer.
  const auto middle = ramp.at<cv::Vec4b>((L::bar_top + L::bar_bottom) / 2, L::bar_left + 5);
  EXPECT_EQ(middle[0], middle[1]);
  EXPECT_NEAR(middle[0], 128, 1);
  // The layout's bounds are inclusive, so one pixel beyond them is already transparent.
  EXPECT_EQ(ramp.at<cv::Vec4b>(L::bar_top - 1, L::bar_left)[3], 0);
  EXPECT_EQ(ramp.at<cv::Vec4b>(L::bar_top, L::bar_right + 1)[3], 0);
  // Everything outside the bar is transparent.
  cv::Mat outside = ramp.clone();
  // `outside` is a clone because plain `cv::Mat` copies share their pixels. The + 1 is needed
  // since a `cv::Rect` leaves out its right and bottom ends while the layout's bounds are
  // inclusive.
  outside(cv::Rect(L::bar_left, L::bar_top, L::bar_right - L::bar_left + 1, L::bar_bottom - L::bar_top + 1)) =
      cv::Scalar(0, 0, 0, 0);
  std::vector<cv::Mat> channels;
  cv::split(outside, channels);
  EXPECT_EQ(cv::countNonZero(channels[3]), 0);

  // The panel: grey 127 at alpha 129 away from the labels, transparent outside it.
  EXPECT_EQ(scale.at<cv::Vec4b>(L::panel_top, L::panel_left + 2), cv::Vec4b(127, 127, 127, 129));
  EXPECT_EQ(scale.at<cv::Vec4b>(L::panel_bottom, L::panel_right - 40), cv::Vec4b(127, 127, 127, 129));
  EXPECT_EQ(scale.at<cv::Vec4b>(L::panel_top - 1, 10)[3], 0);
  EXPECT_EQ(scale.at<cv::Vec4b>(1000, L::panel_right + 1)[3], 0);
  // A view into `scale`, not a copy. It starts at column 0, not at the panel's left edge.
  cv::Mat panel = scale(cv::Rect(0, L::panel_top, L::panel_right + 1, L::panel_bottom - L::panel_top + 1));
  cv::Mat white;
  // Equal lower and upper bounds select exactly opaque white, so the half-transparent grey of the
  // panel is not counted.
  cv::inRange(panel, cv::Scalar(255, 255, 255, 255), cv::Scalar(255, 255, 255, 255), white);
  EXPECT_GT(cv::countNonZero(white), 1000) << "labels and ticks";
}

TEST(FalseColorsKernel, legend_off_maps_the_source_alone) {
  const auto source = test::ramp_image(48, 32);
  // Renders the same source with the legend on or off into a new texture, so the two results
  // differ by the legend alone.
  auto with_kernel = [&](bool legend) {
    auto destination = test::make_texture(48, 32);
    FalseColorsKernel kernel(test::gpu_queue(), {legend}, test::make_texture(48, 32, source), destination);
    kernel.process();
    return test::read_pixels(*destination);
  };
  const auto off = with_kernel(false);
  const auto& map = false_color_map();
  for (std::uint64_t y = 0; y < 32; ++y) {
    for (std::uint64_t x = 0; x < 48; ++x) {
      const float luma = 0.2125f * test::pixel(source, 48, x, y, 0) + 0.7154f * test::pixel(source, 48, x, y, 1) +
                         0.0721f * test::pixel(source, 48, x, y, 2);
      // Recomputes the level on the CPU from the luma weights. At luma 0.4 the product is 6.0,
      // where a tiny rounding difference decides between levels 5 and 6.
      const int level = std::clamp(static_cast<int>(luma * 15.0f), 0, 15);
      // Lumas within rounding of a level boundary may fall either side.
      if (std::fabs(luma * 15.0f - std::round(luma * 15.0f)) < 1e-4f) continue;
      EXPECT_FLOAT_EQ(test::pixel(off, 48, x, y, 0), map[static_cast<std::size_t>(level)](0)) << x << "," << y;
      EXPECT_FLOAT_EQ(test::pixel(off, 48, x, y, 3), test::pixel(source, 48, x, y, 3));
    }
  }
  // The legend draws the mapped bar and the panel over the frame's left edge.
  const auto on = with_kernel(true);
  EXPECT_NE(on, off);
  // Compares the last 32 floats, the eight rightmost texels of the bottom row, which the legend
  // must leave alone.
  EXPECT_EQ(std::vector<float>(on.end() - 4 * 8, on.end()), std::vector<float>(off.end() - 4 * 8, off.end()));
}

TEST(FalseColorsKernel, legend_mirroring_follows_the_overlay_type_at_construction) {
  // The overlay type is shared state outside the kernel, so it is remembered here and put back
  // after each construction.
  const int saved = overlay_type();
  struct Case {
    int type;
    bool h_flipped, v_flipped;
  };
  for (const Case c : {Case{0, false, false}, Case{999, true, false}, Case{1000, false, true}}) {
    SCOPED_TRACE(c.type);
    set_overlay_type(c.type);
    FalseColorsKernel kernel(test::gpu_queue(), {true});
    // Restored before the checks, which shows that the kernel keeps the flips it found when built
    // and does not look the type up again. It also keeps the setting from leaking into other
    // tests.
    set_overlay_type(saved);
    EXPECT_EQ(kernel.get_options().is_h_flipped, c.h_flipped);
    EXPECT_EQ(kernel.get_options().is_v_flipped, c.v_flipped);
    // The scale has to be mirrored like the ramp, or labels and colours would no longer line up.
    EXPECT_EQ(kernel.get_scale_overlay()->get_options().is_h_flipped, c.h_flipped);
    EXPECT_EQ(kernel.get_scale_overlay()->get_options().is_v_flipped, c.v_flipped);
    EXPECT_FLOAT_EQ(kernel.get_options().opacity, 1.0f);
  }
}

TEST(ClippingColorsKernel, marks_luma_at_the_exact_levels) {
  const float low = 5.0f / 255.0f;
  const float high = 250.0f / 255.0f;
  // Holds both thresholds themselves, values 0.001 inside them and values beyond 0 and 1. A luma
  // equal to a threshold must be marked, one just inside must not.
  const std::vector<float> levels = {low, high, 0.5f, low + 0.001f, high - 0.001f, -0.1f, 1.1f};
  const auto input = greys(levels);
  const auto width = static_cast<std::uint64_t>(levels.size());
  struct Case {
    const char* name;
    bool set_levels;
    // One letter per entry of `levels`, in the same order.
    std::vector<char> expected;  // 'b' blue, 'r' red, '-' unchanged
  };
  const Case cases[] = {{"default levels of the output record", true, {'b', 'r', '-', '-', '-', 'b', 'r'}},
                        {"levels never set: 0 and 1", false, {'-', '-', '-', '-', '-', 'b', 'r'}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto destination = test::make_texture(width, 1);
    ClippingColorsKernel kernel(test::gpu_queue(), test::make_texture(width, 1, input), destination);
    // When skipped, the kernel runs on its initial levels: `low` and `high` then stay unmarked,
    // and only -0.1 and 1.1 are coloured.
    if (c.set_levels) kernel.set_levels(low, high);
    kernel.process();
    const auto out = test::read_pixels(*destination);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      SCOPED_TRACE(levels[i]);
      // Begins as a copy of the input texel, which is the expected result for '-'. The marks below
      // replace the colour but keep the input's alpha.
      std::vector<float> want(input.begin() + static_cast<long>(i * 4), input.begin() + static_cast<long>(i * 4 + 4));
      if (c.expected[i] == 'b') want = {0.0f, 0.0f, 1.0f, input[i * 4 + 3]};
      if (c.expected[i] == 'r') want = {1.0f, 0.0f, 0.0f, input[i * 4 + 3]};
      EXPECT_EQ(std::vector<float>(out.begin() + static_cast<long>(i * 4), out.begin() + static_cast<long>(i * 4 + 4)),
                want);
    }
  }
}

// With the legend on, one launch draws the ramp over the picture, maps the result and lays the scale
// over it: texel for texel what the three steps give one after the other on textures of the frame's
// format, for frames whose legend leaves a free band across or along, for a source of another size
// and for frames of half floats.
TEST(FalseColorsKernel, legend_in_one_launch_equals_the_three_steps) {
  const auto queue = test::gpu_queue();
  struct Case {
    std::uint64_t source_w, source_h, w, h;
    TextureDesc::PixelFormat format;
  };
  constexpr auto full = TextureDesc::float32;
  constexpr auto half = TextureDesc::half_float;
  // The first three frames are wide, narrower and wider still, to move the free band. The fourth
  // also resizes its source, and the last two repeat the first shapes in half floats.
  for (const Case& c : {Case{160, 90, 160, 90, full}, Case{120, 90, 120, 90, full}, Case{160, 60, 160, 60, full},
                        Case{200, 120, 160, 90, full}, Case{160, 90, 160, 90, half}, Case{120, 90, 120, 90, half}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " from " + std::to_string(c.source_w) +
                 (c.format == half ? ", half floats" : ""));
    // Lumas from 0 to 1.2 across the frame reach every level and both ends of the map.
    std::vector<float> picture = test::ramp_image(c.source_w, c.source_h);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
      // Dividing by the width minus one lets the last column reach exactly 1.2; at 160 wide that
      // is 159 / 159 * 1.2.
      const float t = static_cast<float>(i / 4 % c.source_w) / static_cast<float>(c.source_w - 1) * 1.2f;
      // The right side reads the old blue value before it is overwritten, then all three channels
      // get the same grey. This varies the luma a little within a column.
      picture[i] = picture[i + 1] = picture[i + 2] = t * (0.9f + 0.1f * picture[i + 2]);
    }
    const auto source = test::make_texture(c.source_w, c.source_h, picture, c.format);
    // Makes a new texture on each call. The steps in between are stored in the frame's format, so
    // they round as that format does.
    const auto frame = [&] { return test::make_texture(c.w, c.h, {}, c.format); };
    const auto destination = frame();
    FalseColorsKernel kernel(queue, {true}, source, destination);
    kernel.process();

    // Taken from the kernel under test, so both overlay steps use its flips and opacity.
    const OverlayKernel::Options options = kernel.get_options();
    const auto ramped = frame();
    // The ramp goes in before the mapping, because its greys are meant to turn into the colours of
    // the map. This step also brings a source of another size to the size of the frame.
    OverlayKernel(queue, source, ramped, kernel.get_overlay(), options, KRVS_Bicubic).process();
    const std::vector<float> map = get_false_color_map();
    const auto colour_map = MemoryHolder::Make(queue, map.data(), map.size() * sizeof(float));
    const auto mapped = frame();
    Kernel levels(queue, "kernel_falseColor", ramped, mapped);
    // The functor captures `colour_map` by reference, so the buffer must outlive `process`, and
    // the functor has to be set before that call.
    levels.set_setup_functor([&](CommandEncoder& encoder) {
      encoder.set(*colour_map, 2);
      encoder.set(static_cast<std::int32_t>(false_color_levels), 3);
    });
    levels.process();
    const auto expected = frame();
    // The scale comes last so that its labels and grey panel are not mapped to false colours.
    OverlayKernel(queue, mapped, expected, kernel.get_scale_overlay()->get_overlay(), options, KRVS_Bicubic)
        .process();
    // Exact equality, with no tolerance: the single launch has to round like the three separate
    // ones.
    EXPECT_EQ(test::read_pixels(*destination), test::read_pixels(*expected));
  }
}

}  // namespace
}  // namespace korvesta
