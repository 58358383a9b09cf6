// The plug-in in hosts that lack features: one whose parameters never animate (its key calls answer
// kOfxStatErrMissingHostFeature) and an OFX 1.4 host without string choices. Each creates the
// instance, starts on the same preset with the same parameters shown, applies a preset and renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::HostOptions;
using korvesta::ofxhost::ParamValue;

// The detail parameters a selected preset drives and hides.
const std::vector<std::string> preset_driven = {"grainResolutionFactor", "grainSizeScale",  "grainShadows",
                                                "grainMidtones",         "grainHighlights", "grainColorAmount",
                                                "grainResolutionType",   "grainTypeGenerator"};

struct HostKind {
  const char* name;
  HostOptions options;
};

std::vector<HostKind> host_kinds() {
  HostOptions no_animation;
  no_animation.noAnimation = true;
  HostOptions ofx14;
  ofx14.ofx14 = true;
  HostOptions both = no_animation;
  both.ofx14 = true;
  return {{"full host", {}}, {"host without animation", no_animation}, {"OFX 1.4 host", ofx14},
          {"OFX 1.4 host without animation", both}};
}

nlohmann::json as_list(const nlohmann::json& value) { return value.is_array() ? value : nlohmann::json::array({value}); }

// The label of the selector's current option, whether the host keeps a string value or an index.
std::string selected_label(const Instance& instance, const std::string& name) {
  const nlohmann::json labels = as_list(instance.paramProperty(name, kOfxParamPropChoiceOption));
  const ParamValue value = instance.getParam(name);
  size_t index = labels.size();
  if (const auto* text = std::get_if<std::string>(&value)) {
    const nlohmann::json values = as_list(instance.paramProperty(name, kOfxParamPropChoiceEnum));
    const auto found = std::find(values.begin(), values.end(), *text);
    index = static_cast<size_t>(found - values.begin());
  } else {
    index = static_cast<size_t>(std::get<int>(value));
  }
  return index < labels.size() ? labels[index].get<std::string>() : "(no option)";
}

bool secret(const Instance& instance, const std::string& name) {
  const nlohmann::json value = instance.paramProperty(name, kOfxParamPropSecret);
  return !value.is_null() && value.get<int>() != 0;
}

// Standard deviation of (out - in) over the colour channels.
double grain_strength(const FloatImage& out, const FloatImage& in) {
  double sum = 0.0;
  double sum2 = 0.0;
  size_t n = 0;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    if (i % 4 != 3) {
      const double d = static_cast<double>(out.pixels[i]) - in.pixels[i];
      sum += d;
      sum2 += d * d;
      ++n;
    }
  }
  const double mean = sum / static_cast<double>(n);
  return std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean));
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostFeatures, every_host_starts_on_the_default_preset_applies_another_and_renders) {
  const FloatImage source = ramp(64, 48);
  for (const char* bundle : {product_bundle, all_tools_bundle}) {
    for (const HostKind& kind : host_kinds()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + std::filesystem::path(bundle).filename().string());
      Host host(kind.options);
      std::unique_ptr<Instance> instance;
      ASSERT_NO_THROW(instance = start(host, bundle));

      // Where a full host starts: the default preset, its detail parameters hidden.
      EXPECT_EQ(selected_label(*instance, "grainProfileSelector"), "Standard Negative");
      for (const auto& name : preset_driven) {
        EXPECT_TRUE(secret(*instance, name)) << name;
      }
      EXPECT_FALSE(secret(*instance, "grainAmount"));
      EXPECT_DOUBLE_EQ(std::get<double>(instance->getParam("grainMidtones")), 75.0);

      instance->setParamFromString("grainProfileSelector", "Coarse Negative");
      EXPECT_EQ(selected_label(*instance, "grainProfileSelector"), "Coarse Negative");
      // The preset's values hold at every time, keys or no keys.
      for (const double time : {0.0, 7.5}) {
        EXPECT_EQ(instance->getParam("grainSizeScale", time), ParamValue(24.0));
        EXPECT_EQ(instance->getParam("grainShadows", time), ParamValue(65.0));
        EXPECT_EQ(instance->getParam("grainAmount", time), ParamValue(40.0));
      }

      korvesta::ofxhost::RenderResult result;
      ASSERT_NO_THROW(result = instance->render(source));
      EXPECT_GT(grain_strength(result.output, source), 1e-3);
      for (const auto& message : host.messages()) {
        EXPECT_NE(message.type, "OfxMessageError") << message.text;
      }
    }
  }
  // The refused key deletion is logged by the plug-in.
  const char* support_log = std::getenv("OFX_PLUGIN_LOGFILE");
  ASSERT_NE(support_log, nullptr);
  EXPECT_NE(file_text(support_log).find("the host does not delete animation keys (kOfxStatErrMissingHostFeature"),
            std::string::npos);
}

// The command-line host without animation, in a container of its own: the first render builds the
// OpenCL program and says so on stderr (start, then end with its time); the next run loads the
// cached binary and builds nothing.
TEST(HostFeatures, the_host_program_without_animation_renders_both_bundles_and_shows_the_first_program_build) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr);
  for (const char* bundle : {product_bundle, all_tools_bundle}) {
    const std::string name = std::filesystem::path(bundle).stem().stem().string();
    SCOPED_TRACE(name);
    const std::filesystem::path dir = std::filesystem::path(scratch) / "no-animation" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    korvesta::ofxhost::writeImage((dir / "in.exr").string(), ramp(48, 32));
    const std::vector<std::string> arguments = {"--no-animation", "--set", "grainProfileSelector=Coarse Negative",
                                                "--input",        (dir / "in.exr").string(),
                                                "--output",       (dir / "out.exr").string()};
    const std::map<std::string, std::optional<std::string>> environment = {
        {"KORVESTA_USER_LOCAL", (dir / "user").string()}};
    for (int run_index = 0; run_index < 2; ++run_index) {
      SCOPED_TRACE(run_index == 0 ? "first run" : "second run");
      std::filesystem::remove(dir / "out.exr");
      const HostRun run = run_host(bundle, arguments, environment, (dir / "err.txt").string());
      EXPECT_EQ(run.exit_code, 0) << run.errors;
      EXPECT_TRUE(std::filesystem::exists(dir / "out.exr"));
      EXPECT_EQ(run.errors.find("OfxMessageError"), std::string::npos) << run.errors;
      const size_t start = run.errors.find("building OpenCL program for ");
      const size_t end = run.errors.find(" built in ");
      if (run_index == 0) {
        ASSERT_NE(start, std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(", cached afterwards", start), std::string::npos) << run.errors;
        EXPECT_NE(end, std::string::npos) << run.errors;
        EXPECT_LT(start, end);
      } else {
        EXPECT_EQ(start, std::string::npos) << run.errors;
        EXPECT_EQ(end, std::string::npos) << run.errors;
      }
    }
  }
}

}  // namespace
