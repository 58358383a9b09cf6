// The stand-ins of the sibling tools, run from the product bundle as the plug-in starts them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PresetDocuments.h"
#include "common/ScopedEnv.h"
#include "common/TestTmp.h"
#include "korvesta/user/platform/Launcher.h"

extern char** environ;

namespace korvesta::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Must stay above the two paths below: they are built from it, and namespace-scope strings are
// initialized in the order they are defined.
const std::string bundle = KORVESTA_GRAIN_BUNDLE;
const std::string tarvimesh = bundle + "/Contents/apps/Tarvimesh";
const std::string quendrith = bundle + "/Contents/apps/Quendrith";

struct ToolRun {
  // Stays -1 when the spawn fails or the program ends by a signal, so such a run matches no row of
  // the table.
  int exit_code = -1;
  std::string out;
  std::string errors;
};

// Runs `argv` (argv[0] is the program) with the test's environment; stdout and stderr go to files
// in `scratch`.
ToolRun run_tool(const std::vector<std::string>& argv, const fs::path& scratch) {
  // Every run in a scratch folder reuses these two names; O_TRUNC below clears the text of the run
  // before.
  const fs::path out = scratch / "stdout.txt";
  const fs::path errors = scratch / "stderr.txt";
  // posix_spawn wants writable char pointers, so the arguments are copied. The pointers lead into
  // these strings, which must not change or go away before the spawn.
  std::vector<std::string> strings = argv;
  std::vector<char*> pointers;
  for (std::string& text : strings) {
    pointers.push_back(text.data());
  }
  // The argument array has to end in a null pointer, since no count is passed.
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are opened in the child onto its stdout and stderr; the test's own streams are left
  // alone.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // No shell and no PATH search are involved, so argv[0] must be a usable path and each argument
  // arrives unsplit. Passing environ lets changes made through ScopedEnv reach the tool.
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run;
  int status = 0;
  // Waiting comes before the files are read below, as the output is complete only once the tool
  // has ended.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  run.out = read_file(out);
  run.errors = read_file(errors);
  return run;
}

// Checks both tools in each of the two bundles. A failed stat ends the test at once, because info
// would hold nothing worth checking; the trace names the path concerned.
TEST(Standins, every_bundle_carries_both_as_programs) {
  for (const char* folder : {KORVESTA_GRAIN_BUNDLE, KORVESTA_GRAIN_ALL_TOOLS_BUNDLE}) {
    for (const char* tool : {"Tarvimesh", "Quendrith"}) {
      const std::string path = std::string(folder) + "/Contents/apps/" + tool;
      SCOPED_TRACE(path);
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(::access(path.c_str(), X_OK), 0);
    }
  }
}

TEST(Standins, check_their_command_lines_and_the_state_document) {
  const fs::path scratch = test_scratch_dir();
  // The exact-line row expects the tool to accept this text and to list grain, film, output: the
  // order of the document, not the alphabet, and without the plain number cereal_class_version.
  const std::string state = (scratch / "state.kvpreset").string();
  // The writer may emit NaN and Infinity for values that are not finite.
  write_file(state, R"({"state": {"cereal_class_version": 1, "grain": {"amount": 0.5}, "film": {"gamma": NaN},)"
                    R"( "output": {"white": Infinity}}})");
  const std::string no_state = (scratch / "other.kvpreset").string();
  write_file(no_state, R"({"preset": {"grain": {}}})");
  const std::string broken = (scratch / "broken.kvpreset").string();
  write_file(broken, R"({"state": {"grain": )");
  const std::string oversized = (scratch / "oversized.kvpreset").string();
  write_file(oversized, "");
  // Extends the empty file to 16777217 bytes, one more than the 16777216 named in the expected
  // message, without writing that much from here.
  fs::resize_file(oversized, 16 * 1024 * 1024 + 1);

  // Rows pick arguments by position: 0 is the program, 2 the value of -c, 8 the installation path,
  // 10 the file and 11 the last flag. Adding an argument here shifts those numbers.
  const auto tarvimesh_line = [&](const std::string& file) {
    return std::vector<std::string>{tarvimesh, "-c", "com.korvesta.TessavoriaGrainOpenCL.v7", "--title",
                                    "Korvesta LUT Generator", "--gpu-lib-path", "", "--installation-path",
                                    bundle, "--profile-state-file", file, "--scale-mode-off"};
  };
  const std::vector<std::string> quendrith_line{quendrith, "--container", "com.korvesta.TessavoriaGrainOpenCL.v7",
                                                "--title", "Korvesta Tessavoria Grain 7.4.1-beta1.build1",
                                                "--scale-mode-off"};
  // These three helpers take the line by value, so each row edits its own copy and the base line
  // stays intact for the next.
  const auto with = [](std::vector<std::string> line, const std::vector<std::string>& extra) {
    line.insert(line.end(), extra.begin(), extra.end());
    return line;
  };
  const auto changed = [](std::vector<std::string> line, std::size_t index, const std::string& value) {
    line[index] = value;
    return line;
  };
  const auto without = [](std::vector<std::string> line, std::size_t index) {
    line.erase(line.begin() + static_cast<std::ptrdiff_t>(index));
    return line;
  };
  // Swaps the first two option pairs whole, giving --title TEXT -c NAME. Each option keeps its
  // value, so only the order is wrong.
  std::vector<std::string> reordered = tarvimesh_line(state);
  std::swap(reordered[1], reordered[3]);
  std::swap(reordered[2], reordered[4]);

  struct Row {
    const char* name;
    std::vector<std::string> argv;
    int exit_code;
    // Expected in stderr ("" for a run that reports nothing there) and in stdout.
    std::string errors;
    std::string out;
  };
  // Exit codes in the table: 64 for a refused command line, 66 for a document that is absent or no
  // regular file, 65 for one that is too large or has unusable content. Quendrith ends with 69
  // even on a correct line. Its two optional flags are accepted once each and in one order only.
  // Removing index 2 from the Tarvimesh line leaves -c directly before --title, which must be
  // reported as a missing value, not taken as the name.
  const std::vector<Row> rows = {
      {"tarvimesh_exact_line", tarvimesh_line(state), 0, "",
       "records under \"state\": grain, film, output\nTarvimesh: this stand-in makes no LUT."},
      {"tarvimesh_reordered", reordered, 64, "unexpected argument \"--title\" where -c belongs", ""},
      {"tarvimesh_prints_the_expected_line", {tarvimesh, "--bogus"}, 64,
       "expected: Tarvimesh -c NAME --title TEXT --gpu-lib-path TEXT --installation-path DIR "
       "--profile-state-file FILE --scale-mode-off",
       ""},
      {"tarvimesh_unknown_option", with(tarvimesh_line(state), {"--bogus"}), 64, "unexpected argument \"--bogus\"",
       ""},
      {"tarvimesh_missing_value", without(tarvimesh_line(state), 2), 64, "missing value of -c", ""},
      {"tarvimesh_missing_last_value", {tarvimesh, "-c", "x", "--title"}, 64, "missing value of --title", ""},
      {"tarvimesh_missing_flag", without(tarvimesh_line(state), 11), 64, "missing --scale-mode-off", ""},
      {"tarvimesh_foreign_installation", changed(tarvimesh_line(state), 8, scratch.string()), 64,
       "is not the bundle holding this program", ""},
      {"tarvimesh_missing_document", tarvimesh_line((scratch / "missing.kvpreset").string()), 66,
       "cannot read the State file", ""},
      {"tarvimesh_folder_as_document", tarvimesh_line(scratch.string()), 66, "is not a regular file", ""},
      {"tarvimesh_oversized_document", tarvimesh_line(oversized), 65, "is larger than 16777216 bytes", ""},
      {"tarvimesh_no_state_root", tarvimesh_line(no_state), 65, "no \"state\" object at its root", ""},
      {"tarvimesh_broken_json", tarvimesh_line(broken), 65, "is not a State document", ""},
      {"quendrith_exact_line", quendrith_line, 69, "no profile service is available here; nothing was downloaded",
       "published mode off, print media on"},
      {"quendrith_published", with(quendrith_line, {"--published-mode"}), 69, "no profile service",
       "published mode on, print media on"},
      {"quendrith_without_print_media", with(quendrith_line, {"--disable-print-media"}), 69, "no profile service",
       "published mode off, print media off"},
      {"quendrith_both_flags", with(quendrith_line, {"--published-mode", "--disable-print-media"}), 69,
       "no profile service", "published mode on, print media off"},
      {"quendrith_flags_reversed", with(quendrith_line, {"--disable-print-media", "--published-mode"}), 64,
       "unexpected argument \"--published-mode\"", ""},
      {"quendrith_flag_twice", with(quendrith_line, {"--published-mode", "--published-mode"}), 64,
       "unexpected argument \"--published-mode\"", ""},
      {"quendrith_missing_flag", without(quendrith_line, 5), 64, "missing --scale-mode-off", ""},
      {"quendrith_missing_value", {quendrith, "--container", "--title", "t", "--scale-mode-off"}, 64,
       "missing value of --container", ""},
      {"quendrith_unknown_option", {quendrith, "--bogus"}, 64,
       "expected: Quendrith --container NAME --title TEXT --scale-mode-off [--published-mode] "
       "[--disable-print-media]",
       ""},
  };
  // Cleared so that settings in the shell running the tests cannot reach the tools through
  // environ.
  ScopedEnv env;
  env.set("KORVESTA_STANDIN_REPORT", std::nullopt);
  env.set("KORVESTA_STANDIN_HOLD", std::nullopt);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun run = run_tool(row.argv, scratch);
    EXPECT_EQ(run.exit_code, row.exit_code);
    // Empty expected errors demand an empty stderr, whereas an empty expected output matches any
    // stdout, since find of an empty string succeeds at 0.
    if (row.errors.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_NE(run.errors.find(row.errors), std::string::npos) << run.errors;
    }
    EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
  }
}

// The plug-in's export as the next steps will do it: a private export file, the launcher with the
// scale factor for the child, and the tool's report of what it saw.
TEST(Standins, report_what_they_received_through_the_launcher) {
  const fs::path scratch = test_scratch_dir();
  ScopedEnv env;
  env.set("TMPDIR", scratch.string());
  // Absent here, so the "1" in the reports can only have come from the launcher's setting.
  env.set("QT_SCALE_FACTOR", std::nullopt);
  const fs::path report = scratch / "report.jsonl";
  // -Infinity is not valid JSON, so the report has to carry the document as a string; its line
  // breaks are then escaped and each report stays on one line.
  const std::string document = "{\n  \"state\": {\n    \"grain\": {\"amount\": -Infinity}\n  }\n}\n";
  const expected<PrivateExportFile> file =
      create_private_export_file("com.korvesta.TessavoriaGrainOpenCL.v7_1767225600.kvpreset", document);
  ASSERT_TRUE(file) << file.error().get_message();

  const std::vector<std::string> tarvimesh_arguments{
      "-c", "com.korvesta.TessavoriaGrainOpenCL.v7", "--title", "Korvesta LUT Generator", "--gpu-lib-path", "",
      "--installation-path", bundle, "--profile-state-file", file->path, "--scale-mode-off"};
  // The quotes inside the title show whether arguments pass through the launcher without being
  // split or altered.
  const std::vector<std::string> quendrith_arguments{"--container", "com.korvesta.TessavoriaGrainOpenCL.v7",
                                                     "--title", "Korvesta \"Tessavoria\" Grain", "--scale-mode-off",
                                                     "--disable-print-media"};
  struct Row {
    std::string executable;
    std::vector<std::string> arguments;
    int status;
  };
  // The order matters: both tools write to the same report file, and line i is later compared with
  // row i.
  const std::vector<Row> rows = {{tarvimesh, tarvimesh_arguments, 0}, {quendrith, quendrith_arguments, 69}};
  for (const Row& row : rows) {
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(row.executable));
    launcher.set_arguments(row.arguments);
    launcher.set_environment("QT_SCALE_FACTOR", "1");
    launcher.set_environment("KORVESTA_STANDIN_REPORT", report.string());
    // Neither expected status is -2, so a handler that was never called fails the check.
    std::int32_t status = -2;
    // Captures a local by reference and is checked right after launch(), so the test relies on the
    // handler having run by the time launch() returns.
    launcher.set_completion_handler([&status](std::int32_t, std::int32_t value) { status = value; });
    ASSERT_FALSE(launcher.launch());
    EXPECT_EQ(status, row.status);
  }
  // Comes after both runs, because Tarvimesh opens the file by its path. The folder around it must
  // go too.
  EXPECT_FALSE(remove_private_export_file(*file));
  EXPECT_FALSE(fs::exists(file->folder));

  std::istringstream lines(read_file(report));
  std::vector<nlohmann::json> reports;
  for (std::string line; std::getline(lines, line);) {
    reports.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(reports.size(), 2u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The launcher was given only the arguments, yet the tool must see the executable's path as
    // argv[0].
    std::vector<std::string> argv{rows[i].executable};
    argv.insert(argv.end(), rows[i].arguments.begin(), rows[i].arguments.end());
    EXPECT_EQ(reports[i]["tool"], fs::path(rows[i].executable).filename().string());
    EXPECT_EQ(reports[i]["argv"].get<std::vector<std::string>>(), argv);
    EXPECT_EQ(reports[i]["QT_SCALE_FACTOR"], "1");
    EXPECT_EQ(reports[i]["exit_code"], rows[i].status);
  }
  // Compared as text, so any change to spacing or line breaks on the way through the file would
  // show.
  EXPECT_EQ(reports[0]["document"], document);
  EXPECT_EQ(reports[0]["file_mode"], "0600");
  EXPECT_EQ(reports[0]["folder_mode"], "0700");
  EXPECT_FALSE(reports[1].contains("document"));
  // The value set on the launcher must reach the child alone and not this process.
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
}

}  // namespace
}  // namespace korvesta::platform
