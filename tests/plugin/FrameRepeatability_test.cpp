// What a host relies on when it renders a frame more than once, in pieces or at a proxy scale: the
// instance's own seed, one picture per frame, strips that stitch into the whole frame, proxy grain
// that looks like the full render scaled down, and flags that say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "common/GrainStatistics.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::ParamValue;
using korvesta::ofxhost::RenderOptions;
using korvesta::ofxhost::SavedValues;

// Flat grey: every pixel's difference from the mean is grain, so two renders correlate only as
// much as their grain does.
FloatImage flat_grey(int width, int height, float grey = 0.45f) {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = p[1] = p[2] = grey;
      p[3] = 1.0f;
    }
  }
  return image;
}

FloatImage render_at(Instance& instance, const FloatImage& source, double time) {
  RenderOptions options;
  options.time = time;
  return instance.render(source, options).output;
}

int seed_of(const Instance& instance) { return std::get<int>(instance.getParam("randomSeed")); }

TEST(FrameRepeatability, each_new_instance_draws_a_hidden_persistent_seed_and_a_restored_one_keeps_its_own) {
  Host host;
  auto first = start(host, product_bundle);
  auto second = host.createInstance();
  EXPECT_NE(seed_of(*first), 0);
  EXPECT_NE(seed_of(*second), 0);
  EXPECT_NE(seed_of(*first), seed_of(*second));
  EXPECT_EQ(first->paramProperty("randomSeed", kOfxParamPropSecret), 1);
  EXPECT_EQ(first->paramProperty("randomSeed", kOfxParamPropPersistant), 1);
  EXPECT_EQ(first->paramProperty("randomSeed", kOfxParamPropAnimates), 0);

  // A project that reloads the first instance restores its seed, and with it its grain.
  auto restored = host.createInstance(kOfxImageEffectContextFilter, SavedValues{{"randomSeed", seed_of(*first)}});
  EXPECT_EQ(seed_of(*restored), seed_of(*first));
  const FloatImage source = flat_grey(96, 64);
  EXPECT_EQ(render_at(*restored, source, 4.0).pixels, render_at(*first, source, 4.0).pixels);
}

// A frame is one picture: rendered again it is the same bit for bit; the next frame, another
// instance or another field has grain of its own.
TEST(FrameRepeatability, a_frame_renders_identically_and_other_frames_or_instances_are_uncorrelated) {
  Host host;
  auto instance = start(host, product_bundle);
  auto other = host.createInstance();
  const FloatImage source = flat_grey(256, 160);
  const FloatImage frame = render_at(*instance, source, 0.0);
  EXPECT_EQ(render_at(*instance, source, 0.0).pixels, frame.pixels);

  const struct {
    const char* what;
    Instance* instance;
    double time;
  } others[] = {{"frame 1", instance.get(), 1.0}, {"frame 10", instance.get(), 10.0},
                {"second field", instance.get(), 0.5}, {"other instance", other.get(), 0.0}};
  for (const auto& o : others) {
    const FloatImage rendered = render_at(*o.instance, source, o.time);
    EXPECT_LT(std::fabs(korvesta::test::channel_correlation(frame.pixels, rendered.pixels)), 0.05) << o.what;
  }
  // Rendering frame 1 in between changes nothing of frame 0.
  EXPECT_EQ(render_at(*instance, source, 0.0).pixels, frame.pixels);
}

// An instance keeps its film filter from frame to frame: over a run of frames, parameter changes
// and frame sizes, every frame is what a new instance with the same seed renders for it.
TEST(FrameRepeatability, frames_of_one_instance_equal_the_frames_of_new_instances) {
  Host host;
  auto instance = start(host, all_tools_bundle);
  const int seed = seed_of(*instance);
  using Edit = std::pair<const char*, ParamValue>;
  const struct {
    const char* what;
    int width;
    double time;
    std::vector<Edit> edits;
  } frames[] = {
      {"frame 0", 96, 0.0, {}},
      {"frame 1", 96, 1.0, {}},
      {"more grain", 96, 1.0, {{"grainAmount", 90.0}}},
      {"another grain profile", 96, 2.0, {{"grainProfileSelector", std::string("coarse_negative")}}},
      {"a wider frame", 128, 2.0, {}},
      {"another input space", 128, 3.0, {{"inputSource", std::string("rec_2020_g22")}}},
      {"grain off", 128, 3.0, {{"grainEnabled", false}}},
      {"grain on again", 96, 0.0, {{"grainEnabled", true}}},
  };
  std::vector<Edit> so_far;
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.what);
    for (const auto& [name, value] : frame.edits) {
      instance->setParam(name, value);
      so_far.emplace_back(name, value);
    }
    const FloatImage source = ramp(frame.width, 64);
    auto fresh = host.createInstance(kOfxImageEffectContextFilter, SavedValues{{"randomSeed", seed}});
    for (const auto& [name, value] : so_far) fresh->setParam(name, value);
    EXPECT_EQ(render_at(*instance, source, frame.time).pixels, render_at(*fresh, source, frame.time).pixels);
  }
}

// A host that renders a frame in pieces (render windows) gets the pixels of one whole render, in
// the product build and with every tool.
TEST(FrameRepeatability, strips_of_a_frame_stitch_into_the_whole_render) {
  for (const char* bundle : {product_bundle, all_tools_bundle}) {
    SCOPED_TRACE(bundle);
    Host host;
    auto instance = start(host, bundle);
    const FloatImage source = ramp(120, 84);
    RenderOptions whole;
    whole.time = 3.0;
    const FloatImage expected = instance->render(source, whole).output;
    EXPECT_EQ(instance->render(source, whole).output.pixels, expected.pixels) << "rendered twice";

    const struct {
      const char* what;
      std::vector<OfxRectI> windows;
    } layouts[] = {
        {"four row strips", {{0, 0, 120, 21}, {0, 21, 120, 42}, {0, 42, 120, 63}, {0, 63, 120, 84}}},
        {"two columns of odd widths", {{0, 0, 37, 84}, {37, 0, 120, 84}}},
    };
    for (const auto& layout : layouts) {
      FloatImage stitched(source.width, source.height);
      for (const OfxRectI& window : layout.windows) {
        RenderOptions part = whole;
        part.renderWindow = window;
        const FloatImage rendered = instance->render(source, part).output;
        for (int y = window.y1; y < window.y2; ++y) {
          std::copy(rendered.at(window.x1, y), rendered.at(window.x1, y) + 4 * (window.x2 - window.x1),
                    stitched.at(window.x1, y));
        }
      }
      EXPECT_EQ(stitched.pixels, expected.pixels) << layout.what;
    }
  }
}

// A half-scale proxy looks like the full render scaled down: its grain has the spread of the full
// render's grain averaged over 2 x 2 pixels, not the full render's own.
TEST(FrameRepeatability, half_scale_proxy_grain_matches_the_full_render_scaled_down) {
  const struct {
    const char* what;
    const char* mode;
  } modes[] = {{"analogue grain", "Analogue"}, {"noise grain", "Noise"}};
  for (const auto& m : modes) {
    Host host;
    auto instance = start(host, product_bundle);
    instance->setParamFromString("grainTypeGenerator", m.mode);
    constexpr int width = 384, height = 256;
    const FloatImage full = render_at(*instance, flat_grey(width, height), 2.0);
    FloatImage reduced(width / 2, height / 2);
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        for (int c = 0; c < 4; ++c) {
          reduced.at(x, y)[c] = 0.25f * (full.at(2 * x, 2 * y)[c] + full.at(2 * x + 1, 2 * y)[c] +
                                         full.at(2 * x, 2 * y + 1)[c] + full.at(2 * x + 1, 2 * y + 1)[c]);
        }
      }
    }
    RenderOptions proxy;
    proxy.time = 2.0;
    proxy.renderScaleX = proxy.renderScaleY = 0.5;
    const FloatImage half = instance->render(flat_grey(width / 2, height / 2), proxy).output;
    const double expected = korvesta::test::channel_deviation(reduced.pixels);
    const double got = korvesta::test::channel_deviation(half.pixels);
    EXPECT_NEAR(got / expected, 1.0, 0.15) << m.what << ": proxy " << got << ", full scaled down " << expected
                                           << ", full " << korvesta::test::channel_deviation(full.pixels);
  }
}

// The host program as a user runs it: the sample rendered twice, and in four strips, writes the
// same picture.
TEST(FrameRepeatability, the_host_program_renders_a_frame_twice_and_in_four_strips_alike) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr);
  const std::string dir = std::string(scratch) + "/strips";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  korvesta::ofxhost::writeImage(dir + "/in.exr", ramp(90, 60));
  // One instance per run: the seed is the project's, restored as a saved project would be.
  const auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> arguments{"--input", dir + "/in.exr", "--output", dir + "/" + name, "--time", "7",
                                       "--set", "randomSeed=4711"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const HostRun result = run_host(product_bundle, arguments, {}, dir + "/" + name + ".txt");
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.errors;
    return korvesta::ofxhost::readImage(dir + "/" + name).pixels;
  };
  const std::vector<float> whole = run("whole.exr", {});
  EXPECT_EQ(run("again.exr", {}), whole);
  EXPECT_EQ(run("strips.exr", {"--strips", "4"}), whole);
  EXPECT_NE(run("frame8.exr", {"--time", "8"}), whole);
}

// Grain changes the picture from frame to frame even for a still source: the host must not reuse
// one rendered frame for every time. Without grain nothing varies.
TEST(FrameRepeatability, output_is_frame_varying_while_grain_is_on) {
  Host host;
  auto instance = start(host, product_bundle);
  EXPECT_EQ(instance->clipPreferences()[kOfxImageEffectFrameVarying], 1);
  instance->setParam("grainEnabled", false);
  EXPECT_EQ(instance->clipPreferences()[kOfxImageEffectFrameVarying], 0);
  instance->setParam("grainEnabled", true);
  EXPECT_EQ(instance->clipPreferences()[kOfxImageEffectFrameVarying], 1);
}

// Every tool that draws per frame makes the output frame varying on its own; with all of them off a
// still source gives a still output.
TEST(FrameRepeatability, each_tool_that_changes_per_frame_alone_makes_the_output_frame_varying) {
  const char* const per_frame[] = {"grainEnabled", "filmBreathEnabled", "gateWeaveEnabled", "filmDamageEnabled"};
  Host host;
  auto instance = start(host, all_tools_bundle);
  for (const char* name : per_frame) {
    instance->setParam(name, false);
  }
  EXPECT_EQ(instance->clipPreferences()[kOfxImageEffectFrameVarying], 0);
  for (const char* name : per_frame) {
    instance->setParam(name, true);
    EXPECT_EQ(instance->clipPreferences()[kOfxImageEffectFrameVarying], 1) << name << " alone";
    instance->setParam(name, false);
  }
}

}  // namespace
