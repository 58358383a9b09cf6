// The support layer's log and status names, used in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ofxs/Core.h"
#include "ofxs/Log.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
  const char* root = std::getenv("KORVESTA_TEST_TMP");
  fs::path dir = fs::path(root != nullptr ? root : "/tmp") / "support_log" / name;
  // Clearing what an earlier run left matters here, since old log lines could satisfy the text
  // searches below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, so a check that some text is absent needs
// another beside it that finds text.
std::string readAll(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class SupportLog : public ::testing::Test {
 protected:
  // The variable and the log's file name belong to the whole process, so both are reset after each
  // test, or the next one would inherit this test's file.
  void TearDown() override {
    unsetenv("OFX_PLUGIN_LOGFILE");
    OFX::Log::setFileName("");
  }
};

TEST_F(SupportLog, default_file_lives_in_the_temporary_folder) {
  const fs::path dir = scratch("default");
  // The folder and the variable are settled before the log is asked for its name, so the path
  // below comes from TMPDIR.
  setenv("TMPDIR", dir.c_str(), 1);
  unsetenv("OFX_PLUGIN_LOGFILE");
  OFX::Log::setFileName("");
  EXPECT_EQ(OFX::Log::getFileName(), (dir / "ofxTestLog.txt").string());
  // The first argument is the condition for logging and the rest is formatted as by printf; the
  // next call has a false condition and must leave no line.
  OFX::Log::error(true, "disk %s", "full");
  OFX::Log::error(false, "never written");
  // Closing comes before reading, so buffered lines have reached the file.
  OFX::Log::close();
  const std::string text = readAll(dir / "ofxTestLog.txt");
  EXPECT_NE(text.find("ERROR: disk full"), std::string::npos);
  EXPECT_EQ(text.find("never written"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat((dir / "ofxTestLog.txt").c_str(), &info), 0);
  // The mask drops the file type bits; what remains says that the owner alone may read and write
  // the log.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SupportLog, environment_names_the_file_and_symlinks_are_refused) {
  const fs::path dir = scratch("env");
  const fs::path target = dir / "victim.txt";
  // The target starts with content, so both a truncated file and an appended line would show in
  // the comparison.
  std::ofstream(target) << "keep\n";
  const fs::path link = dir / "log.txt";
  fs::create_symlink(target, link);
  setenv("OFX_PLUGIN_LOGFILE", link.c_str(), 1);
  OFX::Log::setFileName("");
  OFX::Log::print("through a link");
  OFX::Log::close();
  EXPECT_EQ(readAll(target), "keep\n");

  // A FIFO at the path (nobody reading it) neither blocks the plug-in nor receives lines.
  const fs::path fifo = dir / "fifo.txt";
  // Opening a FIFO for writing normally blocks while nobody reads it, so a plain open would hang
  // this test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("OFX_PLUGIN_LOGFILE", fifo.c_str(), 1);
  OFX::Log::setFileName("");
  OFX::Log::print("into a pipe");
  OFX::Log::close();
  // The path must still be a FIFO, which shows that the log did not replace it with a regular
  // file.
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path plain = dir / "plain.txt";
  setenv("OFX_PLUGIN_LOGFILE", plain.c_str(), 1);
  OFX::Log::setFileName("");
  OFX::Log::warning(true, "%d%% done", 50);
  OFX::Log::close();
  // After two refused paths a regular file works again, so a refusal does not switch logging off
  // for good. %d%% with 50 prints as "50%".
  EXPECT_NE(readAll(plain).find("WARNING: 50% done"), std::string::npos);
}

TEST(SupportStatus, suite_exception_text_is_the_status_name) {
  const struct {
    OfxStatus status;
    const char* name;
  } cases[] = {{kOfxStatErrMemory, "kOfxStatErrMemory"},
               {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
               {kOfxStatErrValue, "kOfxStatErrValue"},
               {kOfxStatGPURenderFailed, "kOfxStatGPURenderFailed"},
               {4242, "kOfxStatUnknownCode"}};
  for (const auto& entry : cases) {
    // 4242 is not a known status and must still give a fixed text, so what() has an answer for
    // codes a host invents.
    EXPECT_STREQ(OFX::Exception::Suite(entry.status).what(), entry.name);
  }
  // Success has to pass through silently, because the check is meant to follow calls that normally
  // succeed.
  EXPECT_NO_THROW(OFX::throwSuiteStatusException(kOfxStatOK));
  EXPECT_THROW(OFX::throwSuiteStatusException(kOfxStatFailed), OFX::Exception::Suite);
}

}  // namespace
