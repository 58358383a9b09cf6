// The pointwise chain's texel kernel (plain loads and stores of host-memory textures) against its
// image kernel: its stages, float and half textures on either side, a blend source of its own and
// half roundings after the stages give the same texels, also at the half range's edges, ties and
// subnormals; the chain falls back to the images where it must (the vignette, a source of another
// size).
#include "korvesta/framework/pipeline/PointwiseChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Base.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

PointwiseChainKernel::Vignette off_centre_vignette() {
  PointwiseChainKernel::Vignette vignette;
  vignette.shape = {0.2f, -0.3f, 0.05f, 0.8f, -1.5f, 1.2f, 0.9f};
  vignette.gate = {0, 0, 0};
  vignette.region = {0.0f, 0.0f, 1.0f, 1.0f};
  return vignette;
}

TEST(PointwiseChainTexels, renders_what_the_image_kernel_renders) {
  constexpr auto f32 = TextureDesc::float32;
  constexpr auto f16 = TextureDesc::half_float;
  const auto queue = test::gpu_queue();
  struct Case {
    const char* name;
    std::uint64_t width;
    std::uint64_t height;
    TextureDesc::PixelFormat source;
    TextureDesc::PixelFormat destination;
    // Adds the stages; `blend` is a blend source of the frame's size other than the source.
    std::function<void(PointwiseChainKernel&, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& blend)>
        stages;
    // Stages after which the colour rounds to half.
    std::vector<std::size_t> rounded;
    // Whether the texel kernel runs the stages.
    bool texels = true;
  };
  using Texture = std::shared_ptr<TextureHolder>;
  const auto white_balance = [](PointwiseChainKernel& chain, const Texture&, const Texture&) {
    chain.add_white_balance(35.0f, -20.0f);
  };
  const auto every_stage = [](PointwiseChainKernel& chain, const Texture&, const Texture& blend) {
    ASSERT_TRUE(chain.add_stream_transform(processor::cineon_print_log_space(), KRVS_Inverse, 0.8f));
    ASSERT_TRUE(chain.add_white_balance(-25.0f, 15.0f));
    ASSERT_TRUE(chain.add_film_compression(0.6f, 0.7f, 1.4f, 0.5f));
    ASSERT_TRUE(chain.add_film_saturation(0.4f, 1.3f));
    ASSERT_TRUE(chain.add_stream_transform(processor::cineon_print_log_space(), KRVS_Forward, 1.0f));
    ASSERT_TRUE(chain.add_output_blend(blend, 0.65f));
  };
  const auto copy_and_vignette = [](PointwiseChainKernel& chain, const Texture&, const Texture&) {
    chain.add_copy();
    chain.add_vignette(off_centre_vignette());
  };
  const auto blend_with_the_source = [](PointwiseChainKernel& chain, const Texture& source, const Texture&) {
    ASSERT_TRUE(chain.add_film_saturation(0.5f, 0.6f));
    ASSERT_TRUE(chain.add_output_blend(source, 0.3f));
  };
  const std::vector<Case> cases = {
      {"white balance, float", 32, 8, f32, f32, white_balance, {}},
      {"white balance, the read and the result rounded", 32, 8, f32, f32, white_balance, {0, 1}},
      {"white balance, half textures", 32, 8, f16, f16, white_balance, {}},
      {"white balance, float into half", 32, 8, f32, f16, white_balance, {}},
      {"white balance, half into float", 32, 8, f16, f32, white_balance, {}},
      // Transforms with tables and curves, clamps and powers over some thirty thousand texels.
      {"every stage but the vignette, float", 301, 97, f32, f32, every_stage, {}},
      {"every stage but the vignette, half textures, rounded between", 37, 5, f16, f16, every_stage,
       {0, 1, 2, 3, 4, 5}},
      {"every stage but the vignette, float into half", 39, 6, f32, f16, every_stage, {2, 5}},
      {"every stage but the vignette, half into float", 41, 3, f16, f32, every_stage, {}},
      {"a copy and the vignette, one texel wide", 1, 9, f32, f16, copy_and_vignette, {0}, false},
      {"a copy and the vignette", 37, 5, f16, f32, copy_and_vignette, {}, false},
      {"a blend with the source itself", 29, 4, f16, f32, blend_with_the_source, {0, 1}},
  };
  for (const auto& c : cases) {
    for (const auto blend_format : {f32, f16}) {
      SCOPED_TRACE(std::string(c.name) + (blend_format == f16 ? ", half blend source" : ", float blend source"));
      auto source = test::make_host_texture(c.width, c.height, test::edge_value_image(c.width, c.height, 0.0f), c.source);
      auto blend = test::make_host_texture(c.width, c.height, test::edge_value_image(c.width, c.height, 0.3f), blend_format);
      const auto render = [&](bool texels) {
        PointwiseChainKernel chain(queue, true);
        chain.set_frame_size(c.width, c.height);
        chain.allow_texel_loads(texels);
        c.stages(chain, source, blend);
        for (const std::size_t stage : c.rounded) chain.round_stage_to_half(stage);
        auto out = test::make_host_texture(c.width, c.height, {}, c.destination);
        chain.process(source, out);
        EXPECT_EQ(chain.last_launch_loaded_texels(), texels && c.texels);
        return test::read_pixels(*out);
      };
      const auto images = render(false);
      const auto texels = render(true);
      std::string where;
      EXPECT_TRUE(test::same_texels(texels, images, where)) << where;
    }
  }
}

// The stages act (so the comparison above is not between two copies) and a source the chain
// resamples runs through the images.
TEST(PointwiseChainTexels, stages_act_and_another_source_size_reads_the_image) {
  const auto queue = test::gpu_queue();
  const std::uint64_t w = 24, h = 6;
  auto source = test::make_host_texture(w, h, test::edge_value_image(w, h, 0.0f));
  const auto run = [&](const std::shared_ptr<TextureHolder>& from, bool with_white_balance) {
    PointwiseChainKernel chain(queue, true);
    if (with_white_balance) chain.add_white_balance(40.0f, 10.0f);
    chain.add_film_saturation(0.3f, 0.5f);
    auto out = test::make_host_texture(w, h, {});
    chain.process(from, out);
    return std::make_pair(test::read_pixels(*out), chain.last_launch_loaded_texels());
  };
  const auto [balanced, balanced_texels] = run(source, true);
  const auto [saturated, saturated_texels] = run(source, false);
  EXPECT_TRUE(balanced_texels && saturated_texels);
  std::string where;
  EXPECT_FALSE(test::same_texels(balanced, saturated, where)) << "the white balance shows";
  EXPECT_FALSE(test::same_texels(saturated, test::edge_value_image(w, h, 0.0f), where)) << "the film saturation shows";

  auto larger = test::make_host_texture(2 * w, 2 * h, test::edge_value_image(2 * w, 2 * h, 0.0f));
  const auto [resampled, resampled_texels] = run(larger, true);
  EXPECT_FALSE(resampled_texels);
  EXPECT_FALSE(test::same_texels(resampled, balanced, where)) << "the larger source is another picture";
}

}  // namespace
}  // namespace korvesta
