// The product bundle as a colourist meets it in a host: the Input, Film Grain and Output pages with
// their parameters and defaults, the grain presets, and what the main switches do to a rendered
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::ParamValue;
using korvesta::ofxhost::RenderOptions;

constexpr int width = 64;
constexpr int height = 48;

// The detail parameters a selected preset drives and hides.
const std::vector<std::string> preset_driven = {"grainResolutionFactor", "grainSizeScale",  "grainShadows",
                                                "grainMidtones",         "grainHighlights", "grainColorAmount",
                                                "grainResolutionType",   "grainTypeGenerator"};

// Mid-grey with a gentle ramp, so every tonal band of the grain has pixels.
FloatImage grey_ramp() {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      const float v = 0.3f + 0.4f * static_cast<float>(x) / width;
      p[0] = v;
      p[1] = v * 0.9f;
      p[2] = v * 0.8f;
      p[3] = 1.0f;
    }
  }
  return image;
}

// Standard deviation of (out - in) over the colour channels: how much grain the frame carries.
double grain_strength(const FloatImage& out, const FloatImage& in) {
  double sum = 0.0;
  double sum2 = 0.0;
  const size_t n = out.pixels.size() / 4 * 3;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    if (i % 4 == 3) {
      continue;
    }
    const double d = static_cast<double>(out.pixels[i]) - in.pixels[i];
    sum += d;
    sum2 += d * d;
  }
  const double mean = sum / static_cast<double>(n);
  return std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean));
}

std::string str(const ParamValue& value) { return std::get<std::string>(value); }
double num(const ParamValue& value) { return std::get<double>(value); }

// A property as a list (the host answers a scalar for one element).
nlohmann::json property_list(const Instance& instance, const std::string& name, const char* property) {
  nlohmann::json value = instance.paramProperty(name, property);
  return value.is_array() ? value : nlohmann::json::array({value});
}

bool secret(const Instance& instance, const std::string& name) {
  const nlohmann::json value = instance.paramProperty(name, kOfxParamPropSecret);
  return !value.is_null() && value.get<int>() != 0;
}

class GrainEdition : public ::testing::Test {
 protected:
  void SetUp() override { instance = start(host, product_bundle); }

  FloatImage render(const FloatImage& source, double time = 0.0) {
    RenderOptions options;
    options.time = time;
    return instance->render(source, options).output;
  }

  Host host;
  std::unique_ptr<Instance> instance;
};

// ---------------------------------------------------------------- what the host is told

struct ParamRow {
  const char* name;
  const char* type;
  const char* label;
  nlohmann::json default_value;  // null: not checked
  nlohmann::json min;
  nlohmann::json max;
  bool secret;
};

TEST(GrainEditionDescription, input_grain_and_output_pages_list_their_parameters_in_order_with_defaults) {
  Host host;
  host.loadBundle(product_bundle);
  host.describe();
  const nlohmann::json d = host.descriptionJson();
  const nlohmann::json& filter = d["contexts"][kOfxImageEffectContextFilter];

  std::vector<std::string> pages;
  for (const auto& page : filter["pages"]) {
    pages.push_back(page["name"]);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"inputGroup", "grainGroup", "outputGroup", "propertiesGroup"}));

  const std::vector<ParamRow> rows = {
      {"inputGroup", kOfxParamTypePage, "Input", nullptr, nullptr, nullptr, false},
      {"cameraCAReductionAmount", kOfxParamTypeDouble, "Defringe", 50.0, 0.0, 100.0, false},
      {"cameraCAReductionDetails", kOfxParamTypeDouble, "Defringe Radius", 50.0, 0.0, 100.0, false},
      {"inputEnabled", kOfxParamTypeBoolean, "Defringe Enabled", 0, nullptr, nullptr, false},
      {"inputVendorId", kOfxParamTypeString, nullptr, "", nullptr, nullptr, true},
      {"inputModelId", kOfxParamTypeString, nullptr, "", nullptr, nullptr, true},
      {"inputFormatId", kOfxParamTypeString, nullptr, "", nullptr, nullptr, true},
      {"grainGroup", kOfxParamTypePage, "Film Grain", nullptr, nullptr, nullptr, false},
      {"grainProfileSelector", kOfxParamTypeStrChoice, "Profile", nullptr, nullptr, nullptr, false},
      {"grainSizeScale", kOfxParamTypeDouble, "Size", 1.0, 1.0, 48.0, false},
      {"grainAmount", kOfxParamTypeDouble, "Amount", 20.0, 0.0, 100.0, false},
      {"grainResolutionFactor", kOfxParamTypeDouble, "Film Resolution", 75.0, 0.0, 100.0, false},
      {"grainShadows", kOfxParamTypeDouble, "Shadows", 50.0, 0.0, 100.0, false},
      {"grainMidtones", kOfxParamTypeDouble, "Midtones", 75.0, 0.0, 100.0, false},
      {"grainHighlights", kOfxParamTypeDouble, "Highlights", 50.0, 0.0, 100.0, false},
      {"grainColorAmount", kOfxParamTypeDouble, "Chroma", 50.0, 0.0, 100.0, false},
      {"grainResolutionType", kOfxParamTypeChoice, "Film Type", 0, nullptr, nullptr, false},
      {"grainTypeGenerator", kOfxParamTypeChoice, "Mode", 0, nullptr, nullptr, false},
      {"grainClusterSize", kOfxParamTypeDouble, "Uniformity", 1.6, 0.4, 3.0, true},
      {"grainIsClustered", kOfxParamTypeBoolean, "Clustered", 1, nullptr, nullptr, true},
      {"grainEnabled", kOfxParamTypeBoolean, "Enabled", 1, nullptr, nullptr, false},
      {"outputGroup", kOfxParamTypePage, "Output", nullptr, nullptr, nullptr, false},
      {"outputImpact", kOfxParamTypeDouble, "Total Impact", 100.0, 0.0, 100.0, false},
      {"propertiesGroup", kOfxParamTypePage, nullptr, nullptr, nullptr, nullptr, false},
      {"precisionComputation", kOfxParamTypeStrChoice, nullptr, "half", nullptr, nullptr, false},
      {"allDisableButton", kOfxParamTypePushButton, "Disable All Tools", nullptr, nullptr, nullptr, false},
      {"randomSeed", kOfxParamTypeInteger, "Random Seed", 0, 0, 2147483647, true},
  };
  // Nothing else: no parameter of a tool this build leaves out.
  const nlohmann::json& params = filter["params"];
  ASSERT_EQ(params.size(), rows.size()) << params;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    const nlohmann::json& p = params[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p["name"], row.name);
    EXPECT_EQ(p["type"], row.type);
    if (row.label != nullptr) {
      EXPECT_EQ(p["label"], row.label);
    }
    if (!row.default_value.is_null()) {
      if (row.default_value.is_number_float()) {
        EXPECT_NEAR(p["default"].get<double>(), row.default_value.get<double>(), 1e-6);
      } else {
        EXPECT_EQ(p["default"], row.default_value);
      }
    }
    if (!row.min.is_null()) {
      EXPECT_NEAR(p["min"].get<double>(), row.min.get<double>(), 1e-6);
      EXPECT_NEAR(p["max"].get<double>(), row.max.get<double>(), 1e-6);
      EXPECT_EQ(p["displayMin"], p["min"]);
      EXPECT_EQ(p["displayMax"], p["max"]);
    }
    EXPECT_EQ(p.value("secret", 0) != 0, row.secret);
  }

  // Every tool parameter sits on its tool's page, in definition order.
  const auto children = [&](const std::string& page) {
    return param_entry(d, page)["children"].get<std::vector<std::string>>();
  };
  EXPECT_EQ(children("inputGroup"),
            (std::vector<std::string>{"cameraCAReductionAmount", "cameraCAReductionDetails", "inputEnabled",
                                      "inputVendorId", "inputModelId", "inputFormatId"}));
  std::vector<std::string> grain_children;
  for (size_t i = 8; i < 21; ++i) {
    grain_children.push_back(rows[i].name);
  }
  EXPECT_EQ(children("grainGroup"), grain_children);

  // Without the camera bit the source, exposure and white balance do not exist.
  for (const char* name : {"inputSource", "cameraExposureComp", "inputTemperature", "inputTint"}) {
    EXPECT_TRUE(param_entry(d, name).is_null()) << name;
  }
  // The choices' options and what they store.
  EXPECT_EQ(param_entry(d, "grainResolutionType")["options"], nlohmann::json::array({"Negative", "Positive"}));
  EXPECT_EQ(param_entry(d, "grainTypeGenerator")["options"], nlohmann::json::array({"Analogue", "Noise"}));
  EXPECT_EQ(param_entry(d, "grainProfileSelector")["scriptName"], "grainProfileSelector");
  EXPECT_EQ(param_entry(d, "grainProfileSelector")["animates"], 0);
  EXPECT_EQ(param_entry(d, "grainAmount")["doubleType"], kOfxParamDoubleTypeScale);
  EXPECT_EQ(param_entry(d, "inputFormatId")["persistent"], 1);
}

TEST(GrainEditionDescription, enabled_defaults_on_from_the_record_without_the_option_bit) {
  // The switch defaults on when the option word has the grain bit or the grain record is enabled:
  // a build whose option word lacks the bit still starts with the grain on.
  Host host;
  host.loadBundle(KORVESTA_GRAIN_NO_OPTION_BUNDLE);
  host.describe();
  EXPECT_EQ(param_entry(host.descriptionJson(), "grainEnabled")["default"], 1);
  const std::unique_ptr<Instance> instance = host.createInstance(kOfxImageEffectContextFilter);
  EXPECT_EQ(instance->getParam("grainEnabled"), ParamValue(true));
}

// ---------------------------------------------------------------- presets

TEST_F(GrainEdition, selector_offers_custom_first_then_the_shipped_presets_and_starts_on_the_default) {
  const nlohmann::json values = property_list(*instance, "grainProfileSelector", kOfxParamPropChoiceEnum);
  const nlohmann::json labels = property_list(*instance, "grainProfileSelector", kOfxParamPropChoiceOption);
  ASSERT_GE(values.size(), 4u) << values;
  EXPECT_EQ(values[0], "custom");
  EXPECT_EQ(labels[0], "Custom");
  EXPECT_NE(std::find(values.begin(), values.end(), "coarse_negative"), values.end()) << values;
  EXPECT_EQ(str(instance->getParam("grainProfileSelector")), "standard_negative");
  // The default preset is the documented default grain: the detail parameters keep those values.
  EXPECT_DOUBLE_EQ(num(instance->getParam("grainAmount")), 20.0);
  EXPECT_DOUBLE_EQ(num(instance->getParam("grainMidtones")), 75.0);
  for (const auto& name : preset_driven) {
    EXPECT_TRUE(secret(*instance, name)) << name;
  }
  EXPECT_FALSE(secret(*instance, "grainAmount"));
  EXPECT_FALSE(secret(*instance, "grainEnabled"));
}

TEST_F(GrainEdition, choosing_a_preset_rewrites_and_hides_the_detail_parameters_and_custom_keeps_them) {
  instance->setParamKey("grainShadows", 0.0, 10.0);
  instance->setParamKey("grainShadows", 5.0, 90.0);
  instance->setParamKey("grainAmount", 0.0, 5.0);
  instance->setParamKey("grainAmount", 5.0, 60.0);
  instance->setParam("grainProfileSelector", std::string("coarse_negative"));

  struct Expected {
    const char* name;
    ParamValue value;
  };
  const std::vector<Expected> coarse = {
      {"grainSizeScale", 24.0},   {"grainResolutionFactor", 35.0}, {"grainShadows", 65.0},
      {"grainMidtones", 80.0},    {"grainHighlights", 55.0},       {"grainColorAmount", 60.0},
      {"grainResolutionType", 0}, {"grainTypeGenerator", 0},
  };
  // Keys removed: the preset's value holds at every time.
  for (const auto& e : coarse) {
    EXPECT_EQ(instance->getParam(e.name, 2.5), e.value) << e.name;
  }
  for (const auto& name : preset_driven) {
    EXPECT_TRUE(secret(*instance, name)) << name;
    EXPECT_EQ(instance->paramKeyCount(name), 0u) << name;
  }
  // The amount stays the user's: visible and still animated. The preset's amount lands on the key of
  // the current time (0); the later key stays.
  EXPECT_FALSE(secret(*instance, "grainAmount"));
  EXPECT_EQ(instance->paramKeyCount("grainAmount"), 2u);
  EXPECT_EQ(instance->getParam("grainAmount", 0.0), ParamValue(40.0));
  EXPECT_EQ(instance->getParam("grainAmount", 5.0), ParamValue(60.0));

  instance->setParam("grainProfileSelector", std::string("scan_noise"));
  EXPECT_EQ(instance->getParam("grainTypeGenerator"), ParamValue(1));
  EXPECT_DOUBLE_EQ(num(instance->getParam("grainSizeScale")), 2.0);

  instance->setParam("grainProfileSelector", std::string("custom"));
  for (const auto& name : preset_driven) {
    EXPECT_FALSE(secret(*instance, name)) << name;
  }
  EXPECT_DOUBLE_EQ(num(instance->getParam("grainSizeScale")), 2.0);
  EXPECT_DOUBLE_EQ(num(instance->getParam("grainShadows")), 60.0);
  EXPECT_EQ(instance->getParam("grainTypeGenerator"), ParamValue(1));
}

TEST_F(GrainEdition, a_selected_preset_renders_its_record_whatever_the_hidden_parameters_hold) {
  // The tonal weights show in the grain's strength on any frame size (the grain's size does not: on a
  // frame this small every grain is finer than a pixel).
  const FloatImage source = grey_ramp();
  instance->setParam("grainProfileSelector", std::string("coarse_negative"));
  const double coarse = grain_strength(render(source), source);

  // Hidden values changed by the host (a script, a project) do not reach the render of a preset.
  for (const char* tone : {"grainShadows", "grainMidtones", "grainHighlights"}) {
    instance->setParam(tone, 0.0);
  }
  const double still_coarse = grain_strength(render(source, 1.0), source);

  // The same values under "Custom" do.
  instance->setParam("grainProfileSelector", std::string("custom"));
  const double faint = grain_strength(render(source, 2.0), source);

  EXPECT_GT(coarse, 1e-3);
  EXPECT_NEAR(still_coarse, coarse, 0.2 * coarse);
  EXPECT_LT(faint, 0.6 * coarse) << "preset " << coarse << ", custom with the tones at 0: " << faint;
}

// A copy of the product bundle whose grain index file is missing or unreadable: the selector still
// offers "Custom", starts on it, and the grain stays adjustable.
std::string bundle_without_grain_presets(const std::string& name, const char* index_content) {
  namespace fs = std::filesystem;
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  const fs::path folder = fs::path(scratch != nullptr ? scratch : "/tmp") / name;
  const fs::path bundle = folder / fs::path(product_bundle).filename();
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(product_bundle, bundle, fs::copy_options::recursive);
  const fs::path index = bundle / "Contents/Resources/profiles/grain/index_film.json";
  fs::remove(index);
  if (index_content != nullptr) {
    fs::create_directories(index.parent_path());
    std::ofstream(index) << index_content;
  }
  return bundle.string();
}

// The plug-in's own log (the test environment names its file).
std::string plugin_log() {
  const char* path = std::getenv("KORVESTA_LOGFILE");
  if (path == nullptr) {
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GrainEditionPresetFiles, a_positive_default_preset_gives_every_driven_parameter_its_default) {
  // The shipped index with "positive_print" as its default: the instance starts on that preset and
  // every parameter the preset drives takes the preset's value as its instance default, the Film
  // Type too (the parameter's description default is Negative).
  const std::string shipped_path = std::string(product_bundle) + "/Contents/Resources/profiles/grain/index_film.json";
  std::ifstream shipped(shipped_path);
  nlohmann::json index = nlohmann::json::parse(shipped);
  index["film"]["default_id"] = "positive_print";
  const nlohmann::json* preset = nullptr;
  for (const auto& item : index["film"]["profiles"]) {
    if (item["id"] == "positive_print") preset = &item["profile"];
  }
  ASSERT_NE(preset, nullptr);
  ASSERT_EQ((*preset)["resolution_type"], 1);
  Host host;
  const std::unique_ptr<Instance> instance = start(host, bundle_without_grain_presets("positive_default", index.dump().c_str()));
  EXPECT_EQ(str(instance->getParam("grainProfileSelector")), "positive_print");
  const struct {
    const char* param;
    const char* field;
  } driven[] = {{"grainAmount", "amount"},          {"grainResolutionFactor", "resolution_factor"},
                {"grainSizeScale", "scale"},        {"grainShadows", "shadows"},
                {"grainMidtones", "midtones"},      {"grainHighlights", "highlights"},
                {"grainColorAmount", "color"},      {"grainResolutionType", "resolution_type"},
                {"grainTypeGenerator", "type"}};
  for (const auto& d : driven) {
    SCOPED_TRACE(d.param);
    const nlohmann::json& field = (*preset)[d.field];
    const double expected = field.is_object() ? field["value"].get<double>() : field.get<double>();
    EXPECT_DOUBLE_EQ(instance->paramProperty(d.param, kOfxParamPropDefault).get<double>(), expected);
  }
}

TEST(GrainEditionPresetFiles, without_a_readable_index_the_selector_offers_custom_and_the_grain_stays_adjustable) {
  const struct {
    const char* name;
    const char* content;
  } cases[] = {{"missing_index", nullptr}, {"corrupt_index", "{\"film\": {\"profiles\": [ {\"name\": "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    const std::string bundle = bundle_without_grain_presets(c.name, c.content);
    const std::unique_ptr<Instance> instance = start(host, bundle);
    EXPECT_EQ(property_list(*instance, "grainProfileSelector", kOfxParamPropChoiceEnum),
              nlohmann::json::array({"custom"}));
    EXPECT_EQ(str(instance->getParam("grainProfileSelector")), "custom");
    for (const auto& name : preset_driven) {
      EXPECT_FALSE(secret(*instance, name)) << name;
    }
    const FloatImage source = grey_ramp();
    instance->setParam("grainAmount", 2.0);
    const double low = grain_strength(instance->render(source).output, source);
    instance->setParam("grainAmount", 90.0);
    const double high = grain_strength(instance->render(source).output, source);
    EXPECT_GT(high, 2.0 * low) << "amount 2: " << low << ", amount 90: " << high;

    // The plug-in log names the file and, for a file that exists, says why it could not be read.
    const std::string index = bundle + "/Contents/Resources/profiles/grain/index_film.json";
    const std::string expected_line = c.content == nullptr
                                          ? "INFO: Tool profile " + index + " has not been found"
                                          : "ERROR : Tool profile " + index + " could not be read: JSON syntax error";
    EXPECT_NE(plugin_log().find(expected_line), std::string::npos) << expected_line;
  }
}

// An index of many presets (ids repeated, one item using "custom", one without a name) fills the
// selector with "Custom" and then each usable id once, in list order with its name, in a host with
// string choices and in an OFX 1.4 host; choosing the last one applies that preset. Filling once
// cost O(n^2).
TEST(GrainEditionPresetFiles, a_large_index_fills_the_selector_with_every_preset_once_in_list_order) {
  const std::string shipped_path = std::string(product_bundle) + "/Contents/Resources/profiles/grain/index_film.json";
  nlohmann::json index = nlohmann::json::parse(std::ifstream(shipped_path));
  const nlohmann::json item = index["film"]["profiles"][0];
  constexpr int presets = 3000;
  nlohmann::json profiles = nlohmann::json::array();
  std::vector<std::string> values{"custom"};
  std::vector<std::string> labels{"Custom"};
  for (int i = 0; i < presets; ++i) {
    nlohmann::json entry = item;
    std::string id = "p";
    std::string name = "Preset ";
    id += std::to_string(i);
    name += std::to_string(i);
    entry["id"] = id;
    entry["name"] = name;
    entry["profile"]["midtones"]["value"] = 5 + i % 89;
    profiles.push_back(entry);
    values.push_back(entry["id"]);
    labels.push_back(entry["name"]);
    if (i % 97 == 5) {
      profiles.push_back(profiles[static_cast<std::size_t>(profiles.size() / 2)]);  // an id listed before
    }
  }
  nlohmann::json custom = item;
  custom["id"] = "custom";
  custom["name"] = "Another Custom";
  profiles.push_back(custom);
  nlohmann::json unnamed = item;
  unnamed["id"] = "unnamed";
  unnamed["name"] = "";
  profiles.push_back(unnamed);
  index["film"]["profiles"] = profiles;
  index["film"]["default_id"] = "p1500";
  const std::string bundle = bundle_without_grain_presets("large_index", index.dump().c_str());
  for (const bool ofx14 : {false, true}) {
    SCOPED_TRACE(ofx14 ? "OFX 1.4 host" : "host with string choices");
    korvesta::ofxhost::HostOptions options;
    options.ofx14 = ofx14;
    Host host(options);
    const std::unique_ptr<Instance> instance = start(host, bundle);
    EXPECT_EQ(property_list(*instance, "grainProfileSelector", kOfxParamPropChoiceOption), nlohmann::json(labels));
    if (!ofx14) {
      EXPECT_EQ(property_list(*instance, "grainProfileSelector", kOfxParamPropChoiceEnum), nlohmann::json(values));
      EXPECT_EQ(str(instance->getParam("grainProfileSelector")), "p1500");
      instance->setParam("grainProfileSelector", values.back());
    } else {
      instance->setParam("grainProfileSelector", static_cast<int>(values.size()) - 1);
    }
    EXPECT_DOUBLE_EQ(num(instance->getParam("grainMidtones")), 5 + (presets - 1) % 89);
  }
}

// ---------------------------------------------------------------- main switches

TEST_F(GrainEdition, grain_amount_changes_the_output_measurably) {
  const FloatImage source = grey_ramp();
  instance->setParam("grainProfileSelector", std::string("custom"));
  instance->setParam("grainAmount", 2.0);
  const double low = grain_strength(render(source), source);
  instance->setParam("grainAmount", 90.0);
  const double high = grain_strength(render(source, 1.0), source);
  EXPECT_GT(low, 0.0);
  EXPECT_GT(high, 2.0 * low) << "amount 2: " << low << ", amount 90: " << high;
}

// Values outside 0..1 and a few inside: with every tool off the input stage still clamps to [0, 1]
// and works in half precision.
FloatImage wide_range() {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = -0.2f + 1.4f * static_cast<float>(x) / width;
      p[1] = 0.1f + 0.8f * static_cast<float>(y) / height;
      p[2] = (x + y) % 5 == 0 ? 1.5f : 0.5f;
      p[3] = 1.0f;
    }
  }
  return image;
}

FloatImage clamped(FloatImage image) {
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (i % 4 != 3) {
      image.pixels[i] = std::clamp(image.pixels[i], 0.0f, 1.0f);
    }
  }
  return image;
}

// Half-float steps near 1 are 1/1024 (0.001); a little more covers the colour round trip.
constexpr float half_tolerance = 4e-3f;

TEST_F(GrainEdition, grain_off_gives_the_input_back_clamped_to_the_unit_range) {
  const FloatImage source = wide_range();
  const FloatImage on = render(source);
  EXPECT_GT(max_colour_difference(on, clamped(source), 0, 0, width, height), 0.01f);

  instance->setParam("grainEnabled", false);
  const FloatImage off = render(source, 1.0);
  EXPECT_LE(max_colour_difference(off, clamped(source), 0, 0, width, height), half_tolerance);
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(off.at(x, 7)[3], source.at(x, 7)[3]);
  }
}

TEST_F(GrainEdition, total_impact_zero_gives_the_source) {
  const FloatImage source = grey_ramp();
  instance->setParam("outputImpact", 0.0);
  const FloatImage out = render(source);
  EXPECT_LE(max_colour_difference(out, source, 0, 0, width, height), half_tolerance);

  instance->setParam("outputImpact", 100.0);
  EXPECT_GT(grain_strength(render(source, 1.0), source), 1e-3);
}

TEST_F(GrainEdition, disable_all_tools_turns_grain_and_defringe_off) {
  const FloatImage source = wide_range();
  instance->setParam("inputEnabled", true);
  ASSERT_EQ(instance->getParam("grainEnabled"), ParamValue(true));
  instance->pressButton("allDisableButton");
  EXPECT_EQ(instance->getParam("grainEnabled"), ParamValue(false));
  EXPECT_EQ(instance->getParam("inputEnabled"), ParamValue(false));
  EXPECT_LE(max_colour_difference(render(source), clamped(source), 0, 0, width, height), half_tolerance);
  // The output blend has no switch: "Total Impact" keeps its value.
  EXPECT_DOUBLE_EQ(num(instance->getParam("outputImpact")), 100.0);
}

TEST_F(GrainEdition, defringe_changes_purple_edges_and_its_switch_takes_it_out) {
  // A white block on dark grey with a purple fringe two pixels wide along its right edge.
  FloatImage source(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = source.at(x, y);
      const bool inside = y > 8 && y < 40;
      const bool white = inside && x < 28;
      const bool purple = inside && (x == 28 || x == 29);
      const float fringe[3] = {0.6f, 0.2f, 0.8f};
      for (int c = 0; c < 3; ++c) {
        p[c] = white ? 1.0f : purple ? fringe[c] : 0.1f;
      }
      p[3] = 1.0f;
    }
  }
  instance->setParam("grainEnabled", false);
  const FloatImage plain = render(source);
  instance->setParam("inputEnabled", true);
  instance->setParam("cameraCAReductionAmount", 100.0);
  const FloatImage defringed = render(source, 1.0);
  EXPECT_GT(max_colour_difference(defringed, plain, 0, 0, width, height), 0.01f);
  instance->setParam("inputEnabled", false);
  EXPECT_LE(max_colour_difference(render(source, 2.0), plain, 0, 0, width, height), half_tolerance);
}

}  // namespace
