// The gate weave against a scalar reference of the linear, normalised, mirrored-repeat sampler.
#include "korvesta/framework/pipeline/GateWeave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// Bilinear read at a normalised position with mirrored repeat, as the device sampler does.
float sample(const std::vector<float>& image, int w, int h, float u, float v, int channel) {
  // Reflects an index once about the image edge, with the edge texel repeated: for n = 32, -1
  // becomes 0, 32 becomes 31 and 33 becomes 30. One reflection is valid for indices from -n to 2n
  // - 1.
  auto mirror = [](int i, int n) {
    if (i < 0) i = -i - 1;
    if (i >= n) i = 2 * n - 1 - i;
    return i;
  };
  // Texel centres lie at half positions, hence the -0.5. For u = 0 this gives -0.5, and floor
  // makes that texel -1 with a weight of 0.5; truncation would give texel 0 and a negative weight.
  const float x = u * static_cast<float>(w) - 0.5f;
  const float y = v * static_cast<float>(h) - 0.5f;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  auto at = [&](int xi, int yi) {
    return test::pixel(image, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(mirror(xi, w)),
                       static_cast<std::uint64_t>(mirror(yi, h)), channel);
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Each channel has its own pattern, so a swapped axis or channel changes the values. They vary
// slowly, which keeps small differences in filter weights within the tests' tolerances, and they
// all stay below 1.
std::vector<float> smooth_image(int w, int h) {
  std::vector<float> image(static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = &image[static_cast<std::size_t>((y * w + x) * 4)];
      p[0] = static_cast<float>(x) / static_cast<float>(w);
      p[1] = static_cast<float>(y) / static_cast<float>(h);
      p[2] = 0.5f + 0.4f * std::sin(0.3f * static_cast<float>(x + 2 * y));
      p[3] = 0.25f + 0.5f * static_cast<float>(y) / static_cast<float>(h);
    }
  }
  return image;
}

std::vector<float> weave(const std::vector<float>& source, int w, int h, float scale, float x, float angle,
                         bool in_place) {
  State state = default_state();
  state.gate_weave.scale = scale;
  state.gate_weave.translate_x = x;
  state.gate_weave.angle = angle;
  auto src = test::make_texture(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), source);
  // The 7.0 fill cannot occur in smooth_image, so a destination pixel the kernel fails to write
  // stands out. In place, the source texture itself is the destination.
  auto destination = in_place ? src
                              : test::make_texture(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                                   std::vector<float>(source.size(), 7.0f));
  GateWeaveKernel kernel(test::gpu_queue(), state, src, destination);
  kernel.process();
  return test::read_pixels(*destination);
}

TEST(GateWeaveKernel, identity_samples_each_texel_corner_everywhere) {
  const int w = 32, h = 18;
  const auto source = smooth_image(w, h);
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "two textures");
    const auto out = weave(source, w, h, 1.0f, 0.0f, 0.0f, in_place);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 4; ++k) {
          // Position x / w is a texel's left edge, not its centre, so even an identity weave
          // averages four neighbours: for x = 5 and w = 32, channel 0 is (4 + 5) / 2 / 32 =
          // 0.1406. In place this also catches reads of pixels already overwritten, as each pixel
          // needs its left and upper neighbours.
          const float want = sample(source, w, h, static_cast<float>(x) / w, static_cast<float>(y) / h, k);
          ASSERT_NEAR(test::pixel(out, w, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), k), want, 2e-3f)
              << x << "," << y << " c" << k;
        }
      }
    }
  }
}

TEST(GateWeaveKernel, shifted_frame_leaves_the_unmoved_source_where_it_uncovers) {
  const int w = 100, h = 20;
  const auto source = smooth_image(w, h);
  const auto out = weave(source, w, h, 1.0f, 0.1f, 0.0f, false);
  for (int y = 0; y < h; ++y) {
    // A shift of 0.1 is 10 of 100 pixels, and the output at x reads the source at x + 10. Column
    // 90 would read exactly at the edge, u = 1, where rounding could decide either way, so neither
    // loop checks it.
    for (int x = 0; x < 90; ++x) {
      const float want = sample(source, w, h, static_cast<float>(x + 10) / w, static_cast<float>(y) / h, 0);
      ASSERT_NEAR(test::pixel(out, w, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), 0), want, 2e-3f)
          << x << "," << y;
    }
    // Beyond the frame's edge nothing is sampled: the destination shows the source, never its old content.
    for (int x = 91; x < w; ++x) {
      for (int k = 0; k < 4; ++k) {
        // The near-exact comparison tells a plain copy from a resampled one: at x = 95 channel 0
        // is 0.95 when copied but 0.945 when averaged with its neighbour.
        ASSERT_FLOAT_EQ(test::pixel(out, w, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), k),
                        test::pixel(source, w, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), k))
            << x << "," << y;
      }
    }
  }
}

TEST(GateWeaveKernel, quarter_turn_keeps_the_picture_undistorted) {
  // On a 32 x 18 frame a quarter turn maps the centre column onto the centre row: the pixel at
  // (16, 9 + d) reads the source at (16 + d, 9), one source pixel per destination pixel.
  const int w = 32, h = 18;
  const auto source = smooth_image(w, h);
  const auto out = weave(source, w, h, 1.0f, 0.0f, static_cast<float>(M_PI / 2.0), false);
  // Rows 3 to 15 and source columns 10 to 22 all stay inside the frame. Turning in normalised
  // coordinates would instead move 32 / 18 = 1.78 source pixels per row. Channel 0 changes by 1 /
  // 32 = 0.031 per column, far above the tolerance, so a wrong direction fails too.
  for (int d = -6; d <= 6; ++d) {
    const float u = static_cast<float>(16 + d) / w;
    const float want = sample(source, w, h, u, 9.0f / h, 0);
    EXPECT_NEAR(test::pixel(out, w, 16, static_cast<std::uint64_t>(9 + d), 0), want, 5e-3f) << d;
  }
}

// A source of another size is woven as its copy resized to the destination: where the weave uncovers
// the frame the destination shows that copy too.
TEST(GateWeaveKernel, a_source_of_another_size_weaves_as_its_resized_copy) {
  const int w = 40, h = 24;
  const auto small = smooth_image(20, 12);
  State state = default_state();
  state.gate_weave.scale = 0.9f;
  state.gate_weave.translate_x = 0.05f;
  state.gate_weave.angle = 0.1f;
  const auto queue = test::gpu_queue();
  const auto source = test::make_texture(20, 12, small);
  const auto resized = test::make_texture(w, h);
  // The reference copy must be queued before the weave below reads it.
  PassKernel(queue, source, resized).process();

  const auto expected = test::make_texture(w, h);
  GateWeaveKernel(queue, state, resized, expected).process();
  const auto out = test::make_texture(w, h, std::vector<float>(static_cast<std::size_t>(w * h * 4), 7.0f));
  GateWeaveKernel(queue, state, source, out).process();
  // Equality is exact, with no tolerance, so the kernel's own resize has to match PassKernel bit
  // for bit. A pixel left unwritten would still hold 7.
  EXPECT_EQ(test::read_pixels(*out), test::read_pixels(*expected));
}

}  // namespace
}  // namespace korvesta
