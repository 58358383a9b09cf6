/*
 * Tests the plug-in log through the files it writes: line format, file creation and permissions,
 * links, a missing folder, the time stamp and the choice of path. The log's target is shared state
 * of the process, so the fixture points it at a file in a scratch folder before each test and at
 * another file afterwards. Tests that need a different target reset it again before they log.
 * Lines are read back straight after the call, so they must reach the file without the log being
 * closed.
 */
#include "korvesta/base/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TestTmp.h"

namespace korvesta {
namespace {

// True when `line` is "[" + "YYYY-MM-DD HH:MM:SS UTC" + "] " + `rest`.
bool has_stamp_then(const std::string& line, const std::string& rest) {
  // A 'd' matches one digit and other characters match themselves, so the fixed text must not
  // contain a lowercase d.
  const std::string pattern = "[dddd-dd-dd dd:dd:dd UTC] ";
  // Comparing the lengths first keeps line[i] in range below and refuses extra text after `rest`.
  if (line.size() != pattern.size() + rest.size()) {
    return false;
  }
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (pattern[i] == 'd' ? !digit : line[i] != pattern[i]) {
      return false;
    }
  }
  return line.compare(pattern.size(), std::string::npos, rest) == 0;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  // getline drops the newline and also returns a last line that lacks one, so a test of line
  // endings has to use read_all.
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// An empty or unopened file gives an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class PluginLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch_dir();
    path_ = dir_ / "KorvestaPluginLog.txt";
    detail::reset_plugin_log_for_testing(path_.string());
  }
  void TearDown() override { detail::reset_plugin_log_for_testing((dir_ / "after.txt").string()); }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(PluginLog, lines_have_stamp_level_and_text) {
  plugin_log_info("value %d of %s", 7, "seven");
  // The argument itself contains "%s". It must appear unchanged in the line, which shows that
  // inserted text is not formatted a second time.
  plugin_log_error(true, "Processing error: %s", "bad %s text");
  const auto lines = read_lines(path_);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(has_stamp_then(lines[0], "INFO: value 7 of seven")) << lines[0];
  EXPECT_TRUE(has_stamp_then(lines[1], "ERROR : Processing error: bad %s text")) << lines[1];
  const std::string content = read_all(path_);
  // back() needs non-empty content, which the assertion of two lines above ensures.
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(content.find("\r"), std::string::npos);
}

TEST_F(PluginLog, disabled_error_creates_no_file) {
  plugin_log_error(false, "never %s", "written");
  // Neither the reset in SetUp nor a disabled call creates the file; the enabled call below does.
  EXPECT_FALSE(std::filesystem::exists(path_));
  plugin_log_error(true, "written");
  EXPECT_EQ(read_lines(path_).size(), 1U);
}

TEST_F(PluginLog, long_lines_are_written_whole) {
  const std::string text(5000, 'g');
  // The closing bar marks the end of the text, so a cut tail would be noticed.
  plugin_log_info("%s|", text.c_str());
  const auto lines = read_lines(path_);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("INFO: " + text + "|"), std::string::npos);
}

TEST_F(PluginLog, appends_to_existing_file_and_creates_owner_only) {
  std::filesystem::path fresh = dir_ / "fresh.txt";
  detail::reset_plugin_log_for_testing(fresh.string());
  plugin_log_info("first");
  struct stat info{};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  // The mask strips the file type and leaves the permission bits; 0600 is read and write for the
  // owner.
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  { std::ofstream(path_) << "earlier line\n"; }
  // The log still points at fresh.txt. Resetting it to path_ makes it open a file that already
  // holds a line, which must stay first.
  detail::reset_plugin_log_for_testing(path_.string());
  plugin_log_info("later");
  const auto lines = read_lines(path_);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "earlier line");
}

TEST_F(PluginLog, symlink_at_log_path_is_not_followed) {
  const auto target = dir_ / "target.txt";
  { std::ofstream(target) << "keep\n"; }
  std::filesystem::create_symlink(target, path_);
  EXPECT_FALSE(open_plugin_log());
  plugin_log_info("must not reach the target");
  EXPECT_EQ(read_all(target), "keep\n");
}

TEST_F(PluginLog, missing_folder_drops_lines_and_retries_open) {
  const auto folder = dir_ / "later";
  detail::reset_plugin_log_for_testing((folder / "log.txt").string());
  plugin_log_info("dropped");
  EXPECT_FALSE(open_plugin_log());
  std::filesystem::create_directories(folder);
  // No reset comes between, so a failed open must not be final: the next line tries the same path
  // again. The dropped line is not written later, hence one line in the file.
  plugin_log_info("kept");
  const auto lines = read_lines(folder / "log.txt");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("INFO: kept"), std::string::npos);
}

TEST(PluginLogTime, stamp_is_utc_with_fixed_pattern) {
  EXPECT_EQ(format_log_time(0), "1970-01-01 00:00:00 UTC");
  // 1798675200 is 20818 whole days of 86400 seconds, so the time of day is midnight.
  EXPECT_EQ(format_log_time(1798675200), "2026-12-31 00:00:00 UTC");
}

TEST(PluginLogPath, follows_logfile_then_tmpdir_then_tmp) {
  using Env = std::optional<std::string>;
  struct Case {
    Env logfile;
    Env tmpdir;
    std::string expected;
  };
  // An empty variable counts as unset. The folder and file name are joined with a slash even when
  // TMPDIR ends in one, so "/t/" gives "/t//".
  const Case cases[] = {
      {"/x/plugin.log", "/t", "/x/plugin.log"},
      {"", "/t", "/t/KorvestaPluginLog.txt"},
      {std::nullopt, "/t/", "/t//KorvestaPluginLog.txt"},
      {std::nullopt, std::nullopt, "/tmp/KorvestaPluginLog.txt"},
      {"", "", "/tmp/KorvestaPluginLog.txt"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    // Both variables are set in each round, so no row depends on the caller's environment.
    env.set("KORVESTA_LOGFILE", c.logfile);
    env.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(resolve_plugin_log_path(), c.expected);
  }
}

}  // namespace
}  // namespace korvesta
