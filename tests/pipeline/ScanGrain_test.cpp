// The noise grain pass on PoCL with small frames.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "korvesta/framework/pipeline/ScanGrain.h"
#include "common/GrainStatistics.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 64;
constexpr std::uint64_t height = 48;

std::vector<float> grey_image(float grey, float alpha) {
  std::vector<float> pixels(width * height * 4, grey);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = alpha;
  return pixels;
}

std::vector<float> render(const State& state, const std::vector<float>& input) {
  auto source = test::make_texture(width, height, input);
  auto destination = test::make_texture(width, height);
  std::make_shared<ScanGrainKernel>(test::gpu_queue(), state, source, destination)->process();
  return test::read_pixels(*destination);
}

double red_deviation(const std::vector<float>& pixels) {
  double sum = 0.0, square = 0.0;
  const double n = static_cast<double>(pixels.size() / 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    sum += pixels[i];
    square += static_cast<double>(pixels[i]) * pixels[i];
  }
  return std::sqrt(square / n - (sum / n) * (sum / n));
}

TEST(ScanGrainKernel, grain_grows_with_amount_and_output_is_opaque) {
  double previous = 0.0;
  for (float amount : {0.0f, 30.0f, 100.0f}) {
    State state;
    state.grain_options.amount.value = amount;
    const auto out = render(state, grey_image(0.5f, 0.25f));
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << i;
      if (i % 4 == 3) {
        ASSERT_EQ(out[i], 1.0f) << i;
      }
    }
    // Amount 0 still grains, at half of 0.2.
    const double deviation = red_deviation(out);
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
    EXPECT_LT(std::fabs(test::channel_correlation(frame, render(changed, input))), 0.05) << other.what;
  }
}

TEST(ScanGrainKernel, a_pass_that_keeps_its_softening_buffers_renders_what_fresh_passes_render) {
  auto kept = std::make_shared<ScanGrainKernel>(test::gpu_queue(), State{});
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
  state.grain_options.resolution_type = states::FilmType::positive;
  const auto out = render(state, grey_image(0.5f, 1.0f));
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(ScanGrainKernel, one_texel_wide_or_high_frames_stay_finite) {
  // The texel coordinate divides by the size minus one; a frame one texel across maps it to 0.
  const struct {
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
