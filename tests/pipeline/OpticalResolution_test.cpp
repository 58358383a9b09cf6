// The optical-resolution softening: its weights generator and a run on PoCL.
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>

#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/OpticalResolution.h"
#include "korvesta/gpu/Texture.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

TEST(OpticalResolution, weights_follow_the_quadratic_kernel_per_channel) {
  const DeresolutionOptions options{{2.0f, 2.0f, 2.0f, 0.0f}};
  std::vector<float> weights = {9.0f};
  EXPECT_EQ(deresolution_weights(0, weights, std::any(options)), 1.0f);
  EXPECT_EQ(weights, trimmed_blur_weights(quadratic_blur_weights(2.0f)));
  EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0f), 1.0f, 1e-6f);
  // Alpha (radius 0) gets the single weight 1: it is copied, not softened.
  deresolution_weights(3, weights, std::any(options));
  EXPECT_EQ(weights, std::vector<float>{1.0f});
  // No user data: no weights (no pass).
  deresolution_weights(0, weights, std::any());
  EXPECT_TRUE(weights.empty());
  EXPECT_THROW(deresolution_weights(0, weights, std::any(3)), std::bad_any_cast);
}

TEST(OpticalResolution, trimming_drops_only_zero_taps_outside_the_window) {
  struct Case {
    float radius;
    std::size_t trimmed_taps;
  };
  // 0.46 (the default HD grain radius): one non-zero weight among 15; 0.92 (UHD): three.
  const Case cases[] = {{0.46f, 3}, {0.92f, 5}, {2.0f, 7}, {12.0f, 0}};
  for (const auto& c : cases) {
    const auto full = quadratic_blur_weights(c.radius);
    const auto trimmed = trimmed_blur_weights(full);
    ASSERT_EQ(trimmed.size() % 2, 1u);
    if (c.trimmed_taps != 0) {
      EXPECT_EQ(trimmed.size(), c.trimmed_taps) << c.radius;
    }
    // The convolution reads weights 0 .. 2h - 1 at offsets -h .. h - 1: both lists give every
    // offset the same weight.
    const auto weight_at = [](const std::vector<float>& w, int offset) {
      const int h = static_cast<int>(w.size() / 2);
      return offset >= -h && offset < h ? w[static_cast<std::size_t>(offset + h)] : 0.0f;
    };
    const int reach = static_cast<int>(full.size());
    for (int offset = -reach; offset <= reach; ++offset) {
      EXPECT_EQ(weight_at(trimmed, offset), weight_at(full, offset)) << c.radius << " offset " << offset;
    }
  }
  EXPECT_TRUE(deresolution_is_identity(0.46f));
  EXPECT_TRUE(deresolution_is_identity(0.0f));
  EXPECT_FALSE(deresolution_is_identity(0.92f));
}

TEST(OpticalResolution, softens_colour_and_keeps_alpha_and_flat_areas) {
  constexpr std::uint64_t w = 32, h = 24;
  std::vector<float> pixels(w * h * 4, 0.25f);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      float* p = &pixels[(y * w + x) * 4];
      if (x >= w / 2) p[0] = p[1] = p[2] = 0.75f;  // a vertical edge
      p[3] = static_cast<float>(x % 3) / 2.0f;
    }
  }
  auto source = test::make_texture(w, h, pixels);
  auto destination = test::make_texture(w, h);
  ChannelsTransform transform;
  transform.direction = KRVS_None;
  std::make_shared<OpticalResolution>(test::gpu_queue(), 3.0f, transform, KRVS_ADDRESS_CLAMP)->process(source, destination);
  const auto out = test::read_pixels(*destination);
  for (std::uint64_t x = 0; x < w; ++x) {
    EXPECT_NEAR(test::pixel(out, w, x, h / 2, 3), test::pixel(pixels, w, x, h / 2, 3), 1e-6f) << x;
  }
  // Far from the edge the flat colour stays; at the edge it lies between the two sides.
  EXPECT_NEAR(test::pixel(out, w, 2, h / 2, 0), 0.25f, 1e-5f);
  EXPECT_NEAR(test::pixel(out, w, w - 3, h / 2, 0), 0.75f, 1e-5f);
  const float at_edge = test::pixel(out, w, w / 2, h / 2, 0);
  EXPECT_GT(at_edge, 0.26f);
  EXPECT_LT(at_edge, 0.74f);
}

TEST(OpticalResolution, grain_softening_of_whole_texels_equals_the_channel_path) {
  // soften_for_grain convolves RGBA texels at once between textures of one size; the result is
  // OpticalResolution's up to the rounding of the sums (a fused multiply-add here or there).
  struct Case {
    std::uint64_t width, height;
    float radius;
    TextureDesc::PixelFormat format;
  };
  // Radii that give at most 9 taps (up to 8/3) soften in blocks of 4 x 2 pixels, larger ones through
  // a buffer of row sums: 2.4 and 3.0 lie on either side of that bound. 1030 x 7 spans several work groups, with a
  // partial block at the right edge and a one-row block at the bottom; 6 x 5 has taps that reach
  // past both edges of every row and column.
  const Case cases[] = {{67, 45, 0.92f, TextureDesc::float32},  {40, 30, 9.9f, TextureDesc::float32},
                        {64, 48, 2.5f, TextureDesc::half_float}, {1, 9, 1.3f, TextureDesc::float32},
                        {9, 1, 1.3f, TextureDesc::float32},      {1030, 7, 2.4f, TextureDesc::float32},
                        {70, 33, 3.0f, TextureDesc::float32},    {6, 5, 2.4f, TextureDesc::float32}};
  ChannelsTransform transform;
  transform.direction = KRVS_None;
  for (const auto& c : cases) {
    const auto pixels = test::ramp_image(c.width, c.height);
    auto source = test::make_texture(c.width, c.height, pixels, c.format);
    auto texels = test::make_texture(c.width, c.height, {}, c.format);
    auto channels = test::make_texture(c.width, c.height, {}, c.format);
    soften_for_grain(test::gpu_queue(), states::FilmType::negative, c.radius, source, texels, true, {});
    std::make_shared<OpticalResolution>(test::gpu_queue(), c.radius, transform, KRVS_ADDRESS_CLAMP, true)
        ->process(source, channels);
    const auto a = test::read_pixels(*texels);
    const auto b = test::read_pixels(*channels);
    const auto in = test::read_pixels(*source);
    // Half textures round both to the same half value but for the odd tie.
    const float tolerance = c.format == TextureDesc::half_float ? 1e-3f : 5e-7f;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_NEAR(a[i], b[i], tolerance) << c.width << "x" << c.height << " value " << i;
      if (i % 4 == 3) {
        ASSERT_EQ(a[i], in[i]) << "alpha is kept";
      }
    }
  }
}

TEST(OpticalResolution, grain_softening_of_a_half_float_source_equals_that_of_its_values_as_floats) {
  // A half-float source is softened from a buffer of its halves: the result is the softening of the
  // same values held as floats, bit for bit, at the block widths' edges and where the taps pass the
  // frame's edges.
  const struct {
    std::uint64_t width, height;
    float radius;
  } cases[] = {{67, 45, 0.92f}, {1030, 7, 2.4f}, {6, 5, 2.4f}, {1, 9, 1.3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto halves = test::make_texture(c.width, c.height, test::random_image(c.width, c.height, 31, -0.2f, 1.5f),
                                     TextureDesc::half_float);
    auto floats = test::make_texture(c.width, c.height, test::read_pixels(*halves));
    auto from_halves = test::make_texture(c.width, c.height, {});
    auto from_floats = test::make_texture(c.width, c.height, {});
    soften_for_grain(test::gpu_queue(), states::FilmType::negative, c.radius, halves, from_halves, true, {});
    soften_for_grain(test::gpu_queue(), states::FilmType::negative, c.radius, floats, from_floats, true, {});
    EXPECT_EQ(test::read_pixels(*from_halves), test::read_pixels(*from_floats));
  }
}

}  // namespace
}  // namespace korvesta
