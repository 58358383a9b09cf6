// The bundle with every tool bit, end to end through the host program as a user runs it: the pages and
// parameters it describes, the values a new instance starts with, and renders of every tool (all together
// and each alone) against reviewed reference images in goldens/.
//
// KORVESTA_HOST_TEST_FLAGS adds host options to every call (the suite also runs as an OFX 1.4 host and as a
// host without animation). KORVESTA_UPDATE_GOLDENS=1 rewrites the reference images from the renders and
// prints what changed in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/TestTmp.h"
#include "host/GoldenImage.h"
#include "host/HostRun.h"
#include "host/TestCard.h"
#include "korvesta/ofxhost/Image.h"

namespace {

using korvesta::ofxhost::FloatImage;
using korvesta::test::GoldenThresholds;
using korvesta::test::HostCall;
using korvesta::test::HostRun;
using korvesta::test::Rgba8;
using korvesta::test::test_card;
using korvesta::test::tool_switches;

constexpr const char* bundle = KORVESTA_GRAIN_ALL_TOOLS_BUNDLE;

std::string scratch_dir(const std::string& name) { return fresh_scratch_dir(name).string(); }

// The host program with the suite's extra host options in front of `arguments`.
HostCall host_call(const std::string& dir, const std::string& name, const std::vector<std::string>& arguments,
                   bool keep_stdout = false) {
  HostCall call;
  call.bundle = bundle;
  call.arguments = korvesta::test::host_flags_from_environment();
  call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
  call.stderr_path = dir + "/" + name + ".stderr";
  if (keep_stdout) {
    call.stdout_path = dir + "/" + name + ".stdout";
  }
  return call;
}

nlohmann::json run_for_json(const std::string& dir, const std::string& name, const std::vector<std::string>& arguments) {
  const HostRun run = korvesta::test::run_host(host_call(dir, name, arguments, true));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  try {
    return nlohmann::json::parse(run.output);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << name << ": " << e.what() << "\n" << run.errors;
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------
// What a new instance starts with. Each tool's parameters are listed in the order its page holds them, with
// the default the State record gives the parameter and the record field it stands for.

struct Flag {
  bool on;
};
struct Number {
  double value;
};
struct Point {
  double x, y;
};
struct Option {  // a choice, by the label of its default option
  const char* label;
};
struct Pick {  // a string choice: its default value, and that value's label for a host without string choices
  const char* value;
  const char* label;
};
struct Text {
  const char* value;
};
struct Preset {};  // a preset selector: starts on one of the bundle's presets
struct Button {};
using Default = std::variant<Flag, Number, Point, Option, Pick, Text, Preset, Button>;

struct Param {
  const char* name;
  Default value;
  const char* field;  // the State field, with the conversion from the parameter where there is one
};

struct Page {
  const char* name;
  const char* label;
  std::vector<Param> params;
};

// Defaults as the State records give them; a parameter shows an option record's user value (not the kernel
// range it maps to). Pages stand in the order the tools define them; the expand tool and the blur tool share
// the page "blurGroup", which the expand tool defines first, so the blur parameters join it last.
const std::vector<Page>& expected_pages() {
  static const std::vector<Page> pages = {
      {"inputGroup",
       "Input",
       {{"inputSource", Pick{"rec_709_g22", "Rec.709"}, "input.space id"},
        {"cameraExposureComp", Number{0}, "input.camera.exposure.compensation 0 times delim 4"},
        {"inputTemperature", Number{0}, "input.wb.temperature"},
        {"inputTint", Number{0}, "input.wb.tint"},
        {"cameraCAReductionAmount", Number{50}, "input.ca_reduction.amount"},
        {"cameraCAReductionDetails", Number{50}, "input.ca_reduction.details"},
        {"inputEnabled", Flag{false}, "input.ca_reduction.enabled (option word without 0x4)"},
        {"inputVendorId", Text{""}, "no camera chosen"},
        {"inputModelId", Text{""}, "no camera chosen"},
        {"inputFormatId", Text{""}, "no camera chosen"}}},
      {"profilesGroup",
       "Film",
       {{"profileList", Pick{"", ""}, "empty profile store: no film profile chosen"},
        {"filmDownloadButton", Button{}, ""},
        {"indexISO", Number{0}, "film.iso_index"},
        {"profileEnabled", Flag{true}, "film.enabled"}}},
      {"developerGroup",
       "Film Developer",
       {{"developerContrastGain", Number{0}, "input.developer.contrast"},
        {"developerContrastBase", Number{0}, "input.developer.midtone_point"},
        {"developerContrastColor", Number{100}, "input.developer.color_contrast"},
        {"developerColorBoost", Number{0}, "input.developer.color_boost"},
        {"developerEnabled", Flag{false}, "input.developer.enabled"}}},
      {"filmCompressionGroup",
       "Film Compression",
       {{"compressionLevel", Number{60}, "film_compression.impact"},
        {"compressionWhitePoint", Number{100}, "film_compression.white_point"},
        {"compressionToneRange", Number{30}, "film_compression.range"},
        {"compressionPreserveSaturation", Number{50}, "film_compression.color_density"},
        {"filmCompressionGroupEnabled", Flag{false}, "film_compression.enabled"}}},
      {"blurGroup",
       "Blur",
       {{"blackPoint", Number{0}, "expand.blacks"},
        {"whitePoint", Number{100}, "expand.whites"},
        {"colorMode", Option{"Normal"}, "expand.value.mode normal"},
        {"expandEnabled", Flag{true}, "expand.enabled"},
        {"blurRRadius", Number{4}, "blur.r_radius"},
        {"blurGRadius", Number{4}, "blur.g_radius"},
        {"blurBRadius", Number{4}, "blur.b_radius"},
        {"blurGang", Flag{true}, "blur.gang"},
        {"blurEnabled", Flag{false}, "blur.enabled"},
        {"blurLegacy", Flag{false}, "blur.legacy"}}},
      {"printCorrectionGroup",
       "Print",
       {{"printProfileList", Pick{"linear", "Linear"}, "the first print target"},
        {"printDownloadButton", Button{}, ""},
        {"printIndexISO", Number{0}, "print_options.print_media.iso_index"},
        {"printProfileHash", Number{0}, "no print profile bound"},
        {"printCorrectionExposure", Number{0}, "print_options.exposure"},
        {"printCorrectionContrast", Number{0}, "print_options.tonal_contrast"},
        {"printCorrectionColorDensity", Number{0}, "print_options.color_density"},
        {"printCorrectionSaturation", Number{100}, "print_options.saturation"},
        {"printCorrectionFilmEmulation", Flag{false}, "print_options.print_film_emulation"},
        {"printCorrectionEnabled", Flag{true}, "print_options.enabled"}}},
      {"colorHeadGroup",
       "Color Head",
       {{"slideColorHeadYellow", Number{0}, "print_options.color_head.yellow"},
        {"slideColorHeadMagenta", Number{0}, "print_options.color_head.magenta"},
        {"slideColorHeadCyan", Number{0}, "print_options.color_head.cyan"},
        {"colorHeadGang", Flag{false}, "print_options.color_head.colors_gang"},
        {"colorHeadShadowsHue", Number{0}, "print_options.toning.shadows"},
        {"colorHeadMidtonesHue", Number{0}, "print_options.toning.midtones"},
        {"colorHeadHighlightsHue", Number{0}, "print_options.toning.highlights"},
        {"colorHeadPreserveExposure", Number{100}, "print_options.color_head.preserve_exposure"},
        {"colorHeadImpact", Number{100}, "print_options.color_head.blending.opacity"},
        {"colorHeadEnabled", Flag{false}, "print_options.color_head.enabled"}}},
      {"grainGroup",
       "Film Grain",
       {{"grainProfileSelector", Preset{}, "grain preset"},
        {"grainSizeScale", Number{1}, "grain_options.scale"},
        {"grainAmount", Number{20}, "grain_options.amount"},
        {"grainResolutionFactor", Number{75}, "grain_options.resolution_factor (stored range 100 to 0)"},
        {"grainShadows", Number{50}, "grain_options.shadows"},
        {"grainMidtones", Number{75}, "grain_options.midtones"},
        {"grainHighlights", Number{50}, "grain_options.highlights"},
        {"grainColorAmount", Number{50}, "grain_options.color"},
        {"grainResolutionType", Option{"Negative"}, "grain_options.resolution_type negative"},
        {"grainTypeGenerator", Option{"Analogue"}, "grain_options.type analogue"},
        {"grainClusterSize", Number{1.6}, "grain_options.cluster_size"},
        {"grainIsClustered", Flag{true}, "grain_options.is_clustered"},
        {"grainEnabled", Flag{true}, "grain_options.enabled, and the option word's 0x100"}}},
      {"halationGroup",
       "Halation",
       {{"halationProfileSelector", Preset{}, "halation preset"},
        {"halationExposureThresholdLow", Number{0}, "halation_options.exposure.low"},
        {"halationExposureThresholdHigh", Number{80}, "halation_options.exposure.high"},
        {"halationEdgeBlending", Number{0}, "halation_options.smoothness"},
        {"halationDiffusion", Number{15}, "halation_options.local_diffusion"},
        {"halationSaveLights", Number{15}, "halation_options.global_diffusion"},
        {"halationPower", Number{40}, "halation_options.power"},
        {"halationHue", Number{50}, "halation_options.hue"},
        {"halationDefringe", Number{0}, "halation_options.blue_compensation"},
        {"halationOpacity", Number{80}, "halation_options.opacity"},
        {"halationMaskMode", Flag{false}, "halation_options.mask_view.mode"},
        {"halationEnabled", Flag{false}, "halation_options.enabled"}}},
      {"bloomGroup",
       "Bloom",
       {{"bloomProfileSelector", Preset{}, "bloom preset"},
        {"bloomHighlightsThreshold", Number{80}, "bloom_options.bloom.thresholds.upper_value"},
        {"bloomFalloff", Number{30}, "bloom_options.falloff"},
        {"bloomDetails", Number{50}, "bloom_options.edges_mask.details_radius"},
        {"bloomDiffusionDepth", Number{70}, "bloom_options.bloom.diffusion_amount"},
        {"bloomAmplifyBrightness", Number{50}, "bloom_options.bloom.brightness_amplify"},
        {"bloomLightsMaskLevel", Number{100}, "bloom_options.lights_mask_level"},
        {"bloomSaturation", Number{100}, "bloom_options.saturation"},
        {"bloomImpact", Number{60}, "bloom_options.impact"},
        {"bloomMaskMode", Flag{false}, "bloom_options.mask_view.mode"},
        {"bloomCorrectionEnabled", Flag{false}, "bloom_options.enabled"}}},
      {"filmDamageGroup",
       "Film Damage",
       {{"filmDamageGlobalPresetSelector", Preset{}, "film damage preset"},
        {"filmDamageGroupDust_amount", Number{4}, "film_damage.damage_types[dust].amount"},
        {"filmDamageGroupDust_scale", Number{50}, "film_damage.damage_types[dust].scale"},
        {"filmDamageGroupDust_size_balance", Number{50}, "film_damage.damage_types[dust].size_balance"},
        {"filmDamageGroupDust_negative_balance", Number{0}, "film_damage.damage_types[dust].negative_balance"},
        {"filmDamageGroupDust_enabled", Flag{true}, "film_damage.damage_types[dust].enabled"},
        {"filmDamageGroupHairs_amount", Number{4}, "film_damage.damage_types[hairs].amount"},
        {"filmDamageGroupHairs_scale", Number{50}, "film_damage.damage_types[hairs].scale"},
        {"filmDamageGroupHairs_size_balance", Number{50}, "film_damage.damage_types[hairs].size_balance"},
        {"filmDamageGroupHairs_negative_balance", Number{0}, "film_damage.damage_types[hairs].negative_balance"},
        {"filmDamageGroupHairs_enabled", Flag{true}, "film_damage.damage_types[hairs].enabled"},
        {"filmDamageGroupScratches_amount", Number{2}, "film_damage.damage_types[scratches].amount"},
        {"filmDamageGroupScratches_scale", Number{20}, "film_damage.damage_types[scratches].scale"},
        {"filmDamageGroupScratches_size_balance", Number{25}, "film_damage.damage_types[scratches].size_balance"},
        {"filmDamageGroupScratches_negative_balance", Number{0},
         "film_damage.damage_types[scratches].negative_balance"},
        {"filmDamageGroupScratches_enabled", Flag{true}, "film_damage.damage_types[scratches].enabled"},
        {"amountImpactDamageGroup", Number{0}, "film_damage.total_amount"},
        {"filmDamageGlobalPeriod", Number{1}, "film_damage.period"},
        {"filmDamageGlobalOpacity", Number{100}, "film_damage.opacity"},
        {"filmDamageGlobalChromaticity", Number{100}, "film_damage.chromaticity"},
        {"filmDamageAmountJitter", Flag{true}, "film_damage.amount_jitter"},
        {"filmDamageEnabled", Flag{false}, "film_damage.enabled"}}},
      {"filmBreath",
       "Film Breath",
       {{"filmBreathProfileSelector", Preset{}, "film breath preset"},
        {"filmBreathPeriod", Number{3}, "film_breath.period"},
        {"filmBreathExposure", Number{10}, "film_breath.exposure.impact"},
        {"filmBreathContrast", Number{10}, "film_breath.contrast.impact"},
        {"filmBreathColor", Number{10}, "film_breath.color.impact"},
        {"filmBreathImpact", Number{100}, "film_breath.impact"},
        {"filmBreathEnabled", Flag{false}, "film_breath.enabled"}}},
      {"gateWeave",
       "Gate Weave",
       {{"gateWeaveProfileSelector", Preset{}, "gate weave preset"},
        {"gateWeavePeriod", Number{3}, "gate_weave.period"},
        {"gateWeaveOffset_x", Number{10}, "gate_weave.translate_curve_x.impact"},
        {"gateWeaveOffset_y", Number{10}, "gate_weave.translate_curve_y.impact"},
        {"gateWeaveRotate", Number{5}, "gate_weave.rotate.impact"},
        {"gateWeaveImpact", Number{100}, "gate_weave.impact"},
        {"gateWeaveKeepSize", Flag{true}, "gate_weave.auto_zoom"},
        {"gateWeaveEnabled", Flag{false}, "gate_weave.enabled"}}},
      {"overscanName",
       "Overscan",
       {{"overscanGateSelector", Pick{"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1"}, "overscan.id"},
        {"overscanGateShapeShapeSelector", Pick{"film_gate_neat_normal", "Neat Normal"}, "overscan.gate_shape_id"},
        {"overscanPerforationType", Option{"Negative"}, "overscan.perforation_mode negative"},
        {"overscanOrientation", Option{"Vertical"}, "overscan.film_orientation vertical"},
        {"overscanExposure", Number{0}, "overscan.exposure"},
        {"overscanScale", Number{0}, "overscan.scale"},
        {"overscanLensZoom", Number{100}, "overscan.lens_zoom"},
        {"overscanLensOffsetX", Number{0}, "overscan.offset_x"},
        {"overscanLensOffsetY", Number{0}, "overscan.offset_y"},
        {"overscanGateDefocus", Number{0}, "overscan.gate_defocus"},
        {"overscanGateChangingOn", Flag{true}, "overscan.static_gate"},
        {"overscanFlip", Flag{false}, "overscan.flip"},
        {"overscanEnabled", Flag{false}, "overscan.enabled"}}},
      {"vignetteGroup",
       "Vignette",
       {{"vignetteExposure", Number{-0.25}, "vignette_options.exposure"},
        {"vignetteGradientSize", Number{50}, "vignette_options.gradient size"},
        {"vignetteGradientFeather", Number{100}, "vignette_options.gradient feather"},
        {"vignettePositionInteraction", Flag{false}, "vignette_options.position.in_progress"},
        {"vignetteRatio", Number{0}, "vignette_options.ratio"},
        {"vignettePosition", Point{0, 0}, "vignette_options.position.coord"},
        {"vignetteMaskMode", Flag{false}, "vignette_options.mask_view.mode"},
        {"vignetteEnabled", Flag{false}, "vignette_options.enabled"}}},
      {"falseColorGroup",
       "Monitor",
       {{"falseColorEnabled", Flag{false}, "output.false_colors.enabled"},
        {"clippingColorsEnabled", Flag{false}, "output.clipping_colors.enabled"}}},
      {"outputGroup", "Output", {{"outputImpact", Number{100}, "output.opacity"}}},
      {"exportGroup",
       "LUT Generator",
       {{"exportDisableInputTransform", Flag{false}, "not export_options.enabled.camera_profile"},
        // The choice starts on its first option although the record holds the normal size; the parameter's
        // value reaches the record at the first render.
        {"sizeSelector", Option{"Small (17x17x17)"}, "export_options.options.resolution"},
        {"exportButton", Button{}, ""}}},
      {"cc_Group",
       "Color Checker Generator",
       {{"cc_Selector", Option{"SG140, R0 (Mirelt Lab)"}, "color_checker.type"},
        {"cc_Enabled", Flag{false}, "color_checker.enabled"}}},
      {"propertiesGroup",
       "Options",
       {{"precisionComputation", Pick{"half", "Normal - fast"}, "input.precision_half"},
        {"allDisableButton", Button{}, ""}}},
  };
  return pages;
}

// A member of a JSON object, or null when the object lacks it (a const lookup of a missing key is not
// allowed).
const nlohmann::json& field(const nlohmann::json& object, const char* key) {
  static const nlohmann::json none;
  if (!object.is_object()) {
    return none;
  }
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

std::vector<std::string> names_of(const nlohmann::json& list) {
  std::vector<std::string> names;
  for (const auto& name : list) {
    names.push_back(name.get<std::string>());
  }
  return names;
}

TEST(FullMaskBundle, describes_every_tool_page_with_its_parameters_in_order) {
  const std::string dir = scratch_dir("describe");
  const nlohmann::json description = run_for_json(dir, "describe", {"--describe-json", "-"});
  ASSERT_TRUE(description.is_object());
  // The host really is the kind of host the run asks for.
  const auto flags = korvesta::test::host_flags_from_environment();
  const auto flagged = [&](const char* flag) { return std::find(flags.begin(), flags.end(), flag) != flags.end(); };
  EXPECT_EQ(field(field(description, "host"), "ofx14"), flagged("--ofx14"));
  EXPECT_EQ(field(field(description, "host"), "noAnimation"), flagged("--no-animation"));
  const nlohmann::json& filter = field(field(description, "contexts"), "OfxImageEffectContextFilter");

  std::vector<std::string> expected_order;
  for (const Page& page : expected_pages()) {
    expected_order.push_back(page.name);
  }
  EXPECT_EQ(names_of(field(filter, "pageOrder")), expected_order);

  std::map<std::string, nlohmann::json> described;
  for (const auto& page : field(filter, "pages")) {
    described[field(page, "name").get<std::string>()] = page;
  }
  EXPECT_EQ(described.size(), expected_pages().size());
  for (const Page& page : expected_pages()) {
    SCOPED_TRACE(page.name);
    const auto found = described.find(page.name);
    ASSERT_NE(found, described.end());
    EXPECT_EQ(field(found->second, "label"), std::string(page.label));
    EXPECT_EQ(field(found->second, "type"), "OfxParamTypePage");
    std::vector<std::string> children;
    for (const Param& param : page.params) {
      children.push_back(param.name);
    }
    EXPECT_EQ(names_of(field(found->second, "children")), children);
  }
}

// The option labels of a choice; a string choice also has its values.
std::string option_label(const nlohmann::json& entry, size_t index) {
  const nlohmann::json& options = field(entry, "options");
  return index < options.size() ? options[index].get<std::string>() : "(no option " + std::to_string(index) + ")";
}

bool is_on(const nlohmann::json& flag) {
  return flag.is_boolean() ? flag.get<bool>() : flag.is_number_integer() && flag.get<int>() != 0;
}

// `entry` is the instance's parameter, `described` its description, whose default must be the same where
// the description gives one (selectors get theirs per instance).
void expect_default(const Param& param, const nlohmann::json& entry, const nlohmann::json& described) {
  SCOPED_TRACE(std::string(param.name) + " (" + param.field + ")");
  const nlohmann::json& value = field(entry, "value");
  const nlohmann::json& by_default = field(described, "default");
  const auto near = [](const nlohmann::json& got, double want) {
    return got.is_number() && std::fabs(got.get<double>() - want) <= 1e-6 * std::max(1.0, std::fabs(want));
  };
  std::visit(
      [&](const auto& want) {
        using T = std::decay_t<decltype(want)>;
        if constexpr (std::is_same_v<T, Flag>) {
          EXPECT_EQ(field(entry, "type"), "OfxParamTypeBoolean");
          EXPECT_EQ(value, want.on);
          EXPECT_EQ(is_on(by_default), want.on) << by_default;
        } else if constexpr (std::is_same_v<T, Number>) {
          EXPECT_TRUE(near(value, want.value)) << value;
          EXPECT_TRUE(near(by_default, want.value)) << by_default;
        } else if constexpr (std::is_same_v<T, Point>) {
          ASSERT_TRUE(value.is_array() && value.size() == 2) << value;
          EXPECT_TRUE(near(value[0], want.x) && near(value[1], want.y)) << value;
          ASSERT_TRUE(by_default.is_array() && by_default.size() == 2) << by_default;
          EXPECT_TRUE(near(by_default[0], want.x) && near(by_default[1], want.y)) << by_default;
        } else if constexpr (std::is_same_v<T, Option>) {
          EXPECT_EQ(field(entry, "type"), "OfxParamTypeChoice");
          ASSERT_TRUE(value.is_number_integer()) << value;
          EXPECT_EQ(option_label(entry, value.get<size_t>()), want.label);
          ASSERT_TRUE(by_default.is_number_integer()) << by_default;
          EXPECT_EQ(option_label(described, by_default.get<size_t>()), want.label);
        } else if constexpr (std::is_same_v<T, Pick>) {
          if (field(entry, "type") == "OfxParamTypeStrChoice") {
            EXPECT_EQ(value, std::string(want.value));
          } else {
            // A host without string choices sees a choice of the same options.
            EXPECT_EQ(field(entry, "type"), "OfxParamTypeChoice");
            ASSERT_TRUE(value.is_number_integer()) << value;
            if (*want.label != '\0') {
              EXPECT_EQ(option_label(entry, value.get<size_t>()), want.label);
            }
          }
        } else if constexpr (std::is_same_v<T, Text>) {
          EXPECT_EQ(field(entry, "type"), "OfxParamTypeString");
          EXPECT_EQ(value, std::string(want.value));
          EXPECT_EQ(by_default, std::string(want.value));
        } else if constexpr (std::is_same_v<T, Preset>) {
          // One of the bundle's presets, not the free setting.
          std::string label;
          if (field(entry, "type") == "OfxParamTypeStrChoice") {
            const auto values = names_of(field(entry, "optionValues"));
            const auto at = std::find(values.begin(), values.end(), value.get<std::string>());
            ASSERT_NE(at, values.end()) << value;
            label = option_label(entry, static_cast<size_t>(at - values.begin()));
          } else {
            ASSERT_TRUE(value.is_number_integer()) << value;
            label = option_label(entry, value.get<size_t>());
          }
          EXPECT_NE(label, "Custom");
          EXPECT_GT(field(entry, "options").size(), 1u);
        } else {
          EXPECT_EQ(field(entry, "type"), "OfxParamTypePushButton");
        }
      },
      param.value);
}

TEST(FullMaskBundle, a_new_instance_starts_at_the_state_defaults) {
  const std::string dir = scratch_dir("defaults");
  const std::string description_path = dir + "/description.json";
  const nlohmann::json params =
      run_for_json(dir, "params", {"--describe-json", description_path, "--params-json", "-"});
  ASSERT_TRUE(params.is_object());
  std::map<std::string, nlohmann::json> entries;
  for (const auto& entry : field(params, "params")) {
    entries[field(entry, "name").get<std::string>()] = entry;
  }
  std::map<std::string, nlohmann::json> descriptions;
  {
    std::ifstream file(description_path);
    const nlohmann::json description = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(description.is_discarded());
    for (const auto& entry : field(field(field(description, "contexts"), "OfxImageEffectContextFilter"), "params")) {
      descriptions[field(entry, "name").get<std::string>()] = entry;
    }
  }
  std::set<std::string> covered;
  for (const Page& page : expected_pages()) {
    covered.insert(page.name);
    for (const Param& param : page.params) {
      covered.insert(param.name);
      const auto found = entries.find(param.name);
      if (found == entries.end()) {
        ADD_FAILURE() << "no parameter " << param.name;
        continue;
      }
      expect_default(param, found->second, descriptions[param.name]);
    }
  }
  // The instance's seed is drawn per instance; it is hidden and never zero.
  ASSERT_TRUE(entries.count("randomSeed"));
  EXPECT_EQ(entries["randomSeed"]["secret"], true);
  EXPECT_NE(entries["randomSeed"]["value"], 0);
  covered.insert("randomSeed");
  // Nothing else: every parameter the instance has is in the table.
  for (const auto& [name, entry] : entries) {
    EXPECT_TRUE(covered.count(name)) << "unlisted parameter " << name;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Renders. Every render is a host process with the same seed and frame time on a generated test card; they
// run a few at a time.

constexpr const char* seed = "randomSeed=90210";
constexpr const char* frame_time = "5";
constexpr size_t processes_at_once = 4;

// Small float differences (reordered or fused arithmetic, half-precision intermediates) move a reduced pixel
// by a level or two; a tool that is off, wrong or in the wrong place moves many pixels by much more.
constexpr GoldenThresholds thresholds{6, 0.02, 48};

struct ToolCase {
  const char* name;               // also the golden's file name
  std::vector<std::string> sets;  // the switch, and settings under which the tool acts on the card
};

// Each tool alone: every other switch off.
const std::vector<ToolCase>& tool_cases() {
  static const std::vector<ToolCase> cases = {
      {"defringe", {"inputEnabled=true"}},
      {"film_profile", {"profileEnabled=true"}},
      {"developer", {"developerEnabled=true", "developerContrastGain=40", "developerColorBoost=30"}},
      {"film_compression", {"filmCompressionGroupEnabled=true"}},
      {"expand", {"expandEnabled=true", "blackPoint=10", "whitePoint=90"}},
      {"print", {"printCorrectionEnabled=true", "printCorrectionContrast=20", "printCorrectionSaturation=70"}},
      {"color_head", {"colorHeadEnabled=true", "slideColorHeadYellow=20", "slideColorHeadCyan=-15"}},
      {"grain", {"grainEnabled=true"}},
      {"halation", {"halationEnabled=true"}},
      {"bloom", {"bloomCorrectionEnabled=true"}},
      // Many marks of every kind, without amount jitter, so that this one frame is sure to have them.
      {"film_damage",
       {"filmDamageEnabled=true", "filmDamageGlobalPresetSelector=Custom", "filmDamageAmountJitter=false",
        "filmDamageGroupDust_amount=64", "filmDamageGroupDust_scale=100", "filmDamageGroupHairs_amount=24",
        "filmDamageGroupHairs_scale=100", "filmDamageGroupScratches_amount=6"}},
      {"film_breath", {"filmBreathEnabled=true", "filmBreathProfileSelector=Old Print Flicker"}},
      {"gate_weave", {"gateWeaveEnabled=true"}},
      {"overscan", {"overscanEnabled=true"}},
      {"vignette", {"vignetteEnabled=true"}},
      {"false_colors", {"falseColorEnabled=true"}},
      {"clipping_colors", {"clippingColorsEnabled=true"}},
      // Unganged radii, one channel each way: red blurred wide, green a little, blue not at all.
      {"blur", {"blurEnabled=true", "blurGang=false", "blurRRadius=12", "blurBRadius=0"}},
      {"color_checker", {"cc_Enabled=true", "cc_Selector=CC24 Passport"}},
  };
  return cases;
}

struct Render {
  std::string name;
  std::string input;
  std::vector<std::string> sets;
  int reduction;    // box size of the golden
  bool has_golden;  // false for the renders that must equal the all-off render instead
  std::vector<std::string> presses = {};
};

std::vector<std::string> all_off() {
  std::vector<std::string> sets;
  for (const char* name : tool_switches()) {
    sets.push_back(std::string(name) + "=false");
  }
  return sets;
}

// Goldens are rewritten by the plain host's run only; the other kinds of host compare with what it wrote.
bool updating_goldens() {
  const char* update = std::getenv("KORVESTA_UPDATE_GOLDENS");
  return update != nullptr && *update != '\0' && std::string(update) != "0" &&
         korvesta::test::host_flags_from_environment().empty();
}

std::string golden_path(const std::string& name) {
  return std::string(KORVESTA_HOST_TEST_SOURCE_DIR) + "/goldens/" + name + ".png";
}

// Compares the reduced render with its golden; when updating, rewrites the golden and says what changed.
void check_golden(const std::string& name, const Rgba8& reduced) {
  const std::string path = golden_path(name);
  const std::optional<Rgba8> golden = korvesta::test::read_golden(path);
  const korvesta::test::GoldenDifference d =
      golden ? korvesta::test::compare(reduced, *golden, thresholds.pixel_levels) : korvesta::test::GoldenDifference{};
  char summary[256];
  std::snprintf(summary, sizeof summary, "%s: %.3f%% of pixels beyond %d levels, worst %d, mean %.3f", name.c_str(),
                100.0 * d.failing_fraction, thresholds.pixel_levels, d.worst_levels, d.mean_levels);
  if (updating_goldens()) {
    if (golden && d.worst_levels == 0) {
      std::printf("golden %s: unchanged\n", name.c_str());
      return;
    }
    ASSERT_TRUE(korvesta::test::write_golden(path, reduced)) << path;
    std::printf("golden %s\n", golden ? (std::string("rewritten, ") + summary).c_str() : (name + ": new").c_str());
    return;
  }
  std::printf("golden %s\n", summary);
  ASSERT_TRUE(golden) << "no golden " << path << " (KORVESTA_UPDATE_GOLDENS=1 writes it)";
  ASSERT_TRUE(d.same_size) << name << ": the golden is " << golden->width << "x" << golden->height << ", the render "
                           << reduced.width << "x" << reduced.height;
  EXPECT_TRUE(d.passes(thresholds)) << summary;
}

TEST(FullMaskBundle, renders_of_every_tool_match_their_goldens) {
  const std::string dir = scratch_dir("renders");
  const std::string large = dir + "/card_1920x1080.exr";
  const std::string small = dir + "/card_320x180.exr";
  korvesta::ofxhost::writeImage(large, test_card(1920, 1080));
  korvesta::ofxhost::writeImage(small, test_card(320, 180));

  std::vector<Render> renders;
  // Every tool at once, on a full HD frame; the two monitors exclude each other, so the clipping monitor
  // stands for both here, and the colour chart, which covers the whole frame, is left out.
  Render all{"all_tools", large, {}, 8, true};
  for (const ToolCase& tool : tool_cases()) {
    if (std::string(tool.name) != "false_colors" && std::string(tool.name) != "color_checker") {
      all.sets.insert(all.sets.end(), tool.sets.begin(), tool.sets.end());
    }
  }
  renders.push_back({"all_off", small, all_off(), 2, true});
  // "Disable All Tools" pressed on a new instance switches every tool with a pass off.
  renders.push_back({"disable_all", small, {}, 2, false, {"allDisableButton"}});
  renders.push_back(all);
  for (const ToolCase& tool : tool_cases()) {
    Render alone{tool.name, small, all_off(), 2, true};
    alone.sets.insert(alone.sets.end(), tool.sets.begin(), tool.sets.end());
    renders.push_back(alone);
  }

  std::vector<HostCall> calls;
  for (const Render& render : renders) {
    std::vector<std::string> arguments{"--set", seed, "--time", frame_time, "--input", render.input,
                                       "--output", dir + "/" + render.name + ".exr"};
    for (const std::string& set : render.sets) {
      arguments.insert(arguments.end(), {"--set", set});
    }
    for (const std::string& button : render.presses) {
      arguments.insert(arguments.end(), {"--press", button});
    }
    calls.push_back(host_call(dir, render.name, arguments));
  }
  // The first render alone: a process that finds no program binary in the cache builds the OpenCL program,
  // and the others then load what it stored.
  std::vector<HostRun> runs{korvesta::test::run_host(calls.front())};
  const std::vector<HostRun> rest =
      korvesta::test::run_hosts(std::vector<HostCall>(calls.begin() + 1, calls.end()), processes_at_once);
  runs.insert(runs.end(), rest.begin(), rest.end());

  std::map<std::string, FloatImage> images;
  for (size_t i = 0; i < renders.size(); ++i) {
    const Render& render = renders[i];
    SCOPED_TRACE(render.name);
    ASSERT_EQ(runs[i].exit_code, 0) << runs[i].errors;
    images[render.name] = korvesta::ofxhost::readImage(dir + "/" + render.name + ".exr");
    if (render.has_golden) {
      check_golden(render.name, korvesta::test::reduce(images[render.name], render.reduction));
    }
  }
  for (const Render& render : renders) {
    if (!render.has_golden) {
      EXPECT_EQ(images[render.name].pixels, images["all_off"].pixels) << render.name;
    }
  }

  // Each tool changes the picture: the all-off render would fail the tool's golden, so no golden can be a
  // copy of the card or of the untouched render.
  const Rgba8 off = korvesta::test::reduce(images["all_off"], 2);
  for (const ToolCase& tool : tool_cases()) {
    const korvesta::test::GoldenDifference d =
        korvesta::test::compare(korvesta::test::reduce(images[tool.name], 2), off, thresholds.pixel_levels);
    std::printf("%-18s vs all off: %.3f%% beyond, worst %d, mean %.3f\n", tool.name, 100.0 * d.failing_fraction,
                d.worst_levels, d.mean_levels);
    EXPECT_FALSE(d.passes(thresholds)) << tool.name << " leaves the picture as it is without any tool";
  }
}

// With the launch check on, a launch that reads and writes one image object fails the render. Every
// tool at once and each tool alone renders under it, the noise grain and a proxy's grain (laid on the
// frame enlarged) too.
TEST(FullMaskBundle, no_tool_launches_a_kernel_that_reads_and_writes_one_image) {
  const std::string dir = scratch_dir("launch_check");
  const std::string card = dir + "/card_320x180.exr";
  korvesta::ofxhost::writeImage(card, test_card(320, 180));
  const std::string proxy_card = dir + "/card_160x90.exr";
  korvesta::ofxhost::writeImage(proxy_card, test_card(160, 90));
  struct Case {
    std::string name;
    std::vector<std::string> sets;
    bool proxy = false;  // at render scale 0.5, from the card's half-size copy
  };
  std::vector<Case> cases;
  Case all{"all_tools", {}};
  for (const ToolCase& tool : tool_cases()) {
    all.sets.insert(all.sets.begin(), tool.sets.begin(), tool.sets.end());
    Case alone{tool.name, all_off()};
    alone.sets.insert(alone.sets.end(), tool.sets.begin(), tool.sets.end());
    cases.push_back(alone);
  }
  cases.push_back(all);
  Case noise{"noise_grain", all_off()};
  noise.sets.insert(noise.sets.end(), {"grainEnabled=true", "grainTypeGenerator=Noise"});
  cases.push_back(noise);
  for (const char* type : {"Analogue", "Noise"}) {
    Case proxy{std::string("proxy_grain_") + type, all_off(), true};
    proxy.sets.insert(proxy.sets.end(), {"grainEnabled=true", std::string("grainTypeGenerator=") + type});
    cases.push_back(proxy);
  }

  std::vector<HostCall> calls;
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--set", seed, "--time", frame_time, "--input", c.proxy ? proxy_card : card,
                                       "--output", dir + "/" + c.name + ".exr"};
    if (c.proxy) arguments.insert(arguments.end(), {"--render-scale", "0.5"});
    for (const std::string& set : c.sets) arguments.insert(arguments.end(), {"--set", set});
    HostCall call = host_call(dir, c.name, arguments);
    call.environment["KORVESTA_CHECK_LAUNCHES"] = "1";
    calls.push_back(call);
  }
  const std::vector<HostRun> runs = korvesta::test::run_hosts(calls, processes_at_once);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].errors;
    EXPECT_EQ(runs[i].errors.find("reads and writes one image"), std::string::npos) << runs[i].errors;
  }
}

// The peak resident memory a host run printed with --timing, in MiB; -1 when there is none.
double peak_mib(const std::string& output) {
  const std::string mark = "peak memory ";
  const auto at = output.rfind(mark);
  return at == std::string::npos ? -1.0 : std::atof(output.c_str() + at + mark.size());
}

// A host that hands over a new OpenCL command queue for every frame: the plug-in's caches of GPU
// objects (gate images, damage sprites, colour tables, legend images) are kept per context, so 50
// frames on 50 queues take about the memory of 50 frames on one queue instead of growing with every
// queue. The margin is the frame pool's: it keeps a few frames' working textures for each of its
// last eight queues (at 320x180 under 64 MiB in all).
TEST(FullMaskBundle, a_new_command_queue_for_every_frame_keeps_resident_memory_flat) {
  if (!korvesta::test::host_flags_from_environment().empty()) {
    GTEST_SKIP() << "runs as the plain host with OpenCL renders only";
  }
  const std::string dir = scratch_dir("queue_per_frame");
  const std::string card = dir + "/card_320x180.exr";
  korvesta::ofxhost::writeImage(card, test_card(320, 180));
  struct Case {
    const char* name;   // the cache the tool fills
    const char* tool;   // the tool's name in tool_cases()
  };
  const std::vector<Case> cases = {
      {"gate images", "overscan"},
      {"damage sprites", "film_damage"},
      {"colour tables", "film_profile"},
      {"legend images", "false_colors"},
  };
  const auto sets_of = [](const char* tool) {
    for (const ToolCase& c : tool_cases()) {
      if (std::string(c.name) == tool) return c.sets;
    }
    return std::vector<std::string>{};
  };
  std::vector<HostCall> calls;
  for (const Case& c : cases) {
    for (const bool new_queues : {false, true}) {
      std::vector<std::string> arguments{"--set", seed, "--input", card, "--output", dir + "/out.exr",
                                         "--opencl", "--frames", "50", "--timing"};
      if (new_queues) arguments.push_back("--new-queue-per-frame");
      std::vector<std::string> sets = all_off();
      const auto own = sets_of(c.tool);
      ASSERT_FALSE(own.empty()) << c.tool;
      sets.insert(sets.end(), own.begin(), own.end());
      for (const std::string& set : sets) arguments.insert(arguments.end(), {"--set", set});
      calls.push_back(host_call(dir, std::string(c.tool) + (new_queues ? "_new_queues" : "_one_queue"), arguments, true));
    }
  }
  const std::vector<HostRun> runs = korvesta::test::run_hosts(calls, processes_at_once);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const HostRun& one = runs[2 * i];
    const HostRun& fresh = runs[2 * i + 1];
    ASSERT_EQ(one.exit_code, 0) << one.errors;
    ASSERT_EQ(fresh.exit_code, 0) << fresh.errors;
    const double one_queue = peak_mib(one.output);
    const double new_queues = peak_mib(fresh.output);
    ASSERT_GT(one_queue, 0.0) << one.output;
    std::printf("%-15s peak resident memory over 50 frames: %.1f MiB on one queue, %.1f MiB on a new queue each\n",
                cases[i].name, one_queue, new_queues);
    EXPECT_LT(new_queues, one_queue + 64.0) << "resident memory grows with the queues handed over";
  }
}
}  // namespace
