// The projective warp: identity and a half-frame translation.
#include "korvesta/framework/pipeline/Warp.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

TEST(WarpKernel, identity_returns_the_source_and_half_translation_shifts_with_black) {
  const std::uint64_t w = 40, h = 24;
  const auto source = test::ramp_image(w, h);
  {
    // The identity must give back the very same floats, so this compares exactly, without a
    // tolerance.
    auto destination = test::make_texture(w, h);
    WarpKernel kernel(test::gpu_queue(), WarpKernel::identity, test::make_texture(w, h, source), destination);
    kernel.process();
    EXPECT_EQ(test::read_pixels(*destination), source);
  }
  {
    WarpKernel::Matrix translate = WarpKernel::identity;
    // Entry 6 moves the sampling position by half the frame width, so the content shifts left:
    // output x = 0 shows source x = 20.
    translate[6] = 0.5f;
    auto destination = test::make_texture(w, h);
    WarpKernel kernel(test::gpu_queue(), translate, test::make_texture(w, h, source), destination);
    kernel.process();
    const auto out = test::read_pixels(*destination);
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        for (int k = 0; k < 4; ++k) {
          // From x = 20 on, the sample would fall at source column 40 or beyond, outside the
          // frame, and must be opaque black: colour 0, alpha 1.
          const float want = x < w / 2 ? test::pixel(source, w, x + w / 2, y, k) : (k == 3 ? 1.0f : 0.0f);
          ASSERT_FLOAT_EQ(test::pixel(out, w, x, y, k), want) << x << "," << y << " c" << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
