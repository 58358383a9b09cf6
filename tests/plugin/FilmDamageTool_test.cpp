// The film damage tool through the project's host on the every-tool bundle: its page, its preset
// selector over the shipped dirt presets, and "Disable All Tools".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::ParamValue;
namespace fs = std::filesystem;

// Checks the film damage page first as a description and then on a live instance. The first test
// compares the JSON with a table of Row entries, whose order is the page order and where a null
// default_value means that the default is not compared. The second reads the shipped
// index_dirt.json itself, so its expected labels and values follow that file. Its steps share one
// instance and build on each other, from the initial state through Custom and a named preset to
// the button, so they cannot be reordered freely.
struct Row {
  const char* name;
  const char* type;
  nlohmann::json default_value;
};

TEST(FilmDamageTool, the_page_holds_22_parameters_in_order_with_their_defaults) {
  Host host;
  host.loadBundle(all_tools_bundle);
  host.describe(kOfxImageEffectContextFilter);
  const nlohmann::json description = host.descriptionJson();
  const nlohmann::json page = param_entry(description, "filmDamageGroup");
  // The const operator[] below needs an object, so a page that was not found has to stop the test
  // here.
  ASSERT_FALSE(page.is_null());
  EXPECT_EQ(page["label"], "Film Damage");
  EXPECT_EQ(page["hint"], "Film Damage");
  const char* i = "OfxParamTypeInteger";
  const char* d = "OfxParamTypeDouble";
  const char* b = "OfxParamTypeBoolean";
  // Boolean defaults are written as 1 and 0 because nlohmann::json treats a JSON boolean and a
  // number as unequal.
  const std::vector<Row> rows = {
      {"filmDamageGlobalPresetSelector", "OfxParamTypeStrChoice", nullptr},
      {"filmDamageGroupDust_amount", i, 4},
      {"filmDamageGroupDust_scale", d, 50.0},
      {"filmDamageGroupDust_size_balance", d, 50.0},
      {"filmDamageGroupDust_negative_balance", d, 0.0},
      {"filmDamageGroupDust_enabled", b, 1},
      {"filmDamageGroupHairs_amount", i, 4},
      {"filmDamageGroupHairs_scale", d, 50.0},
      {"filmDamageGroupHairs_size_balance", d, 50.0},
      {"filmDamageGroupHairs_negative_balance", d, 0.0},
      {"filmDamageGroupHairs_enabled", b, 1},
      {"filmDamageGroupScratches_amount", i, 2},
      {"filmDamageGroupScratches_scale", d, 20.0},
      {"filmDamageGroupScratches_size_balance", d, 25.0},
      {"filmDamageGroupScratches_negative_balance", d, 0.0},
      {"filmDamageGroupScratches_enabled", b, 1},
      {"amountImpactDamageGroup", d, 0.0},
      {"filmDamageGlobalPeriod", i, 1},
      {"filmDamageGlobalOpacity", d, 100.0},
      {"filmDamageGlobalChromaticity", d, 100.0},
      {"filmDamageAmountJitter", b, 1},
      {"filmDamageEnabled", b, 0},
  };
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.name);
  // Comparing the whole list checks the count and the order together; the loop below then looks
  // only at types and defaults.
  EXPECT_EQ(page["children"].get<std::vector<std::string>>(), names);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const nlohmann::json p = param_entry(description, row.name);
    ASSERT_FALSE(p.is_null());
    EXPECT_EQ(p["type"], row.type);
    if (!row.default_value.is_null()) {
      // Numbers compare by value here, so 50.0 would also match an integer 50. The type check
      // above is what tells the two apart.
      EXPECT_EQ(p["default"], row.default_value);
    }
  }
  EXPECT_EQ(param_entry(description, "filmDamageGroupScratches_amount")["max"], 128);
  EXPECT_EQ(param_entry(description, "amountImpactDamageGroup")["min"], -50.0);
  EXPECT_EQ(param_entry(description, "filmDamageGlobalPeriod")["max"], 120);
  EXPECT_EQ(param_entry(description, "filmDamageGroupDust_negative_balance")["label"], "White-Black");
  EXPECT_EQ(param_entry(description, "filmDamageEnabled")["longLabel"], "All Damage Enabled");
}

TEST(FilmDamageTool, a_preset_hides_and_rewrites_the_details_custom_shows_them_and_disable_all_switches_off) {
  Host host;
  auto instance = start(host, all_tools_bundle);
  const fs::path index = fs::path(all_tools_bundle) / "Contents/Resources/profiles/damage/index_dirt.json";
  std::ifstream in(index);
  // Copies the "dirt" member out of the temporary document, so the pointer taken into this list
  // further down stays valid. A missing file makes parse() throw instead of yielding an empty
  // list.
  const nlohmann::json list = nlohmann::json::parse(in)["dirt"];
  std::vector<std::string> labels{"Custom"};
  for (const auto& item : list["profiles"]) labels.push_back(item["name"]);
  EXPECT_EQ(instance->paramProperty("filmDamageGlobalPresetSelector", kOfxParamPropChoiceOption), labels);

  const auto secret = [&](const std::string& name) {
    return instance->paramProperty(name, kOfxParamPropSecret) == 1;
  };
  const std::vector<std::string> driven = {"filmDamageGroupDust_amount", "filmDamageGroupHairs_scale",
                                           "filmDamageGroupScratches_enabled", "filmDamageGlobalPeriod",
                                           "filmDamageGlobalOpacity", "filmDamageGlobalChromaticity"};
  const std::vector<std::string> user = {"amountImpactDamageGroup", "filmDamageEnabled", "filmDamageAmountJitter"};
  // Nothing has been selected yet, and the driven details must already be hidden as they are under
  // a preset.
  for (const auto& name : driven) EXPECT_TRUE(secret(name)) << name;
  for (const auto& name : user) EXPECT_FALSE(secret(name)) << name;

  instance->setParamFromString("filmDamageGlobalPresetSelector", "Custom");
  for (const auto& name : driven) EXPECT_FALSE(secret(name)) << name;
  // Gives the preset something to overwrite: the amount checked after the selection must come from
  // the file and not remain 77.
  instance->setParam("filmDamageGroupDust_amount", 77);

  const nlohmann::json* light = nullptr;
  // The entry is found by its id but selected by its name, since names are what the selector
  // lists.
  for (const auto& item : list["profiles"]) {
    if (item["id"] == "light_dust") light = &item;
  }
  ASSERT_NE(light, nullptr);
  instance->setParamFromString("filmDamageGlobalPresetSelector", (*light)["name"]);
  for (const auto& name : driven) EXPECT_TRUE(secret(name)) << name;
  const nlohmann::json& profile = (*light)["profile"];
  // The first entry of damage_types supplies the dust amount. The value is read as int, and the
  // opacity below as double, because a ParamValue holding the other type would not compare equal.
  EXPECT_EQ(instance->getParam("filmDamageGroupDust_amount"),
            ParamValue(profile["damage_types"][0]["amount"]["value"].get<int>()));
  EXPECT_EQ(instance->getParam("filmDamageGlobalOpacity"), ParamValue(profile["opacity"]["value"].get<double>()));

  // Both switches are turned on first so that false afterwards can only come from the button.
  // filmDamageEnabled is off by default and would otherwise prove nothing.
  instance->setParam("filmDamageEnabled", true);
  instance->setParam("filmDamageAmountJitter", true);
  instance->pressButton("allDisableButton");
  EXPECT_EQ(instance->getParam("filmDamageEnabled"), ParamValue(false));
  EXPECT_EQ(instance->getParam("filmDamageAmountJitter"), ParamValue(false));
}

}  // namespace
