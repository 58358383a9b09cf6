// The overscan tool through the project's host and the full-mask bundle: its page, the gate and shape
// selectors, and the framed picture on a flat grey frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;

// Runs the overscan tool's parameters and rendering in the test process, with a new host for every
// scenario so nothing carries over between them. A host has to load the bundle and describe the
// filter context before it can create an instance; start does all three, while tests that need
// only the description or stored values make the calls themselves. The selector checks run once
// with the ofx14 flag and once without, because choices are then held as an index or as a string,
// and the reading helpers hide that difference.
korvesta::ofxhost::HostOptions host_options(bool ofx14) {
  korvesta::ofxhost::HostOptions options;
  options.ofx14 = ofx14;
  return options;
}

// The property can arrive as an array or as one bare string, and both become a vector. Any other
// JSON type, null included, gives an empty vector.
std::vector<std::string> options_of(const Instance& instance, const std::string& name) {
  std::vector<std::string> values;
  const nlohmann::json list = instance.paramProperty(name, "OfxParamPropChoiceEnum");
  if (list.is_array()) {
    for (const auto& v : list) values.push_back(v.get<std::string>());
  } else if (list.is_string()) {
    values.push_back(list.get<std::string>());
  }
  return values;
}

// The selected value of a string choice; on a host without string choices the label of the index.
std::string selected(const Instance& instance, const std::string& name) {
  const auto value = instance.getParam(name);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  const nlohmann::json labels = instance.paramProperty(name, "OfxParamPropChoiceOption");
  // Throws std::bad_variant_access if the parameter holds neither a string nor an int, which fails
  // the test.
  const int index = std::get<int>(value);
  if (labels.is_string()) return index == 0 ? labels.get<std::string>() : std::string();
  // An index outside the labels gives an empty string, so the caller's comparison fails instead of
  // reading past the list.
  return labels.is_array() && index >= 0 && index < static_cast<int>(labels.size()) ? labels[index].get<std::string>()
                                                                                    : std::string();
}

TEST(OverscanTool, page_order_and_defaults) {
  Host host;
  host.loadBundle(all_tools_bundle);
  host.describe(kOfxImageEffectContextFilter);
  const nlohmann::json d = host.descriptionJson();
  const std::vector<std::string> expected = {
      "overscanGateSelector", "overscanGateShapeShapeSelector", "overscanPerforationType", "overscanOrientation",
      "overscanExposure",     "overscanScale",                  "overscanLensZoom",        "overscanLensOffsetX",
      "overscanLensOffsetY",  "overscanGateDefocus",            "overscanGateChangingOn",  "overscanFlip",
      "overscanEnabled"};
  // The checks in the loop run only for a matching page, so without this flag a missing page would
  // pass unnoticed.
  bool found = false;
  for (const auto& page : d["contexts"][kOfxImageEffectContextFilter]["pages"]) {
    if (page["name"] != "overscanName") continue;
    found = true;
    EXPECT_EQ(page["label"], "Overscan");
    // Comparing whole vectors makes order and count matter: an extra, missing or moved child
    // fails.
    EXPECT_EQ(page["children"].get<std::vector<std::string>>(), expected);
  }
  EXPECT_TRUE(found);
  // For an unknown name param_entry returns a null JSON value, whose fields are null too and
  // differ from 0, so a missing parameter fails here.
  EXPECT_EQ(param_entry(d, "overscanEnabled")["default"], 0);
  EXPECT_EQ(param_entry(d, "overscanGateChangingOn")["default"], 1);
  EXPECT_EQ(param_entry(d, "overscanExposure")["min"], -2.0);
  EXPECT_EQ(param_entry(d, "overscanExposure")["max"], 2.0);
  EXPECT_EQ(param_entry(d, "overscanLensZoom")["default"], 100.0);
  EXPECT_EQ(param_entry(d, "overscanLensOffsetX")["min"], -100.0);
  EXPECT_EQ(param_entry(d, "overscanPerforationType")["options"],
            (std::vector<std::string>{"Negative", "Positive", "OFF"}));
  EXPECT_EQ(param_entry(d, "overscanOrientation")["options"], (std::vector<std::string>{"Vertical", "Horizontal"}));
}

TEST(OverscanTool, selectors_follow_the_gate_and_keep_a_stored_shape) {
  for (const bool ofx14 : {false, true}) {
    SCOPED_TRACE(ofx14 ? "OFX 1.4 host" : "string choices");
    Host host(host_options(ofx14));
    auto instance = start(host, all_tools_bundle);
    EXPECT_EQ(selected(*instance, "overscanGateSelector"), ofx14 ? "Super 35mm 1.37:1" : "film_gates_academy_super_35mm_137");
    EXPECT_EQ(selected(*instance, "overscanGateShapeShapeSelector"), ofx14 ? "Neat Normal" : "film_gate_neat_normal");
    if (ofx14) {
      // Picking Super 16mm (the third gate) offers its shapes and selects the first.
      instance->setParamFromString("overscanGateShapeShapeSelector", "2");
      instance->setParamFromString("overscanGateSelector", "2");
      EXPECT_EQ(selected(*instance, "overscanGateSelector"), "Super 16mm 1.66:1");
      EXPECT_EQ(selected(*instance, "overscanGateShapeShapeSelector"), "Neat Normal");
      continue;
    }
    EXPECT_EQ(options_of(*instance, "overscanGateSelector").size(), 7u);
    // A shape other than the first is chosen before the gate changes; with the default still
    // selected, the check for the reset would pass even if no reset happened.
    instance->setParam("overscanGateShapeShapeSelector", std::string("film_gate_neat_rounded"));
    instance->setParam("overscanGateSelector", std::string("film_gates_super_16mm_166"));
    EXPECT_EQ(selected(*instance, "overscanGateShapeShapeSelector"), "film_gate_neat_normal");
    const auto shapes = options_of(*instance, "overscanGateShapeShapeSelector");
    EXPECT_EQ(shapes, (std::vector<std::string>{"film_gate_neat_normal", "film_gate_neat_Sharp",
                                                "film_gate_neat_rounded", "film_gate_empty"}));
    // Changing only the shape must stick, which shows that the reset belongs to the gate change
    // and not to every edit.
    instance->setParam("overscanGateShapeShapeSelector", std::string("film_gate_neat_Sharp"));
    EXPECT_EQ(selected(*instance, "overscanGateShapeShapeSelector"), "film_gate_neat_Sharp");
  }
  // A reopened project keeps the shape it stored (restored as option indices: this host restores
  // values against the described options, which only a host without string choices is given).
  Host host(host_options(true));
  host.loadBundle(all_tools_bundle);
  host.describe(kOfxImageEffectContextFilter);
  // Both values are passed at creation instead of being set afterwards. If creating the instance
  // reset the shape as a gate change does, it would read Neat Normal here.
  const auto instance = host.createInstance(kOfxImageEffectContextFilter,
                                            {{"overscanGateSelector", 5}, {"overscanGateShapeShapeSelector", 2}});
  EXPECT_EQ(selected(*instance, "overscanGateSelector"), "Widescreen 35mm 1.85:1");
  EXPECT_EQ(selected(*instance, "overscanGateShapeShapeSelector"), "Neat Rounded");
}

TEST(OverscanTool, frames_a_flat_grey_picture_in_the_gate) {
  const int w = 480, h = 270;
  FloatImage grey(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = grey.at(x, y);
      p[0] = p[1] = p[2] = 0.5f;
      p[3] = 1.0f;
    }
  struct Case {
    const char* name;
    int perforation;
    int orientation;
  };
  // The numbers index the option lists checked in the page test: perforation 0 is Negative and 2
  // is OFF, orientation 0 is Vertical and 1 is Horizontal.
  for (const Case c : {Case{"negative strips", 0, 0}, Case{"perforation OFF", 2, 0}, Case{"horizontal film", 0, 1}}) {
    SCOPED_TRACE(c.name);
    Host host;
    auto instance = start(host, all_tools_bundle);
    // Grain would move pixel values about, and the limits below are tight.
    instance->setParam("grainEnabled", false);
    // The tool is off by default, so without this there would be no gate to find.
    instance->setParam("overscanEnabled", true);
    instance->setParam("overscanPerforationType", c.perforation);
    instance->setParam("overscanOrientation", c.orientation);
    const auto result = instance->render(grey);
    // A wrong size ends the test here, since the reads below take w and h as the bounds of the
    // output.
    ASSERT_EQ(result.output.width, w);
    ASSERT_EQ(result.output.height, h);
    const auto at = [&](int x, int y) { return result.output.at(x, y)[1]; };
    // Corners are gate, the opening shows the picture.
    EXPECT_LT(at(2, 2), 0.1f);
    EXPECT_LT(at(w - 3, 2), 0.1f);
    EXPECT_LT(at(w - 3, h - 3), 0.1f);
    EXPECT_NEAR(at(w / 2, h / 2), 0.5f, 0.05f);
    // Along the film's edges the strips: their bright rims show where they are.
    float edge_a = 0.0f, edge_b = 0.0f;
    if (c.orientation == 0) {
      // Vertical film has its strips at the left and right: a tenth of 480 is 48, so columns 0 to
      // 47 and 432 to 479 are searched.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 10; ++x) {
          // Keeping the maximum means one bright rim pixel is enough, wherever in the band it
          // lies.
          edge_a = std::max(edge_a, at(x, y));
          edge_b = std::max(edge_b, at(w - 1 - x, y));
        }
    } else {
      // Horizontal film has them along the first and last rows, here 0 to 26 and 243 to 269.
      for (int x = 0; x < w; ++x)
        for (int y = 0; y < h / 10; ++y) {
          edge_a = std::max(edge_a, at(x, y));
          edge_b = std::max(edge_b, at(x, h - 1 - y));
        }
    }
    if (c.perforation == 2) {
      // A maximum this low means every pixel in the band is dark, so the 0.5 grey picture does not
      // reach into it either.
      EXPECT_LT(edge_a, 0.1f);
      EXPECT_LT(edge_b, 0.1f);
    } else {
      EXPECT_GT(edge_a, 0.2f);
      EXPECT_GT(edge_b, 0.2f);
    }
  }
}

}  // namespace
