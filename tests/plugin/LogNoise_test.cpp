// What a new user's host and the plug-in's log see of a plain run through the project's host: the log
// grows by no line per frame, normal states (no profile database yet, no film profile bound) are no
// errors, the plug-in asks the host for no parameter it did not define, and each bundle's label says
// which bundle it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "common/LogLines.h"
#include "common/TestTmp.h"

namespace {

using namespace plugin_test;
namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// One every-tool run of `frames` frames for a user without profiles; answers its plug-in log's lines.
std::vector<std::string> run_frames(const fs::path& dir, int frames) {
  const fs::path log = dir / ("log-" + std::to_string(frames) + ".txt");
  const HostRun run = run_host(all_tools_bundle,
                               {"--input", (dir / "in.png").string(), "--output", (dir / "out.exr").string(),
                                "--frames", std::to_string(frames)},
                               {{"KORVESTA_USER_LOCAL", (dir / "user").string()},
                                {"KORVESTA_LOGFILE", log.string()},
                                {"KORVESTA_TEST_MODE_PROFILES", std::nullopt}},
                               (dir / ("stderr-" + std::to_string(frames) + ".txt")).string());
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  return lines_of(log);
}

TEST(LogNoise, a_new_users_log_grows_by_no_line_per_frame_and_holds_no_error) {
  const fs::path dir = test_scratch_dir();
  korvesta::ofxhost::writeImage((dir / "in.png").string(), ramp(32, 24));
  // The first run builds the kernel programs into the container's cache; the two compared runs both
  // find them there.
  run_frames(dir, 1);
  const std::vector<std::string> five = run_frames(dir, 5);
  const std::vector<std::string> ten = run_frames(dir, 10);
  EXPECT_EQ(ten.size(), five.size());
  int missing_databases = 0;
  for (const std::string& line : ten) {
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    missing_databases += line.find("no profile database") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(missing_databases, 1) << "a new user's missing databases are told once";
}

// A host that prints every parameter fetch it cannot answer (as some do) prints nothing for either
// bundle.
TEST(LogNoise, the_plugin_asks_the_host_only_for_parameters_its_mask_defines) {
  const fs::path dir = test_scratch_dir();
  korvesta::ofxhost::writeImage((dir / "in.png").string(), ramp(16, 12));
  for (const char* bundle : {product_bundle, all_tools_bundle}) {
    SCOPED_TRACE(bundle);
    const HostRun run = run_host(bundle,
                                 {"--report-unknown-params", "--input", (dir / "in.png").string(), "--output",
                                  (dir / "out.exr").string()},
                                 {{"KORVESTA_USER_LOCAL", (dir / "user").string()},
                                  {"KORVESTA_LOGFILE", (dir / "log.txt").string()}},
                                 (dir / "stderr.txt").string());
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors.find("paramGetHandle"), std::string::npos) << run.errors;
  }
}

TEST(LogNoise, each_bundle_label_says_which_bundle_it_is) {
  struct Case {
    const char* bundle;
    const char* label;
  };
  const Case cases[] = {
      {product_bundle, "Korvesta Tessavoria Grain 7.4.1-beta1.build1"},
      {all_tools_bundle, "Korvesta Tessavoria Grain 7.4.1-beta1.build1 (test bundle, every tool)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    Host host;
    host.loadBundle(c.bundle);
    host.describe(kOfxImageEffectContextFilter);
    const nlohmann::json d = host.descriptionJson();
    EXPECT_EQ(d["descriptor"]["label"], c.label);
    EXPECT_EQ(d["descriptor"]["shortLabel"], c.label);
    EXPECT_EQ(d["descriptor"]["longLabel"], c.label);
  }
}

}  // namespace
