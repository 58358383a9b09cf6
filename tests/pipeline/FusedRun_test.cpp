// The film filter's fused run: neighbouring pointwise passes of the base and post chains share one
// launch, and the frame comes out as the passes run one by one through the nested chains render it
// (the film filter with fusing switched off), for the product road and tool combinations, float and
// half textures, and destinations of another size. A pass dropped from a launch, two passes in the
// wrong order or a half texture skipped without its rounding changes the pixels of these cases.
#include "korvesta/framework/pipeline/FusedRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Base.h"
#include "korvesta/framework/pipeline/Film.h"
#include "korvesta/framework/pipeline/OutputBlend.h"
#include "korvesta/framework/pipeline/PointwiseChain.h"
#include "korvesta/framework/pipeline/ToolMask.h"
#include "korvesta/framework/pipeline/WhiteBalance.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using Launches = std::vector<std::size_t>;

// Colours over and under [0, 1] (the white balance clamps, the transforms' tables clamp their
// coordinates), every fifth pixel far over 1, an alpha that varies per row.
std::vector<float> test_pixels(std::uint64_t w, std::uint64_t h) {
  std::vector<float> pixels(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      float* p = &pixels[(y * w + x) * 4];
      const float u = static_cast<float>(x) / static_cast<float>(w);
      const float v = static_cast<float>(y) / static_cast<float>(h);
      p[0] = x % 5 == 0 ? 3000.0f * u : -0.1f + 1.3f * u;
      p[1] = 0.2f + 0.5f * v;
      p[2] = 0.9f - 0.7f * u * v;
      p[3] = 0.15f + 0.8f * v;
    }
  }
  return pixels;
}

State masked_state(std::uint32_t mask, const std::function<void(State&)>& edit) {
  State state = default_state();
  processor::set_include_flags(state, mask);
  state.grain_options.canvas_size = {128.0f, 96.0f};
  state.frame.seed = 11;
  state.frame.time = 3.0;
  if (edit) edit(state);
  return state;
}

struct Frame {
  std::uint64_t width = 48;
  std::uint64_t height = 36;
  TextureDesc::PixelFormat format = TextureDesc::float32;
};

struct Render {
  std::vector<float> pixels;
  Launches launches;
};

Render render(const State& state, bool fused, const Frame& source_frame, const Frame& destination_frame) {
  processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "",
                       processor::default_wait_until_completed, "");
  film.set_fuse_pointwise_passes(fused);
  auto source = test::make_texture(source_frame.width, source_frame.height,
                                   test_pixels(source_frame.width, source_frame.height), source_frame.format);
  auto destination = test::make_texture(destination_frame.width, destination_frame.height, {}, destination_frame.format);
  film.set_source(source);
  film.set_destination(destination);
  film.process();
  return {test::read_pixels(*destination), film.last_launches()};
}

void grain_off(State& s) { s.grain_options.enabled = false; }

// Every pointwise pass of the product road visibly at work: a stream space with tables (so both
// colour transforms run), a white balance off zero and half the effect blended back.
void every_pointwise_pass(State& s) {
  s.grain_options.enabled = false;
  s.input.space = processor::cineon_print_log_space();
  s.input.wb.temperature.value = 35.0f;
  s.input.wb.tint.value = -20.0f;
  s.output.opacity.value = 60.0f;
}

TEST(FusedRun, renders_what_the_passes_render_one_by_one) {
  const Frame frame;
  const Frame half{48, 36, TextureDesc::half_float};
  const Frame larger{72, 54, TextureDesc::float32};
  const Frame smaller{32, 24, TextureDesc::float32};
  const std::uint32_t product = processor::product_tool_mask;
  const std::uint32_t looks = product | 0x200 | 0x800 | 0x1000 | 0x8000;
  struct Case {
    const char* name;
    std::uint32_t mask;
    std::function<void(State&)> edit;
    Frame source;
    Frame destination;
    // Passes per launch; empty: not checked.
    Launches launches;
  };
  const std::vector<Case> cases = {
      {"product road, grain off: transforms, white balance, output blend", product, grain_off, frame, frame, {4}},
      {"product road, grain off, half textures", product, grain_off, half, half, {4}},
      {"product road with grain: transforms around the grain", product, {}, frame, frame, {2, 1, 2}},
      {"product road with grain, half textures", product, {}, half, half, {2, 1, 2}},
      {"every pointwise pass of the product road", product, every_pointwise_pass, frame, frame, {4}},
      {"every pointwise pass, half textures", product, every_pointwise_pass, half, half, {4}},
      // Source and destination differ: the post chain writes a working texture, copied at the end.
      {"every pointwise pass, float source into a half destination", product, every_pointwise_pass, frame, half, {5}},
      {"every pointwise pass, half source into a float destination", product, every_pointwise_pass, half, frame, {5}},
      {"defringe between the transform and the white balance", product,
       [](State& s) {
         every_pointwise_pass(s);
         s.input.ca_reduction.enabled = true;
       },
       frame, frame, {1, 1, 3}},
      {"a larger destination: the copy into it resamples alone", product, every_pointwise_pass, frame, larger, {4, 1}},
      // The first pass resamples the source, the blend its blend source: both run alone.
      {"a smaller destination", product, every_pointwise_pass, frame, smaller, {1, 2, 1, 1}},
      {"opacity 0", product, [](State& s) { s.output.opacity.value = 0.0f; }, frame, frame, {2, 1, 2}},
      {"no tool: two copies", 0,
       [](State& s) {
         s.input.include = false;
         s.output.clipping_colors.include = false;
       },
       frame, frame, {2}},
      {"halation, bloom, vignette and gate weave among the passes", looks,
       [](State& s) {
         every_pointwise_pass(s);
         s.grain_options.enabled = true;
         s.halation_options.enabled = true;
         s.vignette_options.enabled = true;
         s.gate_weave.enabled = true;
         s.gate_weave.translate_x = 0.01f;
       },
       frame, frame, {}},
      // Halation and grain off: the vignette joins the transforms, the white balance and the blend.
      {"vignette among the pointwise passes", product | 0x1000,
       [](State& s) {
         every_pointwise_pass(s);
         s.vignette_options.enabled = true;
         s.vignette_options.exposure.value = -1.5f;
         s.vignette_options.position.coord = {0.2f, -0.3f};
       },
       frame, frame, {5}},
      {"vignette, half textures", product | 0x1000,
       [](State& s) {
         every_pointwise_pass(s);
         s.vignette_options.enabled = true;
       },
       half, half, {5}},
      // The print's own pass (a table it bakes) runs alone; its saturation joins the output passes.
      {"print: film print alone, film saturation with the output passes", product | 0x20,
       [](State& s) {
         every_pointwise_pass(s);
         s.print_options.saturation.value = 70.0f;
       },
       frame, frame, {2, 1, 3}},
      {"print, half textures", product | 0x20, every_pointwise_pass, half, half, {2, 1, 3}},
      {"film compression after the white balance", product | 0x40000,
       [](State& s) {
         every_pointwise_pass(s);
         s.film_compression.enabled = true;
       },
       frame, frame, {5}},
      {"clipping view: monitor transforms in the post chain", product | 0x2000,
       [](State& s) {
         every_pointwise_pass(s);
         s.output.clipping_colors.enabled = true;
       },
       frame, frame, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const State state = masked_state(c.mask, c.edit);
    const Render one_by_one = render(state, false, c.source, c.destination);
    const Render fused = render(state, true, c.source, c.destination);
    EXPECT_TRUE(one_by_one.launches.empty());
    if (!c.launches.empty()) {
      EXPECT_EQ(fused.launches, c.launches);
    }
    ASSERT_EQ(fused.pixels.size(), one_by_one.pixels.size());
    for (std::size_t i = 0; i < fused.pixels.size(); ++i) {
      ASSERT_EQ(fused.pixels[i], one_by_one.pixels[i]) << "pixel " << i / 4 << " channel " << i % 4;
    }
  }
}

// The cases above would pass if neither path changed the frame: the chain's stages each change it,
// its half rounding is the half texture's, and it takes its stages only in the film filter's order.
TEST(FusedRun, chain_stages_change_the_frame_and_round_as_half_textures) {
  const std::uint64_t w = 32, h = 24;
  const auto pixels = test_pixels(w, h);
  State state = default_state();
  state.input.wb.temperature.value = 60.0f;
  state.output.opacity.value = 40.0f;
  const auto queue = test::gpu_queue();
  auto source = test::make_texture(w, h, pixels);
  auto blend_source = test::make_texture(w, h, std::vector<float>(pixels.size(), 0.25f));
  WBKernel white_balance(queue, state);
  OutputBlendKernel blend(queue, state, blend_source);

  const auto one_by_one = [&](TextureDesc::PixelFormat between) {
    auto middle = test::make_texture(w, h, {}, between);
    auto out = test::make_texture(w, h);
    white_balance.process(source, middle);
    blend.process(middle, out);
    return test::read_pixels(*out);
  };
  const auto chained = [&](bool with_white_balance, bool round) {
    PointwiseChainKernel chain(queue);
    if (with_white_balance) {
      EXPECT_TRUE(white_balance.append_to(chain));
    }
    EXPECT_TRUE(blend.append_to(chain));
    EXPECT_FALSE(white_balance.append_to(chain)) << "the white balance runs before the blend";
    EXPECT_FALSE(blend.append_to(chain)) << "one blend per chain";
    if (round) chain.round_stage_to_half(0);
    auto out = test::make_texture(w, h);
    chain.process(source, out);
    chain.clear();
    EXPECT_EQ(blend_source.use_count(), 2) << "a cleared chain holds no texture";
    return test::read_pixels(*out);
  };
  EXPECT_EQ(chained(true, false), one_by_one(TextureDesc::float32));
  EXPECT_EQ(chained(true, true), one_by_one(TextureDesc::half_float));
  EXPECT_NE(chained(true, true), chained(true, false)) << "the rounding shows";
  EXPECT_NE(chained(false, false), chained(true, false)) << "the white balance shows";
}

// A kept film filter renders frame after frame through its kept launches and working textures what
// a new filter renders, also after a State change that moves passes between launches.
TEST(FusedRun, kept_filter_follows_state_changes) {
  const Frame frame;
  const std::vector<std::pair<const char*, std::function<void(State&)>>> steps = {
      {"grain off", grain_off},
      {"grain on", {}},
      {"every pointwise pass", every_pointwise_pass},
      {"grain off again", grain_off},
  };
  processor::KeptFilm kept;
  for (const auto& [name, edit] : steps) {
    SCOPED_TRACE(name);
    const State state = masked_state(processor::product_tool_mask, edit);
    auto source = test::make_texture(frame.width, frame.height, test_pixels(frame.width, frame.height));
    auto destination = test::make_texture(frame.width, frame.height);
    processor::Film& film = kept.get(test::gpu_queue(), state);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    film.release_textures();
    EXPECT_EQ(source.use_count(), 1);
    EXPECT_EQ(destination.use_count(), 1);
    EXPECT_EQ(test::read_pixels(*destination), render(state, false, frame, frame).pixels);
  }
}

// Writes `pixels` into `texture` as the source's upload does: through a texture of the same format.
void write_pixels(const TextureHolder& texture, const std::vector<float>& pixels) {
  const auto written = test::make_texture(texture.get_width(), texture.get_height(), pixels, texture.get_pixel_format());
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {static_cast<std::size_t>(texture.get_width()),
                                 static_cast<std::size_t>(texture.get_height()), 1};
  ASSERT_EQ(clEnqueueCopyImage(test::gpu_queue(), written->get_memory(), texture.get_memory(), origin, origin, region, 0,
                               nullptr, nullptr),
            CL_SUCCESS);
  ASSERT_EQ(clFinish(test::gpu_queue()), CL_SUCCESS);
}

// Given a way to write its source again, the fused run takes the source as the grain's output once
// the first launch has read it, and the output blend reads the source's texels written again into
// the freed working texture: one working texture fewer in the frame pool, the same pixels, and no
// launch that reads and writes one image. Where the first launch is the whole run, or a pass may
// read the source on its own (halation), the source stays as it is.
TEST(FusedRun, with_a_source_refill_spares_a_working_texture_and_renders_the_same) {
  const Frame frame;
  const Frame half{48, 36, TextureDesc::half_float};
  const std::uint32_t product = processor::product_tool_mask;
  struct Case {
    const char* name;
    std::uint32_t mask;
    std::function<void(State&)> edit;
    Frame frame;
    bool overwrites;
  };
  const std::vector<Case> cases = {
      {"product road with grain", product, {}, frame, true},
      {"product road with grain, half textures", product, {}, half, true},
      {"grain with the source blended back", product, [](State& s) { s.output.opacity.value = 60.0f; }, half, true},
      {"grain off: one launch reads the source and writes the destination", product, grain_off, half, false},
      {"halation with the grain", product | 0x200 | 0x800, [](State& s) { s.halation_options.enabled = true; }, half,
       false},
  };
  const test::LaunchChecks checks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const State state = masked_state(c.mask, c.edit);
    const auto pixels = test_pixels(c.frame.width, c.frame.height);
    const Render reference = render(state, false, c.frame, c.frame);

    const auto run = [&](bool with_refill, std::vector<float>& source_after, int& refills) {
      frame_pool::clear();
      processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "",
                           processor::default_wait_until_completed, "");
      auto source = test::make_texture(c.frame.width, c.frame.height, pixels, c.frame.format);
      auto destination = test::make_texture(c.frame.width, c.frame.height, {}, c.frame.format);
      refills = 0;
      if (with_refill) {
        film.set_source_refill([&](const TextureHolder& texture) {
          EXPECT_NE(texture.get_memory(), source->get_memory()) << "the refill went into the overwritten source";
          ++refills;
          write_pixels(texture, pixels);
        });
      }
      film.set_source(source);
      film.set_destination(destination);
      film.process();
      film.release_textures();
      source_after = test::read_pixels(*source);
      return test::read_pixels(*destination);
    };
    std::vector<float> kept_source, refilled_source;
    int unused = 0, refills = 0;
    const auto kept = run(false, kept_source, unused);
    const std::uint64_t kept_pool = frame_pool::free_bytes();
    const auto refilled = run(true, refilled_source, refills);
    const std::uint64_t refilled_pool = frame_pool::free_bytes();

    EXPECT_EQ(kept, reference.pixels);
    EXPECT_EQ(refilled, reference.pixels);
    EXPECT_EQ(kept_source, test::read_pixels(*test::make_texture(c.frame.width, c.frame.height, pixels, c.frame.format)));
    const std::uint64_t texture_bytes =
        c.frame.width * c.frame.height * 4 * TextureDesc::bytes_per_channel(c.frame.format);
    if (c.overwrites) {
      EXPECT_NE(refilled_source, kept_source) << "the source was not used as working memory";
      EXPECT_EQ(refills, 1);
      EXPECT_EQ(refilled_pool + texture_bytes, kept_pool);
    } else {
      EXPECT_EQ(refilled_source, kept_source);
      EXPECT_EQ(refills, 0);
      EXPECT_EQ(refilled_pool, kept_pool);
    }
  }
  frame_pool::clear();
}

// A run that fails after it has overwritten its source writes the source's texels back before it
// reports the failure, so that the caller can still hand the unprocessed frame on.
TEST(FusedRun, a_failed_run_gives_the_overwritten_source_its_texels_back) {
  const Frame frame{48, 36, TextureDesc::half_float};
  const State state = masked_state(processor::product_tool_mask, {});
  const auto pixels = test_pixels(frame.width, frame.height);
  processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "",
                       processor::default_wait_until_completed, "");
  auto source = test::make_texture(frame.width, frame.height, pixels, frame.format);
  auto destination = test::make_texture(frame.width, frame.height, {}, frame.format);
  const auto original = test::read_pixels(*source);
  int calls = 0;
  // The first refill (for the output blend, after the grain wrote the source) fails.
  film.set_source_refill([&](const TextureHolder& texture) {
    if (++calls == 1) throw std::runtime_error("no room for the source's texels");
    write_pixels(texture, pixels);
  });
  film.set_source(source);
  film.set_destination(destination);
  EXPECT_THROW(film.process(), std::runtime_error);
  film.release_textures();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(test::read_pixels(*source), original);
  frame_pool::clear();
}

}  // namespace
}  // namespace korvesta
