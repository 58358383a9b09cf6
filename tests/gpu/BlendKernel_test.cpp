/*
 * Runs BlendKernel on small float textures and compares the pixels read back with values computed
 * on the CPU. Most checks share one path: host texels go into source and overlay textures,
 * process() fills a destination, and each pixel is held against kernel_blend_reference or a value
 * known in advance. Other tests cover a mask with zero alpha, an absent overlay and an overlay of
 * another size. The last test runs the grid kernel directly through Function and rebuilds its
 * pattern on the host.
 */
#include "korvesta/gpu/BlendKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

#include "support/BlendReference.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 9;
constexpr std::uint64_t kHeight = 7;

using test::mixf;
using test::Rgba;

// What "kernel_blend" computes for one pixel with the white default mask.
Rgba kernel_blend_reference(const Rgba& source, const Rgba& overlay, int mode, float opacity) {
  // The overlay's own alpha weights all four channels, alpha included, before mode and opacity
  // come in. The blend therefore sees this mixed layer, not the raw overlay.
  Rgba over;
  for (int i = 0; i < 4; ++i) over[i] = mixf(source[i], overlay[i], overlay[3]);
  return test::blend_reference(source, over, mode, opacity);
}

// The seed fixes the image, so a failing pixel can be reproduced. The size is tied to kWidth x
// kHeight, and textures made from the result must use the same dimensions.
std::vector<float> random_image(unsigned seed, float lo, float hi) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> value(lo, hi);
  std::vector<float> texels(kWidth * kHeight * 4);
  for (float& v : texels) v = value(engine);
  return texels;
}

// The index p counts pixels, not floats: at width 9, pixel (1, 1) is p = 10 and occupies floats 40
// to 43.
Rgba pixel(const std::vector<float>& texels, std::size_t p) {
  return {texels[p * 4], texels[p * 4 + 1], texels[p * 4 + 2], texels[p * 4 + 3]};
}

class BlendKernelTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();
};

TEST_F(BlendKernelTest, every_mode_matches_the_scalar_reference) {
  struct Case {
    int mode;
    float opacity;
  };
  // The raw mode 42 is held to the reference like the named ones, so kernel and reference have to
  // agree on what such a number does. Opacity 0 appears with two modes to cover that end of the
  // range.
  const Case cases[] = {
      {KRVS_Normal, 0.7f},  {KRVS_Normal, 0.0f},   {KRVS_Luminosity, 0.6f}, {KRVS_Color, 0.6f},
      {KRVS_Mix, 0.5f},     {KRVS_Overlay, 0.8f},  {KRVS_Min, 1.0f},        {KRVS_Max, 0.4f},
      {KRVS_Add, 0.9f},     {KRVS_Subtract, 0.9f}, {KRVS_Add, 0.0f},        {42, 0.5f},
  };
  // The base strays a little outside [0, 1] in every channel, alpha included, while the layer,
  // whose alpha is a mixing weight, stays inside.
  const std::vector<float> base = random_image(1, -0.1f, 1.1f);
  const std::vector<float> layer = random_image(2, 0.0f, 1.0f);
  auto source = test::make_texture(kWidth, kHeight, base);
  auto overlay = test::make_texture(kWidth, kHeight, layer);
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " opacity " + std::to_string(c.opacity));
    // The fill of -7 lies far from the blend results, so a pixel the kernel skipped fails the
    // comparison.
    auto destination = test::make_texture(kWidth, kHeight, std::vector<float>(base.size(), -7.0f));
    BlendKernel kernel(queue, source, destination, overlay, nullptr, c.opacity, c.mode, KRVS_Bilinear, true);
    kernel.process();
    const std::vector<float> out = test::read_pixels(*destination);
    for (std::size_t p = 0; p < kWidth * kHeight; ++p) {
      const Rgba expected = kernel_blend_reference(pixel(base, p), pixel(layer, p), c.mode, c.opacity);
      for (int i = 0; i < 4; ++i) ASSERT_NEAR(out[p * 4 + i], expected[i], 2e-4f) << "pixel " << p << " channel " << i;
    }
  }
}

// Scene-linear colours reach the blends beyond [0, 1]: greys (whose luma leaves no chroma to clip,
// once 0 / 0) and colours, each as base and as overlay. Every mode gives finite output that matches
// the reference, and nudging every grey off grey moves the output only a little.
TEST_F(BlendKernelTest, colours_outside_the_unit_range_blend_finite_and_continuous_in_every_mode) {
  const std::vector<Rgba> colours = {
      {-3.0f, -3.0f, -3.0f, 1.0f}, {-0.5f, -0.5f, -0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
      {0.5f, 0.5f, 0.5f, 1.0f},    {1.0f, 1.0f, 1.0f, 1.0f},    {1.5f, 1.5f, 1.5f, 1.0f},
      {4.0f, 4.0f, 4.0f, 1.0f},    {1000.0f, 1000.0f, 1000.0f, 1.0f}, {2.0f, 1.5f, 1.2f, 1.0f},
      {-0.2f, 0.5f, 0.8f, 1.0f},   {3.0f, -1.0f, 0.5f, 1.0f},
  };
  // Eleven colours give an 11 x 11 image in which every base meets every overlay, so pixel p pairs
  // base p % n with overlay p / n.
  const std::uint64_t n = colours.size();
  // Base colour along x, overlay colour along y; the second pair of images nudges each channel.
  const auto images = [&](float nudge) {
    std::vector<float> base(n * n * 4), layer(n * n * 4);
    for (std::uint64_t y = 0; y < n; ++y) {
      for (std::uint64_t x = 0; x < n; ++x) {
        for (int i = 0; i < 4; ++i) {
          // Red moves by +nudge, green stays, blue moves by -nudge and alpha is left alone, which
          // turns a grey into a slight tint.
          const float step = i == 3 ? 0.0f : nudge * static_cast<float>(1 - i);
          // The step grows with the channel's magnitude. Floats near 1000 are about 6e-5 apart, so
          // a bare 1e-5 would round away there, whereas the scaled step is 0.01.
          base[(y * n + x) * 4 + i] = colours[x][i] + step * std::max(1.0f, std::fabs(colours[x][i]));
          // The overlay takes the opposite sign, so the two tints differ instead of moving
          // together.
          layer[(y * n + x) * 4 + i] = colours[y][i] - step * std::max(1.0f, std::fabs(colours[y][i]));
        }
      }
    }
    return std::pair{base, layer};
  };
  const auto run = [&](const std::vector<float>& base, const std::vector<float>& layer, int mode, float opacity) {
    auto destination = test::make_texture(n, n);
    BlendKernel(queue, test::make_texture(n, n, base), destination, test::make_texture(n, n, layer), nullptr, opacity,
                mode, KRVS_Bilinear, true)
        .process();
    return test::read_pixels(*destination);
  };
  const auto [base, layer] = images(0.0f);
  const auto [nudged_base, nudged_layer] = images(1e-5f);
  // The loop relies on the mode constants being consecutive from KRVS_Normal to KRVS_Subtract. A
  // mode numbered after KRVS_Subtract needs the bound moved to be covered.
  for (int mode = KRVS_Normal; mode <= KRVS_Subtract; ++mode) {
    for (const float opacity : {1.0f, 0.5f}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " opacity " + std::to_string(opacity));
      const std::vector<float> out = run(base, layer, mode, opacity);
      const std::vector<float> nudged = run(nudged_base, nudged_layer, mode, opacity);
      for (std::size_t p = 0; p < n * n; ++p) {
        const Rgba expected = kernel_blend_reference(pixel(base, p), pixel(layer, p), mode, opacity);
        // The tolerance follows the size of the inputs: a grey of 1000 allows 2e-4 x 1000 = 0.2.
        // Only red is consulted, which works because no listed colour has another channel larger
        // in magnitude than both 1 and its red. A new colour has to keep to that.
        const float scale = std::max({1.0f, std::fabs(colours[p % n][0]), std::fabs(colours[p / n][0])});
        for (int i = 0; i < 4; ++i) {
          ASSERT_TRUE(std::isfinite(out[p * 4 + i])) << "base " << p % n << " overlay " << p / n << " channel " << i;
          ASSERT_NEAR(out[p * 4 + i], expected[i], 2e-4f * scale) << "base " << p % n << " overlay " << p / n;
          // The inputs moved by 1e-5 relative to their size, so this allows the blend to amplify
          // the change about a thousand times. A jump between separate formulas for grey and
          // coloured pixels would exceed it.
          ASSERT_NEAR(nudged[p * 4 + i], out[p * 4 + i], 1e-2f * scale)
              << "nudged base " << p % n << " overlay " << p / n << " channel " << i;
        }
      }
    }
  }
}

TEST_F(BlendKernelTest, opacity_zero_returns_the_base_colour_in_every_mode) {
  const std::vector<float> base = random_image(3, 0.0f, 1.0f);
  auto source = test::make_texture(kWidth, kHeight, base);
  auto overlay = test::make_texture(kWidth, kHeight, random_image(4, 0.0f, 1.0f));
  for (int mode = KRVS_Normal; mode <= KRVS_Subtract; ++mode) {
    auto destination = test::make_texture(kWidth, kHeight, std::vector<float>(base.size(), 0.0f));
    BlendKernel(queue, source, destination, overlay, nullptr, 0.0f, mode, KRVS_Bilinear, true).process();
    const std::vector<float> out = test::read_pixels(*destination);
    // Only the three colour channels are compared; alpha at opacity 0 is not pinned down here.
    for (std::size_t p = 0; p < kWidth * kHeight; ++p)
      for (int i = 0; i < 3; ++i) ASSERT_NEAR(out[p * 4 + i], base[p * 4 + i], 1e-6f) << "mode " << mode;
  }
}

TEST_F(BlendKernelTest, normal_of_transparent_layers_is_transparent_black) {
  // Base and overlay with alpha 0 and opacity alpha 0: the alpha sum is 0, the divisor becomes 1.
  const Rgba b = {0.3f, 0.6f, 0.9f, 0.0f};
  const Rgba o = {0.8f, 0.2f, 0.1f, 0.0f};
  // The reference also takes opacity per channel, which allows an opacity alpha of 0 beside colour
  // opacities of 1. The scalar opacity of the kernel cannot express that.
  const Rgba r = test::blend_reference(b, o, KRVS_Normal, {1.0f, 1.0f, 1.0f, 0.0f});
  EXPECT_EQ(r, (Rgba{0.0f, 0.0f, 0.0f, 0.0f}));

  std::vector<float> base(kWidth * kHeight * 4), layer(kWidth * kHeight * 4);
  for (std::size_t p = 0; p < kWidth * kHeight; ++p)
    for (int i = 0; i < 4; ++i) {
      base[p * 4 + i] = b[i];
      layer[p * 4 + i] = o[i];
    }
  auto source = test::make_texture(kWidth, kHeight, base);
  auto overlay = test::make_texture(kWidth, kHeight, layer);
  // The destination starts with the base's non-zero colours, so a kernel that wrote nothing would
  // fail the check for zeros.
  auto destination = test::make_texture(kWidth, kHeight, base);
  // Opacity 1 with the layers' alpha 0: the kernel's layer alpha is the opacity's, so check the
  // formula through a mask that carries alpha 0.
  std::vector<float> mask_texel = {1.0f, 1.0f, 1.0f, 0.0f};
  // A single texel serves as the mask for the whole 9 x 7 image.
  auto mask = test::make_texture(1, 1, mask_texel);
  BlendKernel(queue, source, destination, overlay, mask, 1.0f, KRVS_Normal, KRVS_Bilinear, true).process();
  const std::vector<float> out = test::read_pixels(*destination);
  for (std::size_t p = 0; p < kWidth * kHeight; ++p)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[p * 4 + i], 0.0f, 1e-4f);
}

TEST_F(BlendKernelTest, without_an_overlay_process_fails_instead_of_reusing_old_arguments) {
  const std::vector<float> base = random_image(5, 0.0f, 1.0f);
  auto source = test::make_texture(kWidth, kHeight, base);
  auto overlay = test::make_texture(kWidth, kHeight, random_image(6, 0.0f, 1.0f));
  auto destination = test::make_texture(kWidth, kHeight, base);
  BlendKernel kernel(queue, source, destination, overlay, nullptr, 1.0f, KRVS_Add, KRVS_Bilinear, true);
  // This first run has to succeed: it leaves the kernel with a complete set of arguments, the
  // state in which a cleared overlay could go unnoticed.
  kernel.process();
  kernel.set_overlay(nullptr);
  EXPECT_THROW(kernel.process(), std::runtime_error);

  // Construction accepts a null overlay; the error comes only from process().
  BlendKernel never(queue, source, destination, nullptr, nullptr, 1.0f, KRVS_Add, KRVS_Bilinear, true);
  EXPECT_THROW(never.process(), std::runtime_error);
  EXPECT_FALSE(never.has_given_mask());
  // The mask getter returns a texture even though none was given, so callers must ask
  // has_given_mask() to tell the default from their own.
  EXPECT_NE(never.get_mask_texture(), nullptr);
}

TEST_F(BlendKernelTest, a_smaller_overlay_is_resampled_not_tiled) {
  const std::vector<float> base(kWidth * kHeight * 4, 0.0f);
  auto source = test::make_texture(kWidth, kHeight, base);
  // A 2 x 1 overlay: opaque red on the left, opaque blue on the right.
  auto overlay = test::make_texture(2, 1, {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
  auto destination = test::make_texture(kWidth, kHeight, base);
  BlendKernel(queue, source, destination, overlay, nullptr, 1.0f, KRVS_Mix, KRVS_Bilinear, true).process();
  const std::vector<float> out = test::read_pixels(*destination);
  for (std::size_t y = 0; y < kHeight; ++y) {
    const std::size_t left = (y * kWidth) * 4;
    // Column 8 is what separates the two behaviours: tiling a two-texel overlay would put texel 8
    // % 2 = 0, red, at the right edge, while stretching it puts blue there.
    const std::size_t right = (y * kWidth + kWidth - 1) * 4;
    EXPECT_NEAR(out[left], 1.0f, 1e-3f);
    EXPECT_NEAR(out[left + 2], 0.0f, 1e-3f);
    EXPECT_NEAR(out[right], 0.0f, 0.2f);
    EXPECT_NEAR(out[right + 2], 1.0f, 0.2f);
  }
}

TEST_F(BlendKernelTest, grid_kernel_draws_a_twelve_by_twelve_checkerboard) {
  // At 25 x 13, u x 12 is x / 2 and v x 12 is y, so cells are two pixels wide and one high. The
  // last column and row reach index 12 and start a thirteenth cell.
  const std::uint64_t w = 25, h = 13;
  auto destination = test::make_texture(w, h);
  Function(queue, "kernel_grid", true).execute([&](CommandEncoder& encoder) {
    encoder.set(std::int32_t{0}, 0);
    encoder.set(*destination, 1);
    return CommandEncoder::Size{w, h, 1};
  });
  const std::vector<float> out = test::read_pixels(*destination);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) {
      const float u = static_cast<float>(x) / (w - 1), v = static_cast<float>(y) / (h - 1);
      // Cells whose indices add up to an odd number are lit, the others are black. Pixel (3, 0)
      // has u = 0.125 and cell indices 1 and 0, so k is 1 and the colour is (0.125, 0, 1, 1).
      const float k = static_cast<float>((static_cast<int>(u * 12) + static_cast<int>(v * 12)) % 2);
      const float* p = &out[(y * w + x) * 4];
      ASSERT_NEAR(p[0], k * u, 1e-6f);
      ASSERT_NEAR(p[1], k * v, 1e-6f);
      ASSERT_FLOAT_EQ(p[2], k);
      ASSERT_FLOAT_EQ(p[3], 1.0f);
    }
}

}  // namespace
}  // namespace korvesta
