// The export, colour-chart, vignette, blur, film compression and film expand pages of the full-mask
// plug-in through the project's host: what the host is told, how the blur radii stay ganged, what
// "Disable All Tools" switches off and what each tool does to a render.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "PluginTestSupport.h"
#include "korvesta/framework/state/Constants.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::HostOptions;
using korvesta::ofxhost::ParamValue;

// Drives the plug-in through the project's host and checks its description, its reactions to edits
// and its renders. The description tests run once per kind of host: describe loads the bundle, and
// expect_rows compares the JSON fragments in ParamRow tables with the entries the host recorded.
// The behaviour tests start an instance, apply a list of parameter edits in order and read back
// values, change records or rendered frames. No instance is shared between tests or cases, so each
// list of edits starts on a new one. The last test calls choice_entry directly and needs no host.
struct ParamRow {
  const char* name;
  const char* expected;  // the description entry's fields that must match, as JSON
};

// Every field of each row against the parameter's description entry.
void expect_rows(const nlohmann::json& description, const std::vector<ParamRow>& rows) {
  // A row whose parameter is missing ends this helper at once, so the rows after it go unchecked,
  // while the calling test carries on.
  for (const ParamRow& row : rows) {
    const nlohmann::json entry = param_entry(description, row.name);
    ASSERT_FALSE(entry.is_null()) << row.name;
    const nlohmann::json expected = nlohmann::json::parse(row.expected);
    // Only the fields a row spells out are compared, so a field left out of a row may hold
    // anything.
    for (auto field = expected.begin(); field != expected.end(); ++field) {
      // The JSON library compares integers and floating-point numbers by value, so a row may write
      // 50 for a stored 50.0. Arrays are compared element by element, which makes the order of
      // "children" and "options" part of the check.
      EXPECT_EQ(entry[field.key()], field.value()) << row.name << "." << field.key();
    }
  }
}

// Each option adds a line with its name twice: the hint "H" with Normal and Luma becomes "H",
// "Normal: Normal" and "Luma: Luma" on three lines.
std::string hint_with_options(const std::string& hint, const std::vector<std::string>& options) {
  std::string text = hint;
  for (const std::string& option : options) {
    text += "\n" + option + ": " + option;
  }
  return text;
}

// The bool parameter becomes strictProperties, so each TEST_P below runs against both hosts with
// the same expected rows: strictness must not change what is described.
class ToolPagesDescription : public ::testing::TestWithParam<bool> {
 protected:
  // Described by a plain host, or by a strict one that refuses properties it does not know.
  nlohmann::json describe() {
    HostOptions options;
    options.strictProperties = GetParam();
    Host host(options);
    host.loadBundle(all_tools_bundle);
    host.describe();
    return host.descriptionJson();
  }
};

TEST_P(ToolPagesDescription, vignette_page) {
  const nlohmann::json d = describe();
  expect_rows(d, {
      {"vignetteGroup", R"j({"type":"OfxParamTypePage","label":"Vignette","shortLabel":"Vignette","longLabel":"Vignette",
        "hint":"Vignette","children":["vignetteExposure","vignetteGradientSize","vignetteGradientFeather",
        "vignettePositionInteraction","vignetteRatio","vignettePosition","vignetteMaskMode","vignetteEnabled"]})j"},
      {"vignetteExposure", R"j({"type":"OfxParamTypeDouble","label":"Exposure","shortLabel":"Exposure","hint":"Apply Vignette Exposure",
        "default":-0.25,"min":-2,"max":2,"displayMin":-2,"displayMax":2,"increment":1,"evaluateOnChange":1,
        "doubleType":"OfxParamDoubleTypeScale"})j"},
      {"vignetteGradientSize", R"j({"label":"Size","hint":"Apply Vignette Size","default":50,"min":0,"max":100,"increment":1})j"},
      {"vignetteGradientFeather", R"j({"label":"Feather","hint":"Apply Vignette Feather","default":100,"min":0,"max":100,"increment":1})j"},
      {"vignettePositionInteraction", R"j({"type":"OfxParamTypeBoolean","label":"Interaction","longLabel":"Interaction",
        "default":0,"secret":1,"evaluateOnChange":1})j"},
      {"vignetteRatio", R"j({"label":"Aspect Ratio","hint":"Apply Vignette Aspect Ratio","default":0,"min":-100,"max":100,"increment":1})j"},
      // Only the label is set: the host keeps its own short and long labels.
      {"vignettePosition", R"j({"type":"OfxParamTypeDouble2D","label":"Center","shortLabel":"vignettePosition",
        "longLabel":"vignettePosition","hint":"Position of Vignette Center","default":[0,0],"min":[-1,-1],"max":[1,1],
        "displayMin":[-1,-1],"displayMax":[1,1],"increment":0.01,"secret":0})j"},
      {"vignetteMaskMode", R"j({"type":"OfxParamTypeBoolean","label":"Mask Mode","default":0,"evaluateOnChange":1})j"},
      {"vignetteEnabled", R"j({"type":"OfxParamTypeBoolean","label":"Enabled","default":0,"animates":0,"evaluateOnChange":1})j"},
  });
}

TEST_P(ToolPagesDescription, blur_and_expand_share_one_page_with_the_expand_parameters_first) {
  const nlohmann::json d = describe();
  const nlohmann::json& context = d["contexts"][kOfxImageEffectContextFilter];
  // Blur and expand both put parameters on this page, so the entries are counted by name: a page
  // declared twice would give 2 here.
  std::size_t pages = 0;
  for (const auto& page : context["pages"]) {
    pages += page["name"] == "blurGroup" ? 1 : 0;
  }
  EXPECT_EQ(pages, 1u);
  expect_rows(d, {
      {"blurGroup", R"j({"label":"Blur","shortLabel":"Blur","longLabel":"Blur","hint":"Blur",
        "children":["blackPoint","whitePoint","colorMode","expandEnabled","blurRRadius","blurGRadius","blurBRadius",
        "blurGang","blurEnabled","blurLegacy"]})j"},
      {"blackPoint", R"j({"type":"OfxParamTypeDouble","label":"Black Point","hint":"Apply black point correction","default":0,
        "min":-20,"max":30,"increment":1,"evaluateOnChange":1})j"},
      {"whitePoint", R"j({"label":"White Point","hint":"Apply white point correction","default":100,"min":30,"max":120,"increment":1})j"},
      {"colorMode", R"j({"type":"OfxParamTypeChoice","label":"Color Mode","options":["Normal","Luma"],"default":0,"animates":0,
        "evaluateOnChange":1})j"},
      {"expandEnabled", R"j({"type":"OfxParamTypeBoolean","label":"Enabled","default":1,"animates":0,"evaluateOnChange":1})j"},
      {"blurRRadius", R"j({"label":"Red Radius","hint":"Apply Blur Red Channel","default":4,"min":0,"max":120,"increment":1,
        "doubleType":"OfxParamDoubleTypeScale"})j"},
      {"blurGRadius", R"j({"label":"Green Radius","hint":"Apply Blur Green Channel","default":4,"min":0,"max":120,"increment":1})j"},
      {"blurBRadius", R"j({"label":"Blue Radius","hint":"Apply Blur Blue Channel","default":4,"min":0,"max":120,"increment":1})j"},
      {"blurGang", R"j({"label":"Gang","default":1,"animates":0,"evaluateOnChange":1})j"},
      // The option word of this build is not the blur's bit alone.
      {"blurEnabled", R"j({"label":"Enabled","default":0,"animates":0})j"},
      {"blurLegacy", R"j({"label":"Legacy","default":0,"animates":0})j"},
  });
  EXPECT_EQ(param_entry(d, "colorMode")["hint"], hint_with_options("Choose Expanding Color Mode", {"Normal", "Luma"}));
}

TEST_P(ToolPagesDescription, film_compression_export_and_colour_chart_pages) {
  const nlohmann::json d = describe();
  expect_rows(d, {
      {"filmCompressionGroup", R"j({"label":"Film Compression","shortLabel":"Film Compression",
        "longLabel":"Processing Film Compression","hint":"Film Compression","children":["compressionLevel",
        "compressionWhitePoint","compressionToneRange","compressionPreserveSaturation","filmCompressionGroupEnabled"]})j"},
      {"compressionLevel", R"j({"label":"Impact","hint":"Impact","default":60,"min":0,"max":100})j"},
      {"compressionWhitePoint", R"j({"label":"White Point","hint":"White Point","default":100,"min":50,"max":120})j"},
      {"compressionToneRange", R"j({"label":"Tonal Range","hint":"Tonal Range","default":30,"min":0,"max":100})j"},
      {"compressionPreserveSaturation", R"j({"label":"Color Density","hint":"Color Density","default":50,"min":0,"max":100})j"},
      {"filmCompressionGroupEnabled", R"j({"label":"Enabled","default":0,"animates":0,"evaluateOnChange":1})j"},

      {"exportGroup", R"j({"label":"LUT Generator","shortLabel":"LUT Generator","longLabel":"LUT Generator",
        "hint":"LUT Generator Group","children":["exportDisableInputTransform","sizeSelector","exportButton"]})j"},
      {"exportDisableInputTransform", R"j({"type":"OfxParamTypeBoolean","label":"Disable Input Transform","default":0,
        "animates":0,"evaluateOnChange":0})j"},
      {"sizeSelector", R"j({"type":"OfxParamTypeChoice","label":"LUT Size","options":["Small (17x17x17)","Normal (33x33x33)"],
        "default":0,"animates":0,"evaluateOnChange":0})j"},
      {"exportButton", R"j({"type":"OfxParamTypePushButton","label":"Export LUT","longLabel":"Export LUT",
        "hint":"LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects)."})j"},

      {"cc_Group", R"j({"label":"Color Checker Generator","longLabel":"Color Checker Generator","hint":"Color Checker Group",
        "children":["cc_Selector","cc_Enabled"]})j"},
      {"cc_Selector", R"j({"type":"OfxParamTypeChoice","label":"CC Type","default":0,"animates":0,"evaluateOnChange":1,
        "options":["SG140, R0 (Mirelt Lab)","SG96, R0 (Mirelt Lab)","CC24 Passport"]})j"},
      {"cc_Enabled", R"j({"type":"OfxParamTypeBoolean","label":"Enabled","default":0,"animates":0,"evaluateOnChange":1})j"},
  });
  // The compression steps by the single-precision 0.1, widened.
  for (const char* name : {"compressionLevel", "compressionWhitePoint", "compressionToneRange",
                           "compressionPreserveSaturation"}) {
    // Widened to double, 0.1f is about 0.1000000015, which is not equal to the double 0.1. A 0.1
    // in the JSON rows would parse to the latter and fail, so the increment is compared here.
    EXPECT_EQ(param_entry(d, name)["increment"].get<double>(), static_cast<double>(0.1f)) << name;
  }
  EXPECT_EQ(param_entry(d, "sizeSelector")["hint"],
            hint_with_options("LUT Size", {"Small (17x17x17)", "Normal (33x33x33)"}));
  EXPECT_EQ(param_entry(d, "cc_Selector")["hint"],
            hint_with_options("CC Type", {"SG140, R0 (Mirelt Lab)", "SG96, R0 (Mirelt Lab)", "CC24 Passport"}));
  // The tool pages in the factory's order.
  std::vector<std::string> order = d["contexts"][kOfxImageEffectContextFilter]["pageOrder"];
  // Keeps only these four pages, in the order found. Other pages may stand between them, but a
  // missing, repeated or swapped one makes the comparison fail.
  std::vector<std::string> tools;
  for (const std::string& page : order) {
    if (page == "filmCompressionGroup" || page == "vignetteGroup" || page == "exportGroup" || page == "cc_Group") {
      tools.push_back(page);
    }
  }
  EXPECT_EQ(tools, (std::vector<std::string>{"filmCompressionGroup", "vignetteGroup", "exportGroup", "cc_Group"}));
}

// The generator gives test names ending in /plain for false and /strict for true; gtest needs the
// names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Hosts, ToolPagesDescription, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "strict" : "plain"; });

// ---------------------------------------------------------------- blur gang

std::vector<double> radii(const Instance& instance) {
  std::vector<double> out;
  for (const char* name : {"blurRRadius", "blurGRadius", "blurBRadius"}) {
    out.push_back(std::get<double>(instance.getParam(name)));
  }
  return out;
}

// The rows start from radii of 4, 4, 4 with the gang on. Turning the gang on over 10, 4, 4 is not
// an edit of a radius, so the values stay unequal; a blue edit to 7 then makes them 10, 4, 7, and
// 7 goes to red and green.
TEST(ToolPagesBlur, gang_copies_the_edited_radius_only_while_the_radii_differ_and_the_gang_is_on) {
  const struct {
    const char* what;
    // Applied in order, and the order matters: red set to 10 before the gang is switched off would
    // give 10, 10, 10 instead of 10, 4, 4. Radii are written as doubles and switches as bools, so
    // that each ParamValue holds the matching type.
    std::vector<std::pair<const char*, ParamValue>> edits;
    std::vector<double> radii;
  } cases[] = {
      {"equal radii copy the edited one", {{"blurRRadius", 10.0}}, {10, 10, 10}},
      {"green copies to red and blue", {{"blurGRadius", 12.0}}, {12, 12, 12}},
      {"gang off: independent", {{"blurGang", false}, {"blurGRadius", 2.0}, {"blurBRadius", 3.0}}, {4, 2, 3}},
      {"gang on over unequal radii copies nothing", {{"blurGang", false}, {"blurRRadius", 10.0}, {"blurGang", true}},
       {10, 4, 4}},
      {"the next edit copies", {{"blurGang", false}, {"blurRRadius", 10.0}, {"blurGang", true}, {"blurBRadius", 7.0}},
       {7, 7, 7}},
      {"an edit of another parameter copies nothing", {{"blurGang", false}, {"blurRRadius", 10.0}, {"blurGang", true},
                                                        {"blurEnabled", true}}, {10, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host and instance per case bring the radii back to 4 and the gang back to on.
    Host host;
    auto instance = start(host, all_tools_bundle);
    for (const auto& [name, value] : c.edits) {
      instance->setParam(name, value);
    }
    EXPECT_EQ(radii(*instance), c.radii);
  }
}

TEST(ToolPagesBlur, the_copied_radii_return_as_plug_in_edits_and_copy_nothing_again) {
  HostOptions options;
  // The checks below look for the plug-in's own writes among the recorded changes, one level below
  // the edit, so nested notifications are switched on.
  options.nestedChangeNotifications = true;
  Host host(options);
  auto instance = start(host, all_tools_bundle);
  // Starting the instance may already have recorded changes, so only those after this count are
  // examined.
  const std::size_t before = instance->changes().size();
  instance->setParam("blurGRadius", 20.0);
  EXPECT_EQ(radii(*instance), (std::vector<double>{20, 20, 20}));
  // Red arrives while blue is still 4: were plug-in edits ganged, red would be copied again, one
  // level deeper.
  const std::vector<korvesta::ofxhost::ChangeRecord> changes(instance->changes().begin() + static_cast<std::ptrdiff_t>(before),
                                                            instance->changes().end());
  ASSERT_FALSE(changes.empty());
  // The first new record is the edit of green itself. Depths are compared relative to it, so the
  // level from which the host counts does not matter.
  const int edit = changes.front().depth;
  std::vector<std::string> nested;
  for (const auto& change : changes) {
    // Anything deeper would mean that a copied radius had started another copy.
    EXPECT_LE(change.depth, edit + 1) << change.name;
    if (change.depth == edit + 1) {
      EXPECT_EQ(change.reason, kOfxChangePluginEdited) << change.name;
      nested.push_back(change.name);
    }
  }
  EXPECT_EQ(nested, (std::vector<std::string>{"blurRRadius", "blurBRadius"}));
}

// ---------------------------------------------------------------- Disable All Tools

TEST(ToolPagesDisableAll, switches_vignette_compression_and_expand_off_and_leaves_blur_chart_and_export) {
  Host host;
  auto instance = start(host, all_tools_bundle);
  // The tools that the button must leave alone are set away from their defaults of false and 0, so
  // a button that reset them would be noticed. Vignette and film compression are also off by
  // default and have to be switched on for the later check to mean anything.
  const std::vector<std::pair<const char*, ParamValue>> settings = {
      {"vignetteEnabled", true}, {"filmCompressionGroupEnabled", true}, {"expandEnabled", true},
      {"blurEnabled", true},     {"cc_Enabled", true},                  {"exportDisableInputTransform", true},
      {"sizeSelector", 1}};
  for (const auto& [name, value] : settings) {
    instance->setParam(name, value);
  }
  instance->pressButton("allDisableButton");
  for (const char* off : {"vignetteEnabled", "filmCompressionGroupEnabled", "expandEnabled"}) {
    // Comparing ParamValue objects also compares the type held, so an integer 0 in place of false
    // would fail.
    EXPECT_EQ(instance->getParam(off), ParamValue(false)) << off;
  }
  for (const char* kept : {"blurEnabled", "cc_Enabled", "exportDisableInputTransform"}) {
    EXPECT_EQ(instance->getParam(kept), ParamValue(true)) << kept;
  }
  EXPECT_EQ(instance->getParam("sizeSelector"), ParamValue(1));
}

// ---------------------------------------------------------------- renders

class ToolPagesRender : public ::testing::Test {
 protected:
  // A grain-free render of the ramp after the settings.
  FloatImage render(const std::vector<std::pair<const char*, ParamValue>>& settings) {
    Host host;
    auto instance = start(host, all_tools_bundle);
    // Grain is switched off before the settings are applied, so that differences between two
    // renders come from the settings; a list that contained grainEnabled would override this.
    instance->setParam("grainEnabled", false);
    for (const auto& [name, value] : settings) {
      instance->setParam(name, value);
    }
    return instance->render(ramp(64, 48)).output;
  }
  // The region is the full 64 by 48 ramp that render uses, so the two sizes have to change
  // together.
  static float difference(const FloatImage& a, const FloatImage& b) { return max_colour_difference(a, b, 0, 0, 64, 48); }
};

TEST_F(ToolPagesRender, vignette_centre_compression_and_black_point_each_change_the_picture) {
  const FloatImage off = render({});
  const FloatImage vignette = render({{"vignetteEnabled", true}});
  const FloatImage moved = render({{"vignetteEnabled", true}, {"vignettePosition", std::pair{0.5, 0.2}}});
  EXPECT_GT(difference(vignette, off), 1e-3f);
  EXPECT_GT(difference(moved, off), 1e-3f);
  // Differing from the picture without a vignette is not enough, because a vignette in its default
  // place does that too; this comparison shows that the centre itself has an effect.
  EXPECT_GT(difference(moved, vignette), 1e-3f);
  EXPECT_GT(difference(render({{"filmCompressionGroupEnabled", true}}), off), 1e-3f);
  // No switch is needed here: expandEnabled is on by default, while the vignette and film
  // compression have to be enabled first.
  EXPECT_GT(difference(render({{"blackPoint", 10.0}}), off), 1e-3f);
}

TEST_F(ToolPagesRender, with_the_expand_off_the_black_point_changes_nothing) {
  // The reference has the expand off as well, so the black point is the only setting that differs,
  // and the match must be exact, not within a tolerance.
  const FloatImage expand_off = render({{"expandEnabled", false}});
  EXPECT_EQ(difference(render({{"expandEnabled", false}, {"blackPoint", 10.0}}), expand_off), 0.0f);
}

// ---------------------------------------------------------------- choice indices

TEST(ToolPagesChoices, an_index_outside_the_options_answers_the_first_entry) {
  using korvesta::ofx::choice_entry;
  namespace states = korvesta::states;
  // Both tables are checked with the same index. 0 and 1 pick their own entries; 2 is the first
  // index past the end and, like -1 and the two int limits, answers with what index 0 gives, small
  // and normal.
  const struct {
    int index;
    states::LutSize size;
    states::ExpandColorMode mode;
  } rows[] = {{0, states::LutSize::small, states::ExpandColorMode::normal},
              {1, states::LutSize::normal, states::ExpandColorMode::luma},
              {2, states::LutSize::small, states::ExpandColorMode::normal},
              {-1, states::LutSize::small, states::ExpandColorMode::normal},
              {std::numeric_limits<int>::max(), states::LutSize::small, states::ExpandColorMode::normal},
              {std::numeric_limits<int>::min(), states::LutSize::small, states::ExpandColorMode::normal}};
  for (const auto& row : rows) {
    EXPECT_EQ(choice_entry(states::lut_size_values, row.index), row.size) << row.index;
    EXPECT_EQ(choice_entry(states::expand_color_mode_values, row.index), row.mode) << row.index;
  }
}

}  // namespace
