// The film profile and film print tools through the project's host, over a user container that the
// test fills with real profile storages and LUT files: the lists the instance offers, the print
// target's "Target White", the colour head gang and a render through a stored film profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "common/LogLines.h"
#include "common/ScopedEnv.h"
#include "ofxMessage.h"
#include "support/DatabaseLock.h"
#include "support/StoredProfiles.h"

namespace {

using namespace plugin_test;
namespace fs = std::filesystem;

constexpr const char* all_tools_identifier = "com.korvesta.TessavoriaGrainOpenCLAllTools.v7";

fs::path scratch(const std::string& name) {
  const char* root = std::getenv("KORVESTA_TEST_TMP");
  const fs::path dir = fs::path(root != nullptr ? root : "/tmp") / "profile-tools" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

nlohmann::json param(const nlohmann::json& dump, const std::string& name) {
  for (const nlohmann::json& entry : dump["params"]) {
    if (entry["name"] == name) {
      return entry;
    }
  }
  return nullptr;
}

// One host process over the container under `dir`; answers the --params-json dump.
nlohmann::json run_dump(const fs::path& dir, std::vector<std::string> arguments, HostRun* run_out = nullptr) {
  const fs::path dump = dir / "params.json";
  fs::remove(dump);
  arguments.insert(arguments.end(), {"--params-json", dump.string()});
  const HostRun run = run_host(all_tools_bundle, arguments,
                               {{"KORVESTA_USER_LOCAL", (dir / "user").string()},
                                {"KORVESTA_LOGFILE", (dir / "plugin-log.txt").string()},
                                {"KORVESTA_TEST_MODE_PROFILES", std::nullopt}},
                               (dir / "stderr.txt").string());
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  if (run_out != nullptr) {
    *run_out = run;
  }
  std::ifstream in(dump);
  return in ? nlohmann::json::parse(in) : nlohmann::json();
}

// A container with writable storages holding "kodak-vision3-250d" (whose LUT file turns every pixel
// into one colour), a second film profile and two print profiles.
void fill_container(const fs::path& dir) {
  ScopedEnv env;
  env.set("KORVESTA_USER_LOCAL", (dir / "user").string());
  const auto user = std::make_shared<korvesta::platform::User>(all_tools_identifier, 0);
  const auto vision = stored_profile("kodak-vision3-250d", "Vision3 250D", "/LUTs/film/250d.mlut");
  write_flat_lut(*user, vision, {200, 20, 20});
  ASSERT_FALSE(user->get_film_storage()->update(vision, false));
  ASSERT_FALSE(user->get_film_storage()->update(stored_profile("a-film", "A Film", "/LUTs/film/a.mlut"), false));
  ASSERT_FALSE(user->get_print_storage()->update(stored_profile("p-one", "Print One", "/LUTs/print/one.mlut"), false));
  ASSERT_FALSE(user->get_print_storage()->update(stored_profile("p-two", "Print Two", "/LUTs/print/two.mlut"), false));
}

int count_lines(const fs::path& file, const std::string& needle) { return count_lines_containing(file.string(), needle); }

TEST(ProfileTools, an_empty_container_offers_the_download_and_the_builtin_print_targets) {
  const fs::path dir = scratch("empty");
  korvesta::ofxhost::writeImage((dir / "in.png").string(), FloatImage(8, 6, 0.5f));
  const nlohmann::json dump =
      run_dump(dir, {"--input", (dir / "in.png").string(), "--output", (dir / "out.png").string()});
  const nlohmann::json list = param(dump, "profileList");
  EXPECT_EQ(list["options"], std::vector<std::string>{"Update Profiles"});
  EXPECT_EQ(list["optionValues"], std::vector<std::string>{"update_profiles"});
  EXPECT_EQ(list["enabled"], false);
  EXPECT_EQ(param(dump, "filmDownloadButton")["secret"], false);
  const nlohmann::json print = param(dump, "printProfileList");
  EXPECT_EQ(print["options"],
            (std::vector<std::string>{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"}));
  EXPECT_EQ(print["value"], "linear");
  EXPECT_EQ(param(dump, "printIndexISO")["enabled"], false);
  EXPECT_EQ(param(dump, "printDownloadButton")["secret"], false);

  // Read-only storages: no database appears, and the missing files are logged once per storage.
  for (const auto& entry : fs::recursive_directory_iterator(dir / "user")) {
    EXPECT_NE(entry.path().extension(), ".db") << entry.path();
  }
  // A new user has no databases yet: told once, as information, for all the storages.
  EXPECT_EQ(count_lines(dir / "plugin-log.txt", "no profile database"), 1);
  EXPECT_EQ(count_lines(dir / "plugin-log.txt", "ERROR : "), 0);
  for (const char* storage : {"ProfileStorage[film_profiles_1_4.db]", "ProfileStorage[print_profiles_1_4.db]",
                              "camera::ProfileStorage"}) {
    EXPECT_EQ(count_lines(dir / "plugin-log.txt", storage), 0) << storage;
  }
}

TEST(ProfileTools, stored_profiles_fill_the_lists_and_a_stored_print_target_enables_target_white) {
  const fs::path dir = scratch("stored");
  fill_container(dir);
  const nlohmann::json dump = run_dump(dir, {"--set", "printIndexISO=1.5", "--set", "printProfileList=p-one"});
  const nlohmann::json list = param(dump, "profileList");
  EXPECT_EQ(list["optionValues"], (std::vector<std::string>{"a-film", "kodak-vision3-250d"}));
  EXPECT_EQ(list["options"], (std::vector<std::string>{"A Film", "Vision3 250D"}));
  EXPECT_EQ(list["value"], "kodak-vision3-250d");
  EXPECT_EQ(list["enabled"], true);
  EXPECT_EQ(param(dump, "filmDownloadButton")["secret"], true);
  const nlohmann::json print = param(dump, "printProfileList");
  EXPECT_EQ(print["options"], (std::vector<std::string>{"Linear", "Cineon Film Log", "Print One", "Print Two",
                                                        "Kodak Endura Glossy Paper"}));
  EXPECT_EQ(print["value"], "p-one");
  EXPECT_EQ(param(dump, "printDownloadButton")["secret"], true);
  const nlohmann::json white = param(dump, "printIndexISO");
  EXPECT_EQ(white["enabled"], true);
  EXPECT_EQ(white["value"], 0.0);

  // A built-in target disables it again.
  const nlohmann::json builtin = run_dump(dir, {"--set", "printProfileList=cineon:film-log"});
  EXPECT_EQ(param(builtin, "printIndexISO")["enabled"], false);
  // The database files were read, never written: the listing did not rewrite them.
  for (const auto& entry : fs::directory_iterator(dir / "user" / "korvesta" / all_tools_identifier)) {
    if (entry.path().extension() == ".db") {
      EXPECT_FALSE(fs::exists(entry.path().string() + "-journal")) << entry.path();
    }
  }
}

// A host without string choices keeps option indices: the fill must still land on the default
// profile, and an index chosen among the print targets must name the stored profile.
TEST(ProfileTools, an_ofx14_host_gets_the_same_choices_as_indices) {
  const fs::path dir = scratch("ofx14");
  fill_container(dir);
  const nlohmann::json dump = run_dump(dir, {"--ofx14", "--set", "printProfileList=3"});
  const nlohmann::json list = param(dump, "profileList");
  EXPECT_EQ(list["options"], (std::vector<std::string>{"A Film", "Vision3 250D"}));
  EXPECT_EQ(list["value"], 1);
  EXPECT_EQ(list["keyCount"], 0);
  EXPECT_EQ(param(dump, "printProfileList")["value"], 3);
  EXPECT_EQ(param(dump, "printIndexISO")["enabled"], true);
}

TEST(ProfileTools, the_colour_head_gang_moves_the_filters_together) {
  struct Case {
    const char* name;
    std::vector<std::string> sets;
    double yellow, magenta, cyan;
  };
  const Case cases[] = {
      {"gang off: each filter on its own", {"slideColorHeadYellow=5", "slideColorHeadCyan=7"}, 5, 0, 7},
      {"turning the gang on resets the filters", {"slideColorHeadYellow=5", "colorHeadGang=1"}, 0, 0, 0},
      {"cyan drives yellow and magenta", {"colorHeadGang=1", "slideColorHeadCyan=12"}, 12, 12, 12},
      {"yellow drives magenta and cyan", {"colorHeadGang=1", "slideColorHeadYellow=-8"}, -8, -8, -8},
      {"magenta drives yellow and cyan", {"colorHeadGang=1", "slideColorHeadMagenta=3"}, 3, 3, 3},
  };
  const fs::path dir = scratch("gang");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments;
    for (const std::string& set : c.sets) {
      arguments.insert(arguments.end(), {"--set", set});
    }
    const nlohmann::json dump = run_dump(dir, arguments);
    EXPECT_EQ(param(dump, "slideColorHeadYellow")["value"], c.yellow);
    EXPECT_EQ(param(dump, "slideColorHeadMagenta")["value"], c.magenta);
    EXPECT_EQ(param(dump, "slideColorHeadCyan")["value"], c.cyan);
  }
}

TEST(ProfileTools, a_stored_film_profile_changes_the_render) {
  const fs::path dir = scratch("render");
  fill_container(dir);
  korvesta::ofxhost::writeImage((dir / "in.png").string(), ramp(16, 12));
  const auto render = [&](const std::string& name, const std::vector<std::string>& sets) {
    std::vector<std::string> arguments{"--input", (dir / "in.png").string(), "--output", (dir / name).string()};
    for (const std::string& set : sets) {
      arguments.insert(arguments.end(), {"--set", set});
    }
    run_dump(dir, arguments);
    return korvesta::ofxhost::readImage((dir / name).string());
  };
  const FloatImage with_profile = render("with.exr", {"printCorrectionEnabled=0"});
  const FloatImage without = render("without.exr", {"printCorrectionEnabled=0", "profileEnabled=0"});
  ASSERT_EQ(with_profile.width, without.width);
  EXPECT_GT(max_colour_difference(with_profile, without, 0, 0, with_profile.width, with_profile.height), 0.05f);
  EXPECT_GE(count_lines(dir / "plugin-log.txt", "Film Profile Cache load: kodak-vision3-250d"), 1);
}

// Another process (a profile fetcher writing, the sqlite3 shell) holds the film database locked for the
// whole run: every frame renders without waiting on it, and the user hears of it once, with SQLite's
// own words, as a host warning and one log line.
TEST(ProfileTools, a_locked_film_database_holds_no_render_and_is_told_once) {
  const fs::path dir = scratch("locked");
  fill_container(dir);
  korvesta::ofxhost::writeImage((dir / "in.png").string(), ramp(64, 48));
  const fs::path database = dir / "user" / "korvesta" / all_tools_identifier / "film_profiles_1_4.db";
  ASSERT_TRUE(fs::exists(database));
  DatabaseLock lock(database.string());
  ASSERT_TRUE(lock.locked());
  HostRun run;
  run_dump(dir,
           {"--input", (dir / "in.png").string(), "--output", (dir / "out.exr").string(), "--frames", "5", "--timing"},
           &run);
  lock.release();
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::vector<std::string> warnings;
  std::istringstream lines(run.errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[" kOfxMessageWarning "]") != std::string::npos) {
      warnings.push_back(line);
    }
  }
  ASSERT_EQ(warnings.size(), 1u) << run.errors;
  EXPECT_NE(warnings[0].find("film_profiles_1_4.db"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("database is locked"), std::string::npos) << warnings[0];
  EXPECT_TRUE(fs::exists(dir / "out.exr"));
  EXPECT_EQ(count_lines(dir / "plugin-log.txt", "database is locked"), 1);
  EXPECT_EQ(count_lines(dir / "plugin-log.txt", "Error: unknown"), 0);
}

}  // namespace
