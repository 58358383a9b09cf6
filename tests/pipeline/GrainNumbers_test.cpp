// Host numbers of the grain passes: texture sizes, softening radii, option curves and the kernel
// arguments derived from the grain record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/ScanGrain.h"

namespace korvesta {
namespace {

const states::CanvasSize default_canvas;
constexpr std::uint64_t no_limit = 16384;

TEST(FilmGrainNumbers, grain_texture_follows_the_canvas_height_ratio) {
  struct Case {
    std::uint64_t width, height, grain_width, grain_height;
  };
  // 1280 x 720 loses a texel of height to the float truncation of 720 x (3100 / 720).
  const Case cases[] = {
      {1920, 1080, 5511, 3100},
      {3840, 2160, 5511, 3100},
      {1280, 720, 5511, 3099},
  };
  for (const auto& c : cases) {
    const auto size = film_grain_texture_size(default_canvas, c.width, c.height, no_limit, no_limit);
    EXPECT_EQ(size.width, c.grain_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.grain_height) << c.width << "x" << c.height;
  }
}

TEST(FilmGrainNumbers, grain_buffer_holds_only_the_texels_the_boxes_read) {
  // The whole texture at HD and UHD; where the boxes' centres stop short of its end (resampler scale
  // above 1) only the texels up to them plus the box and a rounding; where the frame's 3 x 3 boxes
  // are fewer texels (below HD, or a large scale on a small frame), the boxes side by side.
  const struct {
    std::uint64_t width, height;
    float scale;
    bool boxes;
    std::uint64_t extent_width, extent_height;
  } cases[] = {
      {1920, 1080, 1.0f, false, 5511, 3100},  {3840, 2160, 1.0f, false, 5511, 3100},
      {3840, 2160, 2.5f, false, 2207, 1242},  {1920, 1080, 1.6f, false, 3447, 1940},
      {1280, 720, 1.0f, true, 3840, 2160},    {640, 360, 2.5f, true, 1920, 1080},
      {1920, 1080, 0.0f, false, 5511, 3100},  {1920, 1080, std::numeric_limits<float>::quiet_NaN(), false, 5511, 3100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " scale " + std::to_string(c.scale));
    const auto size = film_grain_texture_size(default_canvas, c.width, c.height, no_limit, no_limit);
    const auto layout = film_grain_layout(size, c.width, c.height, c.scale);
    EXPECT_EQ(layout.size.width, size.width);
    EXPECT_EQ(layout.boxes, c.boxes);
    EXPECT_EQ(layout.extent.width, c.extent_width);
    EXPECT_EQ(layout.extent.height, c.extent_height);
    if (!layout.boxes) {
      EXPECT_TRUE(layout.columns.empty() && layout.rows.empty());
      continue;
    }
    // One centre per column and row, from 0 at the first pixel to size / scale at the last,
    // growing by about the texels per pixel.
    ASSERT_EQ(layout.columns.size(), c.width);
    ASSERT_EQ(layout.rows.size(), c.height);
    EXPECT_EQ(layout.columns.front(), 0);
    EXPECT_EQ(layout.rows.front(), 0);
    EXPECT_NEAR(layout.columns.back(), static_cast<double>(size.width) / c.scale, 1.0);
    EXPECT_NEAR(layout.rows.back(), static_cast<double>(size.height) / c.scale, 1.0);
    const double per_pixel = static_cast<double>(size.width) / c.scale / static_cast<double>(c.width - 1);
    for (std::size_t i = 1; i < layout.columns.size(); ++i) {
      ASSERT_NEAR(layout.columns[i] - layout.columns[i - 1], per_pixel, 1.0) << "column " << i;
    }
  }
}

TEST(FilmGrainNumbers, grain_texture_is_capped_at_the_device_limit) {
  const auto size = film_grain_texture_size(default_canvas, 1920, 1080, 4096, 2048);
  EXPECT_EQ(size.width, 4096u);
  EXPECT_EQ(size.height, 2048u);
}

TEST(FilmGrainNumbers, softening_radius_and_strength_table) {
  struct Case {
    const char* name;
    float amount;
    float scale;
    states::FilmType film;
    float width, height;
    float film_radius;  // analogue grain softening
    float scan_radius;  // scan grain softening
  };
  const Case cases[] = {
      {"defaults, negative, HD", 20.0f, 1.0f, states::FilmType::negative, 1920, 1080, 0.4588f, 0.9047f},
      {"defaults, positive, HD", 20.0f, 1.0f, states::FilmType::positive, 1920, 1080, 0.3441f, 0.9047f},
      // e halves at UHD, so the radius doubles.
      {"defaults, negative, UHD", 20.0f, 1.0f, states::FilmType::negative, 3840, 2160, 0.9176f, 1.8094f},
      // Amount 0: softening factor 0.05, scan strength 0.2.
      {"amount 0", 0.0f, 1.0f, states::FilmType::negative, 1920, 1080, 4.075f / (3100.0f / 1080.0f) * 1.6f * 0.05f,
       4.075f / (3100.0f / 1080.0f) * 1.87f * 0.2f},
      // Scale 48 normalizes to 2.
      {"scale 48", 20.0f, 48.0f, states::FilmType::negative, 1920, 1080, 2.0f * 0.4588f, 2.0f * 0.9047f},
  };
  for (const auto& c : cases) {
    states::Grain grain;
    grain.amount.value = c.amount;
    grain.scale.value = c.scale;
    grain.resolution_type = c.film;
    EXPECT_NEAR(film_grain_softening_radius(grain, default_canvas, c.width, c.height), c.film_radius, 5e-4f) << c.name;
    EXPECT_NEAR(scan_grain_softening_radius(grain, default_canvas, c.width, c.height), c.scan_radius, 5e-4f) << c.name;
  }
}

TEST(FilmGrainNumbers, option_curve_runs_from_point_two_to_one) {
  EXPECT_FLOAT_EQ(grain_option_curve({0.0f, 0.0f, 100.0f}), 0.2f);
  EXPECT_FLOAT_EQ(grain_option_curve({100.0f, 0.0f, 100.0f}), 1.0f);
  EXPECT_NEAR(grain_option_curve({20.0f, 0.0f, 100.0f}), 0.3408f, 1e-6f);
  EXPECT_NEAR(grain_option_curve({50.0f, 0.0f, 100.0f}), 0.57f, 1e-6f);
}

TEST(FilmGrainNumbers, resampler_arguments_of_the_record) {
  states::Grain grain;
  auto arguments = impl::FilmGrainKernelImpl::make_arguments(grain);
  EXPECT_FLOAT_EQ(arguments.scale, 1.0f);
  EXPECT_NEAR(arguments.amount, 0.3408f, 1e-6f);
  EXPECT_NEAR(arguments.shadows, 0.57f, 1e-6f);
  EXPECT_NEAR(arguments.midtones, 0.2f + 0.68f * 0.75f + 0.12f * 0.5625f, 1e-6f);
  EXPECT_NEAR(arguments.highlights, 0.57f, 1e-6f);

  grain.amount.value = 0.0f;
  grain.scale.value = 48.0f;
  arguments = impl::FilmGrainKernelImpl::make_arguments(grain);
  EXPECT_FLOAT_EQ(arguments.amount, 0.2f);
  EXPECT_FLOAT_EQ(arguments.scale, 2.5f);
}

TEST(FilmGrainNumbers, generator_options_of_the_record) {
  struct Case {
    const char* name;
    float scale;
    float cluster_size;
    bool is_colored;
    bool is_clustered;
    float expect_scale;
    float expect_cluster;
    float expect_color;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"defaults", 1.0f, 1.6f, true, true, 1.0f, 1.6f, 0.5f},
      {"scale 48 clamps to 1.4", 48.0f, 1.6f, true, true, 1.4f, 1.6f, 0.5f},
      {"scale below range clamps to 0.5", 0.1f, 1.6f, true, true, 0.5f, 1.6f, 0.5f},
      {"not coloured: chroma 1", 1.0f, 1.6f, false, true, 1.0f, 1.6f, 1.0f},
      {"unclustered record still clusters", 1.0f, 1.6f, true, false, 1.0f, 1.6f, 0.5f},
      {"cluster size 0 clamps to 0.4", 1.0f, 0.0f, true, true, 1.0f, 0.4f, 0.5f},
      {"negative cluster size clamps to 0.4", 1.0f, -2.0f, true, true, 1.0f, 0.4f, 0.5f},
      {"cluster size 10 clamps to 3", 1.0f, 10.0f, true, true, 1.0f, 3.0f, 0.5f},
      {"NaN cluster size takes the default", 1.0f, nan, true, true, 1.0f, 1.6f, 0.5f},
  };
  for (const auto& c : cases) {
    states::Grain grain;
    grain.scale.value = c.scale;
    grain.cluster_size = c.cluster_size;
    grain.is_colored = c.is_colored;
    grain.is_clustered = c.is_clustered;
    const auto options = FilmGrainGenerator::make_options(grain);
    EXPECT_EQ(options.is_clustered, 1u) << c.name;
    EXPECT_EQ(options.colored, 1u) << c.name;
    EXPECT_FLOAT_EQ(options.scale, c.expect_scale) << c.name;
    EXPECT_FLOAT_EQ(options.cluster_size, c.expect_cluster) << c.name;
    EXPECT_FLOAT_EQ(options.color, c.expect_color) << c.name;
    EXPECT_FLOAT_EQ(options.rotation, grain.rotation) << c.name;
    EXPECT_FALSE(options.eight_bit) << c.name;
  }
}

TEST(FilmGrainNumbers, canvas_that_is_not_positive_takes_the_default) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, height, expect_width, expect_height;
  };
  const Case cases[] = {{0, 0, 5200, 3100}, {-1, 200, 5200, 200}, {nan, inf, 5200, 3100}, {640, 480, 640, 480}};
  for (const auto& c : cases) {
    const auto canvas = sanitized_canvas({c.width, c.height});
    EXPECT_EQ(canvas.width, c.expect_width);
    EXPECT_EQ(canvas.height, c.expect_height);
    const auto size = film_grain_texture_size(canvas, 64, 48, no_limit, no_limit);
    EXPECT_GE(size.width, 1u);
    EXPECT_GE(size.height, 1u);
  }
}

// A proxy's grain is laid at about the full frame's size: the factor is the whole number nearest
// 1 / render scale, at most 8 and within the device's largest image; full scale and nonsense scales
// lay it as it is.
TEST(FilmGrainNumbers, proxy_grain_is_laid_at_the_full_frame_size) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float render_scale;
    std::uint64_t max_width;
    std::uint32_t factor;
  } cases[] = {{1.0f, 16384, 1}, {1.5f, 16384, 1}, {0.5f, 16384, 2}, {0.3f, 16384, 3}, {0.25f, 16384, 4},
               {0.01f, 16384, 8}, {0.25f, 2000, 3}, {0.5f, 700, 1}, {0.0f, 16384, 1}, {-0.5f, 16384, 1},
               {nan, 16384, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(grain_supersampling(c.render_scale, 640, 360, c.max_width, 16384), c.factor)
        << c.render_scale << " within " << c.max_width;
  }
}

TEST(ScanGrainNumbers, scale_follows_the_larger_ratio_to_hd) {
  struct Case {
    float width, height, scale;
  };
  // 2048 x 1080: the width ratio 1.0667 wins over the height ratio 1.
  const Case cases[] = {{1920, 1080, 2.4f}, {3840, 2160, 4.8f}, {2048, 1080, 2.4f * 2048.0f / 1920.0f}, {960, 1080, 2.4f}};
  for (const auto& c : cases) {
    const auto arguments = scan_grain_arguments(states::Grain{}, c.width, c.height);
    EXPECT_NEAR(arguments.scale, c.scale, 1e-5f) << c.width << "x" << c.height;
    EXPECT_NEAR(arguments.amount, 0.1704f, 1e-6f);
  }
  states::Grain grain;
  grain.amount.value = 0.0f;
  EXPECT_FLOAT_EQ(scan_grain_arguments(grain, 1920, 1080).amount, 0.1f);
}

}  // namespace
}  // namespace korvesta
