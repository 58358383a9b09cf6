// The blur pass against FastBlur itself: which blurred copy each channel comes from, that alpha stays
// the source's, and that the radii are pixels of the full frame at render scale 1.
#include "korvesta/framework/pipeline/Blur.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// Runs the same ramp image through BlurKernel and through bare FastBlur, reads both results back
// as floats and compares them one channel at a time. The first test builds its expected channels
// from FastBlur output and the untouched ramp. The second needs no FastBlur reference, because it
// sets two BlurKernel runs at different render scales against each other.
constexpr std::uint64_t width = 48;
constexpr std::uint64_t height = 32;

std::vector<float> blur_pass(float r, float g, float b, float render_scale) {
  State state;
  state.blur.include = true;
  state.blur.enabled = true;
  state.blur.r_radius.value = r;
  state.blur.g_radius.value = g;
  state.blur.b_radius.value = b;
  state.frame.render_scale = render_scale;
  auto destination = test::make_texture(width, height);
  BlurKernel pass(test::gpu_queue(), state, test::make_texture(width, height, test::ramp_image(width, height)),
                  destination, true);
  pass.process();
  return test::read_pixels(*destination);
}

std::vector<float> fast_blur(float radius) {
  auto destination = test::make_texture(width, height);
  FastBlur(test::gpu_queue(), test::make_texture(width, height, test::ramp_image(width, height)), destination, radius,
           true)
      .process();
  return test::read_pixels(*destination);
}

// Channel c of `got` against channel c of `want`, every pixel.
void expect_channel(const std::vector<float>& got, const std::vector<float>& want, int c, const char* what) {
  // A fatal assertion leaves only this helper, so the calling test goes on to its next channel. It
  // also keeps the loop from indexing past a shorter `want`.
  ASSERT_EQ(got.size(), want.size());
  int wrong = 0;
  // Pixels are four interleaved floats, so c = 3 visits indices 3, 7, 11 and so on.
  for (std::size_t i = static_cast<std::size_t>(c); i < got.size(); i += 4) {
    // Mismatches are counted rather than asserted one by one, so a bad channel gives a single
    // failure with its total.
    wrong += std::fabs(got[i] - want[i]) > 1e-5f;
  }
  EXPECT_EQ(wrong, 0) << what << ": channel " << c;
}

TEST(BlurPass, each_channel_takes_the_blur_of_its_own_radius_and_alpha_stays_sharp) {
  const std::vector<float> source = test::ramp_image(width, height);
  const std::vector<float> wide = fast_blur(9.0f);
  const std::vector<float> narrow = fast_blur(3.0f);
  // If both radii gave the same image, a channel taking the wrong copy would go unnoticed below.
  ASSERT_NE(wide, narrow);
  struct Case {
    std::array<float, 3> radii;
    std::array<const std::vector<float>*, 3> want;
  };
  // Each radius takes different channels across the rows, and a radius of 0 expects the source
  // channel unblurred. The later rows repeat a radius, so channels sharing one must also agree
  // with the same reference.
  const Case cases[] = {
      {{9.0f, 3.0f, 0.0f}, {&wide, &narrow, &source}},
      {{0.0f, 9.0f, 3.0f}, {&source, &wide, &narrow}},
      {{3.0f, 3.0f, 9.0f}, {&narrow, &narrow, &wide}},
      {{9.0f, 9.0f, 9.0f}, {&wide, &wide, &wide}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.radii[0] << " " << c.radii[1] << " " << c.radii[2]);
    const std::vector<float> got = blur_pass(c.radii[0], c.radii[1], c.radii[2], 1.0f);
    for (int channel = 0; channel < 3; ++channel) {
      expect_channel(got, *c.want[static_cast<std::size_t>(channel)], channel, "colour");
    }
    expect_channel(got, source, 3, "alpha");
  }
}

TEST(BlurPass, a_proxy_render_blurs_by_the_radius_times_the_render_scale) {
  const std::vector<float> full = blur_pass(6.0f, 2.0f, 10.0f, 1.0f);
  // At scale 0.5 the radii 12, 4 and 20 come to 6, 2 and 10, those of the full render. The texture
  // size is the same in both runs, so only the radius scaling is tested.
  const std::vector<float> proxy = blur_pass(12.0f, 4.0f, 20.0f, 0.5f);
  for (int channel = 0; channel < 4; ++channel) {
    expect_channel(proxy, full, channel, "half scale, twice the radii");
  }
  // The radii are not taken as they stand.
  EXPECT_NE(blur_pass(12.0f, 4.0f, 20.0f, 1.0f), full);
}

}  // namespace
}  // namespace korvesta
