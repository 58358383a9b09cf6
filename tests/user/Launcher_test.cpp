/*
 * Starts real child processes through Launcher and checks the outcome from both sides: what
 * launch(), get_status() and the completion handler report, and what the child saw. Most launches
 * run the probe, which writes a JSON report to the path in KORVESTA_PROBE_OUTPUT, so a test sets
 * that variable, launches, and parses the report once launch() has returned. Completion objects
 * are filled by reference through recorder() and must outlive the launch. Signal dispositions
 * belong to the whole process, so scoped objects change them and restore them in their
 * destructors. The remaining tests create private export files below a scratch folder and check
 * names, modes, removal and the cleanup of old folders.
 */
#include "korvesta/user/platform/Launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "PresetDocuments.h"
#include "common/ScopedEnv.h"
#include "common/TestTmp.h"

namespace korvesta::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Uses lstat, so a symlink reports its own mode and not its target's. The mask 07777 keeps the
// set-id and sticky bits, so a comparison with 0755 or 0600 also fails when one of those is set.
// If lstat fails, the check is recorded and the zeroed struct makes the result 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// What one launch handed to its completion handler.
struct Completion {
  // Counted rather than flagged, so a handler that runs twice fails a test that expects one call.
  int calls = 0;
  // Starts at 0 while a failed start reports -1, so a handler that never ran cannot pass for one
  // that reported a failure.
  std::int32_t pid = 0;
  std::int32_t status = 0;
};

// The returned handler holds a reference to `completion`, which therefore has to live as long as
// the handler may be called. The fields are plain integers without locking; the tests read them
// after launch() has returned.
LauncherProtocol::CompletionHandler recorder(Completion& completion) {
  return [&completion](std::int32_t pid, std::int32_t status) {
    ++completion.calls;
    completion.pid = pid;
    completion.status = status;
  };
}

// A copy of the probe at `path`, executable.
fs::path copy_probe(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // Without overwrite_existing, copy_file fails when the destination is already there.
  fs::copy_file(KORVESTA_LAUNCH_PROBE, path, fs::copy_options::overwrite_existing);
  // Replaces the whole mode with 0755, so the copy can be run whatever mode the source had.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path;
}

// Blocks SIGUSR1 in the calling thread and ignores SIGPIPE, as hosts do, until destroyed.
class HostSignalSetup {
 public:
  // Both settings survive fork and exec: a child inherits the blocked mask, and an ignored signal
  // stays ignored in the new program. Unless the launcher resets them, the probe lists SIGUSR1 as
  // blocked and SIGPIPE as ignored.
  HostSignalSetup() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_pipe_);
  }
  // Puts back the saved mask as a whole with SIG_SETMASK; merely unblocking SIGUSR1 would be wrong
  // if the thread had it blocked before. The mask belongs to one thread, so the object has to be
  // destroyed on the thread that made it.
  ~HostSignalSetup() {
    ::sigaction(SIGPIPE, &saved_pipe_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  // A copy would restore the saved state a second time, possibly after something else had changed
  // it.
  HostSignalSetup(const HostSignalSetup&) = delete;
  HostSignalSetup& operator=(const HostSignalSetup&) = delete;

 private:
  sigset_t saved_mask_{};
  struct sigaction saved_pipe_ {};
};

// One launch and its expected end. The rows are filled by position, so a new field in the middle
// shifts the values of all rows.
struct ProbeCase {
  const char* name;
  std::vector<std::string> arguments;
  // Starts a copy of the probe in a folder whose name holds a blank.
  bool blank_folder;
  // Variables for the probe's environment only (its output path is added to all).
  std::vector<std::pair<std::string, std::string>> environment;
  // Opens a descriptor without O_CLOEXEC before the launch.
  bool open_descriptor;
  // When false, no completion handler is set, and the launch has to work and keep its status all
  // the same.
  bool with_handler;
  // Expected from get_status() and from the handler: the exit code, or 128 plus the signal number
  // for a killed tool, so SIGKILL (9) gives 137.
  std::int32_t status;
};

// Each row launches the probe once and compares its report with the row. The arguments include an
// empty one, a quote and shell syntax such as `$HOME`, which arrive unchanged only if no shell or
// string splitting lies between launcher and tool.
TEST(Launcher, starts_the_tool_with_its_arguments_environment_and_descriptors_and_reports_its_end) {
  const std::vector<ProbeCase> cases = {
      {"arguments_arrive_as_they_stand", {"a b", "", "q\"uote", "--title", "$HOME;`x`"}, false, {}, false, true, 0},
      {"path_with_blanks_is_one_program", {}, true, {}, false, true, 0},
      {"scale_factor_for_the_child_only", {"--scale-mode-off"}, false, {{"QT_SCALE_FACTOR", "1"}}, false, true, 0},
      {"descriptor_without_cloexec_stays_home", {}, false, {}, true, true, 0},
      {"exit_code_three", {}, false, {{"KORVESTA_PROBE_EXIT", "3"}}, false, true, 3},
      {"killed_tool", {}, false, {{"KORVESTA_PROBE_SIGNAL", std::to_string(SIGKILL)}}, false, true, 128 + SIGKILL},
      {"no_handler", {"x"}, false, {{"KORVESTA_PROBE_EXIT", "5"}}, false, false, 5},
  };
  const fs::path scratch = test_scratch_dir();
  ScopedEnv env;
  // Removed from the caller's environment, so when the probe reports the variable it can only have
  // come from set_environment().
  env.set("QT_SCALE_FACTOR", std::nullopt);
  // Shows that variables set on the launcher are added to the inherited environment and do not
  // replace it.
  env.set("KORVESTA_PROBE_INHERITED", "from the caller");
  // Stays alive across all rows, so every launch starts from a host with a blocked and an ignored
  // signal.
  const HostSignalSetup host_signals;
  for (const ProbeCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The rows share one scratch folder, so each report is named after its row and cannot be
    // mistaken for another's.
    const fs::path output = scratch / (std::string(row.name) + ".json");
    const std::string executable =
        row.blank_folder ? copy_probe(scratch / "tool folder" / "launch probe").string() : KORVESTA_LAUNCH_PROBE;
    // Opened without O_CLOEXEC, so exec alone would pass it on and only the launcher can keep it
    // from the tool. It has to stay open until launch() returns for the row to test anything.
    const int descriptor = row.open_descriptor ? ::open("/dev/null", O_RDONLY) : -1;

    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(executable));
    // Rows without arguments skip the call, which covers a launcher whose arguments were never
    // set.
    if (!row.arguments.empty()) {
      launcher.set_arguments(row.arguments);
    }
    launcher.set_environment("KORVESTA_PROBE_OUTPUT", output.string());
    for (const auto& [name, value] : row.environment) {
      launcher.set_environment(name, value);
    }
    Completion completion;
    if (row.with_handler) {
      launcher.set_completion_handler(recorder(completion));
    }
    // Before the launch the status is unknown, which is reported as -1.
    EXPECT_EQ(launcher.get_status(), -1);
    const Error result = launcher.launch();
    if (descriptor >= 0) {
      ::close(descriptor);
    }

    EXPECT_FALSE(result) << result.get_message();
    EXPECT_EQ(launcher.get_status(), row.status);
    const nlohmann::json probe = nlohmann::json::parse(read_file(output));
    // argv[0] is the full executable path as one element, even where the path holds blanks; the
    // row's arguments follow in order.
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    EXPECT_EQ(probe["argv"].get<std::vector<std::string>>(), argv);
    EXPECT_EQ(probe["environment"].value("KORVESTA_PROBE_INHERITED", ""), "from the caller");
    for (const auto& [name, value] : row.environment) {
      // The default "<unset>" differs from the values in the table, so a variable that never
      // arrived fails the comparison.
      EXPECT_EQ(probe["environment"].value(name, "<unset>"), value) << name;
    }
    if (row.environment.empty()) {
      EXPECT_FALSE(probe["environment"].contains("QT_SCALE_FACTOR"));
    }
    // The launcher may set the variable for the child only; the environment of this process has to
    // stay as it was.
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
    EXPECT_EQ(probe["blocked"], nlohmann::json::array());
    EXPECT_EQ(probe["ignored"], nlohmann::json::array());
    // The probe leaves out the descriptor it reads the folder with, so any number above 2 here was
    // handed down by the launch.
    for (const int inherited : probe["descriptors"].get<std::vector<int>>()) {
      EXPECT_LE(inherited, STDERR_FILENO);
    }
    EXPECT_EQ(completion.calls, row.with_handler ? 1 : 0);
    if (row.with_handler) {
      // The pid the probe saw for itself has to match, which shows that the handler gets the
      // tool's own pid and not that of some process in between.
      EXPECT_EQ(completion.pid, probe["pid"].get<int>());
      EXPECT_EQ(completion.status, row.status);
    }
  }
}

// The file has its execute bits, so set_executable() accepts it and the failure appears only when
// launch() tries to run it. The error then has to name the path and the reason, and the handler
// still runs once, with -1 for both pid and status.
TEST(Launcher, a_file_that_is_no_program_is_reported_as_a_start_failure) {
  const fs::path scratch = test_scratch_dir();
  const fs::path text = scratch / "not a program";
  write_file(text, "this is text, not an executable\n");
  fs::permissions(text, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // Confirms the premise: without the execute bits the test would stop at set_executable() and
  // never reach the start failure.
  ASSERT_EQ(mode_of(text), 0755u);

  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(text.string()));
  Completion completion;
  launcher.set_completion_handler(recorder(completion));
  const Error result = launcher.launch();
  EXPECT_EQ(result.code.value(), static_cast<int>(ErrorCode::system_error));
  EXPECT_NE(result.message.find(text.string()), std::string::npos) << result.message;
  // The system's text for ENOEXEC, so the reason for the failed exec has to travel from the child
  // back to the caller.
  EXPECT_NE(result.message.find("Exec format error"), std::string::npos) << result.message;
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.pid, -1);
  EXPECT_EQ(completion.status, -1);
  EXPECT_EQ(launcher.get_status(), -1);
}

// No path is ever set. The caller gets the error as the return value and also through the handler,
// so code that waits only for the handler is not left hanging.
TEST(Launcher, launch_without_an_executable_fails_without_starting_anything) {
  Launcher launcher;
  Completion completion;
  launcher.set_completion_handler(recorder(completion));
  EXPECT_EQ(launcher.launch().code.value(), static_cast<int>(ErrorCode::system_error));
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.pid, -1);
  EXPECT_EQ(completion.status, -1);
}

// Restores the caller's SIGCHLD disposition.
class IgnoredChildSignal {
 public:
  // Ignoring SIGCHLD applies to the whole process: while this object lives, any other child that
  // ends loses its exit status too. Keep its scope as small as the launch itself.
  IgnoredChildSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGCHLD, &ignore, &saved_);
  }
  ~IgnoredChildSignal() { ::sigaction(SIGCHLD, &saved_, nullptr); }
  IgnoredChildSignal(const IgnoredChildSignal&) = delete;
  IgnoredChildSignal& operator=(const IgnoredChildSignal&) = delete;

 private:
  struct sigaction saved_ {};
};

// The tool runs and ends normally, but its exit code 7 is lost. The launch still counts as a
// success, with the right pid and a status of -1, and the log is the only place that tells why.
TEST(Launcher, a_host_that_ignores_child_signals_gets_an_unknown_status_and_a_log_line) {
  const fs::path scratch = test_scratch_dir();
  // Created before the launch so that the line written during it is captured.
  const test::LogCapture log(scratch / "plugin.log");
  const fs::path output = scratch / "probe.json";
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(KORVESTA_LAUNCH_PROBE));
  launcher.set_environment("KORVESTA_PROBE_OUTPUT", output.string());
  launcher.set_environment("KORVESTA_PROBE_EXIT", "7");
  Completion completion;
  launcher.set_completion_handler(recorder(completion));
  // Declared outside the block, so the result can be checked after the SIGCHLD disposition has
  // been restored.
  Error result;
  {
    // The kernel reaps the children itself, so waitpid ends with ECHILD once the tool has ended.
    const IgnoredChildSignal ignored;
    result = launcher.launch();
  }
  EXPECT_FALSE(result) << result.get_message();
  const nlohmann::json probe = nlohmann::json::parse(read_file(output));
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.pid, probe["pid"].get<int>());
  // Neither 7, which nobody could collect, nor 0, which would claim a success that was never seen.
  EXPECT_EQ(completion.status, -1);
  EXPECT_EQ(launcher.get_status(), -1);
  EXPECT_NE(log.text().find("Could not wait for " + std::string(KORVESTA_LAUNCH_PROBE)), std::string::npos)
      << log.text();
}

// Counts SIGUSR1 with a handler installed without SA_RESTART, so the signal interrupts a blocking
// call with EINTR, until destroyed.
class InterruptingSignal {
 public:
  // Resets the counter before installing the handler. The counter is static and would otherwise
  // carry a count over from an earlier object.
  InterruptingSignal() {
    received = 0;
    struct sigaction count {};
    // A lambda without captures converts to the plain function pointer sa_handler needs, which is
    // why the count is a static member.
    count.sa_handler = [](int) { ++received; };
    sigemptyset(&count.sa_mask);
    ::sigaction(SIGUSR1, &count, &saved_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &saved_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  // Lock-free, so the handler may touch it.
  static inline std::atomic<int> received{0};

 private:
  struct sigaction saved_ {};
};

// The probe holds its signal back until this process's main thread sleeps, or for about 2000 polls
// of one millisecond, then signals and exits with 4. A launcher that took EINTR for the end of the
// wait would miss that exit code.
TEST(Launcher, a_signal_that_interrupts_the_wait_does_not_end_it) {
  const fs::path scratch = test_scratch_dir();
  const fs::path output = scratch / "probe.json";
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(KORVESTA_LAUNCH_PROBE));
  launcher.set_environment("KORVESTA_PROBE_OUTPUT", output.string());
  // The value is the signal number as text, which the probe turns back into a number with atoi.
  launcher.set_environment("KORVESTA_PROBE_SIGNAL_PARENT", std::to_string(SIGUSR1));
  launcher.set_environment("KORVESTA_PROBE_EXIT", "4");
  Completion completion;
  launcher.set_completion_handler(recorder(completion));
  // Has to be in place before the launch, as the default action of SIGUSR1 would end the test
  // process.
  const InterruptingSignal interrupting;
  ASSERT_FALSE(launcher.launch());
  // The probe signals before it ends, so the signal has arrived by the time the wait is over.
  EXPECT_EQ(InterruptingSignal::received, 1);
  EXPECT_EQ(completion.calls, 1);
  // Only a wait that was taken up again after the interruption can deliver the real exit code.
  EXPECT_EQ(completion.status, 4);
  EXPECT_EQ(completion.pid, nlohmann::json::parse(read_file(output))["pid"].get<int>());
}

// launch() blocks until the tool ends, so it runs on a second thread while this one reads the
// status. The tool is held by a file that does not exist yet, which makes the running phase
// certain without any timing.
TEST(Launcher, status_stays_unknown_while_the_tool_runs) {
  const fs::path scratch = test_scratch_dir();
  const fs::path release = scratch / "release";
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(std::string(KORVESTA_GRAIN_BUNDLE) + "/Contents/apps/Quendrith"));
  launcher.set_arguments({"--container", "com.example.launcher", "--title", "Launcher test", "--scale-mode-off"});
  launcher.set_environment("KORVESTA_STANDIN_HOLD", release.string());
  Error result;
  std::thread waiting([&] { result = launcher.launch(); });
  // The tool cannot end before the release file exists.
  EXPECT_EQ(launcher.get_status(), -1);
  // Has to come before the join, as the other thread stays inside launch() until the tool is let
  // go.
  write_file(release, "");
  waiting.join();
  // `result` is written by the other thread; reading it is only sound after join().
  EXPECT_FALSE(result) << result.get_message();
  EXPECT_EQ(launcher.get_status(), 69);
}

// Each row first sets a path that works, then offers its own. The launch that follows shows which
// one was kept: after a refusal argv[0] is still the first path, after an acceptance the new one.
TEST(Launcher, set_executable_keeps_the_previous_path_unless_given_an_executable_file) {
  const fs::path scratch = test_scratch_dir();
  const fs::path plain = scratch / "plain file";
  write_file(plain, "text");
  // Mode 0600, a readable file without any execute bit.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(scratch / "folder");
  const fs::path copy = copy_probe(scratch / "copy" / "probe");
  struct Row {
    const char* name;
    fs::path path;
    bool accepted;
    // What the refusal says, after the path (on one line).
    const char* says;
  };
  const std::vector<Row> rows = {
      {"missing", scratch / "missing", false, " cannot be used: No such file or directory"},
      {"empty", fs::path(), false, "no program path given"},
      {"folder", scratch / "folder", false, " is a folder, not a program"},
      {"not_executable", plain, false, " is not executable: Permission denied"},
      {"executable", copy, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path output = scratch / (std::string(row.name) + ".json");
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(KORVESTA_LAUNCH_PROBE));
    const Error result = launcher.set_executable(row.path.string());
    if (row.accepted) {
      EXPECT_FALSE(result) << result.get_message();
    } else {
      EXPECT_EQ(result.code.value(), static_cast<int>(ErrorCode::not_found));
      // Compares the whole message, path first. For the empty path nothing precedes the text, so
      // it reads just "no program path given".
      EXPECT_EQ(result.message, row.path.string() + row.says);
      EXPECT_EQ(result.message.find('\n'), std::string::npos);
    }
    launcher.set_environment("KORVESTA_PROBE_OUTPUT", output.string());
    // A refused path must not leave the launcher unusable.
    ASSERT_FALSE(launcher.launch());
    const nlohmann::json probe = nlohmann::json::parse(read_file(output));
    EXPECT_EQ(probe["argv"][0], row.accepted ? row.path.string() : std::string(KORVESTA_LAUNCH_PROBE));
  }
}

// Both exports use the same file name, so only a separate folder for each can keep their paths
// apart. Removing the first must not touch the second, and after both are removed the temporary
// folder is empty again.
TEST(PrivateExportFile, each_export_gets_its_own_private_folder_and_one_call_removes_both) {
  const fs::path scratch = test_scratch_dir();
  ScopedEnv env;
  // Sends the exports to the scratch folder; it has to be set before the first one is created.
  env.set("TMPDIR", scratch.string());
  const std::string name = "com.example.export_1767225600.kvpreset";
  const expected<PrivateExportFile> first = create_private_export_file(name, "{\"state\": {}}");
  const expected<PrivateExportFile> second = create_private_export_file(name, "second");
  ASSERT_TRUE(first) << first.error().get_message();
  ASSERT_TRUE(second) << second.error().get_message();
  EXPECT_NE(first->path, second->path);
  EXPECT_NE(first->folder, second->folder);
  for (const PrivateExportFile* file : {&*first, &*second}) {
    EXPECT_EQ(fs::path(file->folder).parent_path(), scratch);
    EXPECT_EQ(fs::path(file->path), fs::path(file->folder) / name);
    // Exact modes: the folder can be entered and the file read by the owner alone, whatever the
    // umask allows.
    EXPECT_EQ(mode_of(file->folder), 0700u);
    EXPECT_EQ(mode_of(file->path), 0600u);
  }
  EXPECT_EQ(read_file(first->path), "{\"state\": {}}");
  EXPECT_EQ(read_file(second->path), "second");

  EXPECT_FALSE(remove_private_export_file(*first));
  EXPECT_FALSE(fs::exists(first->folder));
  EXPECT_TRUE(fs::exists(second->path));
  EXPECT_FALSE(remove_private_export_file(*second));
  EXPECT_TRUE(fs::is_empty(scratch));
  // Removing again finds nothing to remove, which is no failure.
  EXPECT_FALSE(remove_private_export_file(*second));
}

// What the cleanup of left export folders removes: only this plug-in's own, old, unheld folders of
// files, never what a symlink points at.
TEST(PrivateExportFile, the_cleanup_removes_only_old_unheld_export_folders_and_follows_no_symlink) {
  // The test plants folders that each differ from a removable one in a single respect, runs the
  // cleanup with a limit of 24 hours, and compares what is left.
  const fs::path scratch = test_scratch_dir();
  const fs::path temp = scratch / "tmp";
  const fs::path elsewhere = scratch / "elsewhere";
  fs::create_directories(temp);
  // Lies outside the cleaned folder under a name of the right form; the "Target" symlink points
  // here, and the file inside has to survive.
  fs::create_directories(elsewhere / "korvesta-export-Target");
  write_file(elsewhere / "korvesta-export-Target" / "kept.kvpreset", "{}");
  write_file(elsewhere / "outside.txt", "kept");
  ScopedEnv env;
  env.set("TMPDIR", temp.string());
  // A live export of this process: its folder is held for as long as the file lives.
  expected<PrivateExportFile> live = create_private_export_file("live.kvpreset", "{}");
  ASSERT_TRUE(live) << live.error().get_message();

  struct Case {
    const char* name;
    // Made under `temp`; every folder's time is then set `age_hours` back.
    std::function<void(const fs::path&)> make;
    // Compared with the limit of 24 hours: 48 is old enough, 1 is too young.
    int age_hours;
    bool removed;
  };
  const auto folder_with_state = [](const fs::path& folder) {
    fs::create_directories(folder);
    write_file(folder / "com.example_1767225600.kvpreset", "{}");
  };
  // Removable are folders named with the prefix and six more characters, holding files or links or
  // nothing. Kept are the young one, one with a subfolder, a symlink to a folder, a name with
  // eight characters ("toolong1") and a foreign prefix.
  const std::vector<Case> cases = {
      {"korvesta-export-Old123", folder_with_state, 48, true},
      {"korvesta-export-Empty1", [](const fs::path& folder) { fs::create_directories(folder); }, 48, true},
      {"korvesta-export-Links1",
       [&](const fs::path& folder) {
         // The link itself goes with its folder, while outside.txt, which it points at, has to
         // stay.
         fs::create_directories(folder);
         fs::create_symlink(elsewhere / "outside.txt", folder / "link");
       },
       48, true},
      {"korvesta-export-Young1", folder_with_state, 1, false},
      {"korvesta-export-Nested",
       [](const fs::path& folder) { fs::create_directories(folder / "inner"); }, 48, false},
      {"korvesta-export-Target",
       [&](const fs::path& folder) { fs::create_directory_symlink(elsewhere / "korvesta-export-Target", folder); }, 48,
       false},
      {"korvesta-export-toolong1", folder_with_state, 48, false},
      {"other-export-Old123", folder_with_state, 48, false},
  };
  const auto now = fs::file_time_type::clock::now();
  for (const Case& c : cases) {
    c.make(temp / c.name);
    // Time is set after make(), as adding a file updates the folder's own time. Symlinks are
    // skipped because last_write_time follows them and would change the target.
    if (!fs::is_symlink(temp / c.name)) {
      fs::last_write_time(temp / c.name, now - std::chrono::hours(c.age_hours));
    }
  }
  // Made as old as the removable folders, so only the hold can be what saves it.
  fs::last_write_time(live->folder, now - std::chrono::hours(48));

  // The three are Old123, Empty1 and Links1.
  EXPECT_EQ(remove_stale_export_folders(temp.string(), std::chrono::hours(24)), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the entry itself; exists() on the path would follow the link and
    // judge its target.
    EXPECT_EQ(!fs::exists(fs::symlink_status(temp / c.name)), c.removed);
  }
  EXPECT_TRUE(fs::exists(live->path)) << "a held folder is in use";
  EXPECT_TRUE(fs::exists(elsewhere / "outside.txt"));
  EXPECT_TRUE(fs::exists(elsewhere / "korvesta-export-Target" / "kept.kvpreset"));

  // Once the export is over (its hold gone with it) an old folder of it would go as well.
  const std::string live_folder = live->folder;
  write_file(fs::path(live_folder) / "left.kvpreset", "{}");
  // Assigning an error destroys the held PrivateExportFile and with it the hold. That is why the
  // folder's path was copied out first.
  live = make_unexpected(Error(ErrorCode::not_found, "dropped"));
  // Writing left.kvpreset made the folder young again, so its time has to be set back once more.
  fs::last_write_time(live_folder, now - std::chrono::hours(48));
  EXPECT_EQ(remove_stale_export_folders(temp.string(), std::chrono::hours(24)), 1u);
  EXPECT_FALSE(fs::exists(live_folder));
}

// Calls create_private_file() directly, because with a folder known in advance something can be
// planted at the name first. Every row has to fail with file_error and leave what was there
// untouched.
TEST(PrivateExportFile, refuses_names_that_are_taken_or_not_plain_and_leaves_nothing_behind) {
  const fs::path scratch = test_scratch_dir();
  const fs::path victim = scratch / "victim";
  write_file(victim, "keep me");
  struct Row {
    const char* name;
    std::string file_name;
    // What is planted at the name before the call.
    enum { nothing, link_to_victim, dangling_link, regular_file } planted;
  };
  const std::vector<Row> rows = {
      {"symlink_to_a_file", "a.kvpreset", Row::link_to_victim},
      {"dangling_symlink", "b.kvpreset", Row::dangling_link},
      {"existing_file", "c.kvpreset", Row::regular_file},
      {"empty_name", "", Row::nothing},
      {"parent", "..", Row::nothing},
      {"nested", "sub/d.kvpreset", Row::nothing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = scratch / row.name;
    // A folder per row, so the check for leftovers sees nothing from other rows.
    fs::create_directories(folder);
    const fs::path at = folder / row.file_name;
    const fs::path dangling_target = scratch / (std::string(row.name) + ".target");
    if (row.planted == Row::link_to_victim) {
      fs::create_symlink(victim, at);
    } else if (row.planted == Row::dangling_link) {
      fs::create_symlink(dangling_target, at);
    } else if (row.planted == Row::regular_file) {
      write_file(at, "already here");
    }
    const expected<std::string> made = create_private_file(folder.string(), row.file_name, "new content");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code.value(), static_cast<int>(ErrorCode::file_error));
    // A write that followed the planted link would have replaced this text.
    EXPECT_EQ(read_file(victim), "keep me");
    // Opening a dangling link for creation would normally create its target, so the target's
    // absence shows that the link was not followed.
    EXPECT_FALSE(fs::exists(dangling_target));
    if (row.planted == Row::regular_file) {
      EXPECT_EQ(read_file(at), "already here");
    }
    if (row.planted == Row::nothing) {
      // Neither the file, a subfolder such as "sub", nor a temporary file may remain after a
      // refused name.
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

// A missing TMPDIR folder is reported and not created on the way.
TEST(PrivateExportFile, a_missing_temporary_folder_is_an_error) {
  const fs::path scratch = test_scratch_dir();
  ScopedEnv env;
  env.set("TMPDIR", (scratch / "missing").string());
  const expected<PrivateExportFile> file = create_private_export_file("x.kvpreset", "{}");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code.value(), static_cast<int>(ErrorCode::file_error));
  EXPECT_FALSE(fs::exists(scratch / "missing"));
}

}  // namespace
}  // namespace korvesta::platform
