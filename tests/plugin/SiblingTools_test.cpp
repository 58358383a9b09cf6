// The export and download buttons through the project's host: the bundle's stand-ins of the LUT
// generator and the profile fetcher report the command line, the environment and the State document
// they were started with, and the tests watch the export file, the host messages, the profile lists
// and the renders around them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PluginTestSupport.h"
#include "ofxMessage.h"
#include "common/LogLines.h"
#include "common/ScopedEnv.h"
#include "support/DatabaseLock.h"
#include "support/StoredProfiles.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::Message;
using korvesta::ofxhost::RenderResult;
namespace fs = std::filesystem;

constexpr const char* no_print_media_bundle = KORVESTA_GRAIN_NO_PRINT_MEDIA_BUNDLE;
constexpr const char* all_tools_identifier = "com.korvesta.TessavoriaGrainOpenCLAllTools.v7";
constexpr const char* no_print_media_identifier = "com.korvesta.TessavoriaGrainOpenCLNoPrintMedia.v7";
constexpr const char* instance_label = "Korvesta Tessavoria Grain 7.4.1-beta1.build1";
constexpr const char* export_folder_prefix = "korvesta-export-";

// The plug-in's own log (the test environment names its file).
std::string log_file() {
  const char* path = std::getenv("KORVESTA_LOGFILE");
  return path != nullptr ? path : "";
}

// One test's surroundings: a fresh folder with the stand-ins' report file and a temporary folder of
// its own, no hold and none of the variables the launches read or set.
class ToolRun {
 public:
  explicit ToolRun(const std::string& name) {
    const char* root = std::getenv("KORVESTA_TEST_TMP");
    dir_ = fs::path(root != nullptr ? root : "/tmp") / "sibling-tools" / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    env_.set("KORVESTA_STANDIN_REPORT", report_file().string());
    env_.set("KORVESTA_STANDIN_HOLD", std::nullopt);
    env_.set("TMPDIR", temp().string());
    env_.set("QT_SCALE_FACTOR", std::nullopt);
    env_.set("KORVESTA_TEST_MODE_PROFILES", std::nullopt);
  }

  const fs::path& dir() const { return dir_; }
  fs::path temp() const { return dir_ / "tmp"; }
  fs::path report_file() const { return dir_ / "report.jsonl"; }
  ScopedEnv& env() { return env_; }

  // The stand-ins' report lines, one object per run.
  std::vector<nlohmann::json> reports() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(report_file());
    for (std::string line; std::getline(in, line);) {
      out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  // Export folders left in `folder`.
  static std::vector<fs::path> export_folders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename().string().rfind(export_folder_prefix, 0) == 0) {
        out.push_back(entry.path());
      }
    }
    return out;
  }

 private:
  fs::path dir_;
  ScopedEnv env_;
};

std::vector<Message> errors_of(const Host& host) {
  std::vector<Message> out;
  for (const Message& message : host.messages()) {
    if (message.type == kOfxMessageError) {
      out.push_back(message);
    }
  }
  return out;
}

// The report of a failed launch: the tool's prefix, the error, and the executable as installation path.
void expect_tool_report(const Message& message, const std::string& prefix, const std::string& error,
                        const std::string& executable) {
  EXPECT_EQ(message.id, message.text);
  EXPECT_EQ(message.text.rfind(prefix, 0), 0u) << message.text;
  EXPECT_NE(message.text.find(error), std::string::npos) << message.text;
  const std::string tail = " \n\nKorvesta installation path: " + executable + " \n\n";
  ASSERT_GE(message.text.size(), tail.size());
  EXPECT_EQ(message.text.substr(message.text.size() - tail.size()), tail);
}

nlohmann::json param(const nlohmann::json& dump, const std::string& name) {
  for (const nlohmann::json& entry : dump["params"]) {
    if (entry["name"] == name) {
      return entry;
    }
  }
  return nullptr;
}

TEST(SiblingTools, the_export_hands_the_generator_the_state_at_the_press_in_a_private_file) {
  ToolRun run("export");
  Host host;
  auto instance = start(host, all_tools_bundle);
  instance->setParam("sizeSelector", 1);
  instance->pressButton("allDisableButton");
  instance->pressButton("exportButton");

  EXPECT_TRUE(errors_of(host).empty()) << errors_of(host).front().text;
  const std::vector<nlohmann::json> reports = run.reports();
  ASSERT_EQ(reports.size(), 1u);
  const nlohmann::json& report = reports[0];
  EXPECT_EQ(report["tool"], "Tarvimesh");
  EXPECT_EQ(report["exit_code"], 0);
  ASSERT_EQ(report["argv"].size(), 12u) << report["argv"];
  const std::string file = report["argv"][10];
  const std::string bundle = all_tools_bundle;
  EXPECT_EQ(report["argv"], (std::vector<std::string>{bundle + "/Contents/apps/Tarvimesh", "-c", all_tools_identifier,
                                                      "--title", "Korvesta LUT Generator", "--gpu-lib-path", "",
                                                      "--installation-path", bundle, "--profile-state-file", file,
                                                      "--scale-mode-off"}));
  // Named after the container and the time, alone in a fresh folder under the temporary folder.
  const fs::path folder = fs::path(file).parent_path();
  EXPECT_EQ(folder.parent_path(), run.temp());
  EXPECT_EQ(folder.filename().string().rfind(export_folder_prefix, 0), 0u) << folder;
  EXPECT_TRUE(std::regex_match(fs::path(file).filename().string(),
                               std::regex(std::string(all_tools_identifier) + "_[0-9]+\\.kvpreset")))
      << file;
  EXPECT_EQ(report["file_mode"], "0600");
  EXPECT_EQ(report["folder_mode"], "0700");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
  // The scale factor reaches the tool and stays out of the host's process.
  EXPECT_EQ(report["QT_SCALE_FACTOR"], "1");
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);

  const nlohmann::json document = nlohmann::json::parse(report["document"].get<std::string>());
  EXPECT_EQ(document["state"]["grain_options"]["enabled"], false);
  EXPECT_EQ(document["state"]["export_options"]["options.resolution"], 1);
}

TEST(SiblingTools, each_export_gets_its_own_file_and_every_one_is_removed) {
  ToolRun run("two-exports");
  Host host;
  auto instance = start(host, all_tools_bundle);
  instance->pressButton("exportButton");
  instance->pressButton("exportButton");
  const std::vector<nlohmann::json> reports = run.reports();
  ASSERT_EQ(reports.size(), 2u);
  const std::string first = reports[0]["argv"][10];
  const std::string second = reports[1]["argv"][10];
  EXPECT_NE(first, second);
  for (const std::string& file : {first, second}) {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  EXPECT_TRUE(ToolRun::export_folders(run.temp()).empty());
  EXPECT_TRUE(errors_of(host).empty());
}

// A copy of the all-tools bundle without the generator's executable.
fs::path bundle_without_generator(const fs::path& dir) {
  const fs::path copy = dir / fs::path(all_tools_bundle).filename();
  fs::copy(all_tools_bundle, copy, fs::copy_options::recursive);
  fs::remove(copy / "Contents/apps/Tarvimesh");
  return copy;
}

TEST(SiblingTools, an_export_that_cannot_start_reports_once_and_leaves_nothing_behind) {
  struct Case {
    const char* name;
    // The temporary folder relative to the test's folder: made read-only, missing, or a plain file.
    const char* temp;
    bool without_generator;
    const char* error;
  };
  const Case cases[] = {
      {"the bundle has no generator", "tmp", true, ""},
      {"the temporary folder is read-only", "read-only", false, "Could not create a folder"},
      {"the temporary folder is missing", "missing", false, "Could not create a folder"},
      {"the temporary folder is a file", "file", false, "Could not create a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run(std::string("failed-export-") + std::to_string(&c - cases));
    const fs::path temp = run.dir() / c.temp;
    if (std::string(c.temp) == "read-only") {
      fs::create_directories(temp);
      fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
      // The superuser writes into a read-only folder all the same; the missing folder covers the case.
      if (::access(temp.c_str(), W_OK) == 0) {
        fs::permissions(temp, fs::perms::owner_all);
        continue;
      }
    } else if (std::string(c.temp) == "file") {
      std::ofstream(temp) << "not a folder";
    }
    run.env().set("TMPDIR", temp.string());
    const std::string bundle = c.without_generator ? bundle_without_generator(run.dir()).string() : all_tools_bundle;
    {
      Host host;
      auto instance = start(host, bundle);
      instance->pressButton("exportButton");
      const std::vector<Message> errors = errors_of(host);
      ASSERT_EQ(errors.size(), 1u);
      expect_tool_report(errors[0], "LUT Generator: ", c.error, bundle + "/Contents/apps/Tarvimesh");
    }
    EXPECT_TRUE(run.reports().empty());
    if (fs::is_directory(temp)) {
      EXPECT_TRUE(ToolRun::export_folders(temp).empty());
      fs::permissions(temp, fs::perms::owner_all);
    }
  }
}

// A sibling program the bundle holds in a form that cannot run: the report says what is wrong with
// which path, on one line, for either tool.
TEST(SiblingTools, a_sibling_program_that_cannot_run_is_reported_with_what_is_wrong) {
  struct Case {
    const char* name;
    const char* app;
    const char* button;
    const char* prefix;
    // Replaces the program at `path`.
    void (*spoil)(const fs::path& path);
    const char* says;
  };
  const Case cases[] = {
      {"the generator is a folder", "Tarvimesh", "exportButton", "LUT Generator: ",
       [](const fs::path& path) { fs::create_directories(path); }, " is a folder, not a program"},
      {"the generator is not executable", "Tarvimesh", "exportButton", "LUT Generator: ",
       [](const fs::path& path) { std::ofstream(path) << "#!/bin/sh\n"; }, " is not executable: Permission denied"},
      {"the fetcher is a folder", "Quendrith", "filmDownloadButton", "Profile fetcher: ",
       [](const fs::path& path) { fs::create_directories(path); }, " is a folder, not a program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run(std::string("spoilt-app-") + std::to_string(&c - cases));
    const fs::path bundle = run.dir() / fs::path(all_tools_bundle).filename();
    fs::copy(all_tools_bundle, bundle, fs::copy_options::recursive);
    const fs::path app = bundle / "Contents/apps" / c.app;
    fs::remove(app);
    c.spoil(app);
    const std::string log = log_file();
    const std::string needle = app.string() + c.says;
    const int logged_before = count_lines_containing(log, needle);
    Host host;
    auto instance = start(host, bundle.string());
    instance->pressButton(c.button);
    const std::vector<Message> errors = errors_of(host);
    ASSERT_EQ(errors.size(), 1u);
    expect_tool_report(errors[0], c.prefix, needle, app.string());
    EXPECT_EQ(errors[0].text.find("Unknown error"), std::string::npos) << errors[0].text;
    EXPECT_EQ(count_lines_containing(log, needle) - logged_before, 1);
    EXPECT_TRUE(run.reports().empty());
  }
}

TEST(SiblingTools, the_fetcher_gets_the_container_the_label_and_the_mode_switches) {
  struct Case {
    const char* name;
    const char* bundle;
    const char* identifier;
    const char* button;
    std::optional<std::string> test_mode;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"every tool: print media kept", all_tools_bundle, all_tools_identifier, "filmDownloadButton", std::nullopt, {}},
      {"the print button runs the same fetcher", all_tools_bundle, all_tools_identifier, "printDownloadButton",
       std::nullopt, {}},
      {"an empty test mode still counts", all_tools_bundle, all_tools_identifier, "filmDownloadButton", "",
       {"--published-mode"}},
      {"no print media tool", no_print_media_bundle, no_print_media_identifier, "filmDownloadButton", "1",
       {"--published-mode", "--disable-print-media"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run(std::string("fetcher-") + std::to_string(&c - cases));
    run.env().set("KORVESTA_TEST_MODE_PROFILES", c.test_mode);
    const std::string log = log_file();
    ASSERT_FALSE(log.empty());
    const std::string ended = ") ended with status 69";
    const int ended_before = count_lines_containing(log, ended);
    Host host;
    auto instance = start(host, c.bundle);
    instance->pressButton(c.button);

    const std::vector<nlohmann::json> reports = run.reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string executable = std::string(c.bundle) + "/Contents/apps/Quendrith";
    std::vector<std::string> argv{executable, "--container", c.identifier, "--title", instance_label,
                                  "--scale-mode-off"};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    EXPECT_EQ(reports[0]["argv"], argv);
    EXPECT_EQ(reports[0]["QT_SCALE_FACTOR"], "1");
    // The stand-in finds no profile service: its status reaches the host once and the log.
    EXPECT_EQ(reports[0]["exit_code"], 69);
    const std::vector<Message> errors = errors_of(host);
    ASSERT_EQ(errors.size(), 1u);
    expect_tool_report(errors[0], "Profile fetcher: ", "Quendrith ended with status 69", executable);
    EXPECT_EQ(count_lines_containing(log, ended) - ended_before, 1);
  }
}

// Stores `info` with a LUT file in the film database of the container `identifier` (the test
// environment's user folder).
void store_film_profile(const std::string& identifier, const korvesta::platform::film::ProfileInfo& info) {
  const auto user = std::make_shared<korvesta::platform::User>(identifier, 0);
  write_flat_lut(*user, info, {200, 20, 20});
  const korvesta::Error error = user->get_film_storage()->update(info, false);
  ASSERT_FALSE(error) << error.get_message();
}

// Gives the plug-in a user folder of the test's own (read when the bundle loads), so that the
// profiles a test stores are the only ones.
void use_own_user_folder(ToolRun& run) { run.env().set("KORVESTA_USER_LOCAL", (run.dir() / "user").string()); }

TEST(SiblingTools, after_the_fetcher_the_next_render_reads_the_profile_luts_again) {
  ToolRun run("caches");
  use_own_user_folder(run);
  store_film_profile(no_print_media_identifier,
                     stored_profile("kodak-vision3-250d", "Vision3 250D", "/LUTs/film/250d.mlut"));
  const std::string log = log_file();
  ASSERT_FALSE(log.empty());
  const std::string loaded = "Film Profile Cache load: kodak-vision3-250d";
  Host host;
  auto instance = start(host, no_print_media_bundle);
  const FloatImage source = ramp(16, 12);
  instance->render(source);
  const int first = count_lines_containing(log, loaded);
  instance->render(source);
  EXPECT_EQ(count_lines_containing(log, loaded), first) << "the second render reads the cached LUT";
  instance->pressButton("filmDownloadButton");
  instance->render(source);
  EXPECT_EQ(count_lines_containing(log, loaded), first + 1);
}

// Waits until `log` holds more than `before` lines with `needle`; false after a minute without.
bool wait_for_log_line(const std::string& log, const std::string& needle, int before) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (count_lines_containing(log, needle) > before) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(SiblingTools, renders_go_on_while_the_fetcher_runs_and_its_profiles_show_after_it) {
  ToolRun run("hold");
  use_own_user_folder(run);
  const fs::path release = run.dir() / "release";
  run.env().set("KORVESTA_STANDIN_HOLD", release.string());
  const std::string log = log_file();
  ASSERT_FALSE(log.empty());
  const std::string started = "Started " + std::string(no_print_media_bundle) + "/Contents/apps/Quendrith";
  const int started_before = count_lines_containing(log, started);
  const int refused_before = count_lines_containing(log, "still running; the press starts nothing");

  Host host;
  auto instance = start(host, no_print_media_bundle);
  ASSERT_EQ(param(instance->paramsJson(), "filmDownloadButton")["secret"], false);
  // The press runs on a thread of its own; however the test ends, the fetcher is let go and the
  // press joined.
  struct Press {
    fs::path release;
    std::thread thread;
    void finish() {
      if (thread.joinable()) {
        std::ofstream(release.string()) << "go";
        thread.join();
      }
    }
    ~Press() { finish(); }
  } press{release, std::thread([&instance] { instance->pressButton("filmDownloadButton"); })};
  ASSERT_TRUE(wait_for_log_line(log, started, started_before)) << "the fetcher never started";

  // The fetcher waits for the release file: a render of the instance completes meanwhile, and a
  // second press starts no second tool.
  const RenderResult frame = instance->render(ramp(16, 12));
  EXPECT_EQ(frame.output.width, 16);
  instance->pressButton("exportButton");
  instance->pressButton("filmDownloadButton");
  EXPECT_TRUE(run.reports().empty()) << "the fetcher ended before the render was done";
  EXPECT_EQ(count_lines_containing(log, "still running; the press starts nothing") - refused_before, 2);

  store_film_profile(no_print_media_identifier, stored_profile("fetched-film", "Fetched Film", "/LUTs/film/f.mlut"));
  press.finish();

  ASSERT_EQ(run.reports().size(), 1u);
  EXPECT_EQ(run.reports()[0]["tool"], "Quendrith");
  const nlohmann::json dump = instance->paramsJson();
  EXPECT_EQ(param(dump, "profileList")["optionValues"], std::vector<std::string>{"fetched-film"});
  EXPECT_EQ(param(dump, "profileList")["value"], "fetched-film");
  EXPECT_EQ(param(dump, "filmDownloadButton")["secret"], true);
  EXPECT_EQ(errors_of(host).size(), 1u);
}

std::size_t warnings_of(const Host& host) {
  std::size_t count = 0;
  for (const Message& message : host.messages()) {
    count += message.type == kOfxMessageWarning ? 1 : 0;
  }
  return count;
}

// A profile update (the fetcher has ended) that finds the film database locked by another process
// keeps the list and the profile the instance had: the next render is the same picture, and the host
// hears one warning for each run of failed reads.
TEST(SiblingTools, a_profile_update_over_a_locked_database_keeps_the_profile_the_instance_had) {
  ToolRun run("locked-update");
  use_own_user_folder(run);
  store_film_profile(no_print_media_identifier,
                     stored_profile("kodak-vision3-250d", "Vision3 250D", "/LUTs/film/250d.mlut"));
  const std::string database =
      korvesta::platform::User(no_print_media_identifier, 12).get_film_storage()->get_database_path();
  Host host;
  auto instance = start(host, no_print_media_bundle);
  const FloatImage source = ramp(16, 12);
  instance->setParam("profileEnabled", true);
  const FloatImage before = instance->render(source).output;
  const FloatImage unprofiled = [&] {
    instance->setParam("profileEnabled", false);
    FloatImage image = instance->render(source).output;
    instance->setParam("profileEnabled", true);
    return image;
  }();
  ASSERT_GT(max_colour_difference(before, unprofiled, 0, 0, before.width, before.height), 0.05f)
      << "the stored profile must show in the picture";
  {
    DatabaseLock lock(database);
    ASSERT_TRUE(lock.locked());
    instance->pressButton("filmDownloadButton");
    const FloatImage during = instance->render(source).output;
    EXPECT_EQ(max_colour_difference(before, during, 0, 0, before.width, before.height), 0.0f);
    EXPECT_EQ(param(instance->paramsJson(), "profileList")["optionValues"],
              std::vector<std::string>{"kodak-vision3-250d"});
    instance->pressButton("filmDownloadButton");
    EXPECT_EQ(warnings_of(host), 1u) << "one warning while the lock lasts";
  }
  // A read that succeeds ends the run of failures; the next lock is told again.
  instance->pressButton("filmDownloadButton");
  EXPECT_EQ(warnings_of(host), 1u);
  DatabaseLock again(database);
  ASSERT_TRUE(again.locked());
  instance->pressButton("filmDownloadButton");
  EXPECT_EQ(warnings_of(host), 2u);
}

// A host killed while the LUT generator runs leaves the export folder with the State file in it. A
// later load of the plug-in removes it once it is older than a day, but never while the host that
// made it is alive and waiting on the generator.
TEST(SiblingTools, an_export_folder_a_killed_host_left_is_removed_at_a_later_load_but_never_while_held) {
  ToolRun run("killed-export");
  const fs::path release = run.dir() / "release";
  // However the test ends, the waiting generator is let go.
  struct Release {
    fs::path path;
    ~Release() { std::ofstream(path.string()) << "go"; }
  } let_go{release};
  const std::map<std::string, std::optional<std::string>> environment = {
      {"TMPDIR", run.temp().string()},
      {"KORVESTA_STANDIN_HOLD", release.string()},
      {"KORVESTA_STANDIN_REPORT", run.report_file().string()},
      {"KORVESTA_LOGFILE", (run.dir() / "plugin-log.txt").string()}};
  const auto load_again = [&](const char* name) {
    const HostRun again = run_host(all_tools_bundle, {"--params-json", (run.dir() / "params.json").string()},
                                   environment, (run.dir() / (std::string(name) + ".txt")).string());
    EXPECT_EQ(again.exit_code, 0) << again.errors;
  };

  const korvesta::test::HostCall exporting{
      all_tools_bundle, {"--press", "exportButton"}, environment, (run.dir() / "exporting.txt").string(), ""};
  const pid_t host = korvesta::test::spawn_host(exporting);
  ASSERT_GT(host, 0);
  std::vector<fs::path> folders;
  for (int attempt = 0; attempt < 3000 && folders.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    folders = ToolRun::export_folders(run.temp());
  }
  ASSERT_EQ(folders.size(), 1u) << "the export never started";
  const fs::path folder = folders[0];
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(folder, two_days_ago);

  load_again("while-held");
  EXPECT_TRUE(fs::is_directory(folder)) << "the waiting host's folder was taken from it";

  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  ASSERT_TRUE(fs::is_directory(folder));
  ASSERT_FALSE(fs::is_empty(folder)) << "the State file stays behind a killed host";
  fs::last_write_time(folder, two_days_ago);

  load_again("after-kill");
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
