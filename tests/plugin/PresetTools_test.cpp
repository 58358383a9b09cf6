// The tools with preset selectors (grain, halation, bloom, film breath, gate weave) through the project's
// host: their descriptions, what choosing a preset does to the parameters and to the rendered record
// (read through the probe bundle), and the halation's threshold order, mask switch and blue compensation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::HostOptions;
using korvesta::ofxhost::ParamValue;
using korvesta::ofxhost::RenderOptions;
namespace fs = std::filesystem;

// The probe build posts its State as "record" messages, so tests that look at what reaches the
// render load this bundle; tests that compare pictures or parameters load all_tools_bundle.
constexpr const char* probe_bundle = KORVESTA_GRAIN_PROBE_BUNDLE;
// Points into the all-tools bundle, even for tests that run the probe bundle, so those tests also
// need both bundles to ship the same preset files.
const fs::path shipped_profiles = fs::path(all_tools_bundle) / "Contents/Resources/profiles";

// A missing or empty file makes parse throw, which ends the test with an exception instead of
// handing back an empty document.
nlohmann::json read_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Gives an empty directory on each call, wiping what an earlier run left there. With
// KORVESTA_TEST_TMP unset, "no-index" becomes /tmp/preset-tools/no-index. Two tests must not share
// a name, or one would delete the other's files.
fs::path scratch(const std::string& name) {
  const char* root = std::getenv("KORVESTA_TEST_TMP");
  const fs::path dir = fs::path(root != nullptr ? root : "/tmp") / "preset-tools" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A copy of a bundle under `dir`, for edits of its preset files.
fs::path copy_bundle(const std::string& bundle, const fs::path& dir) {
  const fs::path target = dir / fs::path(bundle).filename();
  // Without an overwrite option the copy fails on files that already exist, so `dir` has to be
  // fresh, as scratch() leaves it.
  fs::copy(bundle, target, fs::copy_options::recursive);
  return target;
}

// The parameter's entry of an instance's --params-json dump.
nlohmann::json dumped(const nlohmann::json& dump, const std::string& name) {
  for (const nlohmann::json& entry : dump["params"]) {
    if (entry["name"] == name) {
      return entry;
    }
  }
  // Null stands for "no such parameter". Looking up "value" or "secret" in it gives null again,
  // which equals neither false nor a number, so a missing parameter fails the caller's comparison
  // instead of passing unnoticed.
  return nullptr;
}

// ---------------------------------------------------------------- descriptions

struct Row {
  const char* name;
  const char* type;
  const char* label;
  nlohmann::json hint;  // null: none
  // Null skips the check, as for the selectors: their default comes from the preset index files
  // and is checked on an instance instead. Booleans are written 0 or 1 because the description
  // reports numbers, and nlohmann does not count false as equal to 0.
  nlohmann::json default_value;
  nlohmann::json min;  // null: no range checked
  nlohmann::json max;
  // Null for parameters that are not doubles. A value here also makes the test expect the scale
  // double type, so an integer with a range, such as a period, has to leave it null.
  nlohmann::json increment;
  bool secret;
  bool animates;
};

constexpr const char* kDouble = "OfxParamTypeDouble";
constexpr const char* kInt = "OfxParamTypeInteger";
constexpr const char* kBool = "OfxParamTypeBoolean";
constexpr const char* kStr = "OfxParamTypeStrChoice";

// One parameter group of the description. The rows stand in the order the group must list its
// children, so moving a row changes what the test demands.
struct Page {
  const char* name;
  const char* label;
  const char* long_label;
  std::vector<Row> rows;
};

// The expected descriptions as a table. Whole numbers serve for double parameters too, since
// nlohmann compares integers and floating-point numbers by value: 80 matches 80.0.
std::vector<Page> pages() {
  // Shorthand for the empty cells. It means "not checked" for a default, range or increment, but
  // for a hint it demands that the parameter has none.
  const nlohmann::json n = nullptr;
  return {
      {"halationGroup",
       "Halation",
       "Processing Halation From Red Wave Components",
       {
           {"halationProfileSelector", kStr, "Profile", "Choose Halation Profile", n, n, n, n, false, false},
           {"halationExposureThresholdLow", kDouble, "Source Limiter", "Set Source Brightness Limiter", 0, 0, 100, 1,
            false, true},
           {"halationExposureThresholdHigh", kDouble, "Background Gain", "Set Background Gain Level", 80, 0, 100, 1,
            false, true},
           {"halationEdgeBlending", kDouble, "Smoothness", "Set Halation Smoothness", 0, 0, 100, 1, false, true},
           {"halationDiffusion", kDouble, "Local Diffusion", "Apply Local Halation Diffusion", 15, 0, 100, 1, false,
            true},
           {"halationSaveLights", kDouble, "Global Diffusion", "Apply Global Halation and Scattering", 15, 0, 100, 1,
            false, true},
           {"halationPower", kDouble, "Amplify", "Apply Halation Amplify", 40, 0, 100, 1, false, true},
           {"halationHue", kDouble, "Hue", "Apply Halation Hue", 50, 0, 100, 1, false, true},
           {"halationDefringe", kDouble, "Blue Comp.", "Set Blue Compensation under Halation", 0, 0, 100, 1, false,
            true},
           {"halationOpacity", kDouble, "Impact", "Apply Halation Impact", 80, 0, 100, 1, false, true},
           {"halationMaskMode", kBool, "Mask Mode", n, 0, n, n, n, false, false},
           {"halationEnabled", kBool, "Enabled", n, 0, n, n, n, false, false},
       }},
      {"bloomGroup",
       "Bloom",
       "Bloom",
       {
           {"bloomProfileSelector", kStr, "Profile", "Choose Bloom Profile", n, n, n, n, false, false},
           {"bloomHighlightsThreshold", kDouble, "Highlights", "Apply Highlights Threshold", 80, 0, 100, 1, false,
            true},
           {"bloomFalloff", kDouble, "Source Limiter", "Apply Source Limiter Level", 30, 0, 100, 1, false, true},
           {"bloomDetails", kDouble, "Details", "Apply Details Filter", 50, 0, 100, 1, false, true},
           {"bloomDiffusionDepth", kDouble, "Diffusion", "Apply Diffusion Depth", 70, 0, 100, 1, false, true},
           {"bloomAmplifyBrightness", kDouble, "Amplify", "Apply Amplify Emitter Brightness", 50, 0, 100, 1, false,
            true},
           {"bloomLightsMaskLevel", kDouble, "Save Lights", "Apply Save Lights Level", 100, 0, 100, 1, false, true},
           {"bloomSaturation", kDouble, "Saturation", "Apply Bloom Saturation Level", 100, 0, 100, 1, false, true},
           {"bloomImpact", kDouble, "Impact", "Apply Bloom Impact", 60, 0, 100, 1, false, true},
           {"bloomMaskMode", kBool, "Mask Mode", n, 0, n, n, n, false, false},
           {"bloomCorrectionEnabled", kBool, "Enabled", n, 0, n, n, n, false, false},
       }},
      {"filmBreath",
       "Film Breath",
       "Film Breath",
       {
           {"filmBreathProfileSelector", kStr, "Profile", "Choose Film Breath profile", n, n, n, n, false, false},
           {"filmBreathPeriod", kInt, "Period", "Breath Duration In Frames", 3, 1, 120, n, false, true},
           {"filmBreathExposure", kDouble, "Exposure", "Exposure Breath", 10, 0, 100, 1, false, true},
           {"filmBreathContrast", kDouble, "Tonal Contrast", "Tonal Contrast Breath", 10, 0, 100, 1, false, true},
           {"filmBreathColor", kDouble, "Color", "Color Breath", 10, 0, 100, 1, false, true},
           {"filmBreathImpact", kDouble, "Impact", "Total Impact Breath", 100, 0, 100, 1, false, true},
           {"filmBreathEnabled", kBool, "Enabled", n, 0, n, n, n, false, false},
       }},
      {"gateWeave",
       "Gate Weave",
       "Gate Weave",
       {
           {"gateWeaveProfileSelector", kStr, "Profile", "Choose Gate Weave profile", n, n, n, n, false, false},
           {"gateWeavePeriod", kInt, "Period", "Gate Weave Duration In Frames", 3, 1, 120, n, false, true},
           {"gateWeaveOffset_x", kDouble, "Translation X", "Horizontal translation Gate Weave Impact", 10, 0, 100, 1,
            false, true},
           {"gateWeaveOffset_y", kDouble, "Translation Y", "Vertical translation Gate Weave Impact", 10, 0, 100, 1,
            false, true},
           {"gateWeaveRotate", kDouble, "Rotation", "Rotation Gate Weave Impact", 5, 0, 100, 1, false, true},
           {"gateWeaveImpact", kDouble, "Impact", "Total Impact Gate Weave", 100, 0, 100, 1, false, true},
           {"gateWeaveKeepSize", kBool, "Auto Zoom", n, 1, n, n, n, false, false},
           {"gateWeaveEnabled", kBool, "Enabled", n, 0, n, n, n, false, false},
       }},
  };
}

// Works on the description alone, with no instance, so it sees the parameters as declared, before
// a preset has hidden or rewritten any of them.
TEST(PresetToolsDescription, each_page_lists_its_parameters_in_order_with_labels_defaults_and_ranges) {
  Host host;
  host.loadBundle(all_tools_bundle);
  host.describe(kOfxImageEffectContextFilter);
  const nlohmann::json description = host.descriptionJson();
  const nlohmann::json& context = description["contexts"][kOfxImageEffectContextFilter];
  std::vector<std::string> order = context["pageOrder"];
  const auto grain = std::find(order.begin(), order.end(), "grainGroup");
  ASSERT_NE(grain, order.end());
  // Guards the slice below: grainGroup and the five pages after it must exist, or grain + 6 would
  // run past the end of the vector.
  ASSERT_GE(order.end() - grain, 6);
  // Checks the pages directly behind grain, so a page slipped in between fails too.
  // filmDamageGroup counts for the order but has no entry in pages(), so its parameters are not
  // compared here.
  EXPECT_EQ(std::vector<std::string>(grain + 1, grain + 6),
            (std::vector<std::string>{"halationGroup", "bloomGroup", "filmDamageGroup", "filmBreath", "gateWeave"}));

  for (const Page& page : pages()) {
    SCOPED_TRACE(page.name);
    const nlohmann::json entry = param_entry(description, page.name);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["label"], page.label);
    EXPECT_EQ(entry["longLabel"], page.long_label);
    // A group's hint repeats its short label, not the long one. For halation that is "Halation",
    // while longLabel holds the full sentence.
    EXPECT_EQ(entry["hint"], page.label);
    std::vector<std::string> names;
    for (const Row& row : page.rows) {
      names.push_back(row.name);
    }
    // Compares the whole list, so an extra, missing or moved child fails here even if the entries
    // checked below are all correct.
    EXPECT_EQ(entry["children"].get<std::vector<std::string>>(), names);
    for (const Row& row : page.rows) {
      SCOPED_TRACE(row.name);
      const nlohmann::json p = param_entry(description, row.name);
      ASSERT_FALSE(p.is_null());
      EXPECT_EQ(p["type"], row.type);
      EXPECT_EQ(p["label"], row.label);
      // The one parameter whose short and long labels differ from its label: "Auto Zoom" is shown
      // as label, the longer wording in the other two.
      if (std::string(row.name) != "gateWeaveKeepSize") {
        EXPECT_EQ(p["shortLabel"], row.label);
        EXPECT_EQ(p["longLabel"], row.label);
      } else {
        EXPECT_EQ(p["shortLabel"], "Zoom and Keep Source Size");
        EXPECT_EQ(p["longLabel"], "Zoom and Keep Source Size");
      }
      // A hint that is absent and a hint that is empty are treated alike, so a null row accepts
      // both.
      EXPECT_EQ(p.value("hint", nlohmann::json("")), row.hint.is_null() ? nlohmann::json("") : row.hint);
      if (!row.default_value.is_null()) {
        EXPECT_EQ(p["default"], row.default_value);
      }
      // The display range must equal the hard range, so a slider reaches all the values the
      // parameter accepts. For filmBreathPeriod both are 1 to 120.
      if (!row.min.is_null()) {
        EXPECT_EQ(p["min"], row.min);
        EXPECT_EQ(p["max"], row.max);
        EXPECT_EQ(p["displayMin"], row.min);
        EXPECT_EQ(p["displayMax"], row.max);
      }
      if (!row.increment.is_null()) {
        EXPECT_EQ(p["increment"], row.increment);
        EXPECT_EQ(p["doubleType"], "OfxParamDoubleTypeScale");
      }
      // All rows expect 0, also for parameters a preset drives: they are declared visible, and it
      // is the instance that hides them once a preset is active.
      EXPECT_EQ(p["secret"], row.secret ? 1 : 0);
      EXPECT_EQ(p["animates"], row.animates ? 1 : 0);
      EXPECT_EQ(p["evaluateOnChange"], 1);
    }
  }
}

// ---------------------------------------------------------------- selectors

struct PresetTool {
  const char* folder;    // preset folder in the bundle
  const char* probe;     // tool name of the probe's records
  const char* selector;
  // While a preset is active these are secret, and choosing one deletes their keys. Going back to
  // "custom" shows them again.
  std::vector<const char*> driven;  // hidden and rewritten by a preset, in no particular order
  const char* override_param;       // stays visible and writes over the preset
  const char* override_field;       // its field in the probe record
  const char* override_preset;      // the preset value it takes when the preset is chosen
  // Together with record_field this names the same number in two documents. Both are JSON
  // pointers, the first into the preset's "profile" object, the second into the probe record.
  const char* preset_field;         // a preset field no parameter drives over a preset ...
  const char* record_field;         // ... and where the probe record shows it
};

// The two documents differ in shape: a preset keeps a level as an object with a "value", the
// record as an array with the value first. Grain's "/amount/value" in the file is therefore
// "/amount/0" in the record, while plain numbers such as "/period" have the same pointer in both.
std::vector<PresetTool> preset_tools() {
  return {
      {"grain", "grain", "grainProfileSelector",
       {"grainResolutionFactor", "grainSizeScale", "grainShadows", "grainMidtones", "grainHighlights",
        "grainColorAmount", "grainResolutionType", "grainTypeGenerator"},
       "grainAmount", "/amount/0", "/amount/value", "/scale/value", "/scale/0"},
      {"halation", "halation", "halationProfileSelector",
       {"halationExposureThresholdLow", "halationExposureThresholdHigh", "halationDiffusion", "halationHue",
        "halationEdgeBlending", "halationSaveLights", "halationOpacity", "halationDefringe"},
       "halationPower", "/power/0", "/power/value", "/opacity/value", "/opacity/0"},
      {"bloom", "bloom", "bloomProfileSelector",
       {"bloomHighlightsThreshold", "bloomFalloff", "bloomImpact", "bloomDetails", "bloomDiffusionDepth",
        "bloomLightsMaskLevel", "bloomSaturation"},
       "bloomAmplifyBrightness", "/brightness_amplify/0", "/bloom/brightness_amplify/value", "/impact/value",
       "/impact/0"},
      {"film_breath", "film_breath", "filmBreathProfileSelector",
       {"filmBreathPeriod", "filmBreathExposure", "filmBreathContrast", "filmBreathColor"}, "filmBreathImpact",
       "/impact/0", "/impact/value", "/length", "/length"},
      {"gate_weave", "gate_weave", "gateWeaveProfileSelector",
       {"gateWeaveKeepSize", "gateWeavePeriod", "gateWeaveOffset_x", "gateWeaveOffset_y", "gateWeaveRotate"},
       "gateWeaveImpact", "/impact/0", "/impact/value", "/period", "/period"},
  };
}

class PresetSelectors : public ::testing::Test {
 protected:
  // Called once per kind of host within a single test, so each kind starts with a new host and a
  // new instance on the default presets.
  void open(const HostOptions& options) {
    host = std::make_unique<Host>(options);
    instance = start(*host, probe_bundle);
  }

  // Asks the instance, not the description, because secrecy changes with the chosen preset.
  bool secret(const std::string& name) const { return instance->paramProperty(name, kOfxParamPropSecret) == 1; }

  // The label of the selector's current option, string choice or plain choice alike.
  std::string selected_label(const std::string& name) const {
    const std::vector<std::string> labels = instance->paramProperty(name, kOfxParamPropChoiceOption);
    const ParamValue value = instance->getParam(name);
    // A plain choice holds the option's index. An index outside the list gives an empty label,
    // which then fails the caller's comparison instead of reading past the vector.
    if (const auto* index = std::get_if<int>(&value)) {
      return *index >= 0 && static_cast<size_t>(*index) < labels.size() ? labels[static_cast<size_t>(*index)] : "";
    }
    // A string choice holds a value such as "custom", not the label shown. The value's position in
    // the enum list is also the position of its label, so "custom" at 0 leads to labels[0],
    // "Custom".
    const nlohmann::json values = instance->paramProperty(name, kOfxParamPropChoiceEnum);
    for (size_t i = 0; i < values.size() && i < labels.size(); ++i) {
      if (values[i] == std::get<std::string>(value)) {
        return labels[i];
      }
    }
    return "";
  }

  // The tool's record of the frame at time 0.
  nlohmann::json record(const std::string& tool) {
    // Drops the records of earlier renders and parameter changes, so what is found below belongs
    // to this one render.
    host->clearMessages();
    instance->render(FloatImage(8, 6, 0.5f));
    nlohmann::json found;
    for (const auto& message : host->messages()) {
      if (message.id == "record") {
        const nlohmann::json m = nlohmann::json::parse(message.text);
        if (m["tool"] == tool && m["operation"] == "update_state") {
          // Overwrites an earlier match, so the last update_state record of the render wins. If
          // the tool posts none, the result stays null.
          found = m["record"];
        }
      }
    }
    return found;
  }

  std::unique_ptr<Host> host;
  std::unique_ptr<Instance> instance;
};

// Under a full host, an OFX 1.4 host (the selector a plain choice) and a host that reports the plug-in's
// own edits at once (they must change nothing more): options and start, choosing a preset, the
// rendered record, back to "custom".
TEST_F(PresetSelectors, every_selector_offers_custom_first_applies_a_preset_and_goes_back_to_custom) {
  HostOptions ofx14;
  ofx14.ofx14 = true;
  HostOptions nested;
  nested.nestedChangeNotifications = true;
  // Each kind changes a single host option against the full host, so the trace text of a failure
  // points at the option that matters.
  for (const auto& [kind, options] : {std::pair{"full", HostOptions{}}, std::pair{"OFX 1.4", ofx14},
                                      std::pair{"nested plug-in edits", nested}}) {
    open(options);
    for (const PresetTool& tool : preset_tools()) {
      SCOPED_TRACE(std::string(tool.folder) + " under a " + kind + " host");
      // The expected options are read from the shipped index file, not written out here, so adding
      // or renaming a preset there needs no change in this test.
      const nlohmann::json list = read_json(shipped_profiles / tool.folder / "index_film.json")["film"];
      std::vector<std::string> labels{"Custom"};
      std::string default_label;
      for (const nlohmann::json& item : list["profiles"]) {
        labels.push_back(item["name"]);
        // The file names its default by id, while the selector is compared by label. If default_id
        // matches no profile, default_label stays empty and the comparison below fails.
        if (item["id"] == list["default_id"]) {
          default_label = item["name"];
        }
      }
      EXPECT_EQ(instance->paramProperty(tool.selector, kOfxParamPropChoiceOption), labels);
      EXPECT_EQ(selected_label(tool.selector), default_label);
      // Holds before anything is chosen, because the instance already starts on the default preset
      // instead of "Custom".
      for (const char* name : tool.driven) {
        EXPECT_TRUE(secret(name)) << name;
      }

      // Keys on every driven parameter and on the override; choosing removes exactly the first.
      for (const char* name : tool.driven) {
        // The key takes the value the parameter already holds, so this adds a key without altering
        // the setting.
        instance->setParamKey(name, 5.0, instance->getParam(name));
      }
      instance->setParamKey(tool.override_param, 5.0, instance->getParam(tool.override_param));
      const nlohmann::json preset = list["profiles"].back();
      // Picks the option by its label, which works for the string choice as well as for the index
      // of the OFX 1.4 host.
      instance->setParamFromString(tool.selector, preset["name"]);
      EXPECT_EQ(selected_label(tool.selector), preset["name"]);
      for (const char* name : tool.driven) {
        EXPECT_EQ(instance->paramKeyCount(name), 0u) << name;
        EXPECT_TRUE(secret(name)) << name;
      }
      EXPECT_GT(instance->paramKeyCount(tool.override_param), 0u);
      EXPECT_FALSE(secret(tool.override_param));
      const nlohmann::json& profile = preset["profile"];
      // The override keeps its keys, yet its value now has to be the one stored in the preset.
      // Only later edits of it go on top of the preset.
      EXPECT_NEAR(std::get<double>(instance->getParam(tool.override_param)),
                  profile[nlohmann::json::json_pointer(tool.override_preset)].get<double>(), 1e-4);

      // The render takes the preset's record with the override on top; `include` stays the tool's own.
      instance->setParam(tool.override_param, 33.0);
      const nlohmann::json rendered = record(tool.probe);
      EXPECT_EQ(rendered[nlohmann::json::json_pointer(tool.record_field)],
                profile[nlohmann::json::json_pointer(tool.preset_field)]);
      EXPECT_NEAR(rendered[nlohmann::json::json_pointer(tool.override_field)].get<double>(), 33.0, 1e-4);
      EXPECT_EQ(rendered["include"], true);

      // Back to "custom": every parameter shows again with the value it holds.
      std::vector<ParamValue> before;
      for (const char* name : tool.driven) {
        before.push_back(instance->getParam(name));
      }
      instance->setParamFromString(tool.selector, "Custom");
      for (size_t i = 0; i < tool.driven.size(); ++i) {
        EXPECT_FALSE(secret(tool.driven[i])) << tool.driven[i];
        EXPECT_EQ(instance->getParam(tool.driven[i]), before[i]) << tool.driven[i];
      }
    }
  }
}

TEST(PresetSelectorFiles, without_index_files_every_selector_offers_only_custom_and_shows_its_parameters) {
  const fs::path dir = scratch("no-index");
  // Works on a copy, since the index files are deleted below and other tests read the ones in the
  // built bundle.
  const fs::path bundle = copy_bundle(all_tools_bundle, dir);
  for (const PresetTool& tool : preset_tools()) {
    fs::remove(bundle / "Contents/Resources/profiles" / tool.folder / "index_film.json");
  }
  const fs::path dump = dir / "params.json";
  const HostRun run = run_host(bundle.string(), {"--params-json", dump.string()}, {}, (dir / "stderr.txt").string());
  // Missing index files must not stop the plug-in from loading or the host from finishing; the
  // selectors just have nothing but "Custom" to offer.
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const nlohmann::json params = read_json(dump);
  for (const PresetTool& tool : preset_tools()) {
    SCOPED_TRACE(tool.folder);
    const nlohmann::json selector = dumped(params, tool.selector);
    EXPECT_EQ(selector["options"], std::vector<std::string>{"Custom"});
    EXPECT_EQ(selector["value"], "custom");
    for (const char* name : tool.driven) {
      // The instance dump writes secret as true or false, unlike the description, where it is 0 or
      // 1.
      EXPECT_EQ(dumped(params, name)["secret"], false) << name;
    }
  }
}

// A preset whose values lie outside the parameters' ranges reaches the State as the file holds it.
TEST(PresetSelectorFiles, a_preset_applies_as_stored_beyond_the_parameter_ranges) {
  const fs::path dir = scratch("wide-preset");
  const fs::path bundle = copy_bundle(probe_bundle, dir);
  const fs::path index = bundle / "Contents/Resources/profiles/film_breath/index_film.json";
  nlohmann::json document = read_json(index);
  // A reference into `document`, not a copy, so the edits below are part of what is written back
  // to the index file.
  nlohmann::json& preset = document["film"]["profiles"].back();
  // Lies above the 120 that filmBreathPeriod allows, so the parameter and the State must end up
  // with different numbers.
  preset["profile"]["period"] = 200;
  preset["profile"]["exposure"]["impact"]["value"] = 40;
  preset["profile"]["exposure"]["impact"]["max"] = 50;
  // The temporary stream is flushed and closed at the end of this statement, so the host process
  // started below reads the complete file.
  std::ofstream(index) << document.dump(4);

  const fs::path dump = dir / "params.json";
  const fs::path errors = dir / "stderr.txt";
  korvesta::ofxhost::writeImage((dir / "in.png").string(), FloatImage(8, 6, 0.5f));
  const HostRun second = run_host(bundle.string(),
                                  {"--set", "filmBreathProfileSelector=" + preset["id"].get<std::string>(), "--input",
                                   (dir / "in.png").string(), "--output", (dir / "out.png").string(),
                                   "--params-json", dump.string()},
                                  {}, errors.string());
  ASSERT_EQ(second.exit_code, 0) << second.errors;
  // The parameter is held to its maximum: 200 from the file shows as 120. The record further down
  // must still say 200, which proves the State is filled from the preset and not from the clamped
  // parameter.
  EXPECT_EQ(dumped(read_json(dump), "filmBreathPeriod")["value"], 120);
  nlohmann::json rendered;
  std::istringstream lines(second.errors);
  for (std::string line; std::getline(lines, line);) {
    // The host runs as a separate process here, so the records are picked out of its stderr text
    // instead of host->messages().
    const auto at = line.find("record: ");
    if (at == std::string::npos) {
      continue;
    }
    // Skips the 8 characters of "record: ". The rest of the line is parsed whole, so nothing may
    // follow the JSON on it.
    const nlohmann::json m = nlohmann::json::parse(line.substr(at + 8));
    if (m["tool"] == "film_breath" && m["operation"] == "update_state") {
      rendered = m["record"];
    }
  }
  ASSERT_FALSE(rendered.is_null()) << second.errors;
  EXPECT_EQ(rendered["period"], 200);
  // The first and last numbers are the value 40 and the max 50 written above. The 0 in the middle
  // is not touched by this test.
  EXPECT_EQ(rendered["exposure"], (nlohmann::json{40.0, 0.0, 50.0}));
}

// ---------------------------------------------------------------- halation

TEST(HalationThresholds, the_moved_threshold_drags_the_other_and_equal_values_stay) {
  struct Case {
    double low, high;       // set in this order
    const char* moved;      // then this one ...
    double to;              // ... to this value
    double want_low, want_high;
  };
  // The first two cases cross: low moved to 90 over a high of 80 pulls high to 90, and high moved
  // to 10 under a low of 50 pulls low to 10. Moving low to 80 makes both equal, which is allowed,
  // and the last two stay apart, so the other threshold keeps its value.
  const std::vector<Case> cases = {
      {0, 80, "halationExposureThresholdLow", 90, 90, 90},
      {50, 60, "halationExposureThresholdHigh", 10, 10, 10},
      {20, 80, "halationExposureThresholdLow", 80, 80, 80},
      {20, 80, "halationExposureThresholdHigh", 30, 20, 30},
      {20, 80, "halationExposureThresholdLow", 40, 40, 80},
  };
  Host host;
  std::unique_ptr<Instance> instance = start(host, all_tools_bundle);
  // A preset drives both thresholds, so the test leaves it first and works on values set by hand.
  instance->setParam("halationProfileSelector", std::string("custom"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.moved) + " to " + std::to_string(c.to));
    // Opens the range to the top, so the start values go in without one dragging the other: low
    // fits under 100, and high then lands above low. The move under test is the only one that can
    // cross.
    instance->setParam("halationExposureThresholdHigh", 100.0);
    instance->setParam("halationExposureThresholdLow", c.low);
    instance->setParam("halationExposureThresholdHigh", c.high);
    instance->setParam(c.moved, c.to);
    EXPECT_DOUBLE_EQ(std::get<double>(instance->getParam("halationExposureThresholdLow")), c.want_low);
    EXPECT_DOUBLE_EQ(std::get<double>(instance->getParam("halationExposureThresholdHigh")), c.want_high);
  }
}

TEST(HalationSwitches, the_mask_mode_is_enabled_only_while_the_tool_is_on) {
  Host host;
  std::unique_ptr<Instance> instance = start(host, probe_bundle);
  for (const char* tool : {"halation", "bloom"}) {
    SCOPED_TRACE(tool);
    const std::string mask = std::string(tool) + "MaskMode";
    // Bloom's switch does not follow the naming pattern of halation's, so it cannot be built from
    // the tool name as the mask mode is.
    const std::string enabled = std::string(tool) == "halation" ? "halationEnabled" : "bloomCorrectionEnabled";
    // Both tools are off by default, so their mask modes have to start out greyed.
    EXPECT_EQ(instance->paramProperty(mask, kOfxParamPropEnabled), 0);
    // Must come before the switch is set, so that a record found below was posted by this change
    // and not while the instance started.
    host.clearMessages();
    instance->setParam(enabled, true);
    EXPECT_EQ(instance->paramProperty(mask, kOfxParamPropEnabled), 1);
    bool posted = false;
    for (const auto& message : host.messages()) {
      if (message.id == "record") {
        const nlohmann::json m = nlohmann::json::parse(message.text);
        if (m["tool"] == tool && m["operation"] == "changed_param") {
          // Several changed_param records may arrive for one change; a single one with the flag
          // set is enough. No render happens in this test, so the flag cannot have come from one.
          posted = posted || m["record"]["enabled"] == true;
        }
      }
    }
    EXPECT_TRUE(posted) << "the switch's change writes the State's enabled flag at once";
    instance->setParam(enabled, false);
    EXPECT_EQ(instance->paramProperty(mask, kOfxParamPropEnabled), 0);
  }
}

TEST(HalationSwitches, blue_compensation_is_hidden_under_a_mask_without_its_bit) {
  const fs::path dir = scratch("blue-compensation");
  struct Case {
    const char* mask;
    bool hidden;
  };
  // The two masks differ in one bit, 0x400: 0x10305 lacks it and 0x10705 has it. A difference
  // between the runs therefore comes from that bit alone.
  for (const Case c : {Case{"0x10305", true}, Case{"0x10705", false}}) {
    SCOPED_TRACE(c.mask);
    const fs::path dump = dir / "params.json";
    // "custom" is needed because halationDefringe is among the parameters a preset hides; under a
    // preset it would be secret with either mask.
    const HostRun run =
        run_host(probe_bundle, {"--set", "halationProfileSelector=custom", "--params-json", dump.string()},
                 {{"KORVESTA_TEST_TOOL_MASK", c.mask}}, (dir / "stderr.txt").string());
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const nlohmann::json params = read_json(dump);
    EXPECT_EQ(dumped(params, "halationDefringe")["secret"], c.hidden);
    // Hidden or not, the parameter stays at its default of 0.
    EXPECT_EQ(dumped(params, "halationDefringe")["value"], 0.0);
    // The counter-check: opacity is also driven by presets, so seeing it visible in both runs
    // shows that "custom" is in effect and that the mask hides blue compensation, not the whole
    // group.
    EXPECT_EQ(dumped(params, "halationOpacity")["secret"], false);
  }
}

// ---------------------------------------------------------------- renders

TEST(PresetToolRenders, each_switch_and_mask_mode_changes_the_picture_and_disable_all_turns_them_off) {
  const FloatImage source = ramp(96, 64);
  // Film breath and gate weave vary from frame to frame, so several times are rendered and the
  // largest difference counts.
  const std::vector<double> times = {0.0, 5.0, 11.0};
  struct Case {
    const char* enabled;
    const char* mask;  // null: none
  };
  const std::vector<Case> cases = {{"halationEnabled", "halationMaskMode"},
                                   {"bloomCorrectionEnabled", "bloomMaskMode"},
                                   {"filmBreathEnabled", nullptr},
                                   {"gateWeaveEnabled", nullptr}};
  Host host;
  host.loadBundle(all_tools_bundle);
  host.describe(kOfxImageEffectContextFilter);
  // The pictures with the tools under test off, one per entry of `times`. Filled once by the first
  // instance and reused for all cases and for the exact comparison in the second loop.
  std::vector<FloatImage> off;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled);
    // A new instance per tool, each on its default preset, so that no other tool's frames came before.
    std::unique_ptr<Instance> instance = host.createInstance(kOfxImageEffectContextFilter);
    // Done in all instances compared with `off`, so grain cannot account for a difference between
    // two pictures.
    instance->setParam("grainEnabled", false);
    const auto frame = [&](double time) {
      RenderOptions options;
      options.time = time;
      return instance->render(source, options).output;
    };
    // Has to run before the first switch is turned on, otherwise the reference would already
    // contain that tool.
    if (off.empty()) {
      for (const double time : times) {
        off.push_back(frame(time));
      }
    }
    instance->setParam(c.enabled, true);
    float worst = 0.0f;
    for (size_t i = 0; i < times.size(); ++i) {
      worst = std::max(worst, max_colour_difference(frame(times[i]), off[i], 0, 0, source.width, source.height));
    }
    EXPECT_GT(worst, 1e-4f);
    if (c.mask != nullptr) {
      // The mask picture is compared with the tool's normal picture, not with `off`. Against
      // `off`, a mask mode without any effect would still pass thanks to the tool itself.
      const FloatImage on = frame(0.0);
      instance->setParam(c.mask, true);
      EXPECT_GT(max_colour_difference(frame(0.0), on, 0, 0, source.width, source.height), 1e-4f);
    }
  }

  // A tool switched off after frames of its own leaves nothing of them behind in the instance.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enabled) + " off again");
    std::unique_ptr<Instance> instance = host.createInstance(kOfxImageEffectContextFilter);
    instance->setParam("grainEnabled", false);
    instance->setParam(c.enabled, true);
    RenderOptions options;
    options.time = times[1];
    // The picture is thrown away; this frame exists so that the tool has built up state in the
    // instance before it is switched off.
    instance->render(source, options);
    instance->setParam(c.enabled, false);
    // Exactly 0 is demanded, not a small tolerance, and at all three times, since leftovers could
    // show at a time other than the one rendered with the tool on.
    for (size_t i = 0; i < times.size(); ++i) {
      options.time = times[i];
      EXPECT_EQ(max_colour_difference(instance->render(source, options).output, off[i], 0, 0, source.width,
                                      source.height),
                0.0f)
          << times[i];
    }
  }

  // "Disable All Tools" also switches off the film and print stages, so the reference is an instance
  // with every tool off from the start.
  std::unique_ptr<Instance> reference = host.createInstance(kOfxImageEffectContextFilter);
  reference->pressButton("allDisableButton");
  const FloatImage all_off = reference->render(source).output;
  std::unique_ptr<Instance> instance = host.createInstance(kOfxImageEffectContextFilter);
  instance->setParam("grainEnabled", false);
  for (const Case& c : cases) {
    instance->setParam(c.enabled, true);
  }
  // The four tools were switched on just above, so the button has something to undo. Both the
  // parameters and the picture are checked: a switch that reads false does not by itself prove
  // that the render dropped the tool.
  instance->pressButton("allDisableButton");
  for (const Case& c : cases) {
    EXPECT_EQ(instance->getParam(c.enabled), ParamValue(false)) << c.enabled;
  }
  EXPECT_EQ(max_colour_difference(instance->render(source).output, all_off, 0, 0, source.width, source.height), 0.0f);
}

}  // namespace
