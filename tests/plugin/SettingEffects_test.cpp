// Settings that each change what a user sees, through the project's host on the every-tool bundle: a frame
// with the setting differs from the frame without it and from the frame with the setting it could be taken
// for. Each row renders one frame per setting list on a new instance with one seed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::ParamValue;
using korvesta::ofxhost::RenderOptions;

using Settings = std::vector<std::pair<std::string, ParamValue>>;

FloatImage render_with(const Settings& common, const Settings& more) {
  Host host;
  auto instance = start(host, all_tools_bundle);
  instance->setParam("randomSeed", 1234);
  for (const auto* list : {&common, &more}) {
    for (const auto& [name, value] : *list) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        instance->setParamFromString(name, *text);
      } else {
        instance->setParam(name, value);
      }
    }
  }
  RenderOptions options;
  options.time = 7.0;
  return instance->render(ramp(160, 90), options).output;
}

TEST(SettingEffects, each_setting_changes_the_frame_its_own_way) {
  const Settings all_off = {{"grainEnabled", false},   {"profileEnabled", false},   {"expandEnabled", false},
                            {"printCorrectionEnabled", false}, {"inputEnabled", false}};
  // Many marks of every kind, so that their number shows in one frame; a period of several frames, below
  // which the amount never varies.
  const Settings damage = {{"filmDamageEnabled", true},
                           {"filmDamageGlobalPresetSelector", std::string("Custom")},
                           {"filmDamageGlobalPeriod", 6},
                           {"filmDamageGroupDust_amount", 64},
                           {"filmDamageGroupHairs_amount", 24},
                           {"filmDamageGroupScratches_amount", 6}};
  const struct Row {
    const char* what;
    Settings common;
    Settings with;
    std::vector<Settings> unlike;  // settings whose frames must differ from the row's
  } rows[] = {
      {"overscan Offset X moves the picture sideways",
       {{"overscanEnabled", true}},
       {{"overscanLensOffsetX", 30.0}},
       {{}, {{"overscanLensOffsetY", 30.0}}}},
      {"overscan Offset Y moves the picture up or down",
       {{"overscanEnabled", true}},
       {{"overscanLensOffsetY", 30.0}},
       {{}, {{"overscanLensOffsetX", 30.0}}}},
      {"film damage Amount Jitter varies the number of marks",
       damage,
       {{"filmDamageAmountJitter", true}},
       {{{"filmDamageAmountJitter", false}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Settings common = all_off;
    common.insert(common.end(), row.common.begin(), row.common.end());
    const FloatImage frame = render_with(common, row.with);
    ASSERT_EQ(frame.width, 160);
    for (const Settings& other : row.unlike) {
      const FloatImage other_frame = render_with(common, other);
      ASSERT_EQ(other_frame.width, 160);
      EXPECT_GT(max_colour_difference(frame, other_frame, 0, 0, 160, 90), 0.02f)
          << "the same frame as with " << (other.empty() ? std::string("neither") : other.front().first);
    }
  }
}

}  // namespace
