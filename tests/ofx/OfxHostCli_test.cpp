// The command-line host renders image files through the test plug-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/HostileImages.h"
#include "common/TestTmp.h"
#include "korvesta/ofxhost/Image.h"

namespace {

namespace fs = std::filesystem;
using korvesta::ofxhost::FloatImage;

fs::path scratch(const std::string& name) { return fresh_scratch_dir(fs::path("cli") / name); }

// Starts the host program on the test bundle with an argument vector (no shell), its stderr discarded, and
// returns its exit code (-1 when it did not exit normally).
int run(const std::vector<std::string>& arguments) {
  // The first string serves as both the program path and argv[0]; the bundle follows, so tests
  // pass nothing but the options after it.
  std::vector<std::string> argv{KORVESTA_OFX_HOST_EXE, KORVESTA_TEST_GAIN_BUNDLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) {
    // The pointers refer to the characters inside argv, so argv must not grow or change between
    // this loop and the spawn.
    pointers.push_back(argument.data());
  }
  // The argument array has to end in a null pointer, which is how the new process finds its
  // length.
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, and it takes the path as given
  // without searching PATH. The child inherits the test's environment.
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  // Death by a signal gives -1, which keeps a crash apart from the exit codes 1 and 2 that other
  // tests ask for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FloatImage pattern() {
  // The size fits the divisors below: red is exactly 1.0 in column 16 and green exactly 1.0 in row
  // 10. No value leaves 0..1, so a PNG can hold the image to within 16-bit rounding.
  FloatImage image(17, 11);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      float* p = image.at(x, y);
      p[0] = static_cast<float>(x) / 16.0f;
      p[1] = static_cast<float>(y) / 10.0f;
      p[2] = 0.5f;
      p[3] = 1.0f;
    }
  }
  return image;
}

TEST(OfxHostCli, renders_a_png_through_the_plugin) {
  const fs::path dir = scratch("png");
  // The CPU and file path are checked end to end: the same pattern() is computed again below as
  // the reference, so losses in the input file count too.
  korvesta::ofxhost::writeImage((dir / "in.png").string(), pattern());
  ASSERT_EQ(run({"--set", "gain=0.5", "--set", "mode=Multiply", "--input", (dir / "in.png").string(), "--output",
                 (dir / "out.png").string()}),
            0);
  const FloatImage out = korvesta::ofxhost::readImage((dir / "out.png").string());
  const FloatImage in = pattern();
  ASSERT_EQ(out.width, in.width);
  ASSERT_EQ(out.height, in.height);
  constexpr float kSixteenBitStep = 1.0f / 65535.0f;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Rounding the input costs up to half a step, which the gain halves, and rounding the
        // output another half: 0.75 of a step in all, well within the two allowed.
        EXPECT_NEAR(out.at(x, y)[c], in.at(x, y)[c] * 0.5f, 2 * kSixteenBitStep) << x << "," << y;
      }
      // The gain is not applied to alpha, so it must still be one after the run.
      EXPECT_NEAR(out.at(x, y)[3], 1.0f, kSixteenBitStep);
    }
  }
}

TEST(OfxHostCli, float_tiff_and_exr_keep_values_above_one) {
  const fs::path dir = scratch("float");
  for (const char* ext : {"tif", "exr"}) {
    SCOPED_TRACE(ext);
    const std::string input = (dir / (std::string("in.") + ext)).string();
    const std::string output = (dir / (std::string("out.") + ext)).string();
    korvesta::ofxhost::writeImage(input, pattern());
    ASSERT_EQ(run({"--set", "gain=3", "--opencl", "--input", input, "--output", output}), 0);
    const FloatImage out = korvesta::ofxhost::readImage(output);
    // Red at x=16 is 1.0 in the pattern, so gain 3 gives 3.0. Any clamp or integer stage on the
    // way in or out would bring this down to 1.0.
    EXPECT_NEAR(out.at(16, 0)[0], 3.0f, 1e-3f);
  }
}

TEST(OfxHostCli, writes_the_description_and_fails_on_bad_input) {
  const fs::path dir = scratch("describe");
  ASSERT_EQ(run({"--ofx14", "--describe-json", (dir / "d.json").string()}), 0);
  std::ifstream file(dir / "d.json");
  // parse throws on an absent or malformed file, which the test framework reports as a failure of
  // this test.
  const nlohmann::json description = nlohmann::json::parse(file);
  EXPECT_EQ(description["plugin"]["identifier"], "com.korvesta.test.Gain");
  EXPECT_TRUE(description["host"]["ofx14"].get<bool>());

  // The three runs fail for different reasons: a parameter the plug-in does not define, an input
  // file that does not exist and an option the program does not know. No particular exit code is
  // asked for here.
  EXPECT_NE(run({"--set", "nosuch=1"}), 0);
  EXPECT_NE(run({"--input", (dir / "missing.png").string(), "--output", (dir / "o.png").string()}), 0);
  EXPECT_NE(run({"--bogus-option"}), 0);
}

nlohmann::json readJson(const fs::path& path) {
  std::ifstream file(path);
  return nlohmann::json::parse(file);
}

// The returned reference points into dump, so the caller has to keep that object alive while using
// it. dump must hold "params", because the const operator[] cannot add a missing key. An unknown
// name throws, which ends the test with the name in the message.
const nlohmann::json& paramEntry(const nlohmann::json& dump, const std::string& name) {
  for (const nlohmann::json& entry : dump["params"]) {
    if (entry["name"] == name) {
      return entry;
    }
  }
  throw std::runtime_error("no parameter " + name + " in the dump");
}

TEST(OfxHostCli, writes_the_parameters_after_sets_presses_and_render) {
  const fs::path dir = scratch("params");
  korvesta::ofxhost::writeImage((dir / "in.png").string(), pattern());
  const std::string dump = (dir / "p.json").string();
  // The press makes the plug-in rebuild the mode options and choose the new one itself.
  ASSERT_EQ(run({"--set", "gain=0.5", "--set", "center=0.25,0.75", "--set", "channel=Green", "--press",
                 "refreshButton", "--input", (dir / "in.png").string(), "--output", (dir / "o.png").string(),
                 "--time", "3", "--params-json", dump}),
            0);
  const nlohmann::json params = readJson(dump);
  EXPECT_EQ(params["time"], 3.0);
  std::vector<std::string> names;
  for (const nlohmann::json& entry : params["params"]) {
    names.push_back(entry["name"]);
  }
  // Asserted first, because the next check takes begin() + 8 and would run past the end of a
  // shorter list.
  ASSERT_GE(names.size(), 8u);
  // The dump keeps the order in which the plug-in defines its parameters. Only the first eight
  // names are compared, so definitions can be added after "center" without touching this test.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8),
            (std::vector<std::string>{"gainGroup", "gain", "invert", "channel", "mode", "border", "note", "center"}));

  // A page has no value and appears as null. Channel is stored as an index, so Green in All, Red,
  // Green, Blue is 2. Mode is stored as its string, and "square" is what the press of
  // refreshButton selects.
  const std::vector<std::pair<const char*, nlohmann::json>> values = {
      {"gainGroup", nullptr}, {"gain", 0.5},   {"invert", false},       {"channel", 2},
      {"mode", "square"},     {"border", 0},   {"center", {0.25, 0.75}}, {"note", ""},
  };
  for (const auto& [name, value] : values) {
    SCOPED_TRACE(name);
    const nlohmann::json& entry = paramEntry(params, name);
    EXPECT_EQ(entry["value"], value);
    EXPECT_EQ(entry["secret"], false);
    EXPECT_EQ(entry["enabled"], true);
    // Values set on the command line are constants and leave no keyframes behind.
    EXPECT_EQ(entry["keyCount"], 0);
  }
  EXPECT_EQ(paramEntry(params, "status")["secret"], true);
  // The description defines just two modes; the third proves that the dump shows the options of
  // the live instance after the press.
  EXPECT_EQ(paramEntry(params, "mode")["options"], (std::vector<std::string>{"Multiply", "Offset", "Square"}));
  EXPECT_EQ(paramEntry(params, "mode")["optionValues"], (std::vector<std::string>{"multiply", "offset", "square"}));
  EXPECT_EQ(paramEntry(params, "channel")["options"],
            (std::vector<std::string>{"All", "Red", "Green", "Blue"}));
  // The separate list of stored values belongs to string choices; an integer choice carries labels
  // alone, and a number carries neither.
  EXPECT_FALSE(paramEntry(params, "channel").contains("optionValues"));
  EXPECT_FALSE(paramEntry(params, "gain").contains("options"));

  // Without any set, press or render the dump holds the defaults of a new instance.
  ASSERT_EQ(run({"--params-json", dump}), 0);
  // The second run overwrote the same file. Its values come from a fresh process, so nothing set
  // by the first run may show through.
  EXPECT_EQ(paramEntry(readJson(dump), "gain")["value"], 1.0);
  EXPECT_EQ(paramEntry(readJson(dump), "mode")["value"], "multiply");
  // The parent directories do not exist, so the dump cannot be written, and the run has to say so
  // in its exit code.
  EXPECT_NE(run({"--params-json", (dir / "no" / "such" / "dir.json").string()}), 0);
}

TEST(OfxHostCli, numbers_out_of_range_or_not_integers_are_usage_errors) {
  // Each was converted unchecked before: a double beyond int, -1 as 4294967295 threads, sums that
  // overflowed the size arithmetic.
  const std::vector<std::vector<std::string>> cases = {
      {"--bounds-offset", "1e300,0"},   {"--bounds-offset", "2147483647,0"}, {"--bounds-offset", "1.5,0"},
      {"--bounds-offset", "1,2,3"},     {"--bounds-offset", "1,"},          {"--threads", "-1"},
      {"--threads", "4x"},              {"--row-padding", "2147483647"},    {"--row-padding", "-4"},
      {"--frames", "0"},                {"--frames", "99999999999"},        {"--plugin-index", "one"},
      {"--render-window", "0,0,1"},     {"--render-window", "0,0,1,1e9"},
  };
  // The cases mix wrong counts ("1,2,3" and "0,0,1"), trailing text ("4x"), fractions and values
  // out of range. 2147483647 is the largest 32-bit int, so it parses and must be turned away by a
  // tighter limit.
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    // Exit code 2 marks a usage error; an input file that cannot be read gives 1.
    EXPECT_EQ(run(arguments), 2);
  }
}

TEST(OfxHostCli, instances_render_their_own_frames_while_an_editing_thread_changes_others) {
  const fs::path dir = scratch("instances");
  const std::string input = (dir / "in.tif").string();
  korvesta::ofxhost::writeImage(input, pattern());
  // Three instances with two frames each write six files, numbered by instance and then by time.
  // Instance 0 is the one being edited while all of them render.
  ASSERT_EQ(run({"--set", "gain=2", "--instances", "3", "--edited-instances", "1", "--edit", "gain=0.25", "--edit",
                 "mode=Multiply", "--frames", "2", "--input", input, "--output",
                 (dir / "out-{instance}-{frame}.tif").string()}),
            0);
  // Instance K renders times 2K and 2K+1; the instances the editing thread leaves alone keep gain 2.
  for (const char* name : {"out-1-2.tif", "out-1-3.tif", "out-2-4.tif", "out-2-5.tif"}) {
    SCOPED_TRACE(name);
    const FloatImage out = korvesta::ofxhost::readImage((dir / name).string());
    // Red at x=16 is 1.0, so the expected value is 2.0. A gain of 0.25 leaking over from the
    // edited instance would show as 0.25.
    EXPECT_FLOAT_EQ(out.at(16, 10)[0], pattern().at(16, 10)[0] * 2.0f);
  }
  for (const char* name : {"out-0-0.tif", "out-0-1.tif"}) {
    // The edits race with these renders, so their pixel values depend on timing; what can be
    // relied on is that the files were written.
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
}

TEST(OfxHostCli, instances_and_edits_that_do_not_fit_together_are_usage_errors) {
  // The scratch folder gives the output pattern a real place, while in.png is not created by this
  // test: exit code 2 has to come from the arguments and not from a failed read.
  const std::string output = (scratch("instance-usage") / "out-{instance}.png").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--instances", "0"},
      {"--instances", "2", "--input", "in.png", "--output", "out.png"},  // one name for every instance
      {"--edit", "gain=2"},                                               // nothing renders meanwhile
      {"--edit", "gain", "--input", "in.png", "--output", output},
      {"--instances", "2", "--edited-instances", "3", "--input", "in.png", "--output", output},
      {"--edit-rounds", "0"},
  };
  for (const auto& arguments : cases) {
    // The trace uses the first two strings, so a case added to the table needs at least two.
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    EXPECT_EQ(run(arguments), 2);
  }
}

TEST(OfxHostCli, hostile_input_files_fail_the_run_with_an_error_instead_of_a_crash) {
  const fs::path dir = scratch("hostile");
  // The last three claim sizes far beyond their content. For example 40000 x 40000 is 1.6 billion
  // pixels, which at four floats each would need 25.6 GB, so a reader that trusts the header runs
  // out of memory.
  const std::vector<std::pair<const char*, korvesta::test::ImageBytes>> images = {
      {"dicom.png", korvesta::test::dicom_preamble()},
      {"huge.tif", korvesta::test::tiff_claiming(54784, 16387)},
      {"huge.jpg", korvesta::test::jpeg_claiming(65000, 65000)},
      {"huge.png", korvesta::test::png_claiming(40000, 40000)},
  };
  std::vector<std::string> inputs;
  for (const auto& [name, bytes] : images) {
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before any run reads it.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    inputs.push_back((dir / name).string());
  }
  // Opening a FIFO for reading normally blocks until a writer turns up. None does here, so a
  // reader that simply opens its input would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  inputs.push_back((dir / "fifo.png").string());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    // Exactly 1 is asked for: a crash would give -1 from run, and a usage error 2.
    EXPECT_EQ(run({"--input", input, "--output", (dir / "out.png").string()}), 1);
    // The same file goes through the reader inside the test process, where the failure has to
    // arrive as an exception the caller can catch.
    EXPECT_THROW(korvesta::ofxhost::readImage(input), std::runtime_error);
  }
}

}  // namespace
