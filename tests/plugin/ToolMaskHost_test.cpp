// The mask table through the host: for each mask a new host process loads a bundle built with that
// mask, renders one frame and reports the contexts the instance made and the State flags of the
// frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "PluginTestSupport.h"
#include "korvesta/framework/state/State.h"

namespace {

using namespace plugin_test;

// Runs a plug-in host once per tool mask and compares the contexts and flags it reports with a
// table. The test writes one small input image, then starts a host process for each row with the
// mask in an environment variable. The text in run.errors carries the bundle's message, which
// report_of cuts into two comma-separated lists with split. Context names stay in a vector because
// their order is compared; flag names go into a set, so their printed order does not matter.
struct Report {
  std::vector<std::string> contexts;
  std::set<std::string> flags;
};

// Empty items are dropped, so an empty list gives an empty vector, as the rows that expect no
// contexts need, and "a,,b" gives a and b.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (!item.empty()) {
      out.push_back(item);
    }
  }
  return out;
}

// The host prints each message as "[type] id: text"; the bundle's is "contexts=... flags=...".
std::optional<Report> report_of(const std::string& errors) {
  const std::string contexts = "flags: contexts=";
  const std::string flags = " flags=";
  const std::size_t start = errors.find(contexts);
  const std::size_t middle = errors.find(flags, start);
  if (start == std::string::npos || middle == std::string::npos) {
    return std::nullopt;
  }
  // If the message ends the text without a newline, end is npos; the count computed from it below
  // is then larger than what is left, and substr stops at the end of the text.
  const std::size_t end = errors.find('\n', middle);
  Report report;
  // The length is the gap between the two markers: with start at 0 and the 16-character marker,
  // "Input,Grain" puts middle at 27, and 27 - 0 - 16 leaves its 11 characters.
  report.contexts = split(errors.substr(start + contexts.size(), middle - start - contexts.size()));
  const auto set = split(errors.substr(middle + flags.size(), end - middle - flags.size()));
  report.flags.insert(set.begin(), set.end());
  return report;
}

TEST(ToolMaskThroughHost, each_mask_creates_its_contexts_and_writes_its_flags) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  // A path cannot be built from a null pointer, so a missing variable has to end the test here.
  ASSERT_NE(scratch, nullptr);
  const std::filesystem::path dir = std::filesystem::path(scratch) / "mask-flags";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  korvesta::ofxhost::writeImage((dir / "in.exr").string(), ramp(16, 12));

  // Flags the mask leaves at the State's defaults where the table says so.
  const korvesta::State defaults;
  // Takes the row's flags by value and adds, from the default State, those the mask leaves alone.
  // The product row passes false for the first switch because 0x10105 has bit 0x4 but not 0x2: it
  // lists input.ca_reduction.include itself and expects no camera flag, whatever the defaults are.
  const auto with_defaults = [&](std::set<std::string> flags, bool camera_and_ca, bool print_switches) {
    if (camera_and_ca && defaults.input.camera.include) {
      flags.insert("input.camera.include");
    }
    if (camera_and_ca && defaults.input.ca_reduction.include) {
      flags.insert("input.ca_reduction.include");
    }
    if (print_switches && defaults.print_options.enabled) {
      flags.insert("print_options.enabled");
    }
    if (print_switches && defaults.print_options.color_head.enabled) {
      flags.insert("print_options.color_head.enabled");
    }
    return flags;
  };
  const struct Case {
    const char* name;
    const char* mask;
    std::vector<std::string> contexts;
    std::set<std::string> flags;
  } cases[] = {
      {"product", "10105", {"Input", "Grain", "Output"},
       with_defaults({"input.include", "input.enabled", "input.ca_reduction.include", "grain_options.include",
                      "output.include"},
                     false, true)},
      {"nothing", "0", {}, with_defaults({}, true, true)},
      {"print media alone", "40", {}, with_defaults({}, true, true)},
      // Film breath brings in the print and colour-head records with their switches off.
      {"film breath alone", "4000", {"FilmPrint", "FilmBreath"},
       with_defaults({"print_options.include", "print_options.color_head.include", "film_breath.include"}, true,
                     false)},
      {"camera and defringe without input", "6", {}, with_defaults({}, true, true)},
      {"developer without film profile", "80000", {}, with_defaults({"input.developer.include"}, true, true)},
      {"every bit", "ffffffff",
       {"Input", "FilmProfile", "FilmCompression", "FilmExpand", "FilmPrint", "Halation", "Bloom", "Grain",
        "FilmBreath", "FilmDamage", "GateWeave", "Overscan", "Vignette", "Blur", "ColorChecker", "MonitorColors",
        "Output", "Export"},
       with_defaults({"input.include", "input.enabled", "input.camera.include", "input.ca_reduction.include",
                      "film.include", "input.developer.include", "film_compression.include", "expand.include",
                      "print_options.include", "print_options.color_head.include", "print_options.print_media.include",
                      "output.false_colors.include", "grain_options.include", "halation_options.include",
                      "bloom_options.include", "vignette_options.include", "film_breath.include",
                      "gate_weave.include", "film_damage.include", "overscan.include", "output.include",
                      "blur.include", "color_checker.include"},
                     false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " 0x" + c.mask);
    const HostRun run = run_host(KORVESTA_GRAIN_MASK_FLAGS_BUNDLE,
                                 {"--input", (dir / "in.exr").string(), "--output", (dir / "out.exr").string()},
                                 {{"KORVESTA_TEST_TOOL_MASK", c.mask}}, (dir / "err.txt").string());
    // A fatal check leaves the whole test, so the masks after a failing host run are not tried;
    // mismatched lists below are only recorded and the loop goes on.
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const auto report = report_of(run.errors);
    ASSERT_TRUE(report.has_value()) << run.errors;
    EXPECT_EQ(report->contexts, c.contexts);
    EXPECT_EQ(report->flags, c.flags);
  }
}

}  // namespace
