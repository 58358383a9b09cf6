// Several instances render their own frames at once through the project's host while its editing
// thread switches presets and changes parameters of some of them. Every host run must end cleanly
// (under ThreadSanitizer: with no report), and each instance the editing thread leaves alone must
// render exactly the frames one instance alone renders one after the other with the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TestTmp.h"
#include "plugin/PluginTestSupport.h"

namespace {

namespace fs = std::filesystem;
using korvesta::ofxhost::FloatImage;
using plugin_test::HostRun;

struct Case {
  const char* name;
  const char* bundle;
  std::vector<std::string> sets;   // the settings every instance starts from
  std::vector<std::string> edits;  // what the editing thread sets, round after round
  std::vector<std::string> host;   // further host options of both runs
  int instances;
  int edited;  // instances 0..edited-1 are edited
  int frames;  // per instance
};

// Every instance gets the same seed, so that an instance's frame at time T equals its reference's.
const std::vector<std::string> kSeed{"--set", "randomSeed=4242"};

const std::vector<Case> kCases = {
    // The host-memory copies of each render run on threads of the multi-thread suite.
    {"product_grain_presets_and_amounts",
     KORVESTA_GRAIN_BUNDLE,
     {"--set", "grainAmount=60", "--set", "grainIsClustered=true"},
     {"--edit", "grainProfileSelector=fine_negative", "--edit", "grainAmount=20", "--edit",
      "grainProfileSelector=coarse_negative", "--edit", "grainEnabled=false", "--edit", "grainClusterSize=1.5",
      "--edit", "grainEnabled=true", "--edit", "grainProfileSelector=standard_negative"},
     {"--threads", "3"},
     4,
     2,
     2},
    {"product_through_the_hosts_opencl_queue",
     KORVESTA_GRAIN_BUNDLE,
     {"--set", "grainColorAmount=40"},
     {"--edit", "grainProfileSelector=scan_noise", "--edit", "grainAmount=80", "--edit",
      "grainProfileSelector=fine_negative"},
     {"--opencl"},
     4,
     2,
     2},
    {"looks_with_presets_switched",
     KORVESTA_GRAIN_ALL_TOOLS_BUNDLE,
     {"--set", "halationEnabled=true", "--set", "bloomCorrectionEnabled=true", "--set", "filmDamageEnabled=true",
      "--set", "filmBreathEnabled=true", "--set", "gateWeaveEnabled=true"},
     {"--edit", "halationProfileSelector=soft_halo", "--edit", "filmDamageGlobalPresetSelector=heavy_wear",
      "--edit", "bloomProfileSelector=dreamy_bloom", "--edit", "halationPower=30", "--edit",
      "filmBreathProfileSelector=old_print_flicker", "--edit", "gateWeaveProfileSelector=worn_projector", "--edit",
      "filmDamageGlobalPresetSelector=standard_dirt"},
     {},
     4,
     2,
     2},
    // Every instance frames its picture in a film gate of the one process-wide gate cache while the
    // edited ones switch to other gates and shapes.
    {"film_gates_switched",
     KORVESTA_GRAIN_ALL_TOOLS_BUNDLE,
     {"--set", "overscanEnabled=true", "--set", "filmDamageEnabled=true"},
     {"--edit", "overscanGateSelector=film_gates_super_16mm_166", "--edit",
      "overscanGateShapeShapeSelector=film_gate_neat_rounded", "--edit",
      "overscanGateSelector=film_gates_academy_super_35mm_137"},
     {},
     4,
     2,
     2},
};

// Colour ramps with detail in every channel, so that grain and the look passes change every pixel.
FloatImage source_frame() { return plugin_test::ramp(48, 32); }

HostRun run(const Case& c, const std::vector<std::string>& extra, const fs::path& dir, const std::string& tag) {
  std::vector<std::string> arguments = kSeed;
  arguments.insert(arguments.end(), c.sets.begin(), c.sets.end());
  arguments.insert(arguments.end(), c.host.begin(), c.host.end());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  // The host runs get the sanitizer options of every host process a test starts (HostRun.h).
  return plugin_test::run_host(c.bundle, arguments, {},
                               (dir / (tag + "-stderr.txt")).string());
}

// What a clean run must not have printed: a sanitizer report or an error message of the plug-in.
void expect_clean(const HostRun& run, const std::string& what) {
  EXPECT_EQ(run.exit_code, 0) << what << ":\n" << run.errors;
  EXPECT_EQ(run.errors.find("ThreadSanitizer"), std::string::npos) << what << ":\n" << run.errors;
  EXPECT_EQ(run.errors.find("[OfxMessageError]"), std::string::npos) << what << ":\n" << run.errors;
}

float max_difference(const FloatImage& a, const FloatImage& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const float d = std::fabs(a.pixels[i] - b.pixels[i]);
    worst = std::isfinite(d) ? std::max(worst, d) : INFINITY;
  }
  return worst;
}

class Concurrency : public ::testing::TestWithParam<Case> {};

TEST_P(Concurrency, instances_render_at_once_while_others_are_edited) {
  const Case& c = GetParam();
  const fs::path dir = test_scratch_dir();
  const std::string input = (dir / "source.tif").string();
  korvesta::ofxhost::writeImage(input, source_frame());

  std::vector<std::string> concurrent{"--instances", std::to_string(c.instances), "--edited-instances",
                                      std::to_string(c.edited), "--edit-rounds", "2", "--frames",
                                      std::to_string(c.frames), "--input", input, "--output",
                                      (dir / "instance{instance}-{frame}.tif").string()};
  concurrent.insert(concurrent.end(), c.edits.begin(), c.edits.end());
  const HostRun together = run(c, concurrent, dir, "concurrent");
  expect_clean(together, "concurrent run");
  ASSERT_EQ(together.exit_code, 0);

  const auto frame = [&](const std::string& name) { return korvesta::ofxhost::readImage((dir / name).string()); };
  for (int instance = 0; instance < c.instances; ++instance) {
    SCOPED_TRACE("instance " + std::to_string(instance));
    const int first = instance * c.frames;
    if (instance < c.edited) {
      // Edited meanwhile: whichever settings each frame caught, it holds finite pixels.
      for (int time = first; time < first + c.frames; ++time) {
        const FloatImage rendered = frame("instance" + std::to_string(instance) + "-" + std::to_string(time) + ".tif");
        ASSERT_EQ(rendered.pixels.size(), source_frame().pixels.size());
        EXPECT_TRUE(std::all_of(rendered.pixels.begin(), rendered.pixels.end(), [](float v) { return std::isfinite(v); }));
      }
      continue;
    }
    // The reference: one instance alone renders the same frame times one after the other (a frame may
    // carry what the frame before it published, so the reference has the instance's history).
    const std::string tag = "reference" + std::to_string(instance);
    const HostRun reference = run(c, {"--input", input, "--time", std::to_string(first), "--frames",
                                      std::to_string(c.frames), "--output", (dir / (tag + "-{frame}.tif")).string()},
                                  dir, tag);
    expect_clean(reference, tag);
    ASSERT_EQ(reference.exit_code, 0);
    // The frames differ from time to time, so that equal frames below say the times were kept apart.
    EXPECT_GT(max_difference(frame(tag + "-" + std::to_string(first) + ".tif"),
                             frame(tag + "-" + std::to_string(first + 1) + ".tif")),
              0.0f);
    for (int time = first; time < first + c.frames; ++time) {
      SCOPED_TRACE("time " + std::to_string(time));
      EXPECT_EQ(max_difference(frame("instance" + std::to_string(instance) + "-" + std::to_string(time) + ".tif"),
                               frame(tag + "-" + std::to_string(time) + ".tif")),
                0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Concurrency, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& entry) { return std::string(entry.param.name); });

}  // namespace
