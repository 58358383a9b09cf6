// The halation and bloom mixer: the adjusted State its sub-passes get, and its truth table over
// every combination of enabled tools and mask views, against the two glows computed separately.
#include "korvesta/framework/pipeline/HalationBloomMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "korvesta/framework/pipeline/FilmBloom.h"
#include "korvesta/framework/pipeline/Halation.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/framework/state/State.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t w = 48, h = 32;

TEST(HalationBloomMixerState, saves_the_mask_views_and_hands_fixed_ones_to_the_sub_passes) {
  State state;
  state.bloom_options.mask_view.mode = false;
  state.halation_options.mask_view.mode = true;
  HalationBloomMixer mixer(test::gpu_queue(), state);
  EXPECT_FALSE(mixer.get_bloom_mask_mode());
  EXPECT_TRUE(mixer.get_halation_mask_mode());
  EXPECT_TRUE(mixer.get_state().bloom_options.mask_view.mode);
  EXPECT_FALSE(mixer.get_state().halation_options.mask_view.mode);

  state.bloom_options.mask_view.mode = true;
  state.halation_options.mask_view.mode = false;
  mixer.set_state(state);
  EXPECT_TRUE(mixer.get_bloom_mask_mode());
  EXPECT_FALSE(mixer.get_halation_mask_mode());
}

// Basic sizes of the frame's height: both glows as wide as on a full HD frame.
State glow_state(bool halation, bool bloom) {
  State state;
  state.halation_options.enabled = halation;
  state.halation_options.basic_size = static_cast<float>(h);
  state.bloom_options.enabled = bloom;
  state.bloom_options.basic_size = static_cast<float>(h);
  return state;
}

// halation enabled, bloom enabled, bloom mask view, halation mask view.
using MixerRow = std::tuple<bool, bool, bool, bool>;

class HalationBloomMixerTable : public ::testing::TestWithParam<MixerRow> {
 protected:
  // The source and the two glows the sub-passes deliver (bloom glow alone, halated image), computed
  // once with the State the mixer hands them.
  static void SetUpTestSuite() {
    image = test::spot_image(w, h, {0.1f, 0.08f, 0.06f, 0.75f}, {1.0f, 0.95f, 0.9f, 1.0f}, 24, 16, 4);
    HalationBloomMixer mixer(test::gpu_queue(), glow_state(true, true));
    const auto source = test::make_texture(w, h, image);
    const auto format = static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());
    const auto halated = test::make_texture(w, h, {}, format);
    HalationKernel(test::gpu_queue(), mixer.get_state()).process(source, halated);
    const auto bloom = test::make_texture(w, h, {}, format);
    FilmBloomKernel(test::gpu_queue(), mixer.get_state()).process(source, bloom);
    halation_image = test::read_pixels(*halated);
    bloom_image = test::read_pixels(*bloom);
  }

  static inline std::vector<float> image;
  static inline std::vector<float> halation_image;
  static inline std::vector<float> bloom_image;
};

float mixed(const MixerRow& row, float in, float halated, float bloom) {
  const auto [halation_on, bloom_on, bloom_view, halation_view] = row;
  if (halation_on && bloom_on) {
    if (bloom_view && halation_view) return std::max(halated - in, bloom);
    if (bloom_view) return bloom;
    if (halation_view) return halated - in;
    return halated + bloom;
  }
  if (halation_on) return halation_view ? halated - in : halated;
  if (bloom_on) return bloom_view ? bloom : bloom + in;
  return in;
}

TEST_P(HalationBloomMixerTable, combines_the_glows_by_enabled_tools_and_mask_views) {
  const MixerRow row = GetParam();
  State state = glow_state(std::get<0>(row), std::get<1>(row));
  state.bloom_options.mask_view.mode = std::get<2>(row);
  state.halation_options.mask_view.mode = std::get<3>(row);

  const auto source = test::make_texture(w, h, image);
  const auto destination = test::make_texture(w, h);
  HalationBloomMixer mixer(test::gpu_queue(), state, source, destination);
  mixer.process();
  const auto result = test::read_pixels(*destination);

  std::vector<float> expected(image.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expected[i] = i % 4 == 3 ? image[i] : mixed(row, image[i], halation_image[i], bloom_image[i]);
  }
  EXPECT_LT(test::max_difference(result, expected), 1e-5f);
  // The glows must be visible in the rows that show them, so the comparison is not vacuous.
  EXPECT_GT(test::max_difference(halation_image, image), 0.01f);
  EXPECT_GT(test::max_difference(bloom_image, std::vector<float>(image.size(), 0.0f)), 0.01f);
}

// An overscan mask that grows from black at the left edge to white at the right, the same in every
// channel.
std::shared_ptr<TextureHolder> grey_ramp_mask() {
  std::vector<float> ramp(w * h * 4);
  for (std::uint64_t i = 0; i < w * h; ++i) {
    for (int c = 0; c < 4; ++c) ramp[i * 4 + c] = static_cast<float>(i % w) / static_cast<float>(w - 1);
  }
  return test::make_texture(w, h, ramp);
}

// Halation alone lays its image into the destination itself where it can: the pixels must stay
// those of the halated image in a half-float texture with the source's alpha, bit for bit, into a
// float and a half-float destination, on every path of the pass (buffers at the frame's size,
// softened, a reduced working size, a radius blurred at a reduced size), with an overscan mask
// and with out-of-range input.
TEST(HalationBloomMixerAlone, halation_alone_gives_the_half_float_image_with_the_sources_alpha) {
  struct Case {
    const char* name;
    float basic_size;
    float smoothness;
    float local_diffusion;
    bool overscan;
    bool wild_input;
  };
  const Case cases[] = {
      {"defaults", h, 0.0f, 15.0f, false, false},
      {"softened", h, 40.0f, 15.0f, false, false},
      {"reduced working size", h * 0.6f, 0.0f, 15.0f, false, false},
      {"wide radius", h, 0.0f, 100.0f, false, false},
      {"overscan mask", h, 0.0f, 15.0f, true, false},
      {"negative and over-range input", h, 0.0f, 15.0f, false, true},
  };
  const auto overscan = grey_ramp_mask();
  const auto spot = test::spot_image(w, h, {0.1f, 0.08f, 0.06f, 0.3f}, {1.0f, 0.95f, 0.9f, 0.6f}, 24, 16, 4);
  const auto wild = test::random_image(w, h, 19, -0.5f, 3.0f);
  const auto format = static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());
  for (const Case& c : cases) {
    State state = glow_state(true, false);
    state.halation_options.basic_size = c.basic_size;
    state.halation_options.smoothness.value = c.smoothness;
    state.halation_options.local_diffusion.value = c.local_diffusion;
    const std::vector<float>& image = c.wild_input ? wild : spot;
    const auto source = test::make_texture(w, h, image);

    HalationBloomMixer mixer(test::gpu_queue(), state);
    const auto halated = test::make_texture(w, h, {}, format);
    HalationKernel halation(test::gpu_queue(), mixer.get_state());
    if (c.overscan) halation.set_overscan_texture(overscan);
    halation.process(source, halated);
    std::vector<float> expected = test::read_pixels(*halated);
    for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = image[i];
    ASSERT_GT(test::max_difference(expected, image), 0.01f) << c.name << ": no glow";

    for (const auto destination_format : {TextureDesc::float32, TextureDesc::half_float}) {
      const auto destination = test::make_texture(w, h, {}, destination_format);
      if (c.overscan) mixer.set_overscan_texture(overscan);
      mixer.process(source, destination);
      std::vector<float> want = expected;
      if (destination_format == TextureDesc::half_float) {
        for (std::size_t i = 3; i < want.size(); i += 4) want[i] = static_cast<float>(static_cast<_Float16>(want[i]));
      }
      EXPECT_EQ(test::max_difference(test::read_pixels(*destination), want), 0.0f)
          << c.name << (destination_format == TextureDesc::half_float ? ", half-float destination" : "");
    }
  }
}

// Bloom alone lays its glow over the image in the destination itself: the pixels must stay those of
// the bloom glow in a half-float texture (mask view) added to the source in float, with the
// source's alpha, bit for bit, into a float and a half-float destination, with the mask view on and
// off, on both blender paths (the glow read from buffers at the frame's working size, the scaled-back
// texture at a reduced one), with an overscan mask and with out-of-range input.
TEST(HalationBloomMixerAlone, bloom_alone_gives_the_half_float_glow_over_the_source) {
  struct Case {
    const char* name;
    float basic_size;
    bool overscan;
    bool wild_input;
  };
  const Case cases[] = {
      {"defaults", h, false, false},
      {"reduced working size", h * 0.6f, false, false},
      {"overscan mask", h, true, false},
      {"negative and over-range input", h, false, true},
  };
  const auto overscan = grey_ramp_mask();
  const auto spot = test::spot_image(w, h, {0.1f, 0.08f, 0.06f, 0.3f}, {1.0f, 0.95f, 0.9f, 0.6f}, 24, 16, 4);
  const auto wild = test::random_image(w, h, 23, -0.5f, 3.0f);
  const auto format = static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());
  const auto to_half = [](float v) { return static_cast<float>(static_cast<_Float16>(v)); };
  for (const Case& c : cases) {
    const std::vector<float>& image = c.wild_input ? wild : spot;
    const auto source = test::make_texture(w, h, image);
    for (const bool view : {false, true}) {
      State state = glow_state(false, true);
      state.bloom_options.basic_size = c.basic_size;
      state.bloom_options.mask_view.mode = view;
      HalationBloomMixer mixer(test::gpu_queue(), state);
      const auto glow = test::make_texture(w, h, {}, format);
      FilmBloomKernel bloom(test::gpu_queue(), mixer.get_state());
      if (c.overscan) bloom.set_overscan_texture(overscan);
      bloom.process(source, glow);
      const std::vector<float> b = test::read_pixels(*glow);
      ASSERT_GT(test::max_difference(b, std::vector<float>(b.size(), 0.0f)), 0.01f) << c.name << ": no glow";

      for (const auto destination_format : {TextureDesc::float32, TextureDesc::half_float}) {
        std::vector<float> want(image.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
          want[i] = i % 4 == 3 ? image[i] : view ? b[i] : b[i] + image[i];
          if (destination_format == TextureDesc::half_float) want[i] = to_half(want[i]);
        }
        const auto destination = test::make_texture(w, h, {}, destination_format);
        if (c.overscan) mixer.set_overscan_texture(overscan);
        mixer.process(source, destination);
        EXPECT_EQ(test::max_difference(test::read_pixels(*destination), want), 0.0f)
            << c.name << (view ? ", mask view" : "")
            << (destination_format == TextureDesc::half_float ? ", half-float destination" : "");
      }
    }
  }
}

std::string row_name(const ::testing::TestParamInfo<MixerRow>& info) {
  const auto [halation_on, bloom_on, bloom_view, halation_view] = info.param;
  return std::string(halation_on ? "halation" : "no_halation") + (bloom_on ? "_bloom" : "_no_bloom") +
         (bloom_view ? "_bloom_view" : "") + (halation_view ? "_halation_view" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, HalationBloomMixerTable,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool(),
                                            ::testing::Bool()),
                         row_name);

}  // namespace
}  // namespace korvesta
