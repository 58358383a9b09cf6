// Bundles that differ from the two shipped ones, through the host program as a user runs them: a copy of the
// full-mask bundle whose preset index repeats an id, and the product's tools with film breath added, which
// brings in the print pages without their own tool bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/TestTmp.h"
#include "host/HostRun.h"
#include "korvesta/ofxhost/Image.h"

namespace {

namespace fs = std::filesystem;
using korvesta::ofxhost::FloatImage;
using korvesta::test::HostCall;
using korvesta::test::HostRun;

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A ramp with a dark and a bright corner, so that grain, print contrast and colour head all show.
FloatImage ramp(int width, int height) {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = 0.05f + 0.9f * static_cast<float>(x) / static_cast<float>(width - 1);
      p[1] = 0.05f + 0.9f * static_cast<float>(y) / static_cast<float>(height - 1);
      p[2] = 0.5f;
      p[3] = 1.0f;
    }
  }
  return image;
}

struct BundleRun {
  HostRun host;
  nlohmann::json params;  // the instance's parameters after the sets and the render
  FloatImage image;
};

// One host process on `bundle`: sets, one render of `input` at time 3, and the parameters written as JSON.
// The plug-in log goes to `name`.log in `dir`.
BundleRun run_bundle(const std::string& bundle, const fs::path& dir, const std::string& name, const std::string& input,
               const std::vector<std::string>& sets) {
  HostCall call;
  call.bundle = bundle;
  call.arguments = korvesta::test::host_flags_from_environment();
  for (const std::string& set : sets) {
    call.arguments.insert(call.arguments.end(), {"--set", set});
  }
  const std::string output = (dir / (name + ".exr")).string();
  call.arguments.insert(call.arguments.end(), {"--time", "3", "--input", input, "--output", output, "--params-json",
                                               (dir / (name + ".json")).string()});
  call.environment["KORVESTA_LOGFILE"] = (dir / (name + ".log")).string();
  call.stderr_path = (dir / (name + ".stderr")).string();
  BundleRun run;
  run.host = korvesta::test::run_host(call);
  EXPECT_EQ(run.host.exit_code, 0) << name << ": " << run.host.errors;
  if (run.host.exit_code == 0) {
    run.params = nlohmann::json::parse(read_text(dir / (name + ".json")), nullptr, false);
    run.image = korvesta::ofxhost::readImage(output);
  }
  return run;
}

const nlohmann::json& param(const BundleRun& run, const std::string& name) {
  static const nlohmann::json none;
  if (run.params.is_object() && run.params.contains("params")) {
    for (const auto& entry : run.params["params"]) {
      if (entry.value("name", "") == name) {
        return entry;
      }
    }
  }
  ADD_FAILURE() << "no parameter " << name;
  return none;
}

bool is_on(const nlohmann::json& value) {
  return value.is_boolean() ? value.get<bool>() : value.is_number_integer() && value.get<int>() != 0;
}

// The option labels of a selector, with their values where the host has string choices.
std::vector<std::pair<std::string, std::string>> options_of(const nlohmann::json& entry) {
  std::vector<std::pair<std::string, std::string>> options;
  const nlohmann::json labels = entry.value("options", nlohmann::json::array());
  const nlohmann::json values = entry.value("optionValues", nlohmann::json::array());
  for (size_t i = 0; i < labels.size(); ++i) {
    options.emplace_back(i < values.size() ? values[i].get<std::string>() : "", labels[i].get<std::string>());
  }
  return options;
}

// ---------------------------------------------------------------------------------------------------------
// An index that repeats an id: the first preset with the id stands for it everywhere.

// A copy of the full-mask bundle with the grain presets `presets` (the first carries the class versions).
std::string bundle_with_grain_presets(const fs::path& dir, const nlohmann::json& presets) {
  const fs::path source = KORVESTA_GRAIN_ALL_TOOLS_BUNDLE;
  const fs::path copy = dir / source.filename();
  fs::copy(source, copy, fs::copy_options::recursive);
  const fs::path index = copy / "Contents" / "Resources" / "profiles" / "grain" / "index_film.json";
  nlohmann::json document = nlohmann::json::parse(read_text(index));
  document["film"]["profiles"] = presets;
  document["film"]["default_id"] = "";
  fs::remove(index);
  std::ofstream(index) << document.dump(1);
  return copy.string();
}

TEST(BundleVariants, a_repeated_preset_id_names_values_and_renders_its_first_preset_only) {
  const fs::path dir = test_scratch_dir();
  const std::string input = (dir / "ramp.exr").string();
  korvesta::ofxhost::writeImage(input, ramp(64, 48));

  // The shipped presets with three of them renamed: two share the id "twin" and differ in every number,
  // and a third between them keeps an id of its own.
  const nlohmann::json shipped = nlohmann::json::parse(read_text(fs::path(KORVESTA_GRAIN_ALL_TOOLS_BUNDLE) /
                                                                 "Contents/Resources/profiles/grain/index_film.json"));
  const nlohmann::json& list = shipped["film"]["profiles"];
  ASSERT_GE(list.size(), 4u);
  nlohmann::json first = list[0];
  first["name"] = "Twin First";
  first["id"] = "twin";
  first["profile"]["amount"]["value"] = 30;
  nlohmann::json middle = list[1];
  nlohmann::json second = list[3];
  second["name"] = "Twin Second";
  second["id"] = "twin";
  second["profile"]["amount"]["value"] = 90;
  ASSERT_NE(first["profile"]["scale"], second["profile"]["scale"]);

  const fs::path repeated_dir = dir / "repeated";
  const fs::path single_dir = dir / "single";
  fs::create_directories(repeated_dir);
  fs::create_directories(single_dir);
  const std::string repeated = bundle_with_grain_presets(repeated_dir, {first, middle, second, second});
  const std::string single = bundle_with_grain_presets(single_dir, {first, middle});

  const std::vector<std::string> sets = {"randomSeed=4711", "grainEnabled=true", "grainProfileSelector=twin"};
  const BundleRun twin = run_bundle(repeated, repeated_dir, "twin", input, sets);
  const BundleRun alone = run_bundle(single, single_dir, "alone", input, sets);
  ASSERT_EQ(twin.host.exit_code, 0);
  ASSERT_EQ(alone.host.exit_code, 0);

  // One option for the id, labelled with its first preset.
  const auto options = options_of(param(twin, "grainProfileSelector"));
  EXPECT_EQ(options, options_of(param(alone, "grainProfileSelector")));
  EXPECT_EQ(std::count_if(options.begin(), options.end(), [](const auto& o) { return o.second == "Twin Second"; }), 0);
  EXPECT_EQ(std::count_if(options.begin(), options.end(), [](const auto& o) { return o.second == "Twin First"; }), 1);

  // The values shown are the first preset's, and so is the render.
  for (const char* name : {"grainAmount", "grainSizeScale", "grainResolutionFactor", "grainShadows", "grainMidtones",
                           "grainHighlights", "grainColorAmount"}) {
    EXPECT_EQ(param(twin, name)["value"], param(alone, name)["value"]) << name;
  }
  EXPECT_EQ(param(twin, "grainAmount")["value"], 30);
  EXPECT_TRUE(twin.image.pixels == alone.image.pixels) << "the render takes another preset than the one named";

  // The repetition is logged once, with the file, and the bundle without one logs nothing of the kind.
  const std::string log = read_text(repeated_dir / "twin.log");
  const std::string line = "repeated/" + fs::path(repeated).filename().string() +
                           "/Contents/Resources/profiles/grain/index_film.json: presets repeating an earlier "
                           "preset's id are dropped: \"twin\"\n";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("repeating", at + line.size()), std::string::npos) << "logged more than once:\n" << log;
  EXPECT_EQ(read_text(single_dir / "alone.log").find("repeating"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------
// Film breath without the print tools: the print stage and the colour head stay off until switched on.

TEST(BundleVariants, film_breath_alone_leaves_the_print_stage_and_colour_head_off) {
  const fs::path dir = test_scratch_dir();
  const std::string input = (dir / "ramp.exr").string();
  korvesta::ofxhost::writeImage(input, ramp(64, 48));
  const std::string bundle = KORVESTA_GRAIN_BREATH_ONLY_BUNDLE;

  // Settings under which both stages change the picture, and no grain or breath to tell frames apart.
  const std::vector<std::string> settings = {"randomSeed=99",         "grainEnabled=false",
                                             "filmBreathEnabled=false", "printCorrectionContrast=30",
                                             "printCorrectionSaturation=40", "slideColorHeadYellow=30"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> sets = settings;
    sets.insert(sets.end(), more.begin(), more.end());
    return sets;
  };
  const BundleRun fresh = run_bundle(bundle, dir, "fresh", input, settings);
  const BundleRun off = run_bundle(bundle, dir, "off", input,
                             with({"printCorrectionEnabled=false", "colorHeadEnabled=false"}));
  const BundleRun print_on = run_bundle(bundle, dir, "print_on", input, with({"printCorrectionEnabled=true"}));
  const BundleRun head_on = run_bundle(bundle, dir, "head_on", input, with({"colorHeadEnabled=true"}));
  ASSERT_EQ(fresh.host.exit_code, 0);
  ASSERT_EQ(off.host.exit_code, 0);

  EXPECT_FALSE(is_on(param(fresh, "printCorrectionEnabled")["value"]));
  EXPECT_FALSE(is_on(param(fresh, "colorHeadEnabled")["value"]));
  EXPECT_TRUE(fresh.image.pixels == off.image.pixels) << "a new instance renders a print stage the tool mask left off";
  // Each stage still works once the user switches it on.
  EXPECT_FALSE(print_on.image.pixels == off.image.pixels);
  EXPECT_FALSE(head_on.image.pixels == off.image.pixels);
}

}  // namespace
