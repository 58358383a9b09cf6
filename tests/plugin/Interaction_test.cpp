// Change dispatch and render State assembly, seen through recording contexts: every context call is
// posted as a host message, and each context counts one hop in the State it hands on.
#include <gtest/gtest.h>

#include <sstream>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;

// The order in which one pass must visit the contexts, compared by name with the recorded tool.
// Its size also serves as the length of a pass in every count below, so a context added to or
// moved in the recorder bundle must be changed here too.
const std::vector<std::string> list_order = {
    "Input",    "FilmProfile", "FilmCompression", "FilmExpand",   "FilmPrint", "Halation",
    "Bloom",    "Grain",       "FilmBreath",      "FilmDamage",   "GateWeave", "Overscan",
    "Vignette", "Blur",        "ColorChecker",    "MonitorColors", "Output",   "Export"};

// One parsed dispatch message. A hop of -1 means that the text carried no hop= word, and an empty
// param that it named no parameter.
struct Call {
  std::string operation;
  std::string tool;
  std::string param;
  int hop = -1;
  bool half = false;
};

// The recorded calls since message `from`.
std::vector<Call> calls(const Host& host, size_t from = 0) {
  std::vector<Call> out;
  for (size_t i = from; i < host.messages().size(); ++i) {
    const auto& message = host.messages()[i];
    // Other host messages are skipped, so they cannot shift the positions that expect_pass
    // compares.
    if (message.id != "dispatch") {
      continue;
    }
    std::istringstream words(message.text);
    Call call;
    std::string word;
    // The first two words are positional, the rest may come in any order. From "changed_param
    // Grain hop=20 half=1 allDisableButton" the loop takes hop 20, half true and the remaining
    // bare word as the parameter.
    words >> call.operation >> call.tool;
    while (words >> word) {
      if (word.rfind("hop=", 0) == 0) {
        call.hop = std::stoi(word.substr(4));
      } else if (word.rfind("half=", 0) == 0) {
        call.half = word.substr(5) == "1";
      } else {
        call.param = word;
      }
    }
    out.push_back(call);
  }
  return out;
}

// One pass over every context in list order, `operation` each, the State handed on hop by hop.
void expect_pass(const std::vector<Call>& recorded, size_t first, const std::string& operation, int first_hop) {
  // Keeps the indexing below in range. A fatal assertion leaves only this helper, not the test
  // that called it, so the callers assert the exact size themselves before they use front().
  ASSERT_GE(recorded.size(), first + list_order.size());
  for (size_t i = 0; i < list_order.size(); ++i) {
    const Call& call = recorded[first + i];
    EXPECT_EQ(call.operation, operation) << "call " << first + i;
    EXPECT_EQ(call.tool, list_order[i]) << "call " << first + i;
    EXPECT_EQ(call.hop, first_hop + static_cast<int>(i)) << "call " << first + i;
  }
}

TEST(InteractionDispatch, construction_assembles_one_render_state_in_list_order) {
  Host host;
  auto instance = start(host, recorder_bundle);
  const auto recorded = calls(host);
  // Must come before front(), which is undefined on an empty vector. The first hop is read from
  // the recording, so the test fixes that hops are consecutive, not where they start.
  ASSERT_EQ(recorded.size(), list_order.size());
  expect_pass(recorded, 0, "update_state", recorded.front().hop);
}

TEST(InteractionDispatch, disable_all_then_change_handlers_run_on_one_travelling_state) {
  Host host;
  auto instance = start(host, recorder_bundle);
  // Taken after start(), so the pass made during construction is left out of the count.
  const size_t from = host.messages().size();
  instance->pressButton("allDisableButton");
  const auto recorded = calls(host, from);
  ASSERT_EQ(recorded.size(), 2 * list_order.size());
  const int hop = recorded.front().hop;
  expect_pass(recorded, 0, "disable_all", hop);
  // The second pass continues the hop count of the first: with 18 contexts, a first hop of 18 puts
  // disable_all on 18 to 35 and changed_param on 36 to 53. A handler pass begun from an older
  // State would repeat hops and fail.
  expect_pass(recorded, list_order.size(), "changed_param", hop + static_cast<int>(list_order.size()));
  for (const Call& call : recorded) {
    EXPECT_EQ(call.param, "allDisableButton");
  }
}

TEST(InteractionDispatch, other_changes_run_only_the_change_handlers_after_the_precision_copy) {
  const struct {
    const char* value;
    bool half;
  } cases[] = {{"normal", false}, {"half", true}, {"normal", false}};
  // One instance serves all three cases, so the last one shows that going back to normal clears
  // the half flag which the second case set.
  Host host;
  auto instance = start(host, recorder_bundle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const size_t from = host.messages().size();
    instance->setParam("precisionComputation", std::string(c.value));
    const auto recorded = calls(host, from);
    ASSERT_EQ(recorded.size(), list_order.size());
    expect_pass(recorded, 0, "changed_param", recorded.front().hop);
    for (const Call& call : recorded) {
      // Checked on every call, the first context included: the flag has to be in the State before
      // the pass begins, not set somewhere along it.
      EXPECT_EQ(call.half, c.half);
      EXPECT_EQ(call.param, "precisionComputation");
    }
  }
}

TEST(InteractionDispatch, a_render_starts_from_the_state_the_last_change_left) {
  Host host;
  auto instance = start(host, recorder_bundle);
  instance->setParam("precisionComputation", std::string("normal"));
  // Read from message 0, so it holds the construction pass as well; back() is still the last
  // handler of the change just made.
  const auto changed = calls(host);
  const int last_change_hop = changed.back().hop;
  const size_t from = host.messages().size();
  const FloatImage source = ramp(24, 16);
  const auto result = instance->render(source);
  const auto recorded = calls(host, from);
  ASSERT_EQ(recorded.size(), list_order.size());
  // If the last change handler recorded hop 35, this render must record 36 to 53. Starting from
  // the State left by construction instead would give lower hops.
  expect_pass(recorded, 0, "update_state", last_change_hop + 1);
  EXPECT_FALSE(recorded.front().half);
  // The recording contexts switch the film look off: the frame is the source.
  EXPECT_EQ(result.output.pixels, source.pixels);

  // The next render starts from the working State, which the render itself moved on.
  const size_t second = host.messages().size();
  instance->render(source);
  const auto again = calls(host, second);
  ASSERT_EQ(again.size(), list_order.size());
  // Continues the example: the second render records 54 to 71. Were the render to work on a
  // discarded copy, it would begin at 36 again.
  expect_pass(again, 0, "update_state", last_change_hop + 1 + static_cast<int>(list_order.size()));
}

// The monitor switches exclude each other; the nested change the plug-in causes does nothing more.
TEST(InteractionDispatch, monitor_switches_exclude_each_other_under_nested_notifications) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested notifications" : "no nested notifications");
    korvesta::ofxhost::HostOptions options;
    options.nestedChangeNotifications = nested;
    Host host(options);
    auto instance = start(host, all_tools_bundle);
    instance->setParam("falseColorEnabled", true);
    // Turning on the second switch must turn off the first, and the steps after it repeat this the
    // other way round, so the exclusion is tested in both directions on one instance.
    instance->setParam("clippingColorsEnabled", true);
    EXPECT_FALSE(std::get<bool>(instance->getParam("falseColorEnabled")));
    EXPECT_TRUE(std::get<bool>(instance->getParam("clippingColorsEnabled")));
    instance->setParam("falseColorEnabled", true);
    EXPECT_TRUE(std::get<bool>(instance->getParam("falseColorEnabled")));
    EXPECT_FALSE(std::get<bool>(instance->getParam("clippingColorsEnabled")));
    // Only falseColorEnabled is on at this point; the button has to switch it off and leave the
    // other one off.
    instance->pressButton("allDisableButton");
    EXPECT_FALSE(std::get<bool>(instance->getParam("falseColorEnabled")));
    EXPECT_FALSE(std::get<bool>(instance->getParam("clippingColorsEnabled")));
    if (nested) {
      bool saw_nested = false;
      for (const auto& change : instance->changes()) {
        // A depth above 1 marks a change reported while another was still being handled, and the
        // reason tells that the plug-in made it. Without finding one, the nested round could pass
        // without having exercised nesting at all.
        saw_nested = saw_nested || (change.depth > 1 && change.reason == kOfxChangePluginEdited);
      }
      EXPECT_TRUE(saw_nested);
    }
  }
}

}  // namespace
