// The noise grain pass on PoCL with small frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "korvesta/framework/pipeline/ScanGrain.h"
#include "common/GrainStatistics.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/GrainReference.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

// render() uploads frames of exactly this size, so its input must hold 64 * 48 * 4 = 12288 floats.
constexpr std::uint64_t width = 64;
constexpr std::uint64_t height = 48;

std::vector<float> grey_image(float grey, float alpha) {
  std::vector<float> pixels(width * height * 4, grey);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = alpha;
  return pixels;
}

// Builds a new pass for every call, so nothing carries over between renders and equal state and
// input must give equal pixels.
std::vector<float> render(const State& state, const std::vector<float>& input) {
  auto source = test::make_texture(width, height, input);
  auto destination = test::make_texture(width, height);
  std::make_shared<ScanGrainKernel>(test::gpu_queue(), state, source, destination)->process();
  return test::read_pixels(*destination);
}

// Standard deviation of the red channel, as the root of the mean square minus the squared mean. On
// a flat input the whole deviation is grain. The sums are doubles because two nearly equal numbers
// are subtracted at the end.
double red_deviation(const std::vector<float>& pixels) {
  double sum = 0.0, square = 0.0;
  const double n = static_cast<double>(pixels.size() / 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    sum += pixels[i];
    square += static_cast<double>(pixels[i]) * pixels[i];
  }
  return std::sqrt(square / n - (sum / n) * (sum / n));
}

namespace ref = test::grain_reference;

// The pass at pixel (x, y) by the formulas, from the settings themselves: the colour's time value,
// three channel points rotated by the time plus the channel angles, the noise layers z = 0, 1, 2,
// the chroma mix and the tone overlays, laid over the input at 0.5 and made opaque.
test::Rgba scan_grain_reference(const std::vector<float>& in, std::uint64_t w, std::uint64_t h, const states::Grain& g,
                                float timer_in, std::uint64_t x, std::uint64_t y) {
  // Maps a setting of 0 to 100 onto 0.2 to 1: 0 gives 0.2, 50 gives 0.2 + 0.34 + 0.03 = 0.57 and
  // 100 gives 1. No setting reaches 0, so each tone keeps some grain.
  const auto curve = [](float value) {
    const float n = value / 100.0f;
    return 0.2f + 0.68f * n + 0.12f * n * n;
  };
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // The larger ratio to 1920 x 1080 counts. For 64 x 48 that is 48 / 1080 = 0.0444, and a scale
  // setting of 1 leaves a factor of 1, so the result is about 0.1067. Dividing the width by it
  // below stretches the noise coordinates to 600 across the frame.
  const float scale = std::max(fw / 1920.0f, fh / 1080.0f) * (1.0f + (g.scale.value - 1.0f) / 47.0f) * 2.4f;
  // Without is_colored the color setting is ignored and the mix is full, so each channel takes its
  // own noise layer.
  const float chroma = g.is_colored ? g.color.value / 100.0f : 1.0f;
  const test::Rgba base = test::texel(in, w, x, y);
  const ref::Float4 sn = ref::snoise(timer_in, {base[0], base[1], base[2], base[3]});
  // The four-lane dot product sums its lanes pairwise.
  const float timer =
      std::fma(0.01f, timer_in, 0.99f * ((0.25f * sn[0] + 0.25f * sn[1]) + (0.25f * sn[2] + 0.25f * sn[3])));
  // Runs from 0 at the first texel to about 1 at the last. The inner max keeps a frame one texel
  // across from dividing by zero.
  const ref::Float2 tc = {static_cast<float>(x) * (1.0f / std::max(fw - 1.0f, 1.0f)),
                          static_cast<float>(y) * (1.0f / std::max(fh - 1.0f, 1.0f))};
  const float unit = g.cluster_size / 256.0f;
  const float angles[3] = {1.425f, 3.892f, 5.835f};
  float n[3];
  for (int c = 0; c < 3; ++c) {
    const float a = timer + angles[c];
    const ref::Float2 p = ref::coord_rot(tc, ref::ksin(a), ref::kcos(a), fw / fh);
    n[c] = ref::pnoise_layer({p[0] * (fw / scale), p[1] * (fh / scale)}, static_cast<float>(c), timer, unit);
  }
  // Red always uses layer 0. Chroma 0 gives green and blue that same noise, and chroma 1 gives
  // them layers 1 and 2 unmixed.
  const std::array<float, 3> grain = {n[0] + 0.5f, test::mixf(n[0], n[1], chroma) + 0.5f,
                                      test::mixf(n[0], n[2], chroma) + 0.5f};
  const auto rgb = ref::grain_tones({base[0], base[1], base[2]}, grain,
                                    {curve(g.amount.value) * 0.5f, curve(g.shadows.value), curve(g.midtones.value),
                                     curve(g.highlights.value)});
  test::Rgba out = test::blend_reference(base, {rgb[0], rgb[1], rgb[2], 0.5f}, KRVS_Normal, test::Rgba{1.0f, 1.0f, 1.0f, 0.5f});
  out[3] = 1.0f;
  return out;
}

// A colour ramp through every tone window, with a varying alpha (the colour's time value hashes
// all four components).
std::vector<float> colour_ramp(std::uint64_t w, std::uint64_t h) {
  std::vector<float> pixels(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      float* p = &pixels[(y * w + x) * 4];
      // Needs a width of at least 2, since it divides by w - 1.
      const float t = static_cast<float>(x) / static_cast<float>(w - 1);
      p[0] = t;
      p[1] = 0.9f * t + 0.1f * static_cast<float>(y) / static_cast<float>(h);
      // A sawtooth over 13 steps, shifted by three per row, from 0.2 to about 0.754, so blue does
      // not simply follow red and green.
      p[2] = 0.2f + 0.6f * static_cast<float>((x + 3 * y) % 13) / 13.0f;
      p[3] = 0.5f + 0.5f * static_cast<float>(y % 2);
    }
  }
  return pixels;
}

TEST(ScanGrainKernel, renders_follow_the_formulas_pixel_by_pixel) {
  // Without softening (a film resolution beyond its range), so the kernel reads the source. The
  // reference hashes as the device does; a pixel may still land on the other side of a lattice line.
  const struct {
    std::uint64_t w, h;
    float color, scale, amount;
  } cases[] = {{64, 48, 50.0f, 1.0f, 20.0f}, {97, 31, 80.0f, 20.0f, 70.0f}, {64, 48, 0.0f, 1.0f, 40.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " chroma " << c.color);
    State state;
    auto& g = state.grain_options;
    g.resolution_factor.value = 300.0f;
    g.color.value = c.color;
    g.scale.value = c.scale;
    g.amount.value = c.amount;
    const auto input = colour_ramp(c.w, c.h);
    auto source = test::make_texture(c.w, c.h, input);
    auto destination = test::make_texture(c.w, c.h);
    auto pass = std::make_shared<ScanGrainKernel>(test::gpu_queue(), state, source, destination, true);
    pass->process();
    const auto out = test::read_pixels(*destination);
    std::size_t agree = 0;
    for (std::uint64_t y = 0; y < c.h; ++y) {
      for (std::uint64_t x = 0; x < c.w; ++x) {
        // The reference takes the timer from the pass that rendered the frame, because the noise
        // depends on it.
        const auto expected = scan_grain_reference(input, c.w, c.h, g, pass->get_timer(), x, y);
        bool same = true;
        // A pixel agrees only if all four components are within the tolerance.
        for (int k = 0; k < 4; ++k) same = same && std::fabs(test::pixel(out, c.w, x, y, k) - expected[k]) < 1e-4f;
        if (same) ++agree;
      }
    }
    // For 64 x 48 this needs at least 3042 of the 3072 pixels, which leaves room for 30 that fall
    // across a lattice line.
    EXPECT_GT(static_cast<double>(agree), 0.99 * static_cast<double>(c.w * c.h)) << agree << " of " << c.w * c.h;
  }
}

TEST(ScanGrainKernel, chroma_zero_lays_one_noise_on_every_channel) {
  // Grey in, grey out: with chroma 0 the three channels carry the noise of the red layer.
  State state;
  state.grain_options.color.value = 0.0f;
  std::vector<float> input(width * height * 4);
  for (std::uint64_t i = 0; i < width * height; ++i) {
    const float grey = static_cast<float>(i % width) / static_cast<float>(width - 1);
    for (int k = 0; k < 3; ++k) input[i * 4 + static_cast<std::uint64_t>(k)] = grey;
    input[i * 4 + 3] = 1.0f;
  }
  const auto out = render(state, input);
  double spread = 0.0;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // Exact equality is right here: the three inputs are equal and each gets the same noise, so
    // the same arithmetic runs on each channel.
    ASSERT_EQ(out[i + 1], out[i]) << "pixel " << i / 4;
    ASSERT_EQ(out[i + 2], out[i]) << "pixel " << i / 4;
    // A pass that merely copied its input would also keep the channels equal, so the largest
    // change is measured as well.
    spread = std::max(spread, std::fabs(static_cast<double>(out[i]) - input[i]));
  }
  EXPECT_GT(spread, 0.01) << "the frame must carry grain";
}

TEST(ScanGrainKernel, grain_grows_with_amount_and_output_is_opaque) {
  double previous = 0.0;
  for (float amount : {0.0f, 30.0f, 100.0f}) {
    State state;
    state.grain_options.amount.value = amount;
    // The input's alpha is 0.25, so an opaque result cannot come from copying it.
    const auto out = render(state, grey_image(0.5f, 0.25f));
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << i;
      if (i % 4 == 3) {
        ASSERT_EQ(out[i], 1.0f) << i;
      }
    }
    // Amount 0 still grains, at half of 0.2.
    const double deviation = red_deviation(out);
    // `previous` starts at 0, so even amount 0 must show a deviation above 0.001, and each larger
    // amount must add more than that again.
    EXPECT_GT(deviation, previous + 1e-3) << "amount " << amount;
    previous = deviation;
  }
}

TEST(ScanGrainKernel, one_frame_renders_one_picture_and_other_frames_or_seeds_are_uncorrelated) {
  State state;
  state.frame = {77u, 10.0, 1.0f};
  const auto input = grey_image(0.45f, 1.0f);
  const auto frame = render(state, input);
  EXPECT_EQ(render(state, input), frame);
  const struct {
    const char* what;
    std::uint32_t seed;
    double time;
  } others[] = {{"next frame", 77u, 11.0}, {"other instance", 78u, 10.0}, {"half a frame later", 77u, 10.5}};
  for (const auto& other : others) {
    State changed = state;
    changed.frame.seed = other.seed;
    changed.frame.time = other.time;
    // The input is flat, so only the grain can correlate. For 3072 independent pixels chance alone
    // gives about 1 / sqrt(3072) = 0.018, which the limit of 0.05 leaves room for.
    EXPECT_LT(std::fabs(test::channel_correlation(frame, render(changed, input))), 0.05) << other.what;
  }
}

TEST(ScanGrainKernel, a_pass_that_keeps_its_softening_buffers_renders_what_fresh_passes_render) {
  auto kept = std::make_shared<ScanGrainKernel>(test::gpu_queue(), State{});
  // One pass renders three different greys in turn, so softened pixels left over from the frame
  // before would show up against a fresh pass.
  for (float grey : {0.3f, 0.7f, 0.5f}) {
    const auto input = grey_image(grey, 1.0f);
    auto source = test::make_texture(width, height, input);
    auto destination = test::make_texture(width, height);
    kept->process(source, destination);
    EXPECT_EQ(test::read_pixels(*destination), render(State{}, input)) << grey;
  }
}

TEST(ScanGrainKernel, positive_film_softens_with_the_fast_blur) {
  State state;
  // Selects the other film type; the test asks only for finite values, not for a particular
  // picture.
  state.grain_options.resolution_type = states::FilmType::positive;
  const auto out = render(state, grey_image(0.5f, 1.0f));
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(ScanGrainKernel, one_texel_wide_or_high_frames_stay_finite) {
  // The texel coordinate divides by the size minus one; a frame one texel across maps it to 0.
  const struct {
    // Width alone, height alone and both at 1, so each axis meets a size minus one of 0.
    std::uint64_t w, h;
  } sizes[] = {{1, 48}, {64, 1}, {1, 1}};
  for (const auto& size : sizes) {
    std::vector<float> pixels(size.w * size.h * 4, 0.5f);
    auto source = test::make_texture(size.w, size.h, pixels);
    auto destination = test::make_texture(size.w, size.h);
    std::make_shared<ScanGrainKernel>(test::gpu_queue(), State{}, source, destination)->process();
    const auto out = test::read_pixels(*destination);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << size.w << "x" << size.h << " value " << i;
      if (i % 4 == 3) {
        ASSERT_EQ(out[i], 1.0f);
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
