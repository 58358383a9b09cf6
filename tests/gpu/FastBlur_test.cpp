#include "korvesta/gpu/FastBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/SamplingReference.h"

namespace korvesta {
namespace {

TEST(FastBlurWeights, radius_three_folds_into_three_pairs) {
  // size 2.1213, 11 Gaussian taps of sigma 1.4142.
  const FastBlur::Weights w = FastBlur::make_weights(3.0f, FastBlur::gaussian);
  EXPECT_FLOAT_EQ(w.downscale, 1.0f);
  EXPECT_EQ(w.taps, 11);
  ASSERT_EQ(w.weights.size(), 3u);
  const float weights[] = {0.3608f, 0.1335f, 0.0057f};
  const float offsets[] = {0.6090f, 2.2227f, 4.0953f};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(w.weights[j], weights[j], 5e-5f) << j;
    EXPECT_NEAR(w.offsets[j], offsets[j], 5e-5f) << j;
  }
  // Every pair is fetched on both sides: the folded weights sum to one half.
  EXPECT_NEAR(std::accumulate(w.weights.begin(), w.weights.end(), 0.0), 0.5, 1e-5);
}

TEST(FastBlurWeights, downscale_and_sample_counts_follow_the_radius) {
  struct Case {
    float radius;
    std::int32_t type;
    float downscale;
    int taps;
    std::size_t samples;
    float size_limit = 17.0f;
  };
  const Case cases[] = {
      {60.0f, FastBlur::gaussian, 4.0f, 43, 11},  // size 10.6066 after two halvings
      {0.0f, FastBlur::gaussian, 1.0f, 3, 1},     // (0, 1, 0): one pair (0.5, offset 0)
      {25.0f, FastBlur::gaussian, 2.0f, 4 * 9 - 1, 9},
      {24.0f, FastBlur::gaussian, 1.0f, 4 * 17 - 1, 17},
      {2.0f, FastBlur::quadratic, 1.0f, 4 * 5 - 1, 5},  // n <= 8: Gaussian of three times the size
      // A smaller size limit halves mid-sized radii too; one that is not positive is the default.
      {8.4f, FastBlur::gaussian, 2.0f, 4 * 3 - 1, 3, 4.0f},
      {60.0f, FastBlur::gaussian, 16.0f, 4 * 3 - 1, 3, 4.0f},
      {24.0f, FastBlur::gaussian, 1.0f, 4 * 17 - 1, 17, 0.0f},
      {24.0f, FastBlur::gaussian, 1.0f, 4 * 17 - 1, 17, std::nanf("")},
  };
  for (const Case& c : cases) {
    const FastBlur::Weights w = FastBlur::make_weights(c.radius, c.type, c.size_limit);
    EXPECT_FLOAT_EQ(w.downscale, c.downscale) << c.radius;
    EXPECT_EQ(w.taps, c.taps) << c.radius;
    EXPECT_EQ(w.weights.size(), c.samples) << c.radius;
    EXPECT_NEAR(std::accumulate(w.weights.begin(), w.weights.end(), 0.0), 0.5, 1e-5) << c.radius;
  }
  const FastBlur::Weights zero = FastBlur::make_weights(0.0f, FastBlur::gaussian);
  EXPECT_FLOAT_EQ(zero.weights[0], 0.5f);
  EXPECT_FLOAT_EQ(zero.offsets[0], 0.0f);
  // Quadratic weights of a long kernel: scaled by the tap count.
  const FastBlur::Weights quadratic = FastBlur::make_weights(30.0f, FastBlur::quadratic);
  EXPECT_EQ(quadratic.taps % 2, 1);
  EXPECT_NEAR(std::accumulate(quadratic.weights.begin(), quadratic.weights.end(), 0.0), 0.5, 1e-5);
  EXPECT_THROW(FastBlur::make_weights(3.0f, 2), std::invalid_argument);
}

class FastBlurTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();
};

TEST_F(FastBlurTest, radius_zero_copies_the_source) {
  const std::vector<float> image = test::ramp_image(16, 12);
  auto source = test::make_texture(16, 12, image);
  auto destination = test::make_texture(16, 12);
  FastBlur blur(queue, source, destination, 0.0f, true);
  blur.process();
  EXPECT_EQ(test::read_pixels(*destination), image);
}

TEST_F(FastBlurTest, set_radius_twice_gives_the_downscale_of_the_second_radius) {
  auto source = test::make_texture(16, 12);
  auto destination = test::make_texture(16, 12);
  FastBlur blur(queue, source, destination, 100.0f, true);
  EXPECT_FLOAT_EQ(blur.get_options().downscale, 8.0f);
  blur.set_radius(60.0f);
  EXPECT_FLOAT_EQ(blur.get_options().downscale, 4.0f);
  EXPECT_EQ(blur.get_options().samples, 11);
  blur.set_radius(3.0f);
  EXPECT_FLOAT_EQ(blur.get_options().downscale, 1.0f);
  // The size limit holds for the radius already set and for the next ones.
  blur.set_radius(8.4f);
  EXPECT_FLOAT_EQ(blur.get_options().downscale, 1.0f);
  blur.set_size_limit(4.0f);
  EXPECT_FLOAT_EQ(blur.get_options().downscale, 2.0f);
  blur.set_radius(60.0f);
  EXPECT_FLOAT_EQ(blur.get_options().downscale, 16.0f);
}

TEST_F(FastBlurTest, a_blur_at_reduced_resolution_spreads_a_spot_as_the_full_size_blur_does) {
  // A 4 x 4 spot: a single texel could fall between the reduced copy's samples.
  const std::uint64_t w = 96, h = 96;
  std::vector<float> image(w * h * 4, 0.0f);
  for (std::uint64_t y = 46; y < 50; ++y)
    for (std::uint64_t x = 46; x < 50; ++x) image[(y * w + x) * 4] = 1.0f;
  auto source = test::make_texture(w, h, image);
  // Energy and spread (second moment about the spot's centre) along x and y.
  const auto moments = [&](float size_limit) {
    auto destination = test::make_texture(w, h);
    FastBlur blur(queue, source, destination, 8.4f, true);
    blur.set_size_limit(size_limit);
    blur.process();
    const std::vector<float> out = test::read_pixels(*destination);
    double sum = 0.0, xx = 0.0, yy = 0.0;
    for (std::uint64_t y = 0; y < h; ++y)
      for (std::uint64_t x = 0; x < w; ++x) {
        const double v = out[(y * w + x) * 4];
        sum += v;
        xx += v * (x - 47.5) * (x - 47.5);
        yy += v * (y - 47.5) * (y - 47.5);
      }
    return std::array<double, 3>{sum, xx / sum, yy / sum};
  };
  const std::array<double, 3> full = moments(17.0f);
  const std::array<double, 3> reduced = moments(4.0f);
  EXPECT_NEAR(reduced[0], full[0], 0.1 * full[0]);
  EXPECT_NEAR(std::sqrt(reduced[1]), std::sqrt(full[1]), 0.15 * std::sqrt(full[1]));
  EXPECT_NEAR(std::sqrt(reduced[2]), std::sqrt(full[2]), 0.15 * std::sqrt(full[2]));
}

TEST_F(FastBlurTest, blur_of_a_flat_image_stays_flat_at_every_downscale) {
  // Taps outside the image fold onto the centre, so a flat image stays flat up to the edges.
  const std::uint64_t w = 64, h = 48;
  for (float radius : {3.0f, 30.0f, 60.0f}) {
    auto source = test::make_texture(w, h, std::vector<float>(w * h * 4, 0.5f));
    auto destination = test::make_texture(w, h);
    FastBlur(queue, source, destination, radius, true).process();
    const std::vector<float> out = test::read_pixels(*destination);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 2e-3f) << "radius " << radius << " at " << i;
  }
}

// One line pass of the folded blur on a w x h RGBA image: pairs at +offset and -offset, each read
// with the 0.1-shifted bilinear fetch; a tap outside the image takes the centre's coordinate.
std::vector<double> line_pass_reference(const std::vector<double>& image, int w, int h, const FastBlur::Weights& weights,
                                        int dx, int dy) {
  auto at = [&](int x, int y, int c) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return image[(static_cast<std::size_t>(y) * w + x) * 4 + c];
  };
  auto bilinear = [&](double x, double y, int c) {
    return test::bilinear_reference([&](int i, int j) { return at(i, j, c); }, x, y);
  };
  auto fold = [](double p, int centre, int last) { return p < 0.0 || p > last ? static_cast<double>(centre) : p; };
  std::vector<double> out(image.size(), 0.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (std::size_t i = 0; i < weights.weights.size(); ++i) {
        const double ox = dx * static_cast<double>(weights.offsets[i]);
        const double oy = dy * static_cast<double>(weights.offsets[i]);
        const double x0 = fold(x + ox, x, w - 1), y0 = fold(y + oy, y, h - 1);
        const double x1 = fold(x - ox, x, w - 1), y1 = fold(y - oy, y, h - 1);
        for (int c = 0; c < 4; ++c)
          out[(static_cast<std::size_t>(y) * w + x) * 4 + c] +=
              weights.weights[i] * (bilinear(x0, y0, c) + bilinear(x1, y1, c));
      }
  return out;
}

TEST_F(FastBlurTest, matches_the_scalar_reference_with_taps_folding_onto_the_centre) {
  // Narrow enough that the outer pairs leave the image on both sides; lines of one texel and frames
  // wider than high (and the reverse) catch a row length taken for a column length. The larger
  // frames have texels far enough from every border that no pair folds there, where the passes take
  // whole-texel taps, next to texels where pairs fold or clamp.
  struct Case {
    int w, h;
    float radius;
  };
  for (const Case c : {Case{13, 9, 3.0f}, Case{1, 7, 3.0f}, Case{20, 1, 5.0f}, Case{40, 6, 12.0f}, Case{5, 31, 8.0f},
                       Case{64, 40, 3.0f}, Case{96, 57, 12.0f}, Case{120, 9, 20.0f}, Case{11, 90, 20.0f},
                       Case{48, 33, 0.5f}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
    std::mt19937 engine(23);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> image(static_cast<std::size_t>(c.w) * c.h * 4);
    for (float& v : image) v = value(engine);
    auto source = test::make_texture(c.w, c.h, image);
    auto destination = test::make_texture(c.w, c.h);
    FastBlur(queue, source, destination, c.radius, true).process();

    const FastBlur::Weights weights = FastBlur::make_weights(c.radius, FastBlur::gaussian);
    ASSERT_FLOAT_EQ(weights.downscale, 1.0f);
    const std::vector<double> horizontal =
        line_pass_reference(std::vector<double>(image.begin(), image.end()), c.w, c.h, weights, 1, 0);
    const std::vector<double> expected = line_pass_reference(horizontal, c.w, c.h, weights, 0, 1);
    const std::vector<float> out = test::read_pixels(*destination);
    // The input and the horizontal pass are held in half floats.
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_NEAR(out[i], expected[i], 2e-3) << "pixel " << i / 4 % c.w << "," << i / 4 / c.w << " channel " << i % 4;
  }
}

// The buffer passes against the image kernel "kernel_convolve2_line" run twice (horizontal into a
// half-float texture of the destination's size, then vertical): also a source of another size than
// the destination, read at the destination's positions and clamped to its own edges.
TEST_F(FastBlurTest, buffer_passes_match_the_line_kernel_between_equal_and_other_sizes) {
  struct Case {
    std::uint64_t sw, sh, dw, dh;
    float radius;
  };
  for (const Case c : {Case{70, 44, 70, 44, 6.0f}, Case{70, 44, 52, 60, 6.0f}, Case{33, 80, 48, 30, 16.0f},
                       Case{90, 12, 90, 12, 1.5f}}) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh << " radius "
                                      << c.radius);
    std::mt19937 engine(41);
    std::uniform_real_distribution<float> value(-0.25f, 1.5f);
    std::vector<float> image(c.sw * c.sh * 4);
    for (float& v : image) v = value(engine);
    auto source = test::make_texture(c.sw, c.sh, image);
    auto actual = test::make_texture(c.dw, c.dh);
    FastBlur blur(queue, source, actual, c.radius, true);
    ASSERT_FLOAT_EQ(blur.get_options().downscale, 1.0f);
    blur.process();

    const FastBlur::Options& options = blur.get_options();
    const auto line = [&](const std::shared_ptr<TextureHolder>& in, const std::shared_ptr<TextureHolder>& out,
                          math::float2 direction) {
      Function(queue, "kernel_convolve2_line", true).execute([&](CommandEncoder& encoder) {
        encoder.set(*in, 0);
        encoder.set(*out, 1);
        encoder.set(*options.weights, 2);
        encoder.set(*options.offsets, 3);
        encoder.set(options.samples, 4);
        encoder.set(direction, 5);
        return CommandEncoder::Size{out->get_width(), out->get_height(), 1};
      });
    };
    auto horizontal = test::make_texture(c.dw, c.dh, {}, TextureDesc::half_float);
    auto expected = test::make_texture(c.dw, c.dh);
    line(source, horizontal, math::float2{1.0f, 0.0f});
    line(horizontal, expected, math::float2{0.0f, 1.0f});

    const std::vector<float> a = test::read_pixels(*actual);
    const std::vector<float> e = test::read_pixels(*expected);
    ASSERT_EQ(a.size(), e.size());
    // Both round their horizontal pass to half floats, at different points of the fetch.
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(a[i], e[i], 3e-3f) << "pixel " << i / 4 % c.dw << "," << i / 4 / c.dw << " channel " << i % 4;
  }
}

TEST_F(FastBlurTest, an_impulse_spreads_symmetrically_and_keeps_its_energy) {
  const std::uint64_t w = 33, h = 33;
  std::vector<float> image(w * h * 4, 0.0f);
  const std::size_t centre = (16 * w + 16) * 4;
  image[centre] = 1.0f;
  auto source = test::make_texture(w, h, image);
  auto destination = test::make_texture(w, h);
  FastBlur(queue, source, destination, 4.0f, true).process();
  const std::vector<float> out = test::read_pixels(*destination);
  double sum = 0.0;
  for (std::size_t p = 0; p < w * h; ++p) sum += out[p * 4];
  // Half-float line buffers and the 0.1-shifted bilinear fetch: energy within a few percent.
  EXPECT_NEAR(sum, 1.0, 0.05);
  EXPECT_GT(out[centre], out[centre + 4 * 3]);
  EXPECT_NEAR(out[(16 * w + 13) * 4], out[(13 * w + 16) * 4], 0.02f);
}

// The reduced result, sampled at the source's size, is what fast_process scales back into a
// destination of that size: without a downscale, at 2 (pass reduction) and above (bilinear), on
// frames of odd sizes, and radius 0 (a copy).
TEST_F(FastBlurTest, reduced_result_sampled_at_full_size_is_the_scaled_back_blur) {
  struct Case {
    std::uint64_t w, h;
    float radius;
    float downscale;
  };
  for (const Case c : {Case{40, 30, 0.0f, 1.0f}, Case{37, 23, 6.0f, 1.0f}, Case{41, 29, 30.0f, 2.0f},
                       Case{67, 45, 60.0f, 4.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
    std::vector<float> image = test::ramp_image(c.w, c.h);
    for (std::size_t i = 0; i < image.size(); i += 7) image[i] = 1.5f;  // fine structure the reduction sees
    auto source = test::make_texture(c.w, c.h, image);
    auto expected = test::make_texture(c.w, c.h);
    FastBlur blur(queue, source, expected, c.radius, true);
    ASSERT_FLOAT_EQ(blur.get_options().downscale, c.downscale);
    blur.process();
    const std::shared_ptr<TextureHolder> reduced = blur.process_reduced(source);
    EXPECT_EQ(reduced->get_width(), static_cast<std::uint64_t>(static_cast<double>(c.w) / c.downscale));
    EXPECT_EQ(reduced->get_height(), static_cast<std::uint64_t>(static_cast<double>(c.h) / c.downscale));
    auto actual = test::make_texture(c.w, c.h);
    PassKernel(queue, reduced, actual, true).process();
    // The scaled-back texture rounds to half floats once more.
    const std::vector<float> a = test::read_pixels(*actual);
    const std::vector<float> e = test::read_pixels(*expected);
    ASSERT_EQ(a.size(), e.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(a[i], e[i], 2e-3f) << "pixel " << i / 4 % c.w << "," << i / 4 / c.w << " channel " << i % 4;
  }
  EXPECT_THROW(FastBlur(queue, {}, {}, 3.0f, true).process_reduced(nullptr), std::runtime_error);
}

// Pooled work textures and line buffers come back holding the frame before's blur: every pass must
// overwrite all of them. Frames of different images blur as a blur with fresh objects does, and the
// pool holds no more after the second frame than after the first.
TEST_F(FastBlurTest, pooled_working_objects_blur_each_frame_as_fresh_ones_do) {
  struct Case {
    std::uint64_t w, h;
    float radius;
    bool reduced;
  };
  for (const Case c : {Case{37, 23, 6.0f, false}, Case{41, 29, 30.0f, false}, Case{67, 45, 60.0f, false},
                       Case{41, 29, 30.0f, true}, Case{67, 45, 60.0f, true}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius << " reduced " << c.reduced);
    frame_pool::clear();
    const auto blurred = [&](const std::shared_ptr<TextureHolder>& source, bool pooled) {
      // The frame's own object gives the queue its frame size, as a render's first request does.
      const auto frame = frame_pool::texture(queue, source->get_desc());
      auto destination = test::make_texture(c.w, c.h);
      FastBlur blur(queue, source, destination, c.radius, true);
      blur.set_pooled_working_objects(pooled);
      if (!c.reduced) {
        blur.process();
        return test::read_pixels(*destination);
      }
      return test::read_pixels(*blur.process_reduced(source));
    };
    std::vector<float> bright = test::ramp_image(c.w, c.h);
    for (float& v : bright) v = 4.0f - 3.0f * v;
    std::vector<float> dark = test::ramp_image(c.w, c.h);
    for (std::size_t i = 0; i < dark.size(); i += 5) dark[i] = 0.0f;
    std::uint64_t kept = 0;
    for (const auto* image : {&bright, &dark, &bright}) {
      const auto source = test::make_texture(c.w, c.h, *image);
      const std::vector<float> fresh = blurred(source, false);
      EXPECT_EQ(blurred(source, true), fresh);
      if (kept == 0) {
        kept = frame_pool::free_bytes();
      }
      EXPECT_EQ(frame_pool::free_bytes(), kept);
    }
    EXPECT_GT(kept, c.w * c.h * 16) << "the work objects waited beside the frame's texture";
  }
  frame_pool::clear();
}

}  // namespace
}  // namespace korvesta
