// What the grain and input contexts write into the State, read through the probe bundle: its real
// contexts post the record after every State assembly and "Disable All Tools".
#include <gtest/gtest.h>

#include <string>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::ParamValue;
using korvesta::ofxhost::RenderOptions;

constexpr const char* probe_bundle = KORVESTA_GRAIN_PROBE_BUNDLE;

class ContextRecords : public ::testing::Test {
 protected:
  void SetUp() override { instance = start(host, probe_bundle); }

  // The record `tool` wrote in its last `operation`.
  nlohmann::json last(const std::string& tool, const std::string& operation = "update_state") const {
    nlohmann::json found;
    for (const auto& message : host.messages()) {
      if (message.id != "record") {
        continue;
      }
      nlohmann::json m = nlohmann::json::parse(message.text);
      if (m["tool"] == tool && m["operation"] == operation) {
        found = m["record"];
      }
    }
    return found;
  }

  // Assembles the State of a frame at `time` and answers the tool's record.
  nlohmann::json record_at(const std::string& tool, double time = 0.0) {
    host.clearMessages();
    RenderOptions options;
    options.time = time;
    instance->render(FloatImage(8, 6, 0.5f), options);
    return last(tool);
  }

  Host host;
  std::unique_ptr<Instance> instance;
};

// Floats of the record against the doubles the test sets.
void expect_option(const nlohmann::json& option, double value, double min, double max, const char* what) {
  ASSERT_TRUE(option.is_array()) << what;
  EXPECT_NEAR(option[0].get<double>(), value, 1e-4) << what;
  EXPECT_NEAR(option[1].get<double>(), min, 1e-4) << what << " min";
  EXPECT_NEAR(option[2].get<double>(), max, 1e-4) << what << " max";
}

// ---------------------------------------------------------------- grain

TEST_F(ContextRecords, custom_grain_writes_each_parameter_value_and_keeps_the_option_ranges) {
  instance->setParam("grainProfileSelector", std::string("custom"));
  const struct {
    const char* param;
    ParamValue value;
  } settings[] = {
      {"grainSizeScale", 12.5},   {"grainAmount", 33.0},       {"grainResolutionFactor", 40.0},
      {"grainShadows", 11.0},     {"grainMidtones", 22.0},     {"grainHighlights", 44.0},
      {"grainColorAmount", 55.0}, {"grainClusterSize", 2.25},  {"grainIsClustered", false},
      {"grainResolutionType", 1}, {"grainTypeGenerator", 1},
  };
  for (const auto& s : settings) {
    instance->setParam(s.param, s.value);
  }
  const nlohmann::json g = record_at("grain");
  ASSERT_FALSE(g.is_null());
  expect_option(g["scale"], 12.5, 1, 48, "scale");
  expect_option(g["amount"], 33, 0, 100, "amount");
  // Shown ascending, stored inverted: only the value is written.
  expect_option(g["resolution_factor"], 40, 100, 0, "resolution_factor");
  expect_option(g["shadows"], 11, 0, 100, "shadows");
  expect_option(g["midtones"], 22, 0, 100, "midtones");
  expect_option(g["highlights"], 44, 0, 100, "highlights");
  expect_option(g["color"], 55, 0, 100, "color");
  EXPECT_NEAR(g["cluster_size"].get<double>(), 2.25, 1e-6);
  EXPECT_EQ(g["is_clustered"], false);
  EXPECT_EQ(g["resolution_type"], 1);
  EXPECT_EQ(g["type"], 1);
  EXPECT_EQ(g["enabled"], true);
  EXPECT_EQ(g["include"], true);
  // Fields no parameter drives keep the State's values.
  EXPECT_EQ(g["is_colored"], true);
  EXPECT_NEAR(g["rotation"].get<double>(), 1.0, 1e-6);
  EXPECT_NEAR(g["canvas_size"][0].get<double>(), 5200.0, 1e-3);
}

TEST_F(ContextRecords, animated_grain_parameters_are_read_at_the_render_time) {
  instance->setParam("grainProfileSelector", std::string("custom"));
  instance->setParamKey("grainAmount", 0.0, 10.0);
  instance->setParamKey("grainAmount", 10.0, 30.0);
  instance->setParamKey("grainMidtones", 0.0, 0.0);
  instance->setParamKey("grainMidtones", 10.0, 100.0);
  const nlohmann::json g = record_at("grain", 5.0);
  EXPECT_NEAR(g["amount"][0].get<double>(), 20.0, 1e-4);
  EXPECT_NEAR(g["midtones"][0].get<double>(), 50.0, 1e-4);
  EXPECT_NEAR(record_at("grain", 10.0)["amount"][0].get<double>(), 30.0, 1e-4);
}

TEST_F(ContextRecords, grain_switch_and_disable_all_clear_the_enabled_flag) {
  EXPECT_EQ(record_at("grain")["enabled"], true);
  instance->setParam("grainEnabled", false);
  EXPECT_EQ(record_at("grain")["enabled"], false);

  instance->setParam("grainEnabled", true);
  host.clearMessages();
  instance->pressButton("allDisableButton");
  // Parameter and record change in the same call.
  EXPECT_EQ(last("grain", "disable_all")["enabled"], false);
  EXPECT_EQ(instance->getParam("grainEnabled"), ParamValue(false));
  EXPECT_EQ(record_at("grain")["enabled"], false);
}

TEST_F(ContextRecords, a_preset_replaces_the_whole_record_except_the_amount_and_custom_then_writes_the_parameters) {
  instance->setParam("grainProfileSelector", std::string("monochrome_negative"));
  // The user's amount over the preset.
  instance->setParam("grainAmount", 77.0);
  const nlohmann::json preset = record_at("grain");
  expect_option(preset["amount"], 77, 0, 100, "amount");
  expect_option(preset["scale"], 10, 1, 48, "scale");
  expect_option(preset["color"], 0, 0, 100, "color");
  expect_option(preset["resolution_factor"], 55, 100, 0, "resolution_factor");
  EXPECT_EQ(preset["is_colored"], false);
  EXPECT_EQ(preset["enabled"], true);

  // Hidden parameters the host changes do not reach the record of a preset.
  instance->setParam("grainSizeScale", 3.0);
  EXPECT_NEAR(record_at("grain")["scale"][0].get<double>(), 10.0, 1e-4);

  // Back to "Custom": the parameters drive the record again; the fields no parameter drives keep
  // what the preset left in the State.
  instance->setParam("grainProfileSelector", std::string("custom"));
  const nlohmann::json custom = record_at("grain");
  expect_option(custom["scale"], 3, 1, 48, "scale");
  expect_option(custom["amount"], 77, 0, 100, "amount");
  EXPECT_EQ(custom["is_colored"], false);
}

// ---------------------------------------------------------------- input

TEST_F(ContextRecords, input_writes_defringe_exposure_white_balance_and_the_source_stream) {
  instance->setParam("inputEnabled", true);
  instance->setParam("cameraCAReductionAmount", 70.0);
  instance->setParam("cameraCAReductionDetails", 20.0);
  instance->setParam("cameraExposureComp", 1.5);
  instance->setParam("inputTemperature", 25.0);
  instance->setParam("inputTint", -40.0);
  instance->setParam("inputSource", std::string("rec_2020_g22"));
  const nlohmann::json in = record_at("input");
  ASSERT_FALSE(in.is_null());
  EXPECT_EQ(in["ca_enabled"], true);
  expect_option(in["ca_amount"], 70, 0, 100, "ca amount");
  expect_option(in["ca_details"], 20, 0, 100, "ca details");
  // The stored compensation is the parameter over the delimiter 4.
  EXPECT_NEAR(in["exposure_compensation"].get<double>(), 0.375, 1e-6);
  expect_option(in["temperature"], 25, -100, 100, "temperature");
  expect_option(in["tint"], -40, -100, 100, "tint");
  EXPECT_EQ(in["space"], "rec_2020_g22");
  EXPECT_EQ(in["default_space"], "rec_709_g22");
  EXPECT_EQ(in["film_compression_enabled"], true);
}

TEST_F(ContextRecords, input_source_options_are_the_video_streams_with_rec709_first_and_default) {
  EXPECT_EQ(instance->paramProperty("inputSource", kOfxParamPropChoiceEnum),
            nlohmann::json::array({"rec_709_g22", "rec_2020_g22", "apple_gamma"}));
  EXPECT_EQ(instance->getParam("inputSource"), ParamValue(std::string("rec_709_g22")));
  EXPECT_EQ(record_at("input")["space"], "rec_709_g22");
  // The exposure is shown on instances.
  EXPECT_EQ(instance->paramProperty("cameraExposureComp", kOfxParamPropSecret), 0);
}

TEST(ContextRecordsDescription, with_the_camera_bit_the_input_page_adds_source_exposure_and_white_balance_first) {
  Host host;
  host.loadBundle(probe_bundle);
  host.describe();
  const nlohmann::json d = host.descriptionJson();
  EXPECT_EQ(param_entry(d, "inputGroup")["children"],
            nlohmann::json::array({"inputSource", "cameraExposureComp", "inputTemperature", "inputTint",
                                   "cameraCAReductionAmount", "cameraCAReductionDetails", "inputEnabled",
                                   "inputVendorId", "inputModelId", "inputFormatId"}));
  const nlohmann::json& source = param_entry(d, "inputSource");
  EXPECT_EQ(source["options"], nlohmann::json::array({"Rec.709", "Rec.2020", "Apple Gamma 2.0"}));
  EXPECT_EQ(source["default"], "rec_709_g22");
  EXPECT_EQ(source["animates"], 0);
  // The exposure steps by a quarter stop over -3 .. 3.
  const nlohmann::json& exposure = param_entry(d, "cameraExposureComp");
  EXPECT_DOUBLE_EQ(exposure["increment"].get<double>(), 0.25);
  EXPECT_DOUBLE_EQ(exposure["min"].get<double>(), -3.0);
  EXPECT_DOUBLE_EQ(exposure["max"].get<double>(), 3.0);
  EXPECT_DOUBLE_EQ(exposure["default"].get<double>(), 0.0);
  for (const char* wb : {"inputTemperature", "inputTint"}) {
    EXPECT_DOUBLE_EQ(param_entry(d, wb)["min"].get<double>(), -100.0) << wb;
    EXPECT_DOUBLE_EQ(param_entry(d, wb)["max"].get<double>(), 100.0) << wb;
  }
}

TEST_F(ContextRecords, disable_all_turns_the_defringe_off_and_leaves_the_rest) {
  instance->setParam("inputEnabled", true);
  instance->setParam("cameraCAReductionAmount", 80.0);
  host.clearMessages();
  instance->pressButton("allDisableButton");
  const nlohmann::json in = last("input", "disable_all");
  EXPECT_EQ(in["ca_enabled"], false);
  EXPECT_EQ(instance->getParam("inputEnabled"), ParamValue(false));
  EXPECT_NEAR(record_at("input")["ca_amount"][0].get<double>(), 80.0, 1e-4);
}

}  // namespace
