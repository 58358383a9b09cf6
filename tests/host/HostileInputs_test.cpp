// Hostile inputs through the project's host program: every row runs korvesta-ofx-host on a bundle with one
// bad input (image, row layout, pixel values, size, parameter value, render window or scale, bundle,
// user folder, disk space, output path). A row either renders (exit 0, output of the frame's size, every
// value finite, no error message) or refuses with a clear message and a non-zero exit status; no process
// dies by a signal, hangs, or leaves a half-written output file or a broken cache entry behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildEnvironment.h"
#include "common/HostileImages.h"
#include "korvesta/ofxhost/Image.h"

namespace {

namespace fs = std::filesystem;
using korvesta::ofxhost::FloatImage;

const std::string product = KORVESTA_GRAIN_BUNDLE;
const std::string all_tools = KORVESTA_GRAIN_ALL_TOOLS_BUNDLE;
// The product's folder in the user folder, named by its identifier.
const std::string product_container = "com.korvesta.TessavoriaGrainOpenCL.v7";

// The unprivileged user and group of the rows that must not run as root.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// ---------------------------------------------------------------------------------------------------------
// Running the host

struct Sandbox {
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE of the child, as a full disk: writes past it fail
  bool unprivileged = false;              // the child runs as nobody:nogroup without supplementary groups
};

struct ProcessRun {
  bool started = false;
  int exit_code = -1;  // -1 unless it exited
  int signal = 0;      // the signal that ended it
  bool timed_out = false;
  std::string errors;  // stderr: the host's messages and diagnostics
};

// Far beyond what any row takes in a sanitizer build; a process still running then is a hang.
constexpr auto hang_limit = std::chrono::minutes(10);

// Starts the host (fork and execve, no shell) with `arguments` and the environment changed by `environment`
// (a value sets, no value removes), collects its stderr, waits for it and kills it when it hangs. In the
// child only async-signal-safe calls run between fork and exec.
ProcessRun run_host(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::optional<std::string>>& environment, const Sandbox& sandbox,
                    const fs::path& stderr_path) {
  std::vector<std::string> argv{KORVESTA_OFX_HOST_EXE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::optional<std::string>> child_changes = environment;
  child_changes.try_emplace("ASAN_OPTIONS", korvesta::test::host_process_asan_options());
  std::vector<std::string> env = korvesta::test::child_environment(child_changes);
  std::vector<char*> argp = korvesta::test::exec_pointers(argv);
  std::vector<char*> envp = korvesta::test::exec_pointers(env);
  ProcessRun run;
  // stderr comes through a pipe, which no file-size limit of the child cuts short.
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    run.errors = std::string("pipe failed: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    run.errors = std::string("fork failed: ") + std::strerror(errno);
    ::close(errors[0]);
    ::close(errors[1]);
    return run;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::dup2(errors[1], STDERR_FILENO) < 0) {
      _exit(126);
    }
    if (sandbox.file_size_limit) {
      // A write past the limit then fails with EFBIG, as one on a full disk fails with ENOSPC.
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      const rlimit limit{*sandbox.file_size_limit, *sandbox.file_size_limit};
      if (::sigaction(SIGXFSZ, &ignore, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(126);
      }
    }
    if (sandbox.unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
                                 ::setresuid(nobody, nobody, nobody) != 0)) {
      _exit(126);
    }
    ::execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  ::close(errors[1]);
  ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  // Takes what the pipe holds now; another thread's child may keep a copy of its write end until it execs,
  // so the end of the process, not the end of the pipe, ends the run.
  const auto drain = [&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(errors[0], buffer, sizeof buffer)) > 0) {
      run.errors.append(buffer, static_cast<size_t>(got));
    }
  };
  run.started = true;
  const auto deadline = std::chrono::steady_clock::now() + hang_limit;
  int status = 0;
  for (;;) {
    drain();
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (done < 0 && errno != EINTR) {
      run.errors += std::string("waitpid failed: ") + std::strerror(errno);
      ::close(errors[0]);
      return run;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  drain();
  ::close(errors[0]);
  if (!run.timed_out && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else if (!run.timed_out && WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  // Kept beside the row's files for whoever looks into a failure.
  std::ofstream(stderr_path, std::ios::binary | std::ios::trunc) << run.errors;
  return run;
}

// ---------------------------------------------------------------------------------------------------------
// Files

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Smooth colour ramps inside 0..1.
FloatImage ramp(int width, int height) {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = 0.05f + 0.9f * static_cast<float>(x) / static_cast<float>(width);
      p[1] = 0.05f + 0.9f * static_cast<float>(y) / static_cast<float>(height);
      p[2] = 0.2f + 0.1f * static_cast<float>((x + 2 * y) % 5);
      p[3] = 1.0f;
    }
  }
  return image;
}

// A ramp whose pixels, one in three, carry a value a float can hold but an image should not: NaN, the
// infinities, negatives, the largest float, a denormal. Alpha gets them too.
FloatImage non_finite(int width, int height) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -1.0f,
                            -1e30f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            1e30f};
  FloatImage image = ramp(width, height);
  size_t next = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((x + y) % 3 == 0) {
        image.at(x, y)[(x + y) % 4] = specials[next++ % std::size(specials)];
      }
    }
  }
  return image;
}

// Makes the row's input in its folder and answers its path.
using InputMaker = std::function<fs::path(const fs::path& dir)>;

InputMaker image_file(FloatImage (*make)(int, int), int width, int height, const char* extension) {
  return [=](const fs::path& dir) {
    const fs::path path = dir / (std::string("in.") + extension);
    korvesta::ofxhost::writeImage(path.string(), make(width, height));
    return path;
  };
}

InputMaker ramp_exr(int width, int height) { return image_file(ramp, width, height, "exr"); }

InputMaker bytes_file(const std::string& name, std::function<std::string()> bytes) {
  return [=](const fs::path& dir) {
    write_bytes(dir / name, bytes());
    return dir / name;
  };
}

InputMaker hostile_bytes(const std::string& name, korvesta::test::ImageBytes bytes) {
  return bytes_file(name, [bytes] { return std::string(bytes.begin(), bytes.end()); });
}

// The first `keep` bytes of a sound EXR of the ramp.
InputMaker truncated_exr(int width, int height, double keep) {
  return [=](const fs::path& dir) {
    korvesta::ofxhost::writeImage((dir / "whole.exr").string(), ramp(width, height));
    const std::string whole = file_bytes(dir / "whole.exr");
    fs::remove(dir / "whole.exr");
    write_bytes(dir / "in.exr", whole.substr(0, static_cast<size_t>(static_cast<double>(whole.size()) * keep)));
    return dir / "in.exr";
  };
}

InputMaker folder_input() {
  return [](const fs::path& dir) {
    fs::create_directories(dir / "in.exr");
    return dir / "in.exr";
  };
}

InputMaker fifo_input() {
  return [](const fs::path& dir) {
    ::mkfifo((dir / "in.exr").c_str(), 0600);
    return dir / "in.exr";
  };
}

bool all_finite(const FloatImage& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](float v) { return std::isfinite(v); });
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every file in the OpenCL binary caches of the user folder `user`.
std::vector<fs::path> cache_files(const fs::path& user) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& container : fs::directory_iterator(user / "korvesta", error)) {
    for (const auto& entry : fs::directory_iterator(container.path() / "opencl_cache", error)) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// The cache files that are no whole entry. An entry holds a header of magic, payload size and checksum; a file
// of another size is a half-written one.
std::vector<std::string> broken_cache_files(const fs::path& user) {
  std::vector<std::string> broken;
  for (const fs::path& path : cache_files(user)) {
    const std::string bytes = file_bytes(path);
    std::uint64_t payload = 0;
    for (int i = 7; i >= 0 && bytes.size() >= 24; --i) {
      payload = (payload << 8) | static_cast<unsigned char>(bytes[8 + static_cast<size_t>(i)]);
    }
    if (bytes.size() < 24 || bytes.compare(0, 8, "KRVSCLB1") != 0 || payload != bytes.size() - 24) {
      broken.push_back(path.string());
    }
  }
  return broken;
}

// Copies the clean run's binary cache into the row's user folder, each file cut to `keep` of its size.
std::vector<std::string> copy_clean_cache(const fs::path& dir, double keep) {
  const fs::path clean_user = dir.parent_path() / "clean" / "user";
  for (const fs::path& entry : cache_files(clean_user)) {
    const fs::path copy = dir / "user" / fs::relative(entry, clean_user);
    fs::create_directories(copy.parent_path());
    for (fs::path folder = copy.parent_path(); folder != dir; folder = folder.parent_path()) {
      fs::permissions(folder, fs::perms::owner_all);
    }
    const std::string bytes = file_bytes(entry);
    write_bytes(copy, bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * keep)));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// The table

struct Expect {
  bool renders = true;
  int width = 0;  // renders: the output's size
  int height = 0;
  int exit_code = 0;  // refuses: the host's exit status (1 a failed step, 2 a usage error)
  std::string text;   // refuses: what stderr says; renders: what stderr or the plug-in's log says too (may be empty)
  // "min" or "max": after the render every double and integer parameter but the seed reads back at that
  // limit of its description.
  std::string params_at;
};

Expect renders(int width, int height, std::string text = "") { return {true, width, height, 0, std::move(text)}; }
Expect refuses(int exit_code, std::string text) { return {false, 0, 0, exit_code, std::move(text)}; }
Expect renders_at(int width, int height, std::string limit) { return {true, width, height, 0, "", std::move(limit)}; }

struct Row {
  std::string name;
  std::string bundle;
  InputMaker input;  // none: the host is run without --input and --output
  std::vector<std::string> arguments;
  Expect expect;
  Sandbox sandbox;
  // Changes the row's folder before the run (user folder, bundle copy, output path); answers extra
  // arguments, which come first.
  std::function<std::vector<std::string>(const fs::path& dir)> setup;
  // The output path, in the row's folder; default "out/out.exr".
  std::string output = "out/out.exr";
  // After the run, a normal run of the same frame in the same user folder renders the clean frame.
  bool then_clean_run = false;
};

// The clean frame every disk-space and cache row must render once the disk has room again.
const std::vector<std::string> clean_frame = {"--set", "randomSeed=7"};
constexpr int clean_width = 64;
constexpr int clean_height = 48;

// Every tool's switch but `except` on, from the bundle's description.
std::vector<std::string> every_tool_on(const nlohmann::json& description, const std::string& except = "") {
  std::vector<std::string> sets;
  for (const auto& param : description["contexts"]["OfxImageEffectContextFilter"]["params"]) {
    const std::string name = param["name"];
    if (param["type"] == "OfxParamTypeBoolean" && (name.ends_with("Enabled") || name.ends_with("enabled")) &&
        name != except) {
      sets.insert(sets.end(), {"--set", name + "=true"});
    }
  }
  return sets;
}

// Every tool on and every double and integer parameter (but the seed) set to `pick(min, max)`, from the
// bundle's description.
std::vector<std::string> every_parameter_at(const nlohmann::json& description,
                                            const std::function<std::string(double, double)>& pick) {
  std::vector<std::string> sets = every_tool_on(description);
  for (const auto& param : description["contexts"]["OfxImageEffectContextFilter"]["params"]) {
    const std::string type = param["type"];
    const std::string name = param["name"];
    if ((type == "OfxParamTypeDouble" || type == "OfxParamTypeInteger") && name != "randomSeed") {
      sets.insert(sets.end(), {"--set", name + "=" + pick(param["min"].get<double>(), param["max"].get<double>())});
    } else if (type == "OfxParamTypeDouble2D") {
      const std::string x = pick(param["min"][0].get<double>(), param["max"][0].get<double>());
      const std::string y = pick(param["min"][1].get<double>(), param["max"][1].get<double>());
      sets.insert(sets.end(), {"--set", name + "=" + x + "," + y});
    }
  }
  return sets;
}

std::string number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

nlohmann::json describe(const std::string& bundle, const fs::path& dir) {
  fs::create_directories(dir);
  const ProcessRun run = run_host({bundle, "--describe-json", (dir / "description.json").string()},
                                  {{"KORVESTA_USER_LOCAL", (dir / "user").string()}}, {}, dir / "describe.txt");
  if (run.exit_code != 0) {
    return nullptr;
  }
  std::ifstream in(dir / "description.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// A copy of the bundle without its Resources folder (the binary hard-linked when the file system allows).
std::vector<std::string> bundle_without_resources(const std::string& bundle, const fs::path& dir) {
  const fs::path source(bundle);
  const fs::path copy = dir / source.filename();
  const fs::path binary_dir = copy / "Contents" / "Linux-x86-64";
  fs::create_directories(binary_dir);
  for (const auto& entry : fs::directory_iterator(source / "Contents" / "Linux-x86-64")) {
    std::error_code error;
    fs::create_hard_link(entry.path(), binary_dir / entry.path().filename(), error);
    if (error) {
      fs::copy_file(entry.path(), binary_dir / entry.path().filename());
    }
  }
  return {copy.string()};
}

// A copy of the bundle whose preset files are each cut to their first half, as an interrupted copy leaves them.
std::vector<std::string> bundle_with_cut_presets(const std::string& bundle, const fs::path& dir) {
  const std::vector<std::string> copy = bundle_without_resources(bundle, dir);
  const fs::path resources = fs::path(bundle) / "Contents" / "Resources";
  for (const auto& entry : fs::recursive_directory_iterator(resources)) {
    const fs::path target = fs::path(copy.front()) / "Contents" / "Resources" / fs::relative(entry.path(), resources);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      const std::string bytes = file_bytes(entry.path());
      write_bytes(target, bytes.substr(0, bytes.size() / 2));
    }
  }
  return copy;
}

// Whether nobody can run the host and load the bundles from where they are, and write the row's folder.
bool unprivileged_can_run(const fs::path& dir) {
  const std::vector<std::string> paths = {KORVESTA_OFX_HOST_EXE, product, all_tools};
  const pid_t pid = fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      _exit(1);
    }
    for (const std::string& path : paths) {
      if (::access(path.c_str(), R_OK | X_OK) != 0) {
        _exit(1);
      }
    }
    _exit(::access(dir.c_str(), R_OK | W_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands the row's folder to nobody, so that only what a row spoils stays out of its reach.
void give_to_nobody(const fs::path& dir) {
  ::chown(dir.c_str(), nobody, nogroup);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    ::lchown(entry.path().c_str(), nobody, nogroup);
  }
}

std::map<std::string, std::optional<std::string>> row_environment(const fs::path& dir, const fs::path& pocl_cache) {
  return {{"KORVESTA_USER_LOCAL", (dir / "user").string()},
          {"KORVESTA_LOGFILE", (dir / "plugin-log.txt").string()},
          {"OFX_PLUGIN_LOGFILE", (dir / "ofx-log.txt").string()},
          {"POCL_CACHE_DIR", pocl_cache.string()}};
}

// What a run must never show: a sanitizer report.
bool sanitizer_report(const std::string& errors) {
  return errors.find("AddressSanitizer") != std::string::npos || errors.find("LeakSanitizer") != std::string::npos ||
         errors.find("runtime error:") != std::string::npos;
}

FloatImage read_or_empty(const fs::path& path) {
  try {
    return korvesta::ofxhost::readImage(path.string());
  } catch (const std::exception&) {
    return {};
  }
}

struct Outcome {
  ProcessRun run;
  std::optional<std::string> output_before;   // the output file's bytes before the run
  bool output_was_symlink = false;            // a symlink was at the output path before the run
  std::set<std::string> folder_before;        // the output folder's names before the run
  ProcessRun clean_run;                       // then_clean_run: the normal run after
  std::vector<std::string> broken_after_row;  // cache files half-written by the row's run
};

// Every double and integer parameter (but the seed) of the host's --params-json file holds the `limit` ("min" or
// "max") of its description: values beyond the limits reach the plug-in as the limits.
void expect_params_at(const nlohmann::json& description, const fs::path& params_path, const std::string& limit) {
  std::ifstream in(params_path);
  const nlohmann::json params = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(params.is_object()) << params_path;
  std::map<std::string, nlohmann::json> values;
  for (const auto& param : params["params"]) {
    values[param["name"]] = param["value"];
  }
  size_t checked = 0;
  for (const auto& param : description["contexts"]["OfxImageEffectContextFilter"]["params"]) {
    const std::string type = param["type"];
    if ((type == "OfxParamTypeDouble" || type == "OfxParamTypeInteger" || type == "OfxParamTypeDouble2D") &&
        param["name"] != "randomSeed") {
      EXPECT_EQ(values[param["name"]], param[limit]) << param["name"];
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

// The checks every row's run passes, then those of its expectation.
void check_row(const Row& row, const Outcome& outcome, const fs::path& dir, const FloatImage& clean_image,
               const nlohmann::json& description) {
  const ProcessRun& run = outcome.run;
  ASSERT_TRUE(run.started) << run.errors;
  EXPECT_FALSE(run.timed_out) << "the host hung\n" << run.errors;
  EXPECT_EQ(run.signal, 0) << "the host died by signal " << run.signal << " (" << strsignal(run.signal) << ")\n"
                           << run.errors;
  EXPECT_FALSE(sanitizer_report(run.errors)) << run.errors;
  EXPECT_TRUE(outcome.broken_after_row.empty()) << "half-written cache file " << outcome.broken_after_row.front();
  const fs::path output = dir / row.output;
  if (row.expect.renders) {
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors.find("[OfxMessageError]"), std::string::npos) << run.errors;
    if (!row.expect.text.empty()) {
      const std::string log = file_bytes(dir / "plugin-log.txt");
      EXPECT_TRUE(run.errors.find(row.expect.text) != std::string::npos ||
                  log.find(row.expect.text) != std::string::npos)
          << "neither the host nor the plug-in's log says '" << row.expect.text << "'\n"
          << run.errors << log;
    }
    const FloatImage image = read_or_empty(output);
    EXPECT_EQ(image.width, row.expect.width);
    EXPECT_EQ(image.height, row.expect.height);
    EXPECT_TRUE(all_finite(image)) << "the render holds NaN or infinite values";
    if (!row.expect.params_at.empty()) {
      expect_params_at(description, dir / "params.json", row.expect.params_at);
    }
  } else {
    EXPECT_EQ(run.exit_code, row.expect.exit_code) << run.errors;
    EXPECT_NE(run.errors.find(row.expect.text), std::string::npos) << run.errors;
    // An output that was there is kept as it was; none is created.
    if (outcome.output_before) {
      EXPECT_EQ(file_bytes(output), *outcome.output_before);
    } else if (!fs::is_directory(output)) {
      EXPECT_FALSE(fs::exists(output)) << output;
    }
  }
  // A symlink at the output path is written through, never replaced.
  EXPECT_EQ(fs::is_symlink(output), outcome.output_was_symlink);
  // Nothing else appears beside the output: no temporary or half-written file.
  std::set<std::string> after = listing(output.parent_path());
  after.erase(output.filename().string());
  std::set<std::string> before = outcome.folder_before;
  before.erase(output.filename().string());
  EXPECT_EQ(after, before);
  if (row.then_clean_run) {
    SCOPED_TRACE("the normal run after it");
    EXPECT_EQ(outcome.clean_run.exit_code, 0) << outcome.clean_run.errors;
    const FloatImage image = read_or_empty(dir / "clean.exr");
    ASSERT_EQ(image.pixels.size(), clean_image.pixels.size());
    EXPECT_EQ(std::memcmp(image.pixels.data(), clean_image.pixels.data(), image.pixels.size() * sizeof(float)), 0)
        << "the render differs from the clean one";
    // The clean run's entries, one a program the frame needs.
    EXPECT_EQ(cache_files(dir / "user").size(), cache_files(dir.parent_path() / "clean" / "user").size());
    EXPECT_TRUE(broken_cache_files(dir / "user").empty());
    if (row.expect.renders) {
      const FloatImage rendered = read_or_empty(output);
      ASSERT_EQ(rendered.pixels.size(), clean_image.pixels.size());
      EXPECT_EQ(std::memcmp(rendered.pixels.data(), clean_image.pixels.data(), rendered.pixels.size() * sizeof(float)),
                0)
          << "the row's own render differs from the clean one";
    }
  }
}

TEST(HostileInputs, every_hostile_input_renders_or_is_refused_clearly_and_never_takes_the_host_down) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr) << "run through ctest";
  const fs::path root = fs::path(scratch) / "hostile";
  fs::remove_all(root);
  fs::create_directories(root);
  // The compiler cache of the OpenCL runtime for the unprivileged rows: outside root's home, kept between
  // runs so that only the first one compiles the kernels.
  const fs::path nobody_pocl_cache = fs::path(scratch) / "hostile-pocl-nobody";
  fs::create_directories(nobody_pocl_cache);
  ::chown(nobody_pocl_cache.c_str(), nobody, nogroup);
  const char* pocl_cache = std::getenv("POCL_CACHE_DIR");
  const fs::path own_pocl_cache = pocl_cache != nullptr            ? fs::path(pocl_cache)
                                  : std::getenv("HOME") != nullptr ? fs::path(std::getenv("HOME")) / ".cache" / "pocl"
                                                                   : fs::path("/tmp/pocl");

  const nlohmann::json all_tools_description = describe(all_tools, root / "describe-all-tools");
  const nlohmann::json product_description = describe(product, root / "describe-product");
  ASSERT_TRUE(all_tools_description.is_object());
  ASSERT_TRUE(product_description.is_object());
  const auto at_min = [](double low, double) { return number(low); };
  const auto at_max = [](double, double high) { return number(high); };
  const auto below = [](double, double) { return std::string("-1e300"); };
  const auto above = [](double, double) { return std::string("1e300"); };
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> seeded = {"--set", "randomSeed=3"};
  const std::vector<std::string> all_on = with(seeded, every_tool_on(all_tools_description));
  const std::vector<std::string> all_on_but_overscan =
      with(seeded, every_tool_on(all_tools_description, "overscanEnabled"));

  // The clean frame, in a user folder of its own: the reference of the disk-space rows, and the run that
  // fills the OpenCL runtime's own compiler cache before any row limits file sizes.
  const fs::path clean_dir = root / "clean";
  fs::create_directories(clean_dir / "out");
  korvesta::ofxhost::writeImage((clean_dir / "in.exr").string(), ramp(clean_width, clean_height));
  const ProcessRun clean = run_host(
      with({product, "--input", (clean_dir / "in.exr").string(), "--output", (clean_dir / "out" / "out.exr").string()},
           clean_frame),
      row_environment(clean_dir, own_pocl_cache), {}, clean_dir / "stderr.txt");
  ASSERT_EQ(clean.exit_code, 0) << clean.errors;
  const FloatImage clean_image = korvesta::ofxhost::readImage((clean_dir / "out" / "out.exr").string());
  const std::vector<fs::path> clean_cache = cache_files(clean_dir / "user");
  ASSERT_FALSE(clean_cache.empty());
  // No file-size limit stops the binary cache's write while letting the OpenCL runtime compile: the
  // runtime writes the preprocessed source of each program it builds, larger than that program's entry.
  // The disk rows below limit the output only, over a cache copied from the clean run.

  // Every tool once, alone: the kernels are in several programs and a render compiles only those it
  // uses, so this run fills the runtime's compiler cache with the rest before rows run side by side.
  const fs::path every_tool_dir = root / "every-tool";
  fs::create_directories(every_tool_dir / "out");
  korvesta::ofxhost::writeImage((every_tool_dir / "in.exr").string(), ramp(clean_width, clean_height));
  for (const auto* tools : {&all_on, &all_on_but_overscan}) {
    const ProcessRun every_tool =
        run_host(with({all_tools, "--input", (every_tool_dir / "in.exr").string(), "--output",
                       (every_tool_dir / "out" / "out.exr").string()},
                      *tools),
                 row_environment(every_tool_dir, own_pocl_cache), {}, every_tool_dir / "stderr.txt");
    ASSERT_EQ(every_tool.exit_code, 0) << every_tool.errors;
  }

  const std::string wide_gate = "overscanGateSelector=film_gates_ultra_panavision_65mm_276";
  const std::string scale_refused = "--render-scale takes numbers above 0 and at most 1";
  const std::vector<Row> rows = {
      // Image sizes.
      {"1x1 image, product", product, ramp_exr(1, 1), seeded, renders(1, 1)},
      {"1x1 image, every tool", all_tools, ramp_exr(1, 1), all_on, renders(1, 1)},
      {"2x1 image, every tool", all_tools, ramp_exr(2, 1), all_on, renders(2, 1)},
      // Frames too narrow for the gate's perforation strips render without them.
      {"3x3 image, every tool", all_tools, ramp_exr(3, 3), all_on, renders(3, 3)},
      {"5x5 image, every tool", all_tools, ramp_exr(5, 5), all_on, renders(5, 5)},
      {"6x6 image, every tool", all_tools, ramp_exr(6, 6), all_on, renders(6, 6)},
      {"10x10 image, every tool", all_tools, ramp_exr(10, 10), all_on, renders(10, 10)},
      {"6x6 image, every tool, 65 mm gate", all_tools, ramp_exr(6, 6), with(all_on, {"--set", wide_gate}),
       renders(6, 6)},
      {"11x11 image, every tool, 65 mm gate", all_tools, ramp_exr(11, 11), with(all_on, {"--set", wide_gate}),
       renders(11, 11)},
      {"16384x8 image, product", product, ramp_exr(16384, 8), seeded, renders(16384, 8)},
      // The overscan pass fits its gate image to the frame's width at the gate's own aspect ratio (for
      // 16384x8 a texture of 16384 by several thousand rows, gigabytes on a CPU device): the widest
      // frame runs every other tool, and a 4096-wide one the overscan too.
      {"16384x8 image, every tool but the overscan", all_tools, ramp_exr(16384, 8), all_on_but_overscan,
       renders(16384, 8)},
      {"4096x8 image, every tool", all_tools, ramp_exr(4096, 8), all_on, renders(4096, 8)},
      {"1x16384 image, every tool", all_tools, ramp_exr(1, 16384), all_on, renders(1, 16384)},
      {"16385x2 image, beyond the device's largest image", product, ramp_exr(16385, 2), seeded,
       refuses(1, "[OfxMessageWarning] Unable to create texture")},
      {"32768x1 image, at the host's cap", all_tools, image_file(ramp, 32768, 1, "png"), all_on,
       refuses(1, "[OfxMessageWarning] Unable to create texture")},
      {"32769x1 image, beyond the host's cap", product, image_file(ramp, 32769, 1, "png"), seeded,
       refuses(1, "is larger than 32768 a side")},
      {"PNG claiming 0x0", product, hostile_bytes("in.png", korvesta::test::png_claiming(0, 0)), seeded,
       refuses(1, "cannot read image")},
      {"PNG claiming 16384x8 without pixels", product,
       hostile_bytes("in.png", korvesta::test::png_claiming(16384, 8)), seeded, refuses(1, "cannot read image")},
      {"TIFF claiming 40000x40000", product, hostile_bytes("in.tif", korvesta::test::tiff_claiming(40000, 40000)),
       seeded, refuses(1, "cannot read image")},
      {"empty input file", product, bytes_file("in.exr", [] { return std::string(); }), seeded,
       refuses(1, "cannot read image")},
      {"EXR cut in half", product, truncated_exr(64, 48, 0.5), seeded, refuses(1, "cannot read image")},
      {"EXR without its last bytes", product, truncated_exr(64, 48, 0.97), seeded, refuses(1, "cannot read image")},
      {"input is a FIFO", product, fifo_input(), seeded, refuses(1, "cannot read image")},
      {"input is a folder", product, folder_input(), seeded, refuses(1, "cannot read image")},
      {"input is missing", product, [](const fs::path& dir) { return dir / "none.exr"; }, seeded,
       refuses(1, "cannot read image")},
      // Pixel values.
      {"NaN, infinite and negative pixels (EXR), product", product, image_file(non_finite, 32, 24, "exr"), seeded,
       renders(32, 24)},
      {"NaN, infinite and negative pixels (TIFF), every tool", all_tools, image_file(non_finite, 32, 24, "tif"),
       all_on, renders(32, 24)},
      {"NaN, infinite and negative pixels through OpenCL buffers, every tool", all_tools,
       image_file(non_finite, 32, 24, "exr"), with(all_on, {"--opencl"}), renders(32, 24)},
      // Row layouts.
      {"odd row padding", product, ramp_exr(33, 17), with(seeded, {"--row-padding", "1"}), renders(33, 17)},
      {"odd row padding, top-down rows, every tool", all_tools, ramp_exr(33, 17),
       with(all_on, {"--row-padding", "13", "--negative-row-bytes"}), renders(33, 17)},
      {"odd row padding in OpenCL buffers, every tool", all_tools, ramp_exr(33, 17),
       with(all_on, {"--opencl", "--row-padding", "3"}), renders(33, 17)},
      {"negative bounds offset", all_tools, ramp_exr(33, 17), with(all_on, {"--bounds-offset", "-7,-3"}),
       renders(33, 17)},
      {"bounds at the host's largest offset", all_tools, ramp_exr(33, 17),
       with(all_on, {"--bounds-offset", "268435456,-268435456"}), renders(33, 17)},
      {"bounds offset beyond the host's range", product, ramp_exr(8, 8), {"--bounds-offset", "268435457,0"},
       refuses(2, "--bounds-offset takes integers")},
      {"row padding beyond the host's range", product, ramp_exr(8, 8), {"--row-padding", "-1"},
       refuses(2, "--row-padding takes integers")},
      // Render windows.
      {"empty render window", all_tools, ramp_exr(32, 24), with(all_on, {"--render-window", "5,5,5,9"}),
       renders(32, 24)},
      {"1x1 render window in a corner", all_tools, ramp_exr(32, 24), with(all_on, {"--render-window", "31,23,32,24"}),
       renders(32, 24)},
      {"one-row strips", all_tools, ramp_exr(16, 3), with(all_on, {"--strips", "3"}), renders(16, 3)},
      {"more strips than rows", product, ramp_exr(16, 3), with(seeded, {"--strips", "8"}), renders(16, 3)},
      {"render window at a negative bounds offset", all_tools, ramp_exr(32, 24),
       with(all_on, {"--bounds-offset", "-7,-3", "--render-window", "-7,-3,0,0"}), renders(32, 24)},
      {"odd render window through OpenCL buffers", all_tools, ramp_exr(32, 24),
       with(all_on, {"--opencl", "--render-window", "3,5,17,6"}), renders(32, 24)},
      {"1x1 image through OpenCL buffers", all_tools, ramp_exr(1, 1), with(all_on, {"--opencl"}), renders(1, 1)},
      {"render window of 200x180, which the plug-in leaves untouched", product, ramp_exr(208, 184),
       with(seeded, {"--render-window", "4,2,204,182"}), renders(208, 184)},
      {"render window beyond the image", product, ramp_exr(32, 24), {"--render-window", "-1,0,32,24"},
       refuses(1, "the render window lies outside the image")},
      {"inverted render window", product, ramp_exr(32, 24), {"--render-window", "10,0,4,24"},
       refuses(1, "the render window lies outside the image")},
      // Render scales and times.
      {"render scale 0.5", all_tools, ramp_exr(32, 24), with(all_on, {"--render-scale", "0.5"}), renders(32, 24)},
      {"render scale 1/1000 by 1", all_tools, ramp_exr(32, 24), with(all_on, {"--render-scale", "0.001,1"}),
       renders(32, 24)},
      {"render scale NaN", product, nullptr, {"--render-scale", "nan"}, refuses(2, scale_refused)},
      {"render scale infinite", product, nullptr, {"--render-scale", "inf"}, refuses(2, scale_refused)},
      {"render scale 1e300", product, nullptr, {"--render-scale", "1e300"}, refuses(2, scale_refused)},
      {"render scale 0", product, nullptr, {"--render-scale", "0,1"}, refuses(2, scale_refused)},
      {"render scale negative", product, nullptr, {"--render-scale", "-0.5"}, refuses(2, scale_refused)},
      {"render scale with text after it", product, nullptr, {"--render-scale", "0.5x"},
       refuses(2, scale_refused)},
      {"time NaN", product, nullptr, {"--time", "nan"}, refuses(2, "--time takes numbers")},
      {"time 1e300", product, nullptr, {"--time", "1e300"}, refuses(2, "--time takes numbers")},
      {"time -inf", product, nullptr, {"--time", "-inf"}, refuses(2, "--time takes numbers")},
      {"latest time, every tool", all_tools, ramp_exr(32, 24), with(all_on, {"--time", "16777216"}),
       renders(32, 24)},
      {"earliest time, every tool", all_tools, ramp_exr(32, 24), with(all_on, {"--time", "-16777216"}),
       renders(32, 24)},
      // Parameters at and beyond their limits, every tool on.
      {"every parameter at its minimum", all_tools, ramp_exr(32, 24),
       with(seeded, every_parameter_at(all_tools_description, at_min)), renders_at(32, 24, "min")},
      {"every parameter at its maximum", all_tools, ramp_exr(32, 24),
       with(seeded, every_parameter_at(all_tools_description, at_max)), renders_at(32, 24, "max")},
      {"every parameter far below its minimum", all_tools, ramp_exr(32, 24),
       with(seeded, every_parameter_at(all_tools_description, below)), renders_at(32, 24, "min")},
      {"every parameter far above its maximum", all_tools, ramp_exr(32, 24),
       with(seeded, every_parameter_at(all_tools_description, above)), renders_at(32, 24, "max")},
      {"every product parameter at its maximum", product, ramp_exr(32, 24),
       with(seeded, every_parameter_at(product_description, at_max)), renders_at(32, 24, "max")},
      {"every product parameter far below its minimum", product, ramp_exr(32, 24),
       with(seeded, every_parameter_at(product_description, below)), renders_at(32, 24, "min")},
      {"a parameter set to NaN", product, ramp_exr(8, 8), {"--set", "grainAmount=nan"},
       refuses(1, "value refused for parameter 'grainAmount'")},
      {"an integer parameter set to NaN", product, ramp_exr(8, 8), {"--set", "randomSeed=nan"},
       refuses(1, "value refused for parameter 'randomSeed'")},
      {"a choice beyond its options", product, ramp_exr(8, 8), {"--set", "grainResolutionType=2"},
       refuses(1, "value refused for parameter 'grainResolutionType'")},
      {"a string choice with a value it does not offer", product, ramp_exr(8, 8),
       {"--set", "grainProfileSelector=No Such Preset"},
       refuses(1, "value refused for parameter 'grainProfileSelector'")},
      {"camera strings of 64 KiB", all_tools, ramp_exr(32, 24),
       with(all_on, {"--set", "inputVendorId=" + std::string(64 << 10, 'v'),  //
                     "--set", "inputModelId=" + std::string(64 << 10, 'm'),   //
                     "--set", "inputFormatId=" + std::string(64 << 10, 'f')}),
       renders(32, 24)},
      // The bundle and the user folder.
      {"bundle without its Resources folder, product", "", ramp_exr(32, 24), seeded, renders(32, 24), {},
       [](const fs::path& dir) { return bundle_without_resources(product, dir); }},
      {"bundle without its Resources folder, every tool", "", ramp_exr(32, 24), all_on, renders(32, 24), {},
       [](const fs::path& dir) { return bundle_without_resources(all_tools, dir); }},
      {"bundle with every preset file cut in half, every tool", "", ramp_exr(32, 24), all_on,
       renders(32, 24, "index_film.json could not be read"), {},
       [](const fs::path& dir) { return bundle_with_cut_presets(all_tools, dir); }},
      {"unreadable user folder, as an unprivileged user", product, ramp_exr(32, 24), seeded,
       renders(32, 24, "cannot be read and written"), Sandbox{std::nullopt, true},
       [](const fs::path& dir) {
         fs::create_directories(dir / "user" / "korvesta" / product_container);
         give_to_nobody(dir);
         ::chmod((dir / "user" / "korvesta" / product_container).c_str(), 0);  // nobody's, but closed to all
         return std::vector<std::string>{};
       }},
      {"user folder of another user, as an unprivileged user", product, ramp_exr(32, 24), seeded,
       renders(32, 24, "is not a private folder of this user"), Sandbox{std::nullopt, true},
       [](const fs::path& dir) {
         give_to_nobody(dir);
         fs::create_directories(dir / "user" / "korvesta" / product_container);  // root's
         return std::vector<std::string>{};
       }},
      {"user folder out of reach, as an unprivileged user", product, ramp_exr(32, 24), seeded,
       renders(32, 24, "could not be made"), Sandbox{std::nullopt, true},
       [](const fs::path& dir) {
         give_to_nobody(dir);
         fs::create_directories(dir / "user");
         ::chmod((dir / "user").c_str(), 0700);  // root's: nobody cannot even look inside
         return std::vector<std::string>{};
       }},
      {"unwritable output folder, as an unprivileged user", product, ramp_exr(32, 24), seeded,
       refuses(1, "cannot write image"), Sandbox{std::nullopt, true},
       [](const fs::path& dir) {
         give_to_nobody(dir);
         fs::create_directories(dir / "readonly");
         ::chmod((dir / "readonly").c_str(), 0555);  // root's, not writable by nobody
         return std::vector<std::string>{};
       },
       "readonly/out.exr"},
      // Disk space and the binary cache.
      {"full disk for the output (8 KiB files) over an older output", product, ramp_exr(clean_width, clean_height),
       clean_frame, refuses(1, "cannot write image"), Sandbox{rlim_t{8} << 10, false},
       [](const fs::path& dir) {
         write_bytes(dir / "out" / "out.exr", "the previous render");
         return copy_clean_cache(dir, 1.0);
       },
       "out/out.exr", true},
      {"full disk for the output as PNG", product, ramp_exr(clean_width, clean_height), clean_frame,
       refuses(1, "cannot write image"), Sandbox{rlim_t{8} << 10, false},
       [](const fs::path& dir) { return copy_clean_cache(dir, 1.0); }, "out/out.png", true},
      {"full disk for the output as TIFF", product, ramp_exr(clean_width, clean_height), clean_frame,
       refuses(1, "cannot write image"), Sandbox{rlim_t{8} << 10, false},
       [](const fs::path& dir) { return copy_clean_cache(dir, 1.0); }, "out/out.tif", true},
      {"truncated cache entry", product, ramp_exr(clean_width, clean_height), clean_frame,
       renders(clean_width, clean_height, "is damaged"), {},
       [](const fs::path& dir) { return copy_clean_cache(dir, 0.5); }, "out/out.exr", true},
      // Output paths.
      {"output path is a symlink to an older output elsewhere", product, ramp_exr(8, 8), seeded, renders(8, 8), {},
       [](const fs::path& dir) {
         fs::create_directories(dir / "elsewhere");
         write_bytes(dir / "elsewhere" / "kept.exr", "the previous render");
         fs::create_symlink(dir / "elsewhere" / "kept.exr", dir / "out" / "out.exr");
         return std::vector<std::string>{};
       }},
      {"output path is a folder", product, ramp_exr(8, 8), seeded, refuses(1, "cannot write image"), {},
       [](const fs::path& dir) {
         fs::create_directories(dir / "out" / "out.exr");
         return std::vector<std::string>{};
       }},
      {"output folder missing", product, ramp_exr(8, 8), seeded, refuses(1, "cannot write image"), {}, {},
       "missing/out.exr"},
      {"output folder is a file", product, ramp_exr(8, 8), seeded, refuses(1, "cannot write image"), {},
       [](const fs::path& dir) {
         write_bytes(dir / "file", "not a folder");
         return std::vector<std::string>{};
       },
       "file/out.exr"},
      {"output without a known extension", product, ramp_exr(8, 8), seeded, refuses(1, "unsupported image format"),
       {}, {}, "out/out."},
  };

  // Each row's runs, a few rows at a time; the checks follow in the table's order.
  std::vector<Outcome> outcomes(rows.size());
  std::vector<std::vector<std::string>> argument_lists(rows.size());
  std::vector<bool> skipped(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const fs::path dir = root / ("row" + std::to_string(i));
    fs::create_directories(dir / "out");
    std::vector<std::string> arguments;
    if (row.setup) {
      arguments = row.setup(dir);
    }
    if (!row.bundle.empty()) {
      arguments.push_back(row.bundle);
    }
    if (row.input) {
      const fs::path input = row.input(dir);
      arguments.insert(arguments.end(), {"--input", input.string(), "--output", (dir / row.output).string()});
    }
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    if (!row.expect.params_at.empty()) {
      arguments.insert(arguments.end(), {"--params-json", (dir / "params.json").string()});
    }
    argument_lists[i] = arguments;
    if (row.sandbox.unprivileged) {
      ::chmod(dir.c_str(), 0777);
      skipped[i] = ::geteuid() != 0 || !unprivileged_can_run(dir);
    }
    const fs::path output = dir / row.output;
    if (fs::is_regular_file(output)) {
      outcomes[i].output_before = file_bytes(output);
    }
    outcomes[i].folder_before = listing(output.parent_path());
    outcomes[i].output_was_symlink = fs::is_symlink(output);
  }
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < rows.size(); i = next++) {
      if (skipped[i]) {
        continue;
      }
      const Row& row = rows[i];
      const fs::path dir = root / ("row" + std::to_string(i));
      const auto environment = row_environment(dir, row.sandbox.unprivileged ? nobody_pocl_cache : own_pocl_cache);
      outcomes[i].run = run_host(argument_lists[i], environment, row.sandbox, dir / "stderr.txt");
      outcomes[i].broken_after_row = broken_cache_files(dir / "user");
      if (row.then_clean_run) {
        std::vector<std::string> arguments = {product, "--input", (dir / "in.exr").string(), "--output",
                                              (dir / "clean.exr").string()};
        arguments.insert(arguments.end(), clean_frame.begin(), clean_frame.end());
        outcomes[i].clean_run = run_host(arguments, environment, {}, dir / "clean-stderr.txt");
      }
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back(work);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }

  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].name);
    if (skipped[i]) {
      std::printf(
          "skipped '%s': the build tree or the test folder is out of an unprivileged user's reach, or the "
          "tests do not run as root\n",
          rows[i].name.c_str());
      continue;
    }
    check_row(rows[i], outcomes[i], root / ("row" + std::to_string(i)), clean_image,
              rows[i].bundle == all_tools ? all_tools_description : product_description);
  }
}

}  // namespace
