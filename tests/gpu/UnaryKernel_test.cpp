/*
 * Checks the GPU blur kernels against values worked out on the CPU, or against other GPU kernels
 * where the results must agree to the bit. Random images from fixed seeds go to the device as
 * textures or as four float planes in one buffer, are blurred there and read back. For the
 * expected values convolve runs a horizontal and then a vertical pass over one plane at a time.
 * Both sides take their taps from gaussian_weights_generator with the same radius and accuracy, so
 * these comparisons test the passes rather than the weights, which have tests of their own.
 */
#include "korvesta/gpu/UnaryKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {


// Scalar reference of one convolution pass over a w x h plane, along x (horizontal) or y.
std::vector<float> convolve(const std::vector<float>& in, int w, int h, const std::vector<float>& weights,
                            int edge_mode, bool horizontal) {
  std::vector<float> out(in.size());
  const int n = static_cast<int>(weights.size());
  // The taps are summed as half pairs reaching from pos - half to pos + half - 1, so an odd count
  // leaves its last weight unread. With 23 taps half is 11, the weights used are 0 to 21 and the
  // offsets run from -11 to +10. A centred loop would move the expected values away from what the
  // kernels give.
  const int half = n / 2;
  const int length = horizontal ? w : h;
  auto resolve = [&](int index, float& keep) {
    if (edge_mode == KRVS_ADDRESS_CLAMP || edge_mode == KRVS_ADDRESS_BORDER) {
      if (index < 0 || index >= length) {
        // One keep serves both taps of a pair, so a tap outside the line also drops its partner
        // inside it. At pos 0 with half 3, the pair i = 0 reads offsets 0 and -3 and adds nothing.
        if (edge_mode == KRVS_ADDRESS_BORDER) keep = 0.0f;
      }
    } else if (edge_mode == KRVS_ADDRESS_WRAP) {
      // The two ends mirror differently: -1 becomes 1, skipping the edge texel, while index length
      // becomes length - 1, repeating it. Both tests run in turn, so a far index can be folded
      // twice: on a line of 5, -11 becomes 11, then 4 - 6 = -2, which the clamp below brings to 0.
      if (index < 0) index = -index;
      if (index >= length) index = length - 1 - (index - length);
    }
    // Every mode ends here: clamp and border rely on it for a readable index, wrap for folds that
    // still miss the line, and a mode not named above is treated as clamp.
    return std::clamp(index, 0, length - 1);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int pos = horizontal ? x : y;
      auto at = [&](int k) { return horizontal ? in[y * w + k] : in[k * w + x]; };
      float sum = 0.0f;
      // A single tap makes half 0, and the pair loop would then run no times and return a black
      // plane. The weights must not be empty, since this branch reads weights[0]; callers skip
      // channels whose radius gives no taps.
      if (half == 0) {
        sum = at(pos) * weights[0];
      } else {
        for (int i = 0; i < half; ++i) {
          float keep = 1.0f;
          const int right = resolve(pos + i, keep);
          const int left = resolve(pos + i - half, keep);
          sum += at(right) * weights[i + half] * keep + at(left) * weights[i] * keep;
        }
      }
      out[y * w + x] = sum;
    }
  return out;
}

std::vector<float> random_image(std::uint64_t w, std::uint64_t h, unsigned seed) {
  // A fixed seed makes the image repeatable, so a failing pixel can be found again and the tests
  // can regenerate or compare against the same input. Texels are four interleaved floats, in rows
  // of w.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> texels(w * h * 4);
  for (float& v : texels) v = value(engine);
  return texels;
}

std::vector<float> plane(const std::vector<float>& texels, int channel) {
  std::vector<float> values(texels.size() / 4);
  // Channel c of texel p sits at p * 4 + c, so the result is one value per texel in the same row
  // order, which is the layout convolve reads.
  for (std::size_t p = 0; p < values.size(); ++p) values[p] = texels[p * 4 + channel];
  return values;
}

// Four planes of w x h floats: plane c is channel c of a random image.
std::vector<float> random_planes(std::uint64_t w, std::uint64_t h, unsigned seed) {
  const std::vector<float> image = random_image(w, h, seed);
  std::vector<float> planes;
  for (int ch = 0; ch < 4; ++ch) {
    const std::vector<float> values = plane(image, ch);
    // Planes are appended whole, one after the other: for 24 x 16 each takes 384 floats and plane
    // 2 starts at float 768. This is the layout blur_planes is handed.
    planes.insert(planes.end(), values.begin(), values.end());
  }
  return planes;
}

// A blur of planes: their size, each channel's radius and the edge mode.
struct PlanesCase {
  std::uint64_t w, h;
  std::array<float, 4> radius;
  int edge_mode;
};

TEST(GaussianWeights, tap_counts_and_scales_follow_the_radius) {
  struct Case {
    float radius;
    std::size_t taps;
    float scale;
  };
  // Radius 10: sigma 5, k1 = ceil(3.7169 x 5) + 1 = 20, k2 = 4 x 6 - 1 = 23. Radius 40 is processed
  // as 10 at a quarter of the resolution.
  const Case cases[] = {{10.0f, 23, 1.0f}, {40.0f, 23, 0.25f}, {17.0f, 39, 1.0f}, {0.0f, 0, 1.0f}, {-2.0f, 0, 1.0f}};
  for (const Case& c : cases) {
    // The vector starts with a stale value so that the generator is seen to replace its contents:
    // a radius of 0 or below must leave it empty, not holding the 9.
    std::vector<float> weights = {9.0f};
    const float scale =
        gaussian_weights_generator(0, weights, GaussianBlurOptions{{c.radius, 0.0f, 0.0f, 0.0f}, 0.001f});
    EXPECT_EQ(weights.size(), c.taps) << "radius " << c.radius;
    EXPECT_FLOAT_EQ(scale, c.scale) << "radius " << c.radius;
    if (!weights.empty()) {
      // The sum starts from a double, which keeps the rounding of many small float additions out
      // of the check. Equal first and last weights stand for the symmetry of the taps.
      EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0), 1.0, 1e-5);
      EXPECT_FLOAT_EQ(weights.front(), weights.back());
    }
  }
  std::vector<float> weights;
  // Only channels 0 to 3 exist, and user data of another type is refused by the any_cast. An empty
  // std::any is accepted and reports a scale of 1, which set_radius_and_empty_user_data relies on
  // too.
  EXPECT_THROW(gaussian_weights_generator(4, weights, GaussianBlurOptions{}), std::out_of_range);
  EXPECT_THROW(gaussian_weights_generator(0, weights, std::any(3)), std::bad_any_cast);
  EXPECT_FLOAT_EQ(gaussian_weights_generator(0, weights, std::any()), 1.0f);
}

TEST(QuadraticWeights, taps_are_odd_and_sum_to_one) {
  for (float s : {1.0f, 3.0f, 11.0f, 43.0f}) {
    const std::vector<float> w = quadratic_blur_weights(s);
    EXPECT_EQ(w.size() % 2, 1u) << s;
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-5) << s;
  }
  // Size 0 still yields one tap of weight 1, an identity filter, unlike the Gaussian generator,
  // which returns no taps at all for a radius of 0.
  EXPECT_EQ(quadratic_blur_weights(0.0f), std::vector<float>{1.0f});
}

class UnaryKernelTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();
};

TEST_F(UnaryKernelTest, gaussian_blur_matches_the_scalar_reference_in_every_edge_mode) {
  // A narrow image makes the tap pairs reach far outside it: half size 11 on a 5-pixel row.
  struct Case {
    std::uint64_t w, h;
    float radius;
    int edge_mode;
  };
  const Case cases[] = {{24, 16, 3.0f, KRVS_ADDRESS_CLAMP},
                        {24, 16, 3.0f, KRVS_ADDRESS_BORDER},
                        {24, 16, 3.0f, KRVS_ADDRESS_WRAP},
                        {5, 4, 10.0f, KRVS_ADDRESS_WRAP},
                        {5, 4, 10.0f, KRVS_ADDRESS_CLAMP},
                        {24, 16, 3.0f, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " radius " + std::to_string(c.radius) + " mode " +
                 std::to_string(c.edge_mode));
    const std::vector<float> image = random_image(c.w, c.h, 11);
    std::vector<float> before(image.size(), 0.0f);
    // The destination starts with black colour and an alpha unlike the source's random one, so
    // both a skipped colour pass and a stray write to alpha show up. 0.375 is exact in binary,
    // which allows the equality test at the end.
    for (std::size_t p = 0; p < c.w * c.h; ++p) before[p * 4 + 3] = 0.375f;
    auto source = test::make_texture(c.w, c.h, image);
    auto destination = test::make_texture(c.w, c.h, before);
    GaussianBlur blur(queue, source, destination, c.radius, {}, c.edge_mode, 0.001f, true);
    EXPECT_FALSE(blur.is_active(3));
    blur.process();
    const std::vector<float> out = test::read_pixels(*destination);

    std::vector<float> weights;
    // These must be the radius and accuracy the blur was built with; other values could change the
    // tap count and so the expected image.
    gaussian_weights_generator(0, weights, GaussianBlurOptions{{c.radius, 0, 0, 0}, 0.001f});
    const int w = static_cast<int>(c.w), h = static_cast<int>(c.h);
    for (int ch = 0; ch < 3; ++ch) {
      const std::vector<float> expected =
          convolve(convolve(plane(image, ch), w, h, weights, c.edge_mode, true), w, h, weights, c.edge_mode, false);
      for (std::size_t p = 0; p < expected.size(); ++p) {
        ASSERT_TRUE(std::isfinite(out[p * 4 + ch]));
        ASSERT_NEAR(out[p * 4 + ch], expected[p], 1e-4f) << "pixel " << p << " channel " << ch;
      }
    }
    // Alpha has radius 0: no weights, no buffer, no pass; the destination keeps its alpha.
    for (std::size_t p = 0; p < c.w * c.h; ++p) ASSERT_EQ(out[p * 4 + 3], 0.375f);
  }
}

// Planes blurred in place by blur_planes: each active plane with its own channel's weights against
// the scalar passes, an inactive plane left as it was; a blur at reduced size or a buffer short of
// four planes is refused.
TEST_F(UnaryKernelTest, blur_planes_blurs_each_active_plane_with_its_channels_weights) {
  using Case = PlanesCase;
  const Case cases[] = {
      {24, 16, {2.6f, 1.3f, 2.6f, 1.3f}, KRVS_ADDRESS_CLAMP},
      {24, 16, {3.9f, 1.9f, 0.0f, 0.0f}, KRVS_ADDRESS_CLAMP},
      {7, 5, {6.0f, 0.0f, 3.0f, 9.0f}, KRVS_ADDRESS_WRAP},
      {24, 16, {1.0f, 2.0f, 3.0f, 4.0f}, KRVS_ADDRESS_BORDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " radius " + std::to_string(c.radius[0]) + " mode " +
                 std::to_string(c.edge_mode));
    const int w = static_cast<int>(c.w), h = static_cast<int>(c.h);
    const std::uint64_t texels = c.w * c.h;
    const std::vector<float> planes = random_planes(c.w, c.h, 5);
    const auto buffer = MemoryHolder::Make(queue, planes.data(), planes.size() * sizeof(float));
    const auto scratch = MemoryHolder::Make(queue, nullptr, planes.size() * sizeof(float));
    // No textures are bound because blur_planes works on the buffers it is given; the constructor
    // only has to settle radii, edge mode and accuracy.
    GaussianBlur blur(queue, nullptr, nullptr, c.radius, {}, c.edge_mode, 0.001f, true);
    ASSERT_TRUE(blur.full_size_passes());
    // The result is read back from the first buffer, and the second one is only working space of
    // the same size.
    blur.blur_planes(*buffer, *scratch, c.w, c.h);
    std::vector<float> out(planes.size());
    ASSERT_FALSE(buffer->get_contents(out.data(), out.size() * sizeof(float)));
    for (int ch = 0; ch < 4; ++ch) {
      // Plane ch covers floats ch * texels up to (ch + 1) * texels: at 7 x 5 a plane has 35 values
      // and plane 2 runs from 70 to 104.
      const std::vector<float> in(planes.begin() + ch * texels, planes.begin() + (ch + 1) * texels);
      std::vector<float> expected = in;
      // A channel without a radius keeps its input as the expected value, and it must not reach
      // convolve, because its weights would be empty.
      if (c.radius[ch] > 0.0f) {
        std::vector<float> weights;
        gaussian_weights_generator(ch, weights, GaussianBlurOptions{c.radius, 0.001f});
        expected = convolve(convolve(in, w, h, weights, c.edge_mode, true), w, h, weights, c.edge_mode, false);
      }
      for (std::uint64_t p = 0; p < texels; ++p) {
        ASSERT_NEAR(out[ch * texels + p], expected[p], 1e-5f) << "texel " << p << " plane " << ch;
      }
    }
  }

  // For 8 x 8 planes blur_planes needs 4 x 64 floats, 1024 bytes, in both buffers; three planes
  // hold 768. Each buffer is given short in turn, so that checking just one of them would not
  // pass.
  const auto four_planes = MemoryHolder::Make(queue, nullptr, 4 * 8 * 8 * sizeof(float));
  const auto three_planes = MemoryHolder::Make(queue, nullptr, 3 * 8 * 8 * sizeof(float));
  GaussianBlur reduced(queue, nullptr, nullptr, 40.0f, {}, KRVS_ADDRESS_CLAMP, 0.001f, true);
  EXPECT_FALSE(reduced.full_size_passes());
  EXPECT_THROW(reduced.blur_planes(*four_planes, *four_planes, 8, 8), std::logic_error);
  // A blur with no active channel has no passes at all, so it does not count as having full size
  // passes either.
  GaussianBlur none(queue, nullptr, nullptr, 0.0f, {}, KRVS_ADDRESS_CLAMP, 0.001f, true);
  EXPECT_FALSE(none.full_size_passes());
  GaussianBlur small(queue, nullptr, nullptr, 2.0f, {}, KRVS_ADDRESS_CLAMP, 0.001f, true);
  EXPECT_THROW(small.blur_planes(*three_planes, *four_planes, 8, 8), std::invalid_argument);
  EXPECT_THROW(small.blur_planes(*four_planes, *three_planes, 8, 8), std::invalid_argument);
}

// The joined plane passes sum a run of a line as one vector: every texel, inside the line, near its
// ends and in a short run at a row's end, must come out as the per-channel passes give it, bit for
// bit at clamped and bordered edges (those of the film blurs). Widths around and below the run
// length, lines shorter than the taps, every edge mode.
TEST_F(UnaryKernelTest, blur_planes_equal_the_per_channel_passes_bit_for_bit) {
  using Case = PlanesCase;
  const Case cases[] = {
      {61, 23, {2.574f, 1.287f, 2.574f, 1.287f}, KRVS_ADDRESS_CLAMP},
      {64, 40, {3.861f, 1.931f, 0.0f, 0.0f}, KRVS_ADDRESS_CLAMP},
      {8, 9, {5.0f, 2.0f, 0.0f, 1.0f}, KRVS_ADDRESS_BORDER},
      {5, 30, {3.0f, 0.0f, 7.0f, 0.0f}, KRVS_ADDRESS_WRAP},
      {37, 3, {9.0f, 4.0f, 1.0f, 2.0f}, KRVS_ADDRESS_WRAP},
      {17, 17, {1.0f, 16.0f, 0.0f, 0.0f}, KRVS_ADDRESS_BORDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " h " + std::to_string(c.h) + " mode " + std::to_string(c.edge_mode));
    const std::uint64_t texels = c.w * c.h;
    const std::vector<float> planes = random_planes(c.w, c.h, 23);
    const auto buffer = MemoryHolder::Make(queue, planes.data(), planes.size() * sizeof(float));
    const auto scratch = MemoryHolder::Make(queue, nullptr, planes.size() * sizeof(float));
    GaussianBlur blur(queue, nullptr, nullptr, c.radius, {}, c.edge_mode, 1e-8f, true);
    ASSERT_TRUE(blur.full_size_passes());
    blur.blur_planes(*buffer, *scratch, c.w, c.h);
    std::vector<float> out(planes.size());
    ASSERT_FALSE(buffer->get_contents(out.data(), out.size() * sizeof(float)));

    for (int ch = 0; ch < 4; ++ch) {
      // An inactive channel has no taps to upload and no pass to compare; that its plane stays
      // untouched is checked by the test above.
      if (!(c.radius[ch] > 0.0f)) continue;
      std::vector<float> weights;
      gaussian_weights_generator(ch, weights, GaussianBlurOptions{c.radius, 1e-8f});
      const auto taps = MemoryHolder::Make(queue, weights.data(), weights.size() * sizeof(float));
      // The expected values come from the per-channel kernels on the same device, not from
      // convolve, because CPU and GPU rounding could differ and the comparison is exact. The
      // planes are uploaded afresh, since buffer has already been blurred in place.
      const auto line = MemoryHolder::Make(queue, planes.data() + ch * texels, texels * sizeof(float));
      const auto work = MemoryHolder::Make(queue, nullptr, texels * sizeof(float));
      const auto pass = [&](const char* name, const MemoryHolder& from, const MemoryHolder& to) {
        Function(queue, name, true).execute([&](CommandEncoder& encoder) {
          // Arguments are bound by position, and the integers go as 32-bit values, so order and
          // width have to match the kernel's parameter list. The returned size is the launch grid,
          // one item per texel.
          encoder.set(from, 0);
          encoder.set(to, 1);
          encoder.set(static_cast<std::int32_t>(c.w), 2);
          encoder.set(static_cast<std::int32_t>(c.h), 3);
          encoder.set(*taps, 4);
          encoder.set(static_cast<std::int32_t>(weights.size()), 5);
          encoder.set(c.edge_mode, 6);
          encoder.set(ch, 7);
          return CommandEncoder::Size{c.w, c.h, 1};
        });
      };
      // The horizontal pass writes work and the vertical one writes back to line, so the final
      // plane is read from line. Swapping the two calls would feed the first pass an unfilled
      // buffer.
      pass("kernel_convolve_horizontal", *line, *work);
      pass("kernel_convolve_vertical", *work, *line);
      std::vector<float> expected(texels);
      ASSERT_FALSE(line->get_contents(expected.data(), texels * sizeof(float)));
      for (std::uint64_t p = 0; p < texels; ++p) {
        const float value = out[ch * texels + p];
        if (c.edge_mode == KRVS_ADDRESS_WRAP) {
          // The programs are built with unsafe math: the mirrored taps' sums may be shaped apart
          // from the per-channel passes by a rounding step.
          ASSERT_NEAR(value, expected[p], 1e-6f) << "x " << p % c.w << " y " << p / c.w << " plane " << ch;
        } else {
          ASSERT_EQ(value, expected[p]) << "x " << p % c.w << " y " << p / c.w << " plane " << ch;
        }
      }
    }
  }
}

TEST_F(UnaryKernelTest, channels_of_their_own_radii_and_curves_blur_in_place) {
  // Red and green with radii of their own through a log curve, blurred in place: each channel
  // takes its own taps, the curve goes on before the passes and comes off after them, and blue and
  // alpha (no radius) keep their values.
  struct Case {
    std::uint64_t w, h;
    std::array<float, 4> radius;
  };
  const Case cases[] = {{24, 16, {3.0f, 7.0f, 0.0f, 0.0f}}, {9, 31, {0.0f, 5.0f, 0.0f, 2.0f}}};
  const std::array<float, 4> slope = {2.0f, 3.0f, 4.0f, 1.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " h " + std::to_string(c.h));
    const std::vector<float> image = random_image(c.w, c.h, 21);
    auto texture = test::make_texture(c.w, c.h, image);
    ChannelsTransform transform;
    transform.type = KRVS_log_linear;
    transform.slope = {slope[0], slope[1], slope[2], slope[3]};
    transform.offset = {1.0f, 1.0f, 1.0f, 1.0f};
    transform.enabled = {1, 1, 0, 1};
    transform.direction = KRVS_Forward;
    // Source and destination are the same texture, so the expected values have to start from the
    // CPU copy in image.
    GaussianBlur blur(queue, texture, texture, c.radius, transform, KRVS_ADDRESS_CLAMP, 1e-6f, true);
    blur.process();
    const std::vector<float> out = test::read_pixels(*texture);

    const int w = static_cast<int>(c.w), h = static_cast<int>(c.h);
    for (int ch = 0; ch < 4; ++ch) {
      std::vector<float> weights;
      gaussian_weights_generator(ch, weights, GaussianBlurOptions{c.radius, 1e-6f});
      std::vector<float> expected = plane(image, ch);
      // A channel without taps skips the curve as well as the passes, so its values are expected
      // back without a round trip through exp2 and log2.
      if (!weights.empty()) {
        const bool curve = transform.enabled[static_cast<std::size_t>(ch)] != 0;
        const float s = slope[static_cast<std::size_t>(ch)];
        if (curve) {
          // With slope 2 and offset 1, a value of 0.5 becomes exp2(0) = 1 and comes back as (0 +
          // 1) / 2 = 0.5. Inputs from 0 up map to at least 0.5, which keeps the log2 after the
          // blur away from zero.
          for (float& v : expected) v = std::exp2(v * s - 1.0f);
        }
        expected = convolve(convolve(expected, w, h, weights, KRVS_ADDRESS_CLAMP, true), w, h, weights,
                            KRVS_ADDRESS_CLAMP, false);
        if (curve) {
          for (float& v : expected) v = (std::log2(v) + 1.0f) / s;
        }
      }
      for (std::size_t p = 0; p < expected.size(); ++p) {
        ASSERT_NEAR(out[p * 4 + ch], expected[p], 1e-4f) << "pixel " << p << " channel " << ch;
      }
    }
  }
}

TEST_F(UnaryKernelTest, a_single_tap_scales_the_channel_instead_of_blanking_it) {
  const std::uint64_t w = 16, h = 12;
  const std::vector<float> image = random_image(w, h, 5);
  auto source = test::make_texture(w, h, image);
  auto destination = test::make_texture(w, h, std::vector<float>(image.size(), 0.0f));
  UnaryKernel::Options options;
  // The generator ignores the channel and the user data, so alpha is scaled like the colours. It
  // returns 1 as the scale, which keeps the passes at full size.
  options.row_weights = [](int, std::vector<float>& weights, const std::any&) {
    weights = {0.5f};
    return 1.0f;
  };
  options.column_weights = options.row_weights;
  options.user_data = 1;
  UnaryKernel kernel(queue, source, destination, options, {}, true);
  EXPECT_EQ(kernel.get_row_taps(3), 1);
  kernel.process();
  const std::vector<float> out = test::read_pixels(*destination);
  // The row and the column pass each multiply by 0.5, leaving a quarter of the input in all four
  // channels.
  for (std::size_t i = 0; i < image.size(); ++i) ASSERT_NEAR(out[i], image[i] * 0.25f, 1e-6f) << i;
}

TEST_F(UnaryKernelTest, large_radius_runs_at_reduced_resolution_over_a_flat_image) {
  const std::uint64_t w = 64, h = 48;
  std::vector<float> flat(w * h * 4, 0.6f);
  auto source = test::make_texture(w, h, flat);
  auto destination = test::make_texture(w, h, std::vector<float>(flat.size(), 0.0f));
  GaussianBlur blur(queue, source, destination, std::array<float, 4>{40.0f, 40.0f, 8.0f, 0.0f}, {},
                    KRVS_ADDRESS_CLAMP, 0.001f, true);
  // Radius 40 runs as radius 10 at a quarter of the size along both axes, hence the 23 taps below,
  // while channel 2 with radius 8 stays at full size in the same blur.
  EXPECT_FLOAT_EQ(blur.get_scale(0)(0), 0.25f);
  EXPECT_FLOAT_EQ(blur.get_scale(0)(1), 0.25f);
  EXPECT_FLOAT_EQ(blur.get_scale(2)(0), 1.0f);
  EXPECT_EQ(blur.get_row_taps(0), 23);
  blur.process();
  const std::vector<float> out = test::read_pixels(*destination);
  // The outermost right tap takes no part, so each pass keeps 1 - (last weight) of a flat value.
  std::array<float, 3> expected;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> weights;
    gaussian_weights_generator(c, weights, GaussianBlurOptions{{40.0f, 40.0f, 8.0f, 0.0f}, 0.001f});
    const float kept = 1.0f - weights.back();
    // Every tap reads 0.6, so a pass yields 0.6 times the sum of the weights it uses; two passes
    // apply that factor twice.
    expected[c] = 0.6f * kept * kept;
  }
  // A band along the borders is left out, 4 texels at the low ends and 8 at the high ends, so the
  // check covers only the interior.
  for (std::uint64_t y = 4; y < h - 8; ++y)
    for (std::uint64_t x = 4; x < w - 8; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(out[(y * w + x) * 4 + c], expected[c], 2e-3f) << x << "," << y << " c" << c;
}

TEST_F(UnaryKernelTest, set_radius_and_empty_user_data) {
  const std::uint64_t w = 8, h = 8;
  auto source = test::make_texture(w, h, random_image(w, h, 3));
  auto destination = test::make_texture(w, h, random_image(w, h, 4));
  GaussianBlur blur(queue, source, destination, 10.0f);
  EXPECT_EQ(blur.get_row_taps(0), 23);
  // Empty user data must leave the taps of radius 10 in place instead of clearing them.
  blur.set_user_data(std::any());
  EXPECT_EQ(blur.get_row_taps(0), 23);
  // New radii rebuild the taps per channel: channel 0 loses its own and turns inactive, and
  // channel 1 moves to quarter size. The accuracy set at construction has to survive the change,
  // which the last check reads from the user data.
  blur.set_radius({0.0f, 40.0f, 0.0f, 10.0f});
  EXPECT_EQ(blur.get_row_taps(0), 0);
  EXPECT_FALSE(blur.is_active(0));
  EXPECT_FLOAT_EQ(blur.get_scale(1)(0), 0.25f);
  EXPECT_TRUE(blur.is_active(3));
  const auto& user = std::any_cast<const GaussianBlurOptions&>(blur.get_options().user_data);
  EXPECT_FLOAT_EQ(user.accuracy, 0.001f);
}

}  // namespace
}  // namespace korvesta
