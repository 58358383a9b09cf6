// The film filter: which passes the State's include flags build into the base and post chains and
// which of them its enabled flags switch on (as a table over tool masks and records), the mask
// hand-over, and whole frames through the product build's chain on the OpenCL device.
#include "korvesta/framework/pipeline/Film.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korvesta/base/Log.h"
#include "korvesta/framework/damage/FilmDamage.h"
#include "korvesta/framework/overscan/OverscanKernel.h"
#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/pipeline/Base.h"
#include "korvesta/framework/pipeline/ColorHead.h"
#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/Halation.h"
#include "korvesta/framework/pipeline/OutputBlend.h"
#include "korvesta/framework/pipeline/Post.h"
#include "korvesta/framework/pipeline/StreamTransform.h"
#include "korvesta/framework/pipeline/ToolMask.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/LogLines.h"

namespace korvesta {
namespace {

using processor::Chain;
using Items = std::vector<Chain::ItemInfo>;

// The order matters: the mask sets the include flags first and the edit runs last, so an edit can
// override a flag the mask has set or add a switch the mask does not cover. Without an edit the
// std::function is empty and must not be called.
State masked_state(std::uint32_t mask, const std::function<void(State&)>& edit = {}) {
  State state = default_state();
  processor::set_include_flags(state, mask);
  if (edit) edit(state);
  return state;
}

// Builds a filter without any textures, enough to look at its chains; a test that renders sets the
// source and destination afterwards.
processor::Film make_film(const State& state) {
  return processor::Film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "",
                         processor::default_wait_until_completed, "");
}

// Turns a chain into one string such as "input transform+ ca reduction- ", so names, order and
// switches are compared together and a failure prints both chains in full.
std::string describe(const Items& items) {
  std::string text;
  for (const auto& item : items) text += item.name + (item.enabled ? "+ " : "- ");
  return text;
}

// Each case lists both chains in running order. An entry is there because its pass is included,
// and its bool says whether the pass runs; a pass that is included but off therefore stays in the
// list with false, and a pass that is not included has no entry at all.
TEST(FilmFilter, state_to_chains_table) {
  struct Case {
    const char* name;
    State state;
    Items base;
    Items post;
  };
  const std::vector<Case> cases = {
      {"product build 0x10105: input with CA reduction, grain, output",
       masked_state(processor::product_tool_mask),
       {{"input transform", true},
        {"ca reduction", false},
        {"white balance", true},
        {"film grain", true},
        {"scan grain", false},
        {"output transform", true}},
       {{"output blend", true}, {"input transform", false}, {"clipping colors", false}, {"output transform", false}}},
      {"product build, defringe and clipping view on",
       masked_state(processor::product_tool_mask,
                    [](State& s) {
                      // The clipping view also switches on the two transforms around it in the
                      // post chain, which are off in the case before; the defringe switch only
                      // changes its own entry in the base chain.
                      s.input.ca_reduction.enabled = true;
                      s.output.clipping_colors.enabled = true;
                    }),
       {{"input transform", true},
        {"ca reduction", true},
        {"white balance", true},
        {"film grain", true},
        {"scan grain", false},
        {"output transform", true}},
       {{"output blend", true}, {"input transform", true}, {"clipping colors", true}, {"output transform", true}}},
      {"product build, scan grain",
       masked_state(processor::product_tool_mask, [](State& s) { s.grain_options.type = states::GrainType::noise; }),
       {{"input transform", true},
        {"ca reduction", false},
        {"white balance", true},
        {"film grain", false},
        {"scan grain", true},
        {"output transform", true}},
       {{"output blend", true}, {"input transform", false}, {"clipping colors", false}, {"output transform", false}}},
      {"product build, grain off: the film, print and expand switches of the default State still count",
       masked_state(processor::product_tool_mask, [](State& s) { s.grain_options.enabled = false; }),
       {{"input transform", true},
        {"ca reduction", false},
        {"white balance", true},
        {"film grain", false},
        {"scan grain", false},
        {"output transform", true}},
       {{"output blend", true}, {"input transform", false}, {"clipping colors", false}, {"output transform", false}}},
      {"product build, every listed tool off and the default space: transforms present, off",
       masked_state(processor::product_tool_mask,
                    [](State& s) {
                      // All four switches have to go off before the base transforms do. In the
                      // case above only the grain is off, and film, expand and print keep both
                      // transforms running although none of the three is in the chain.
                      s.grain_options.enabled = false;
                      s.film.enabled = false;
                      s.expand.enabled = false;
                      s.print_options.enabled = false;
                    }),
       {{"input transform", false},
        {"ca reduction", false},
        {"white balance", true},
        {"film grain", false},
        {"scan grain", false},
        {"output transform", false}},
       {{"output blend", true}, {"input transform", false}, {"clipping colors", false}, {"output transform", false}}},
      {"product build, input off by mask bit 0x1, another input space",
       masked_state(0x10104,
                    [](State& s) {
                      // 0x10104 is the product mask 0x10105 without bit 0x1. The input transform
                      // and the white balance stay in the chain but are off, while the output
                      // transform still runs.
                      s.grain_options.enabled = false;
                      s.input.space.id = "other";
                      s.input.space_active = false;
                    }),
       {{"input transform", false},
        {"ca reduction", false},
        {"white balance", false},
        {"film grain", false},
        {"scan grain", false},
        {"output transform", true}},
       {{"output blend", true}, {"input transform", false}, {"clipping colors", false}, {"output transform", false}}},
      {"nothing included: empty chains",
       masked_state(0,
                    [](State& s) {
                      // These two includes are cleared by hand on top of the empty mask, so that
                      // neither chain has an entry left. The last test of the file renders with
                      // the same State.
                      s.input.include = false;
                      s.output.clipping_colors.include = false;
                    }),
       {},
       {}},
      {"halation alone, vignette, gate weave, false colours",
       masked_state(processor::product_tool_mask | 0x200 | 0x1000 | 0x8000 | 0x2000,
                    [](State& s) {
                      // Bit 0x200 without 0x800 puts a halation pass of its own into the chain;
                      // with both bits the mixer takes its place, as in a later case. The
                      // false-colour view switches on the post transforms just as the clipping
                      // view does.
                      s.halation_options.enabled = true;
                      s.output.false_colors.enabled = true;
                    }),
       {{"input transform", true},
        {"ca reduction", false},
        {"white balance", true},
        {"halation", true},
        {"vignette", false},
        {"film grain", true},
        {"scan grain", false},
        {"output transform", true}},
       {{"output blend", true},
        {"gate weave", false},
        {"input transform", true},
        {"false colors", true},
        {"clipping colors", false},
        {"output transform", true}}},
      {"overscan included and on: the vignette stays in the chain but the overscan pass runs it",
       masked_state(0x10000 | 0x1000 | 0x200000,
                    [](State& s) {
                      // The vignette's own switch is on, yet its entry is expected off, because
                      // the overscan pass applies it while it runs. With both on, the frame would
                      // be darkened twice. The next case differs only in leaving the overscan off.
                      s.input.include = false;
                      s.vignette_options.enabled = true;
                      s.overscan.enabled = true;
                    }),
       {{"vignette", false}, {"overscan", true}},
       {{"output blend", true}, {"clipping colors", false}}},
      {"overscan included and off: the vignette runs",
       masked_state(0x10000 | 0x1000 | 0x200000,
                    [](State& s) {
                      s.input.include = false;
                      s.vignette_options.enabled = true;
                    }),
       {{"vignette", true}, {"overscan", false}},
       {{"output blend", true}, {"clipping colors", false}}},
      {"halation and bloom both included, both off: the mixer alone, enabled",
       masked_state(0x10000 | 0x200 | 0x800, [](State& s) { s.input.include = false; }),
       {{"halation bloom mixer", true}},
       {{"output blend", true}, {"clipping colors", false}}},
      {"print without print media: film print and saturation only",
       masked_state(0x10000 | 0x20, [](State& s) { s.input.include = false; }),
       {{"film print", true}, {"film saturation", true}},
       {{"output blend", true}, {"clipping colors", false}}},
      {"film with a linear print: normalize follows the film switch",
       masked_state(0x10000 | 0x8 | 0x20 | 0x40,
                    [](State& s) {
                      // Switching the film off stops the normalize and the film profile together.
                      // Film print and film saturation belong to the print options and keep
                      // running.
                      s.input.include = false;
                      s.film.enabled = false;
                      s.print_options.print_media.profile.id = "linear";
                    }),
       {{"film print", true},
        {"film normalize", false},
        {"film profile", false},
        {"print profile", false},
        {"cineon transform", false},
        {"film saturation", true}},
       {{"output blend", true}, {"clipping colors", false}}},
      {"every tool: damage after the colour head, overscan after the vignette",
       masked_state(0xFFFFFFFFu,
                    [](State& s) {
                      // The full mask alone is not enough to make every pass run: the print
                      // profile and the cineon transform also depend on these print settings,
                      // while passes such as the vignette, the blur and the overscan stay in the
                      // chain switched off.
                      s.print_options.cineon_print_space = true;
                      s.print_options.print_media.profile.is_exist = true;
                      s.film_breath.enabled = true;
                    }),
       {{"input transform", true},
        {"source boost", true},
        {"camera profile", false},
        {"ca reduction", false},
        {"white balance", true},
        {"film compression", false},
        {"halation bloom mixer", true},
        {"vignette", false},
        {"overscan", false},
        {"film grain", true},
        {"scan grain", false},
        {"film print", true},
        {"film normalize", true},
        {"film profile", true},
        {"print profile", true},
        {"cineon transform", true},
        {"film expand", true},
        {"blur", false},
        {"color head", true},
        {"film damage", false},
        {"film saturation", true},
        {"output transform", true}},
       {{"output blend", true},
        {"gate weave", false},
        {"input transform", false},
        {"false colors", false},
        {"clipping colors", false},
        {"output transform", false},
        {"color checker", false}}},
      {"blur and colour checker on: the blur after the expand, the chart after the monitors",
       masked_state(0x10000 | 0x10 | 0x40000000u | 0x80000000u,
                    [](State& s) {
                      s.input.include = false;
                      s.blur.enabled = true;
                      s.color_checker.enabled = true;
                    }),
       {{"film expand", true}, {"blur", true}},
       {{"output blend", true}, {"clipping colors", false}, {"color checker", true}}},
  };
  // The film filter itself is a chain of two items, the base and the post chain, so its own count
  // is 2 in every case, even when both inner chains are empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto film = make_film(c.state);
    EXPECT_EQ(film.get_name(), "Film Filter");
    EXPECT_EQ(film.item_count(), 2u);
    EXPECT_EQ(film.get_base()->get_name(), "Base Filter");
    EXPECT_EQ(film.get_post()->get_name(), "Post Filter");
    EXPECT_EQ(describe(film.get_base()->items()), describe(c.base));
    EXPECT_EQ(describe(film.get_post()->items()), describe(c.post));
    EXPECT_EQ(film.get_base()->item_count(), c.base.size());
    EXPECT_EQ(film.get_post()->item_count(), c.post.size());
  }
}

// Counts the two messages that say a pass is left out of the build, first for the product mask,
// then for a mask that adds damage (0x100000) and overscan (0x200000). Neither may appear, and the
// passes must exist exactly when their bits are set.
TEST(FilmFilter, damage_and_overscan_passes_are_built_without_left_out_lines) {
  const std::string log = test::scratch_dir() + "/film_filter_left_out.log";
  // The counts below cover the whole file, so lines left by an earlier run would be added to them.
  std::filesystem::remove(log);
  detail::reset_plugin_log_for_testing(log);
  const auto lines = [&log](const std::string& needle) { return test::count_lines_with(log, needle); };
  const std::string damage = "INFO: Base Filter: the film damage pass is not part of this build";
  const std::string overscan = "INFO: Base Filter: the overscan pass is not part of this build";
  // Building is all that is needed here, so the filter is dropped at once. The one built next is
  // kept because its passes are looked at after the log has been read.
  make_film(masked_state(processor::product_tool_mask));
  const int product_damage = lines(damage);
  const int product_overscan = lines(overscan);
  auto every = make_film(masked_state(processor::product_tool_mask | 0x100000 | 0x200000));
  const int every_damage = lines(damage);
  const int every_overscan = lines(overscan);
  // The shared log is put back before the expectations; other tests count lines in it and would
  // miss theirs if the log stayed redirected.
  detail::reset_plugin_log_for_testing(plugin_log_path());
  EXPECT_EQ(product_damage, 0);
  EXPECT_EQ(product_overscan, 0);
  EXPECT_EQ(every_damage, 0);
  EXPECT_EQ(every_overscan, 0);
  EXPECT_TRUE(every.get_base()->passes().overscan_kernel);
  EXPECT_TRUE(every.get_base()->passes().film_damage_kernel);
  EXPECT_FALSE(make_film(masked_state(processor::product_tool_mask)).get_base()->passes().film_damage_kernel);
}

// The mask adds halation (0x200), the colour head (0x80) and the overscan (0x200000), but not the
// damage pass. Its listener slot is there all the same, which makes four listeners for three
// receiving passes, and calling it without a damage pass has to be harmless.
TEST(FilmFilter, the_overscan_pass_publishes_to_every_masked_pass_after_the_damage_listener) {
  const State state = masked_state(processor::product_tool_mask | 0x200 | 0x80 | 0x200000);
  processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "", false, "");
  const auto& base = film.get_base()->passes();
  ASSERT_TRUE(base.overscan_kernel);
  // The film-damage slot, then halation, grain and colour head.
  EXPECT_EQ(base.overscan_kernel->get_mask_listeners().size(), 4u);
  auto mask = test::make_texture(8, 8);
  base.overscan_kernel->set_mask(mask);
  // No frame is rendered here: the test stores a mask in the pass and calls the listeners itself,
  // in the order they were registered.
  for (const auto& listener : base.overscan_kernel->get_mask_listeners()) listener();
  EXPECT_EQ(base.film_grain_kernel->get_overscan_texture(), mask);
  EXPECT_EQ(base.halation_kernel->get_overscan_texture(), mask);
  EXPECT_EQ(base.color_head_kernel->get_overscan_mask(), mask);
}

// Follows the damage pass through three states: overscan on, where it gets the published mask;
// overscan off, where it falls back to the external mask; and damage itself off, where only its
// switch in the chain changes.
TEST(FilmFilter, the_damage_pass_takes_the_overscan_mask_first_and_drops_it_when_the_overscan_is_off) {
  State state = masked_state(processor::product_tool_mask | 0x100000 | 0x200000);
  state.overscan.enabled = true;
  state.film_damage.enabled = true;
  processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "", false, "");
  const auto& base = film.get_base()->passes();
  ASSERT_TRUE(base.overscan_kernel);
  ASSERT_TRUE(base.film_damage_kernel);
  auto mask = test::make_texture(8, 8);
  base.overscan_kernel->set_mask(mask);
  // Only the first listener is called, so this passes only if the damage pass is the first to be
  // told about a new mask.
  base.overscan_kernel->get_mask_listeners().front()();
  EXPECT_EQ(base.film_damage_kernel->get_damage_mask(), mask);

  auto external = test::make_texture(4, 4);
  film.get_base()->set_external_mask(external);
  state.overscan.enabled = false;
  // The update has to clear the mask published earlier as well as switch the pass over. Otherwise
  // the damage would go on using the mask of an overscan that no longer runs.
  film.get_base()->update(state);
  EXPECT_FALSE(base.film_damage_kernel->get_damage_mask());
  EXPECT_EQ(base.film_damage_kernel->get_mask_texture(), external);
  const auto& items = film.get_base()->items();
  // The iterator is read again after the next update, so update has to change the switches in
  // place. If it refilled the item list, this iterator would dangle.
  const auto damage = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.name == "film damage"; });
  ASSERT_NE(damage, items.end());
  EXPECT_TRUE(damage->enabled);
  state.film_damage.enabled = false;
  film.get_base()->update(state);
  EXPECT_FALSE(damage->enabled);
}

TEST(FilmFilter, tool_mask_sets_include_flags_and_input_switch) {
  const State product = masked_state(processor::product_tool_mask);
  EXPECT_TRUE(product.input.enabled);
  EXPECT_TRUE(product.input.ca_reduction.include);
  EXPECT_TRUE(product.grain_options.include);
  EXPECT_TRUE(product.output.include);
  EXPECT_FALSE(product.input.camera.include);
  EXPECT_FALSE(product.film.include);
  EXPECT_FALSE(product.print_options.include);
  EXPECT_FALSE(product.output.false_colors.include);
  EXPECT_FALSE(product.overscan.include);
  EXPECT_FALSE(product.film_damage.include);
  // Two-bit tools: either bit includes them.
  EXPECT_TRUE(masked_state(0x4000).print_options.include);
  // 0x4000 brings in the print options together with the colour head, while 0x80 brings in the
  // colour head alone. The print options are reached by 0x20 too, as the table of chains shows.
  EXPECT_TRUE(masked_state(0x4000).print_options.color_head.include);
  EXPECT_TRUE(masked_state(0x80).print_options.color_head.include);
  EXPECT_FALSE(masked_state(0x80).print_options.include);
  EXPECT_TRUE(masked_state(0x80000000u).color_checker.include);
}

TEST(FilmFilter, monitor_transforms_follow_either_view) {
  struct Case {
    bool false_colors;
    bool clipping;
    bool transforms;
  };
  // The transforms are expected whenever at least one of the views is on; the four rows are the
  // full truth table.
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "false colours " << c.false_colors << ", clipping " << c.clipping);
    const State state = masked_state(processor::product_tool_mask | 0x2000, [&](State& s) {
      s.output.false_colors.enabled = c.false_colors;
      s.output.clipping_colors.enabled = c.clipping;
    });
    auto film = make_film(state);
    const auto& items = film.get_post()->items();
    // Five entries, because bit 0x2000 adds the false colours: output blend, input transform,
    // false colours, clipping colours, output transform. The two transforms enclose the views, at
    // positions 1 and 4.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].name, "input transform");
    EXPECT_EQ(items[1].enabled, c.transforms);
    EXPECT_EQ(items[4].name, "output transform");
    EXPECT_EQ(items[4].enabled, c.transforms);
  }
}

// Covers three routes into the passes: the external mask given to the constructor, an overscan
// mask published later, and the source texture, which the output blend at the end needs as well as
// the first pass.
TEST(FilmFilter, masks_and_blend_source_reach_the_passes) {
  const State state = masked_state(processor::product_tool_mask | 0x200 | 0x80);
  auto external = test::make_texture(4, 4);
  processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, external, "", false, "");
  const auto& base = film.get_base()->passes();
  ASSERT_TRUE(base.film_grain_kernel);
  ASSERT_TRUE(base.halation_kernel);
  ASSERT_TRUE(base.color_head_kernel);
  // The external mask while the overscan pass is off.
  EXPECT_EQ(base.film_grain_kernel->get_mask_texture(), external);
  EXPECT_EQ(base.halation_kernel->get_mask_texture(), external);

  // A published overscan mask reaches every masked pass that exists.
  OverscanMask publisher;
  // The mask bits leave the overscan pass out, so a bare publisher stands in for it. Attaching
  // registers the listeners; they hand the mask on only when they are called, which the loop below
  // does.
  film.get_base()->attach_overscan_mask(publisher);
  auto mask = test::make_texture(8, 8);
  publisher.set_mask(mask);
  for (const auto& listener : publisher.get_mask_listeners()) listener();
  EXPECT_EQ(base.film_grain_kernel->get_overscan_texture(), mask);
  EXPECT_EQ(base.halation_kernel->get_overscan_texture(), mask);
  EXPECT_EQ(base.color_head_kernel->get_overscan_mask(), mask);

  // Every new source of the film filter is the output blend's blend source.
  auto source = test::make_texture(8, 8);
  film.set_source(source);
  EXPECT_EQ(film.get_post()->passes().output_blend->get_blend_source(), source);
  // Also when the textures come with process.
  auto next = test::make_texture(8, 8, test::ramp_image(8, 8));
  // The textures given here replace those set before. If the new source did not reach the post
  // chain too, the output blend would mix the result with the previous frame.
  film.process(next, test::make_texture(8, 8), false);
  EXPECT_EQ(film.get_post()->passes().output_blend->get_blend_source(), next);
}

TEST(FilmFilter, cineon_print_log_space_uses_the_cineon_tables) {
  const auto& space = processor::cineon_print_log_space();
  // The same object is returned by each call, so its address and its tables can be relied on
  // between calls.
  EXPECT_EQ(&space, &processor::cineon_print_log_space());
  EXPECT_EQ(space.id, "cineon_print_log");
  EXPECT_EQ(space.name, "Cineon Film Log");
  EXPECT_EQ(space.type, KRVS_ColorSpace);
  EXPECT_EQ(space.expandable, 0u);
  // The function part is the identity and the table part is not, so the conversion is done by the
  // tables alone, with separate ones for forward and inverse.
  EXPECT_EQ(space.transform_func.is_identity, 1u);
  EXPECT_EQ(space.transform_lut.is_identity, 0u);
  EXPECT_EQ(space.transform_lut.forward.enabled, 1u);
  EXPECT_EQ(space.transform_lut.inverse.enabled, 1u);
  EXPECT_NE(space.transform_lut.forward.data, space.transform_lut.inverse.data);
}

// A 64 x 48 frame with mid-tone colours and an alpha that varies per row.
std::vector<float> frame_pixels(std::uint64_t w, std::uint64_t h) {
  std::vector<float> pixels(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      float* p = &pixels[(y * w + x) * 4];
      // For 64 x 48 red runs from 0.3 to 0.694, blue from 0.6 down to 0.306 and alpha from 0.2 to
      // 0.7875. Nothing touches 0 or 1, so a clamp in the chain cannot hide an error.
      p[0] = 0.3f + 0.4f * static_cast<float>(x) / static_cast<float>(w);
      p[1] = 0.45f;
      p[2] = 0.6f - 0.3f * static_cast<float>(y) / static_cast<float>(h);
      p[3] = 0.2f + 0.6f * static_cast<float>(y) / static_cast<float>(h);
    }
  }
  return pixels;
}

// Builds a new filter and new textures for a single frame. The tests of kept filters use the
// result as their reference, since nothing from an earlier frame can be in it.
std::vector<float> run_film(const State& state, const std::vector<float>& pixels, std::uint64_t w, std::uint64_t h) {
  auto film = make_film(state);
  auto source = test::make_texture(w, h, pixels);
  auto destination = test::make_texture(w, h);
  film.set_source(source);
  film.set_destination(destination);
  film.process();
  return test::read_pixels(*destination);
}

// The grain is judged by statistics over all colour values, because its pattern has no simple
// expected picture: the spread of the differences shows that there is grain, and their mean shows
// that the tone has not shifted.
TEST(FilmFilter, product_build_grains_a_frame_and_keeps_its_alpha) {
  const std::uint64_t w = 64, h = 48;
  const auto pixels = frame_pixels(w, h);
  const auto grained = run_film(masked_state(processor::product_tool_mask), pixels, w, h);
  ASSERT_EQ(grained.size(), pixels.size());
  double sum = 0.0, sum2 = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_FLOAT_EQ(grained[i + 3], pixels[i + 3]) << "alpha of pixel " << i / 4;
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(std::isfinite(grained[i + k]));
      const double d = grained[i + k] - pixels[i + k];
      sum += d;
      sum2 += d * d;
      ++n;
    }
  }
  const double mean = sum / static_cast<double>(n);
  // The mean is subtracted, so an even shift of the whole frame does not count as grain.
  // Differences of +0.01 and -0.01 in equal parts give a deviation of 0.01; a constant +0.01 gives
  // 0.
  const double deviation = std::sqrt(sum2 / static_cast<double>(n) - mean * mean);
  EXPECT_GT(deviation, 0.005) << "the frame comes back grained";
  EXPECT_LT(std::fabs(mean), 0.1) << "grain keeps the frame's tone";

  // Grain off: the chain leaves the frame as it was (the white balance at zero is a no-op).
  const auto plain = run_film(masked_state(processor::product_tool_mask, [](State& s) { s.grain_options.enabled = false; }),
                              pixels, w, h);
  // Not an exact comparison: with the grain off the input and output transforms still run, and the
  // round trip through the working space costs a little precision.
  for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(plain[i], pixels[i], 2e-3f) << i;

  // Opacity 0 gives back the source exactly.
  const auto untouched = run_film(masked_state(processor::product_tool_mask, [](State& s) { s.output.opacity.value = 0.0f; }),
                                  pixels, w, h);
  EXPECT_EQ(untouched, pixels);
}

TEST(FilmFilter, false_colour_view_runs_in_the_post_chain_with_the_frames_alpha) {
  // Grain off, so the base chain gives the frame back and the view sees it in the working colours:
  // without the legend every pixel is one of the 16 level colours, encoded by the output transform.
  const std::uint64_t w = 64, h = 48;
  const auto pixels = frame_pixels(w, h);
  for (bool legend : {false, true}) {
    SCOPED_TRACE(legend ? "legend on" : "legend off");
    const State state = masked_state(processor::product_tool_mask | 0x2000, [&](State& s) {
      s.grain_options.enabled = false;
      s.output.false_colors.enabled = true;
      s.output.false_colors.scale_enabled = legend;
    });
    const auto out = run_film(state, pixels, w, h);
    std::vector<std::vector<float>> colours;
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_FLOAT_EQ(out[i + 3], pixels[i + 3]) << "alpha of pixel " << i / 4;
      const std::vector<float> rgb(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(i + 3));
      // Collects the distinct colours by exact float comparison. That works because pixels of one
      // level get the very same colour; a blend between levels would push the count past 16.
      if (std::find(colours.begin(), colours.end(), rgb) == colours.end()) colours.push_back(rgb);
    }
    if (legend) {
      EXPECT_GT(colours.size(), 16u) << "the label panel is drawn over the mapped frame";
    } else {
      EXPECT_LE(colours.size(), 16u);
      // The frame spans several levels, so a view that painted everything in one colour would fail
      // here.
      EXPECT_GE(colours.size(), 2u);
    }
  }
}

// One filter kept over a run of frames and State changes renders, at every step, what a filter
// built for that step's State renders; the steps that change what the chains are built from build
// a new one, the others keep it.
TEST(FilmFilter, kept_filter_renders_what_a_new_filter_renders) {
  const std::uint64_t w = 64, h = 48;
  const auto pixels = frame_pixels(w, h);
  // Adds halation (0x200), bloom (0x800), vignette (0x1000) and gate weave (0x8000) to the product
  // passes, so that both chains have work to do and there are passes to leave out in later steps.
  const std::uint32_t mask = processor::product_tool_mask | 0x200 | 0x800 | 0x1000 | 0x8000;
  // Each step starts again from this same State and applies only its own edit, so edits do not add
  // up: the step after "another seed" is back at seed 7. Seed, time and canvas are fixed to make
  // the grain repeatable.
  const auto frame = [&](const std::function<void(State&)>& edit) {
    return masked_state(mask, [&](State& s) {
      s.grain_options.canvas_size = {128.0f, 96.0f};
      s.frame.seed = 7;
      s.frame.time = 10.0;
      s.halation_options.enabled = true;
      s.vignette_options.enabled = true;
      s.gate_weave.enabled = true;
      s.gate_weave.translate_x = 0.01f;
      if (edit) edit(s);
    });
  };
  struct Step {
    const char* name;
    State state;
    // Whether this step should give a new filter, judged against the State of the step before it.
    bool rebuilds;
  };
  // The order is part of the test. A rebuild is expected when an include flag or the grain canvas
  // differs from the previous step, so "grain back in" rebuilds although its State is that of the
  // first frame. Neighbouring steps must also differ in their picture, which is checked at the end
  // of each round.
  const std::vector<Step> steps = {
      {"first frame", frame({}), true},
      {"next frame", frame([](State& s) { s.frame.time = 11.0; }), false},
      {"the first frame again", frame({}), false},
      {"another seed", frame([](State& s) { s.frame.seed = 8; }), false},
      {"more grain, other colour",
       frame([](State& s) {
         s.grain_options.amount.value = s.grain_options.amount.max;
         s.grain_options.color.value = s.grain_options.color.min;
       }),
       false},
      {"noise grain", frame([](State& s) { s.grain_options.type = states::GrainType::noise; }), false},
      {"grain switched off", frame([](State& s) { s.grain_options.enabled = false; }), false},
      {"gate weave moved", frame([](State& s) { s.gate_weave.translate_y = -0.02f; }), false},
      {"another input space", frame([](State& s) { s.input.space = processor::cineon_print_log_space(); }), false},
      {"another grain canvas", frame([](State& s) { s.grain_options.canvas_size = {160.0f, 120.0f}; }), true},
      {"grain left out", frame([](State& s) { s.grain_options.include = false; }), true},
      {"grain back in", frame({}), true},
      {"vignette left out", frame([](State& s) { s.vignette_options.include = false; }), true},
      {"bloom left out, halation alone", frame([](State& s) { s.bloom_options.include = false; }), true},
  };
  processor::KeptFilm kept;
  // Holds on to the previous base chain, not just its address. Otherwise a rebuilt chain could be
  // allocated at the freed address and look like the kept one. It starts empty, so the first step
  // counts as a rebuild.
  std::shared_ptr<processor::Base> last_base;
  std::vector<float> last;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto source = test::make_texture(w, h, pixels);
    auto destination = test::make_texture(w, h);
    processor::Film& film = kept.get(test::gpu_queue(), step.state);
    EXPECT_EQ(film.get_base() != last_base, step.rebuilds);
    last_base = film.get_base();
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    // The release has to come before the use counts are read, since the filter holds both textures
    // from the moment they are set.
    film.release_textures();
    // Nothing of the kept filter holds on to the frame's images.
    EXPECT_EQ(source.use_count(), 1);
    EXPECT_EQ(destination.use_count(), 1);
    const auto out = test::read_pixels(*destination);
    // Exact equality: the grain depends on the State alone, so anything carried over from an
    // earlier step would show up as a difference.
    EXPECT_EQ(out, run_film(step.state, pixels, w, h));
    EXPECT_NE(out, last) << "each step changes the picture";
    last = out;
  }
  // After a reset the next frame builds anew.
  const State first = steps.front().state;
  processor::KeptFilm other;
  // Keeping the pointer over the reset keeps the old chain alive, so the last comparison cannot be
  // fooled by a reused address. The second call with an equal State has to return the same chain.
  const auto base = other.get(test::gpu_queue(), first).get_base();
  EXPECT_EQ(other.get(test::gpu_queue(), first).get_base(), base);
  other.reset();
  EXPECT_NE(other.get(test::gpu_queue(), first).get_base(), base);
}

// After a frame and the chain's release, no pass of a kept filter holds on to an image of the frame,
// also those that run kernels of their own inside (the defringe's overlay and reduction, the
// false-colour view's colours and scale): the working textures are all back in the frame pool, so
// dropping the idle filter gives the pool nothing more.
TEST(FilmFilter, an_idle_kept_filter_holds_no_image_of_the_last_frame) {
  const std::uint64_t w = 64, h = 48;
  const auto pixels = frame_pixels(w, h);
  struct Case {
    const char* name;
    std::function<void(State&)> edit;
  };
  const std::vector<Case> cases = {
      {"defringe", [](State& s) { s.input.ca_reduction.enabled = true; }},
      {"false colours with their scale",
       [](State& s) {
         s.output.false_colors.enabled = true;
         s.output.false_colors.scale_enabled = true;
       }},
      {"false colours alone",
       [](State& s) {
         s.output.false_colors.enabled = true;
         s.output.false_colors.scale_enabled = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const State state = masked_state(processor::product_tool_mask | 0x4 | 0x2000, c.edit);
    // Empties the pool first, so that the bytes counted after the frames come from this case
    // alone.
    frame_pool::clear();
    processor::KeptFilm kept;
    // The first frame builds the filter and the second reuses it, so a texture left behind by a
    // kept pass is caught in both situations.
    for (int frame = 0; frame < 2; ++frame) {
      auto source = test::make_texture(w, h, pixels);
      auto destination = test::make_texture(w, h);
      processor::Film& film = kept.get(test::gpu_queue(), state);
      film.set_source(source);
      film.set_destination(destination);
      film.process();
      film.release_textures();
      EXPECT_EQ(source.use_count(), 1) << "frame " << frame;
      EXPECT_EQ(destination.use_count(), 1) << "frame " << frame;
      EXPECT_EQ(test::read_pixels(*destination), run_film(state, pixels, w, h)) << "frame " << frame;
    }
    const std::uint64_t idle = frame_pool::free_bytes();
    EXPECT_GT(idle, 0u) << "the working textures went back to the pool";
    kept.reset();
    // A pass that still held a working texture would give it back only when the filter is
    // destroyed, and the free bytes would grow on the reset.
    EXPECT_EQ(frame_pool::free_bytes(), idle) << "the idle filter still held a working texture";
  }
  frame_pool::clear();
}

// The working textures of the chains go back to the frame pool after each frame: two instances'
// kept filters on one queue share them, neither holds one between frames, and both render what a
// new filter renders.
TEST(FilmFilter, kept_filters_on_one_queue_share_the_texture_between_their_chains) {
  const std::uint64_t w = 64, h = 48;
  const auto pixels = frame_pixels(w, h);
  const auto state = [](std::uint32_t seed) {
    return masked_state(processor::product_tool_mask, [&](State& s) {
      s.grain_options.canvas_size = {128.0f, 96.0f};
      s.frame.seed = seed;
    });
  };
  // The byte counts below are exact, so the pool has to be empty at the start.
  frame_pool::clear();
  processor::KeptFilm first, second;
  // Renders one frame the way a host would with a kept filter: get, set the textures, process,
  // release. The working textures are back in the pool when it returns.
  const auto frame = [&](processor::KeptFilm& kept, const State& s) {
    auto source = test::make_texture(w, h, pixels);
    auto destination = test::make_texture(w, h);
    processor::Film& film = kept.get(test::gpu_queue(), s);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    film.release_textures();
    return test::read_pixels(*destination);
  };
  // The chains' two working textures (a launch never writes the one it reads).
  const std::uint64_t texture_bytes = 2 * w * h * 16;
  for (const std::uint32_t seed : {3u, 4u}) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(frame(first, state(seed)), run_film(state(seed), pixels, w, h));
    // 16 bytes are four floats per pixel, so the two textures take 2 * 64 * 48 * 16 = 98304 bytes.
    // If the second filter allocated a pair of its own, the pool would hold more after its frame.
    EXPECT_EQ(frame_pool::free_bytes(), texture_bytes);
    // The second filter uses seeds 13 and 14 against 3 and 4 in the first, so pixels left over
    // from the other filter in a shared texture would not match the reference.
    EXPECT_EQ(frame(second, state(seed + 10)), run_film(state(seed + 10), pixels, w, h));
    EXPECT_EQ(frame_pool::free_bytes(), texture_bytes);
  }
  frame_pool::clear();
}

// The destination a kept filter offers shares the grain pass's working memory: frames rendered into
// it, one after the other, equal what a new filter renders into a texture of its own; without a
// running grain pass the filter offers none.
TEST(FilmFilter, an_output_on_the_grain_pass_memory_renders_what_a_new_filter_renders) {
  const std::uint64_t w = 64, h = 48;
  const auto pixels = frame_pixels(w, h);
  const auto state = [](std::uint32_t seed, bool grain) {
    return masked_state(processor::product_tool_mask, [&](State& s) {
      s.grain_options.canvas_size = {128.0f, 96.0f};
      s.grain_options.enabled = grain;
      s.frame.seed = seed;
    });
  };
  processor::KeptFilm kept;
  // Returning to seed 5 after 6 shows that the frame rendered in between leaves nothing behind in
  // the shared memory.
  for (const std::uint32_t seed : {5u, 6u, 5u}) {
    SCOPED_TRACE(seed);
    auto source = test::make_texture(w, h, pixels);
    processor::Film& film = kept.get(test::gpu_queue(), state(seed, true));
    // The output is asked for before the frame is rendered and must match the source's
    // description, because it takes the place of a destination texture of the test's own.
    const auto output = film.output_texture(source->get_desc());
    ASSERT_TRUE(output) << "the test device keeps the grain pass's memory on the host";
    EXPECT_EQ(output->get_desc(), source->get_desc());
    film.set_source(source);
    film.set_destination(output);
    film.process();
    film.release_textures();
    // Read after the release: letting go of the frame's textures must not disturb the pixels in
    // the output, although they lie in the memory of the grain pass.
    EXPECT_EQ(test::read_pixels(*output), run_film(state(seed, true), pixels, w, h));
  }
  auto source = test::make_texture(w, h, pixels);
  // The grain pass is still in the chain here but switched off, and that is enough for the filter
  // to return no texture. A caller has to be ready for that and bring its own destination.
  EXPECT_FALSE(kept.get(test::gpu_queue(), state(5, false)).output_texture(source->get_desc()));
}

// With no pass to write the destination, the filter has to copy the source itself; without the
// copy the destination would keep whatever it held before. The copy is exact, alpha included.
TEST(FilmFilter, empty_chains_copy_the_source_into_the_destination) {
  const std::uint64_t w = 32, h = 24;
  const auto pixels = frame_pixels(w, h);
  const State state = masked_state(0, [](State& s) {
    s.input.include = false;
    s.output.clipping_colors.include = false;
  });
  EXPECT_EQ(run_film(state, pixels, w, h), pixels);
}

}  // namespace
}  // namespace korvesta
