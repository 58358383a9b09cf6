// What the grain and input contexts write into the State, read through the probe bundle: its real
// contexts post the record after every State assembly and "Disable All Tools".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "../common/ScopedEnv.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::ParamValue;
using korvesta::ofxhost::RenderOptions;

// The path comes from a macro that the build has to define for this file to compile.
constexpr const char* probe_bundle = KORVESTA_GRAIN_PROBE_BUNDLE;

// Every test gets its own host and instance. A test sets parameters, record_at renders a frame,
// and last picks the resulting record out of the host's messages, so the checks look at what the
// contexts wrote and not at pixels.
class ContextRecords : public ::testing::Test {
 protected:
  void SetUp() override { instance = start(host, probe_bundle); }

  // The record `tool` wrote in its last `operation`.
  nlohmann::json last(const std::string& tool, const std::string& operation = "update_state") const {
    // Starts as JSON null and stays null when nothing matches, which lets tests check with
    // is_null() that an operation posted no record.
    nlohmann::json found;
    for (const auto& message : host.messages()) {
      // The id is checked before parsing because parse throws on text that is not JSON, and other
      // messages need not hold any.
      if (message.id != "record") {
        continue;
      }
      nlohmann::json m = nlohmann::json::parse(message.text);
      if (m["tool"] == tool && m["operation"] == operation) {
        // There is no early exit: a later match overwrites an earlier one, so the last matching
        // message in the list wins.
        found = m["record"];
      }
    }
    return found;
  }

  // Assembles the State of a frame at `time` and answers the tool's record.
  // The host's own time stays at `current_time` when given (a render away from the playhead).
  nlohmann::json record_at(const std::string& tool, double time = 0.0, std::optional<double> current_time = {}) {
    // Without this, a render that posts nothing would go unnoticed, since last would find the
    // record of an earlier render.
    host.clearMessages();
    RenderOptions options;
    options.time = time;
    options.currentTime = current_time;
    // Size and colour of the frame do not matter to the records; the render is only there to make
    // the contexts run.
    instance->render(FloatImage(8, 6, 0.5f), options);
    return last(tool);
  }

  // Declared before the instance, so it is destroyed after it; SetUp also needs it to start the
  // instance.
  Host host;
  std::unique_ptr<Instance> instance;
};

// Floats of the record against the doubles the test sets.
void expect_option(const nlohmann::json& option, double value, double min, double max, const char* what) {
  // An option is stored as [value, min, max]. A failed ASSERT leaves only this helper, so the
  // calling test goes on with its next check.
  ASSERT_TRUE(option.is_array()) << what;
  // The tolerance covers values such as 0.1 that change slightly when they pass through single
  // precision.
  EXPECT_NEAR(option[0].get<double>(), value, 1e-4) << what;
  EXPECT_NEAR(option[1].get<double>(), min, 1e-4) << what << " min";
  EXPECT_NEAR(option[2].get<double>(), max, 1e-4) << what << " max";
}

// ---------------------------------------------------------------- grain

TEST_F(ContextRecords, custom_grain_writes_each_parameter_value_and_keeps_the_option_ranges) {
  // Has to be "custom": under a preset, parameters such as the size scale do not reach the record.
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
  // One render after all the settings, so a parameter that overwrote another one's field would
  // show up here too.
  const nlohmann::json g = record_at("grain");
  // Stops the test before the checks below, because indexing a const null JSON value by key
  // throws.
  ASSERT_FALSE(g.is_null());
  expect_option(g["scale"], 12.5, 1, 48, "scale");
  expect_option(g["amount"], 33, 0, 100, "amount");
  // Shown ascending, stored inverted: only the value is written.
  expect_option(g["resolution_factor"], 40, 100, 0, "resolution_factor");
  expect_option(g["shadows"], 11, 0, 100, "shadows");
  expect_option(g["midtones"], 22, 0, 100, "midtones");
  expect_option(g["highlights"], 44, 0, 100, "highlights");
  expect_option(g["color"], 55, 0, 100, "color");
  // The cluster size is a plain number in the record, not a [value, min, max] option, so there is
  // no range to check.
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
  // Time 5 lies halfway between the keys, so the amount is 10 + (30 - 10) / 2 = 20 and the
  // midtones are 50. A read at time 0 would give 10 and 0 instead.
  EXPECT_NEAR(g["amount"][0].get<double>(), 20.0, 1e-4);
  EXPECT_NEAR(g["midtones"][0].get<double>(), 50.0, 1e-4);
  EXPECT_NEAR(record_at("grain", 10.0)["amount"][0].get<double>(), 30.0, 1e-4);
}

TEST_F(ContextRecords, grain_switch_and_disable_all_clear_the_enabled_flag) {
  // No parameter has been set yet, so this also fixes that grain is on by default.
  EXPECT_EQ(record_at("grain")["enabled"], true);
  instance->setParam("grainEnabled", false);
  EXPECT_EQ(record_at("grain")["enabled"], false);

  // Switched back on so that the button has something to turn off; otherwise the checks after the
  // press would pass without it doing anything.
  instance->setParam("grainEnabled", true);
  host.clearMessages();
  instance->pressButton("allDisableButton");
  // Parameter and record change in the same call.
  EXPECT_EQ(last("grain", "disable_all")["enabled"], false);
  // The parameter has to change along with the record: the next render writes the flag from the
  // parameter again and would otherwise turn the grain back on.
  EXPECT_EQ(instance->getParam("grainEnabled"), ParamValue(false));
  EXPECT_EQ(record_at("grain")["enabled"], false);
}

TEST_F(ContextRecords, a_preset_replaces_the_whole_record_except_the_amount_and_custom_then_writes_the_parameters) {
  instance->setParam("grainProfileSelector", std::string("monochrome_negative"));
  // The user's amount over the preset.
  instance->setParam("grainAmount", 77.0);
  const nlohmann::json preset = record_at("grain");
  // The amount is the one value here that follows its parameter; the scale, colour and resolution
  // factor below are the preset's own.
  expect_option(preset["amount"], 77, 0, 100, "amount");
  expect_option(preset["scale"], 10, 1, 48, "scale");
  expect_option(preset["color"], 0, 0, 100, "color");
  expect_option(preset["resolution_factor"], 55, 100, 0, "resolution_factor");
  EXPECT_EQ(preset["is_colored"], false);
  EXPECT_EQ(preset["enabled"], true);

  // Hidden parameters the host changes do not reach the record of a preset.
  instance->setParam("grainSizeScale", 3.0);
  // The parameter now holds 3, yet the record still shows the preset's 10.
  EXPECT_NEAR(record_at("grain")["scale"][0].get<double>(), 10.0, 1e-4);

  // Back to "Custom": the parameters drive the record again; the fields no parameter drives keep
  // what the preset left in the State.
  instance->setParam("grainProfileSelector", std::string("custom"));
  const nlohmann::json custom = record_at("grain");
  // The 3 set while the preset was active was kept by the parameter and takes effect now.
  expect_option(custom["scale"], 3, 1, 48, "scale");
  expect_option(custom["amount"], 77, 0, 100, "amount");
  // A fresh instance in "custom" reports true here. The false was left by the preset, so the State
  // carries over from one render to the next.
  EXPECT_EQ(custom["is_colored"], false);
}

// ---------------------------------------------------------------- input

TEST_F(ContextRecords, input_writes_defringe_exposure_white_balance_and_the_source_stream) {
  // One switch drives ca_enabled, while the exposure and white balance have no switch of their own
  // in this record. The exposure of 1.5 is expected as 1.5 / 4 = 0.375.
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
  // The chosen stream changes only the space; default_space stays at Rec.709.
  EXPECT_EQ(in["space"], "rec_2020_g22");
  EXPECT_EQ(in["default_space"], "rec_709_g22");
  EXPECT_EQ(in["film_compression_enabled"], true);
}

TEST_F(ContextRecords, input_source_options_are_the_video_streams_with_rec709_first_and_default) {
  // These are the identifiers that are stored and compared, not the labels shown to the user. The
  // array comparison also fixes their order.
  EXPECT_EQ(instance->paramProperty("inputSource", kOfxParamPropChoiceEnum),
            nlohmann::json::array({"rec_709_g22", "rec_2020_g22", "apple_gamma"}));
  EXPECT_EQ(instance->getParam("inputSource"), ParamValue(std::string("rec_709_g22")));
  EXPECT_EQ(record_at("input")["space"], "rec_709_g22");
  // The exposure is shown on instances.
  EXPECT_EQ(instance->paramProperty("cameraExposureComp", kOfxParamPropSecret), 0);
}

// Works on the bundle's description alone, so it uses a plain host without the fixture and creates
// no instance.
TEST(ContextRecordsDescription, with_the_camera_bit_the_input_page_adds_source_exposure_and_white_balance_first) {
  Host host;
  host.loadBundle(probe_bundle);
  host.describe();
  const nlohmann::json d = host.descriptionJson();
  // JSON arrays compare element by element in order, so moving a parameter within the page fails
  // this check as well as adding or removing one.
  EXPECT_EQ(param_entry(d, "inputGroup")["children"],
            nlohmann::json::array({"inputSource", "cameraExposureComp", "inputTemperature", "inputTint",
                                   "cameraCAReductionAmount", "cameraCAReductionDetails", "inputEnabled",
                                   "inputVendorId", "inputModelId", "inputFormatId"}));
  const nlohmann::json& source = param_entry(d, "inputSource");
  // The options are the display labels, while the default on the next line is given as an
  // identifier.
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
  // Only the switch was cleared. The amount survives the press and the following render, so
  // turning the defringe on again brings back the user's 80.
  EXPECT_NEAR(record_at("input")["ca_amount"][0].get<double>(), 80.0, 1e-4);
}

// ---------------------------------------------------------------- export, chart, vignette, blur, compression, expand

TEST_F(ContextRecords, each_look_parameter_writes_its_field_at_the_render_time_or_at_its_current_value) {
  // Every parameter is keyed at 0 and 10; the frame at 10, rendered while the host stands at 0, shows
  // which value the context read: the key at 10 for the render time, the key at 0 for the current value.
  const struct {
    // The values at 0 and 10 differ in every row, so the expected one tells which time was read.
    // For vignetteEnabled, true at 0 and false at 10, the expected true means the current value;
    // for cc_Selector, 0 and then 2, the expected 2 means the render time.
    const char* param;
    ParamValue at_0;
    ParamValue at_10;
    const char* tool;
    // A JSON pointer into the record: "/size/0" is the value of an option, "/enabled" a plain
    // field.
    const char* field;
    // Its JSON type picks the comparison further down: floats and arrays are compared with a
    // tolerance, booleans and integers exactly. For the negated row, the current value true gives
    // camera_profile false.
    nlohmann::json expected;
  } rows[] = {
      {"vignetteEnabled", true, false, "vignette", "/enabled", true},                // current
      {"vignetteMaskMode", true, false, "vignette", "/mask_mode", true},             // current
      {"vignettePositionInteraction", false, true, "vignette", "/in_progress", true},  // render time
      {"vignetteGradientSize", 10.0, 70.0, "vignette", "/size/0", 70.0},
      {"vignetteGradientFeather", 20.0, 60.0, "vignette", "/feather/0", 60.0},
      {"vignetteExposure", -1.0, 1.5, "vignette", "/exposure/0", 1.5},
      {"vignetteRatio", -50.0, 25.0, "vignette", "/ratio/0", 25.0},
      {"vignettePosition", std::pair{0.1, 0.1}, std::pair{0.5, 0.2}, "vignette", "/coord", {0.5, 0.2}},
      {"blurGang", true, false, "blur", "/gang", true},  // current
      {"blurEnabled", true, false, "blur", "/enabled", true},
      {"blurLegacy", true, false, "blur", "/legacy", true},
      {"blurRRadius", 1.0, 11.0, "blur", "/r_radius/0", 11.0},  // render time
      {"blurGRadius", 2.0, 12.0, "blur", "/g_radius/0", 12.0},
      {"blurBRadius", 3.0, 13.0, "blur", "/b_radius/0", 13.0},
      {"filmCompressionGroupEnabled", false, true, "film_compression", "/enabled", true},  // render time
      {"compressionLevel", 10.0, 80.0, "film_compression", "/impact/0", 80.0},
      {"compressionWhitePoint", 60.0, 110.0, "film_compression", "/white_point/0", 110.0},
      {"compressionToneRange", 5.0, 45.0, "film_compression", "/range/0", 45.0},
      {"compressionPreserveSaturation", 15.0, 85.0, "film_compression", "/color_density/0", 85.0},
      {"blackPoint", -10.0, 10.0, "expand", "/blacks/0", 10.0},  // render time
      {"whitePoint", 90.0, 110.0, "expand", "/whites/0", 110.0},
      {"expandEnabled", true, false, "expand", "/enabled", false},
      {"colorMode", 1, 0, "expand", "/mode", 1},  // current
      {"cc_Selector", 0, 2, "color_checker", "/type", 2},  // render time
      {"cc_Enabled", true, false, "color_checker", "/enabled", true},  // current
      {"sizeSelector", 1, 0, "export", "/resolution", 0},  // render time
      {"exportDisableInputTransform", true, false, "export", "/camera_profile", false},  // current, negated
  };
  // Has to run before any key is set, because these records supply the untouched ranges and fields
  // that the later ones are compared with.
  const auto defaults = [&] {
    std::map<std::string, nlohmann::json> records;
    for (const auto& row : rows) {
      // try_emplace keeps the first record of each tool; further rows of the same tool render
      // again, but their result is dropped.
      records.try_emplace(row.tool, record_at(row.tool));
    }
    return records;
  }();
  // All keys are set before the first record is taken, so a single record per tool serves all of
  // its rows.
  for (const auto& row : rows) {
    instance->setParamKey(row.param, 0.0, row.at_0);
    instance->setParamKey(row.param, 10.0, row.at_10);
  }
  std::map<std::string, nlohmann::json> records;
  for (const auto& row : rows) {
    // Renders time 10 while the host's current time is 0; with equal times the two ways of reading
    // could not be told apart.
    records.try_emplace(row.tool, record_at(row.tool, 10.0, 0.0));
  }
  for (const auto& row : rows) {
    const nlohmann::json& record = records[row.tool];
    ASSERT_FALSE(record.is_null()) << row.tool;
    const nlohmann::json::json_pointer field(row.field);
    if (row.expected.is_number_float()) {
      EXPECT_NEAR(record[field].get<double>(), row.expected.get<double>(), 1e-4) << row.param;
    } else if (row.expected.is_array()) {
      for (std::size_t i = 0; i < row.expected.size(); ++i) {
        EXPECT_NEAR(record[field][i].get<double>(), row.expected[i].get<double>(), 1e-4) << row.param;
      }
    } else {
      EXPECT_EQ(record[field], row.expected) << row.param;
    }
    // Of an option only the value is written: its range stays the State's.
    const std::string path = row.field;
    // A path ending in "/0" marks the row as an option. Cutting off the last two characters turns
    // "/size/0" into "/size", from which "/size/1" and "/size/2" reach the minimum and maximum.
    if (path.ends_with("/0")) {
      const std::string option = path.substr(0, path.size() - 2);
      // Compared exactly, since a bound that nobody writes must come back unchanged.
      EXPECT_EQ(record[nlohmann::json::json_pointer(option + "/1")],
                defaults.at(row.tool)[nlohmann::json::json_pointer(option + "/1")]) << row.param;
      EXPECT_EQ(record[nlohmann::json::json_pointer(option + "/2")],
                defaults.at(row.tool)[nlohmann::json::json_pointer(option + "/2")]) << row.param;
    }
  }
  // Fields no parameter drives keep the State's values.
  EXPECT_EQ(records["expand"]["auto_enabled"], false);
  EXPECT_EQ(records["vignette"]["opacity"], defaults.at("vignette")["opacity"]);
  EXPECT_EQ(records["vignette"]["mask_level"], defaults.at("vignette")["mask_level"]);
  EXPECT_EQ(records["export"]["developer"], true);
  EXPECT_EQ(records["export"]["grain"], false);
}

TEST_F(ContextRecords, the_vignette_centre_turns_only_with_overscan_included_enabled_and_horizontal) {
  instance->setParam("vignettePosition", std::pair{0.5, 0.2});
  // With all three words the centre makes a quarter turn, (x, y) to (y, -x): (0.5, 0.2) becomes
  // (0.2, -0.5). Each of the other rows lacks one word and must leave the position as set.
  const struct {
    const char* overscan;
    double x;
    double y;
  } rows[] = {
      {"include enabled horizontal", 0.2, -0.5},
      {"include enabled", 0.5, 0.2},
      {"include horizontal", 0.5, 0.2},
      {"enabled horizontal", 0.5, 0.2},
  };
  for (const auto& row : rows) {
    ScopedEnv env;
    // The instance is already running at this point, so the test relies on the probe reading the
    // variable when it renders, not when it starts.
    env.set("KORVESTA_PROBE_OVERSCAN", std::string(row.overscan));
    const nlohmann::json v = record_at("vignette");
    EXPECT_NEAR(v["coord"][0].get<double>(), row.x, 1e-6) << row.overscan;
    EXPECT_NEAR(v["coord"][1].get<double>(), row.y, 1e-6) << row.overscan;
  }
}

TEST_F(ContextRecords, the_expand_impact_is_one_on_every_render_whatever_the_state_held) {
  ScopedEnv env;
  // Puts a value other than 1 into the State first; otherwise the checks could not tell a written
  // 1 from one that was there already.
  env.set("KORVESTA_PROBE_EXPAND_IMPACT", std::string("0.25"));
  EXPECT_EQ(record_at("expand")["impact"], 1.0);
  // A second render at another time shows that the write is not limited to the first frame.
  EXPECT_EQ(record_at("expand", 7.0)["impact"], 1.0);
}

TEST_F(ContextRecords, export_starts_small_and_takes_new_settings_at_once_without_a_render) {
  // The State's default is the normal size; the parameter's first option wins once the context ran.
  EXPECT_EQ(record_at("export")["resolution"], 0);
  // The field is the negation of exportDisableInputTransform, so true here means that this
  // parameter starts out false.
  EXPECT_EQ(record_at("export")["camera_profile"], true);

  // Also needed for the last check of this test: it finds no update_state record only because
  // those of the two renders above are gone.
  host.clearMessages();
  instance->setParam("sizeSelector", 1);
  EXPECT_EQ(last("export", "changed_param")["resolution"], 1);
  instance->setParam("exportDisableInputTransform", true);
  const nlohmann::json changed = last("export", "changed_param");
  // The size set one step earlier is still there, so changing the second parameter does not reset
  // the first one's field.
  EXPECT_EQ(changed["resolution"], 1);
  EXPECT_EQ(changed["camera_profile"], false);
  // Neither parameter asks for a render.
  EXPECT_TRUE(last("export").is_null());
}

TEST_F(ContextRecords, disable_all_switches_vignette_compression_and_expand_off_and_leaves_blur_chart_and_export) {
  // Blur and chart are switched on too, so that finding them still on after the press means
  // something.
  for (const char* name : {"vignetteEnabled", "filmCompressionGroupEnabled", "blurEnabled", "cc_Enabled"}) {
    instance->setParam(name, true);
  }
  instance->setParam("sizeSelector", 1);
  // The switches reach the records with a render; the press comes after it.
  ASSERT_EQ(record_at("blur")["enabled"], true);
  // Drops what the render posted, leaving only messages caused by the press.
  host.clearMessages();
  instance->pressButton("allDisableButton");
  for (const char* tool : {"vignette", "film_compression", "expand"}) {
    EXPECT_EQ(last(tool, "disable_all")["enabled"], false) << tool;
  }
  // Blur, chart and export post a record for this operation as well, just with their values
  // unchanged.
  EXPECT_EQ(last("blur", "disable_all")["enabled"], true);
  EXPECT_EQ(last("color_checker", "disable_all")["enabled"], true);
  EXPECT_EQ(last("export", "disable_all")["resolution"], 1);
  // Another render assembles the State from the parameters again, which would bring a tool back if
  // only its record had been cleared.
  for (const char* tool : {"vignette", "film_compression", "expand"}) {
    EXPECT_EQ(record_at(tool)["enabled"], false) << tool;
  }
  EXPECT_EQ(record_at("blur")["enabled"], true);
  EXPECT_EQ(record_at("color_checker")["enabled"], true);
}

}  // namespace
