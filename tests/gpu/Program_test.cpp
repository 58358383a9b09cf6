#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

namespace fs = std::filesystem;

std::string hex(std::uint64_t value, bool padded) {
  char buffer[17];
  std::snprintf(buffer, sizeof(buffer), padded ? "%016llx" : "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string program_text() {
  std::string text;
  get_kernel_source(text);
  return text;
}

// The text of the embedded program a kernel is looked up in.
std::string program_text_of(const std::string& kernel_name) {
  for (const KernelProgramSource& program : kernel_programs()) {
    if (std::binary_search(program.kernels.begin(), program.kernels.end(), kernel_name)) {
      return program.text;
    }
  }
  ADD_FAILURE() << "no program declares " << kernel_name;
  return {};
}

std::string device_name(cl_device_id device) {
  char name[1024] = {};
  clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
  return name;
}

// Points the binary cache at a fresh folder for one test and back at the suite's folder afterwards.
class CacheFolder {
 public:
  explicit CacheFolder(const std::string& name, bool create = true)
      : path_(test::scratch_dir() + "/program/" + name), previous_(opencl_cache_dir()) {
    fs::remove_all(path_);
    if (create) {
      fs::create_directories(path_);
      ::chmod(path_.c_str(), 0700);
    }
    set_opencl_cache_dir(path_);
  }
  ~CacheFolder() {
    ::chmod(path_.c_str(), 0700);
    set_opencl_cache_dir(previous_);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (fs::is_directory(path_)) {
      for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

 private:
  std::string path_;
  std::string previous_;
};

// Runs a pass kernel on the queue and checks the copy: the program built for the queue works.
void expect_pass_kernel_runs(cl_command_queue queue) {
  TextureDesc desc;
  desc.width = 8;
  desc.height = 4;
  const auto image = test::ramp_image(8, 4);
  auto source = TextureHolder::Make(queue, desc, image.data());
  auto destination = TextureHolder::Make(queue, desc);
  PassKernel(queue, source, destination, true).process();
  std::vector<float> read;
  ASSERT_FALSE(destination->get_contents(read));
  EXPECT_EQ(read, image);
}

// A small named program (published by the test executable) goes through the same binary cache as
// the embedded one and builds in milliseconds: the cases below rebuild it many times.
const std::string small_program_path = "tests/kernels/add_one.cl";

void expect_small_program_runs(cl_command_queue queue) {
  Function function(queue, "kernel_add_one", true, small_program_path);
  const std::vector<float> values = {1.0f, 2.0f, 3.0f};
  auto buffer = MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float));
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(*buffer, 0);
    encoder.set(static_cast<std::uint32_t>(values.size()), 1);
    return CommandEncoder::Size{values.size(), 1, 1};
  });
  std::vector<float> read(values.size());
  ASSERT_FALSE(buffer->get_contents(read.data(), read.size() * sizeof(float)));
  EXPECT_EQ(read, (std::vector<float>{2.0f, 3.0f, 4.0f}));
}

struct StatsDelta {
  opencl::ProgramCacheStats before = opencl::program_cache_stats();
  opencl::ProgramCacheStats now() const {
    const auto after = opencl::program_cache_stats();
    return {after.source_builds - before.source_builds, after.binary_loads - before.binary_loads,
            after.files_written - before.files_written, after.files_rejected - before.files_rejected};
  }
};

// A registry of its own gives new contexts, so the program is looked up and built afresh.
struct FreshContext {
  gpu_device_cache cache;
  cl_command_queue queue = cache.get_command_queue(cache.get_compute_device_list().front()->get_id());
  cl_device_id device() const {
    cl_device_id id = nullptr;
    clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(id), &id, nullptr);
    return id;
  }
};

// The small program's cache entry, written once by a fresh context into its own folder: the name and
// bytes of a sound file that cases then plant or damage.
std::pair<std::string, std::string> sound_cache_file(const std::string& text, const std::string& folder_name) {
  CacheFolder folder(folder_name);
  FreshContext writer;
  expect_small_program_runs(writer.queue);
  std::string file_name = opencl::binary_cache_name(text, writer.device());
  std::ifstream in(folder.path() + "/" + file_name, std::ios::binary);
  return {file_name, std::string(std::istreambuf_iterator<char>(in), {})};
}

TEST(ProgramText, is_embedded_without_include_lines) {
  const std::string text = program_text();
  ASSERT_GT(text.size(), 1000u);
  EXPECT_EQ(text.find("#include \"korvesta/"), std::string::npos);
  EXPECT_NE(text.find("kernel_korvesta_pass"), std::string::npos);
  std::string again;
  EXPECT_EQ(get_kernel_source(again), fnv1a64(text));
  EXPECT_EQ(again, text);
}

TEST(ProgramBuild, language_standard_follows_the_device) {
  FreshContext context;
  const std::string option = opencl::language_standard_option(context.device());
  char version[256] = {};
  clGetDeviceInfo(context.device(), CL_DEVICE_OPENCL_C_VERSION, sizeof(version) - 1, version, nullptr);
  EXPECT_TRUE(option == "-cl-std=CL2.0" || option == "-cl-std=CL3.0" || option == "-cl-std=CL1.2") << option;
  cl_ulong local_memory = 0;
  clGetDeviceInfo(context.device(), CL_DEVICE_LOCAL_MEM_SIZE, sizeof(local_memory), &local_memory, nullptr);
  EXPECT_EQ(opencl::build_options(context.device()),
            option + " -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant" +
                " -DKRVS_DEVICE_LOCAL_MEM_SIZE=" + std::to_string(local_memory));
}

// A kernel whose local arrays exceed the device's local memory fails the build of the whole program
// on GPU drivers, so every kernel must size its local tiles from the device's local memory. Built
// here for a device with the least local memory of any full-profile device (32 KB).
TEST(ProgramBuild, every_kernel_fits_the_least_local_memory) {
  FreshContext context;
  const std::string text = program_text();
  const char* source = text.c_str();
  const std::size_t length = text.size();
  cl_context cl = nullptr;
  ASSERT_EQ(clGetCommandQueueInfo(context.queue, CL_QUEUE_CONTEXT, sizeof(cl), &cl, nullptr), CL_SUCCESS);
  cl_int status = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(cl, 1, &source, &length, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  const cl_device_id device = context.device();
  std::string options = opencl::build_options(device);
  options = options.substr(0, options.find(" -DKRVS_DEVICE_LOCAL_MEM_SIZE=")) + " -DKRVS_DEVICE_LOCAL_MEM_SIZE=32768";
  ASSERT_EQ(clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr), CL_SUCCESS);
  cl_uint count = 0;
  ASSERT_EQ(clCreateKernelsInProgram(program, 0, nullptr, &count), CL_SUCCESS);
  std::vector<cl_kernel> kernels(count);
  ASSERT_EQ(clCreateKernelsInProgram(program, count, kernels.data(), nullptr), CL_SUCCESS);
  EXPECT_GT(count, 50u);
  for (cl_kernel kernel : kernels) {
    char name[256] = {};
    clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name) - 1, name, nullptr);
    cl_ulong local = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof(local), &local, nullptr),
              CL_SUCCESS);
    EXPECT_LE(local, 32768u) << name;
    clReleaseKernel(kernel);
  }
  clReleaseProgram(program);
}

// Every embedded program builds on its own, with an empty build log, and together they hold each kernel
// of the whole text exactly once: a kernel file missing from the program table, or included by two
// programs, or a warning anywhere fails here.
TEST(ProgramBuild, every_program_builds_without_a_warning_and_holds_its_own_kernels) {
  FreshContext context;
  const cl_device_id device = context.device();
  std::vector<std::string> whole_kernels;
  {
    const std::string text = program_text();
    const char* source = text.c_str();
    const std::size_t length = text.size();
    cl_context cl = nullptr;
    ASSERT_EQ(clGetCommandQueueInfo(context.queue, CL_QUEUE_CONTEXT, sizeof(cl), &cl, nullptr), CL_SUCCESS);
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(cl, 1, &source, &length, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program, 1, &device, opencl::build_options(device).c_str(), nullptr, nullptr),
              CL_SUCCESS);
    cl_uint count = 0;
    ASSERT_EQ(clCreateKernelsInProgram(program, 0, nullptr, &count), CL_SUCCESS);
    std::vector<cl_kernel> kernels(count);
    ASSERT_EQ(clCreateKernelsInProgram(program, count, kernels.data(), nullptr), CL_SUCCESS);
    for (cl_kernel kernel : kernels) {
      char name[256] = {};
      clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name) - 1, name, nullptr);
      whole_kernels.emplace_back(name);
      clReleaseKernel(kernel);
    }
    clReleaseProgram(program);
  }
  std::sort(whole_kernels.begin(), whole_kernels.end());
  ASSERT_GT(whole_kernels.size(), 100u);

  const std::vector<opencl::ProgramBuildReport> reports = opencl::build_every_program(device);
  ASSERT_EQ(reports.size(), kernel_programs().size());
  ASSERT_GT(reports.size(), 1u);
  std::map<std::string, std::vector<std::string>> programs_of_kernel;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const opencl::ProgramBuildReport& report = reports[i];
    SCOPED_TRACE(report.name);
    EXPECT_EQ(report.status, CL_SUCCESS) << report.log;
    EXPECT_EQ(report.error, "");
    std::string lower = report.log;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("warning"), std::string::npos) << report.log;
    EXPECT_FALSE(report.kernels.empty());
    for (const std::string& kernel : report.kernels) {
      programs_of_kernel[kernel].push_back(report.name);
    }
    // What the lookup reads from a program's text is what the compiler finds in it.
    for (const std::string& declared : kernel_programs()[i].kernels) {
      EXPECT_NE(std::find(report.kernels.begin(), report.kernels.end(), declared), report.kernels.end())
          << declared;
    }
    EXPECT_EQ(kernel_programs()[i].text.find("#include \"korvesta/"), std::string::npos);
  }
  std::vector<std::string> program_kernels;
  for (const auto& [kernel, programs] : programs_of_kernel) {
    program_kernels.push_back(kernel);
    EXPECT_EQ(programs.size(), 1u) << kernel << " is in " << programs.size() << " programs";
  }
  EXPECT_EQ(program_kernels, whole_kernels);
}

// A kernel is found whether its program's text declares it, passes its name to a macro, or pastes the
// name together (a name no program has: Command_test). A warm cache then loads only the program that
// holds it.
TEST(ProgramCache, finds_kernels_however_their_names_are_made_and_loads_only_their_programs) {
  CacheFolder folder("lookup");
  const char* const kernels[] = {
      "kernel_korvesta_pass",
      "kernel_convert1DLut_to_2DLut",     // the name is a macro's argument
      "kernel_korvesta_patch03_overlay",  // the name is pasted in a macro
  };
  for (const char* kernel : kernels) {
    SCOPED_TRACE(kernel);
    {
      FreshContext cold;
      EXPECT_NO_THROW(Function(cold.queue, kernel, true));
    }
    FreshContext warm;
    StatsDelta delta;
    Function(warm.queue, kernel, true);
    EXPECT_EQ(delta.now().source_builds, 0u);
    EXPECT_EQ(delta.now().binary_loads, 1u) << "one program holds the kernel";
  }
}

std::vector<std::string>& build_notices() {
  static std::vector<std::string> lines;
  return lines;
}

// A build from source announces itself and its time; loading the cached binary afterwards is silent.
TEST(ProgramBuild, a_source_build_tells_its_start_and_its_time_and_a_cache_load_tells_nothing) {
  CacheFolder folder("build_notices");
  build_notices().clear();
  opencl::set_build_notice_listener([](const std::string& line) { build_notices().push_back(line); });
  std::string name;
  {
    FreshContext first;
    name = device_name(first.device());
    expect_small_program_runs(first.queue);
  }
  const std::vector<std::string> after_build = build_notices();
  {
    FreshContext second;
    expect_small_program_runs(second.queue);
  }
  opencl::set_build_notice_listener(nullptr);
  ASSERT_EQ(after_build.size(), 2u);
  EXPECT_EQ(after_build[0], "building OpenCL program for " + name + ", cached afterwards");
  EXPECT_TRUE(std::regex_match(after_build[1], std::regex("OpenCL program for .+ built in [0-9]+\\.[0-9] s")))
      << after_build[1];
  EXPECT_EQ(after_build[1].rfind("OpenCL program for " + name + " built in ", 0), 0u) << after_build[1];
  EXPECT_EQ(build_notices().size(), 2u) << "a cache load was announced as a build";
}

TEST(BinaryCache, file_name_covers_text_device_and_build) {
  FreshContext context;
  const std::string text = program_text();
  const std::string name = opencl::binary_cache_name(text, context.device());
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{16}_[0-9a-f]+_[0-9a-f]+"))) << name;
  EXPECT_EQ(name.rfind(hex(fnv1a64(text), true) + "_" + hex(fnv1a64(device_name(context.device())), false) + "_", 0),
            0u)
      << name;
  EXPECT_NE(opencl::binary_cache_name(text + " ", context.device()), name);
  EXPECT_EQ(opencl::binary_cache_name(text, context.device()), name);
  // The device's own options name the default entry; any other options string is another entry.
  const std::string options = opencl::build_options(context.device());
  EXPECT_EQ(opencl::binary_cache_name(text, context.device(), options), name);
  const std::string other = opencl::binary_cache_name(text, context.device(), options + " -DKRVS_OTHER=1");
  EXPECT_NE(other, name);
  EXPECT_NE(opencl::binary_cache_name(text, context.device(), "-cl-std=CL1.2"), other);
  EXPECT_NE(opencl::binary_cache_name(text, context.device(), "-cl-std=CL1.2"), name);
}

TEST(BinaryCache, first_build_writes_one_file_and_a_new_context_loads_it) {
  CacheFolder folder("first_build");
  // Only the program of the kernels used is built and cached.
  const std::string text = program_text_of("kernel_korvesta_pass");
  ASSERT_EQ(text, program_text_of("kernel_bilinear"));
  {
    FreshContext first;
    StatsDelta delta;
    expect_pass_kernel_runs(first.queue);
    EXPECT_EQ(delta.now().source_builds, 1u);
    EXPECT_EQ(delta.now().files_written, 1u);
    EXPECT_EQ(folder.files(), std::vector<std::string>{opencl::binary_cache_name(text, first.device())});
    EXPECT_TRUE(opencl::has_cached_binary(text, first.device()));

    // Same context (another queue of the same pool item): nothing is built or loaded again.
    StatsDelta same_context;
    expect_pass_kernel_runs(first.queue);
    cl_command_queue second_queue = first.cache.get_command_queue(first.device());
    Function(second_queue, "kernel_bilinear", true);
    EXPECT_EQ(same_context.now().source_builds, 0u);
    EXPECT_EQ(same_context.now().binary_loads, 0u);
  }
  FreshContext later;
  StatsDelta delta;
  expect_pass_kernel_runs(later.queue);
  EXPECT_EQ(delta.now().source_builds, 0u);
  EXPECT_EQ(delta.now().binary_loads, 1u);
  EXPECT_EQ(folder.files(), std::vector<std::string>{opencl::binary_cache_name(text, later.device())})
      << "no loading mark is left after a load";
}

TEST(BinaryCache, damaged_files_are_rebuilt_and_never_reach_the_driver) {
  // Header: magic "KRVSCLB1", payload size and payload FNV-1a as little-endian 64-bit words.
  auto with_header = [](const std::string& payload) {
    std::string file = "KRVSCLB1";
    for (std::uint64_t word : {static_cast<std::uint64_t>(payload.size()), fnv1a64(payload)}) {
      for (int i = 0; i < 8; ++i) {
        file.push_back(static_cast<char>(word >> (8 * i)));
      }
    }
    return file + payload;
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    // Puts something other than a file's bytes at the path instead (damage is then unused).
    std::function<void(const std::string& path, const std::string& sound)> plant = {};
  };
  const Case cases[] = {
      {"truncated_to_half", [](const std::string& file) { return file.substr(0, file.size() / 2); }},
      {"truncated_by_one_byte", [](const std::string& file) { return file.substr(0, file.size() - 1); }},
      {"header_only", [](const std::string& file) { return file.substr(0, 24); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"flipped_payload_byte",
       [](const std::string& file) {
         std::string damaged = file;
         damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);
         return damaged;
       }},
      {"bare_driver_binary", [](const std::string& file) { return file.substr(24); }},
      {"sound_header_over_text", [&](const std::string&) { return with_header("not a program binary"); }},
      // Opening a FIFO without O_NONBLOCK would wait for a writer forever.
      {"fifo", nullptr, [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"symlink_to_a_sound_file", nullptr,
       [](const std::string& path, const std::string& sound) {
         std::ofstream(path + ".target", std::ios::binary) << sound;
         fs::create_symlink(path + ".target", path);
       }},
      // Sparse, over the 256 MiB cap, with a header that claims every byte: refused before it is read.
      {"oversized", nullptr,
       [&](const std::string& path, const std::string&) {
         const std::uint64_t size = (std::uint64_t{256} << 20) + 1;
         std::string header = with_header("").substr(0, 8);
         for (int i = 0; i < 8; ++i) header.push_back(static_cast<char>((size - 24) >> (8 * i)));
         std::ofstream(path, std::ios::binary) << header;
         fs::resize_file(path, size);
       }},
      // A payload the runtime may crash on cannot be told from a sound one; the mark left by the
      // process that was loading it when it ended is what refuses it.
      {"mark_left_by_a_process_that_ended_while_loading", nullptr,
       [](const std::string& path, const std::string& sound) {
         std::ofstream(path, std::ios::binary) << sound;
         std::ofstream(path + ".loading");
       }},
  };
  // One sound file, written once, is the template every case damages.
  const std::string text = find_embedded_source(small_program_path);
  const auto [file_name, sound_file] = sound_cache_file(text, "damaged_template");
  ASSERT_GT(sound_file.size(), 24u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder folder(std::string("damaged_") + c.name);
    const std::string path = folder.path() + "/" + file_name;
    if (c.plant) {
      c.plant(path, sound_file);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.damage(sound_file);
    }

    FreshContext reader;
    StatsDelta delta;
    expect_small_program_runs(reader.queue);
    EXPECT_EQ(delta.now().files_rejected, 1u);
    EXPECT_EQ(delta.now().source_builds, 1u);
    EXPECT_EQ(delta.now().files_written, 1u);
    EXPECT_TRUE(opencl::has_cached_binary(text, reader.device())) << "the file is sound again";
    EXPECT_FALSE(fs::exists(path + ".loading")) << "a load that succeeds clears its mark";
  }
}

// Another process holding an exclusive lock on a file until it is killed, as a loader or a writer
// that is still at work does.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) : path_(path) {
    // -o: only flock itself holds the lock, not the command it waits on; both run in a process group
    // of their own, which kill() ends whole.
    std::vector<std::string> words = {"flock", "-o", "-x", path, "sleep", "600"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid_, "flock", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    locked_ = wait_until_held(true);
  }
  ~LockHolder() { kill(); }
  bool locked() const { return locked_; }
  // Ends the holder the way a crash does: the file stays, its lock goes with the process.
  void kill() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      // waitpid returns at once where another test ignores SIGCHLD: wait for the lock itself.
      locked_ = !wait_until_held(false);
    }
  }

 private:
  // Whether the lock reached the state `held` (a try of our own fails while another process holds it).
  bool wait_until_held(bool held) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      const bool is_held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) ::close(fd);
      if (is_held == held) {
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  std::string path_;
  pid_t pid_ = -1;
  bool locked_ = false;
};

// A loading mark says the entry may have crashed the runtime only when no live process holds it: a
// process loading the entry at the same moment must not make the others discard a sound file.
TEST(BinaryCache, only_a_loading_mark_that_no_live_loader_holds_discards_the_entry) {
  const std::string text = find_embedded_source(small_program_path);
  const auto [file_name, sound_file] = sound_cache_file(text, "marks_template");
  ASSERT_GT(sound_file.size(), 24u);
  struct Case {
    const char* name;
    const char* mark_suffix;
    bool holder_lives;  // false: the holder is killed before the entry is read
    bool discarded;
  };
  const Case cases[] = {
      {"held_by_a_live_loader", ".loading.4242-0", true, false},
      {"left_by_a_loader_killed_while_loading", ".loading.4242-0", false, true},
      {"unlocked_mark_of_an_older_loader", ".loading", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder folder(std::string("marks_") + c.name);
    const std::string path = folder.path() + "/" + file_name;
    std::ofstream(path, std::ios::binary) << sound_file;
    const std::string mark = path + c.mark_suffix;
    std::ofstream(mark).close();
    LockHolder holder(mark);
    ASSERT_TRUE(holder.locked());
    if (!c.holder_lives) {
      holder.kill();
      ASSERT_FALSE(holder.locked());
    }

    FreshContext reader;
    StatsDelta delta;
    expect_small_program_runs(reader.queue);
    EXPECT_EQ(delta.now().files_rejected, c.discarded ? 1u : 0u);
    EXPECT_EQ(delta.now().source_builds, c.discarded ? 1u : 0u);
    EXPECT_EQ(delta.now().binary_loads, c.discarded ? 0u : 1u);
    EXPECT_EQ(fs::exists(mark), !c.discarded) << "a dead loader's mark goes with the entry; a live one's stays";
    EXPECT_TRUE(opencl::has_cached_binary(text, reader.device()));
    for (const std::string& name : folder.files()) {
      EXPECT_TRUE(name == file_name || path + c.mark_suffix == folder.path() + "/" + name)
          << name << ": the reader's own mark is gone after its load";
    }
  }
}

// A writer killed between creating its temporary and renaming it leaves the temporary behind; the
// next process to open the folder removes it, and only it: a temporary a live writer holds or that
// is still new, entries and anything else stay.
TEST(BinaryCache, opening_the_folder_removes_stale_temporaries_that_no_writer_holds) {
  CacheFolder folder("stale_temporaries");
  const auto plant = [&](const std::string& name, std::chrono::minutes age) {
    const std::string path = folder.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  };
  const std::string entry = "0123456789abcdef_1a2b_3c4d";
  const std::string stale = plant(entry + ".Qx3r9Z", std::chrono::minutes(60));
  const std::string stale_mark_temporary = plant(entry + ".loading.77-0.aB12cD", std::chrono::minutes(60));
  const std::string fresh = plant(entry + ".k8PzW2", std::chrono::minutes(0));
  const std::string held = plant(entry + ".Hh7Jk2", std::chrono::minutes(60));
  const std::string old_entry = plant(entry, std::chrono::minutes(60));
  const std::string other = plant("notes.txt", std::chrono::minutes(60));
  LockHolder writer(held);
  ASSERT_TRUE(writer.locked());
  // The holder's lock does not change the file's time.
  fs::last_write_time(held, fs::file_time_type::clock::now() - std::chrono::minutes(60));

  FreshContext context;
  expect_small_program_runs(context.queue);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_mark_temporary));
  EXPECT_TRUE(fs::exists(fresh)) << "a writer may still be at work on a new temporary";
  EXPECT_TRUE(fs::exists(held)) << "a live writer holds it";
  EXPECT_TRUE(fs::exists(old_entry));
  EXPECT_TRUE(fs::exists(other));
}

TEST(BinaryCache, unusable_folders_still_render) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    bool file_expected_as_root;
  };
  const Case cases[] = {
      {"read_only", [](const std::string& path) { ::chmod(path.c_str(), 0500); }, true},
      {"world_writable", [](const std::string& path) { ::chmod(path.c_str(), 0777); }, false},
      {"group_writable", [](const std::string& path) { ::chmod(path.c_str(), 0770); }, false},
      {"symlink",
       [](const std::string& path) {
         fs::remove_all(path);
         fs::create_directories(path + "_target");
         fs::create_directory_symlink(path + "_target", path);
       },
       false},
      {"below_a_file",
       [](const std::string& path) {
         fs::remove_all(path);
         std::ofstream(path) << "a file";
         set_opencl_cache_dir(path + "/cache");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder folder(std::string("unusable_") + c.name);
    c.prepare(folder.path());
    FreshContext context;
    StatsDelta delta;
    expect_small_program_runs(context.queue);
    EXPECT_EQ(delta.now().source_builds, 1u);
    if (!c.file_expected_as_root || ::geteuid() != 0) {
      EXPECT_EQ(delta.now().files_written, 0u);
    }
    ::chmod(folder.path().c_str(), 0700);
    fs::remove_all(folder.path() + "_target");
  }
}

TEST(BinaryCache, a_missing_folder_is_created_private) {
  CacheFolder folder("missing/nested", false);
  FreshContext context;
  expect_small_program_runs(context.queue);
  struct stat info {};
  ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.files().size(), 1u);
}

TEST(BinaryCache, defaults_to_a_private_folder_of_the_user_before_load) {
  const std::string previous = opencl_cache_dir();
  const std::string data_home = test::scratch_dir() + "/program/xdg";
  fs::remove_all(data_home);
  const char* old_env = std::getenv("XDG_DATA_HOME");
  const std::string saved = old_env ? old_env : "";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  set_opencl_cache_dir("");
  const std::string folder = opencl_cache_dir();
  EXPECT_EQ(folder, data_home + "/korvesta/opencl_cache");
  {
    FreshContext context;
    expect_small_program_runs(context.queue);
  }
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::exists(data_home + "/korvesta"), true);
  EXPECT_FALSE(fs::is_empty(folder));
  if (old_env) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  set_opencl_cache_dir(previous);
}

TEST(ProgramCache, released_contexts_never_reach_old_kernels) {
  // Each round makes a context, builds and runs a kernel on it and releases everything of its own.
  // The cache keeps every context it has kernels of alive, so no later context can get a reused
  // handle that would map onto a dead context's kernels.
  FreshContext pool;
  cl_device_id device = pool.device();
  std::vector<cl_context> seen;
  for (int round = 0; round < 4; ++round) {
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    for (cl_context earlier : seen) {
      EXPECT_NE(context, earlier) << "round " << round;
    }
    seen.push_back(context);
    expect_small_program_runs(queue);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
  }
}

TEST(EmbeddedSource, finds_sources_published_by_a_module_of_the_process) {
  const std::string text = find_embedded_source("tests/kernels/add_one.cl");
  EXPECT_EQ(text.rfind("__kernel void kernel_add_one", 0), 0u);

  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c : {Case{"tests/kernels/missing.cl",
                             "could not find embedded opencl code for 'tests/kernels/missing.cl' error: kernel source "
                             "is not found"},
                        Case{"tests/kernels/no_length.cl",
                             "could not find embedded opencl code for 'tests/kernels/no_length.cl' error: kernel "
                             "source size is wrong"}}) {
    try {
      find_embedded_source(c.path);
      FAIL() << "no exception for " << c.path;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(EmbeddedSource, builds_and_runs_a_named_program) {
  EXPECT_EQ(Function(test::gpu_queue(), "kernel_add_one", true, small_program_path).get_library_path(),
            small_program_path);
  expect_small_program_runs(test::gpu_queue());
}

// The shortest embedded program and a kernel it declares: the builder cases build it in a moment.
std::pair<const KernelProgramSource*, std::string> shortest_program() {
  const KernelProgramSource* shortest = nullptr;
  for (const KernelProgramSource& program : kernel_programs()) {
    if (!program.kernels.empty() && (!shortest || program.text.size() < shortest->text.size())) {
      shortest = &program;
    }
  }
  return {shortest, shortest ? shortest->kernels.front() : std::string()};
}

// Sets the program builder for one test and sends the plug-in log to a file of its own; both go
// back afterwards.
class BuilderSetting {
 public:
  BuilderSetting(const std::string& executable, const std::string& log_name, std::size_t ahead = 0,
                 std::chrono::seconds limit = std::chrono::seconds(180), std::vector<std::string> first = {},
                 std::vector<std::string> launched = {})
      : log_(test::scratch_dir() + "/program/" + log_name + ".log"), previous_log_(plugin_log_path()) {
    fs::remove(log_);
    detail::reset_plugin_log_for_testing(log_);
    opencl::ProgramBuilderSettings settings;
    settings.executable = executable;
    settings.ahead = ahead;
    settings.limit = limit;
    settings.first = std::move(first);
    settings.launched = std::move(launched);
    opencl::set_program_builder(settings);
  }
  ~BuilderSetting() {
    opencl::set_program_builder({});
    detail::reset_plugin_log_for_testing(previous_log_);
  }
  // The log's lines that contain `text`.
  std::vector<std::string> log_lines(const std::string& text) const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

 private:
  std::string log_;
  std::string previous_log_;
};

// A cold cache filled by the real builder process: the lookup loads what the builder wrote (no
// build here), its notices span the wait, and later processes and contexts load the entry too.
TEST(ProgramBuilder, fills_a_cold_cache_that_the_lookup_and_later_contexts_load_without_a_source_build) {
  const auto [program, kernel] = shortest_program();
  ASSERT_NE(program, nullptr);
  CacheFolder folder("builder_fills");
  build_notices().clear();
  opencl::set_build_notice_listener([](const std::string& line) { build_notices().push_back(line); });
  std::string entry;
  {
    BuilderSetting builder(KORVESTA_PROGRAM_BUILDER, "builder_fills");
    FreshContext cold;
    entry = opencl::binary_cache_name(program->text, cold.device());
    StatsDelta delta;
    EXPECT_NO_THROW(Function(cold.queue, kernel, true));
    EXPECT_EQ(delta.now().source_builds, 0u);
    EXPECT_EQ(delta.now().binary_loads, 1u);
    EXPECT_EQ(folder.files(), std::vector<std::string>{entry}) << "no other entry was asked for, no lock is left";
    EXPECT_TRUE(builder.log_lines("ERROR").empty());
  }
  opencl::set_build_notice_listener(nullptr);
  ASSERT_EQ(build_notices().size(), 2u);
  EXPECT_EQ(build_notices()[0].rfind("building OpenCL program for ", 0), 0u) << build_notices()[0];
  EXPECT_TRUE(std::regex_match(build_notices()[1], std::regex("OpenCL program for .+ built in [0-9]+\\.[0-9] s")))
      << build_notices()[1];

  FreshContext later;
  StatsDelta delta;
  EXPECT_NO_THROW(Function(later.queue, kernel, true));
  EXPECT_EQ(delta.now().source_builds, 0u);
  EXPECT_EQ(delta.now().binary_loads, 1u);
}

// Builders queued ahead of need build other missing programs too, and only missing ones.
TEST(ProgramBuilder, queues_the_other_missing_programs_ahead_of_need) {
  const auto [program, kernel] = shortest_program();
  ASSERT_NE(program, nullptr);
  CacheFolder folder("builder_ahead");
  BuilderSetting builder(KORVESTA_PROGRAM_BUILDER, "builder_ahead", 1);
  FreshContext cold;
  EXPECT_NO_THROW(Function(cold.queue, kernel, true));
  // The one queued ahead ends on its own; the lookup of one of its kernels then loads its entry.
  const std::string wanted = opencl::binary_cache_name(program->text, cold.device());
  std::string other_kernel;
  for (const KernelProgramSource& other : kernel_programs()) {
    if (&other != program && !other.kernels.empty() &&
        (other_kernel.empty() || other.text.size() > program_text_of(other_kernel).size())) {
      other_kernel = other.kernels.front();
    }
  }
  StatsDelta delta;
  EXPECT_NO_THROW(Function(cold.queue, other_kernel, true));
  EXPECT_EQ(delta.now().source_builds, 0u) << other_kernel << " was not built ahead";
  std::vector<std::string> files = folder.files();
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected{wanted, opencl::binary_cache_name(program_text_of(other_kernel), cold.device())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

// Programs the settings name first are queued ahead before longer ones.
TEST(ProgramBuilder, queues_the_programs_named_first_before_the_longest) {
  const auto [program, kernel] = shortest_program();
  ASSERT_NE(program, nullptr);
  const KernelProgramSource* named = nullptr;
  const KernelProgramSource* longest = nullptr;
  for (const KernelProgramSource& other : kernel_programs()) {
    if (&other == program || other.kernels.empty()) {
      continue;
    }
    if (named == nullptr || other.text.size() < named->text.size()) {
      named = &other;
    }
    if (longest == nullptr || other.text.size() > longest->text.size()) {
      longest = &other;
    }
  }
  ASSERT_TRUE(named != nullptr && longest != nullptr && named != longest);
  CacheFolder folder("builder_first");
  // The real builder, behind a script that notes the program it is started for.
  const std::string started = test::scratch_dir() + "/program/builder_first.started";
  const std::string wrapper = test::scratch_dir() + "/program/builder_first.sh";
  fs::remove(started);
  {
    std::ofstream out(wrapper);
    out << "#!/bin/sh\necho \"$3\" >> '" << started << "'\nexec '" KORVESTA_PROGRAM_BUILDER "' \"$@\"\n";
  }
  ::chmod(wrapper.c_str(), 0700);
  BuilderSetting builder(wrapper, "builder_first", 1, std::chrono::seconds(180), {"no_such_program", named->name});
  FreshContext cold;
  EXPECT_NO_THROW(Function(cold.queue, kernel, true));
  StatsDelta delta;
  EXPECT_NO_THROW(Function(cold.queue, named->kernels.front(), true));
  EXPECT_EQ(delta.now().source_builds, 0u);
  // Both builders have ended: each noted its program when it started.
  std::vector<std::string> names;
  std::ifstream in(started);
  for (std::string line; std::getline(in, line);) {
    names.push_back(line);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{program->name, named->name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "the builder queued ahead was not the one named first";
}

// KORVESTA_PROGRAM_BUILDERS caps the builders of a process: at one, the cold lookup starts the wanted
// program's builder and queues none ahead, however many cores there are; a value that is no positive
// number leaves the cap to the cores and the memory.
TEST(ProgramBuilder, the_builders_variable_caps_the_builders_a_process_starts) {
  const auto [program, kernel] = shortest_program();
  ASSERT_NE(program, nullptr);
  struct Case {
    const char* value;
    bool only_the_wanted;
  };
  const Case cases[] = {{"1", true}, {"0", false}, {"two", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string name = "builder_cap" + std::to_string(round++);
    CacheFolder folder(name);
    const std::string started = test::scratch_dir() + "/program/" + name + ".started";
    const std::string wrapper = test::scratch_dir() + "/program/" + name + ".sh";
    fs::remove(started);
    {
      std::ofstream out(wrapper);
      out << "#!/bin/sh\necho \"$3\" >> '" << started << "'\nexec '" KORVESTA_PROGRAM_BUILDER "' \"$@\"\n";
    }
    ::chmod(wrapper.c_str(), 0700);
    const char* saved = std::getenv("KORVESTA_PROGRAM_BUILDERS");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("KORVESTA_PROGRAM_BUILDERS", c.value, 1);
    std::size_t count = 0;
    {
      BuilderSetting builder(wrapper, name, opencl::ProgramBuilderSettings::cores_left);
      FreshContext cold;
      EXPECT_NO_THROW(Function(cold.queue, kernel, true));
    }  // the settings' change waits for the builders queued ahead
    if (previous) {
      ::setenv("KORVESTA_PROGRAM_BUILDERS", previous->c_str(), 1);
    } else {
      ::unsetenv("KORVESTA_PROGRAM_BUILDERS");
    }
    std::ifstream in(started);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      names.push_back(line);
      ++count;
    }
    if (c.only_the_wanted) {
      EXPECT_EQ(names, std::vector<std::string>{program->name});
    } else if (std::thread::hardware_concurrency() > 2) {
      EXPECT_GT(count, 1u) << "no builder was queued ahead";
    }
  }
}

// A builder that cannot start, fails, writes nothing or hangs leaves the build to this process: the
// kernels are found all the same, and the log tells once.
TEST(ProgramBuilder, a_builder_that_fails_leaves_the_build_here_and_is_logged_once) {
  const auto [program, kernel] = shortest_program();
  ASSERT_NE(program, nullptr);
  const std::string hanging = test::scratch_dir() + "/program/hanging_builder";
  {
    std::ofstream out(hanging);
    out << "#!/bin/sh\nexec sleep 600\n";
  }
  ::chmod(hanging.c_str(), 0700);
  struct Case {
    const char* name;
    std::string executable;
    const char* problem;
  };
  const Case cases[] = {
      {"missing", test::scratch_dir() + "/program/no_such_builder", "could not be started"},
      {"failing", "/bin/false", "ended with status 1"},
      {"writing_nothing", "/bin/true", "ended without writing"},
      {"hanging", hanging, "ran past 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder folder(std::string("builder_") + c.name);
    BuilderSetting builder(c.executable, std::string("builder_") + c.name, 0, std::chrono::seconds(1));
    for (int context = 0; context < 2; ++context) {
      FreshContext cold;
      StatsDelta delta;
      EXPECT_NO_THROW(Function(cold.queue, kernel, true));
      EXPECT_EQ(delta.now().source_builds, context == 0 ? 1u : 0u);
    }
    // A second program fails over to this process without another line.
    EXPECT_NO_THROW(Function(FreshContext().queue, "kernel_korvesta_pass", true));
    const std::vector<std::string> lines = builder.log_lines("OpenCL program builder");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.problem), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("building in this process instead"), std::string::npos) << lines[0];
  }
}


// True once the process has ended (a zombie that nobody reaps has ended too).
bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) {
    return errno == ESRCH;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// A host that ends while a builder still builds ahead of need: returning from main waits for the
// builder, whose entry is then whole; a killed host's builder ends itself, leaving neither an entry nor
// its lock file. A later lookup in that folder loads or builds as it should.
// Starts `arguments` (the program first) with this process's environment, each of `variables`
// ("NAME=value") in place of the one of its name. Answers the child's pid, or -1.
pid_t spawn_with(std::vector<std::string> arguments, std::vector<std::string> variables) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const std::size_t replaced = variables.size();
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    const bool kept = std::none_of(variables.begin(), variables.begin() + static_cast<std::ptrdiff_t>(replaced),
                                   [&](const std::string& own) {
                                     return text.rfind(own.substr(0, own.find('=') + 1), 0) == 0;
                                   });
    if (kept) {
      variables.emplace_back(text);
    }
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  pid_t child = -1;
  return ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? child : -1;
}

// The runtime's compiler ends the process from inside a build when it cannot write its output (here
// a file size limit stands in for a full disk). The process must then end, not wait at exit for the
// compiler lock its own build holds.
TEST(ProgramBuild, a_compiler_that_ends_the_process_mid_build_lets_it_end) {
  CacheFolder folder("exit_in_build");
  const std::string runtime_cache = folder.path() + "/../exit_in_build_runtime";
  fs::remove_all(runtime_cache);
  fs::create_directories(runtime_cache);
  // A runtime cache of its own, so that the second build compiles for real; the compiler's exit
  // leaves the runtime's memory behind, which a leak check would report.
  const pid_t child = spawn_with({KORVESTA_EXIT_IN_BUILD, folder.path(), "100000"},
                                 {"POCL_CACHE_DIR=" + runtime_cache, "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(child, 0);
  // Far beyond the two builds; a process still there by then waits for ever.
  int status = 0;
  pid_t ended = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the process hung at exit after its compiler ended it";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 0) {
    GTEST_SKIP() << "the runtime's compiler finished the build within the file size limit";
  }
  EXPECT_EQ(WEXITSTATUS(status), 1) << "1 is the compiler's exit status; 3: the first build failed";
}

TEST(ProgramBuilder, builders_end_with_the_process_that_started_them) {
  const KernelProgramSource* longest = nullptr;
  for (const KernelProgramSource& program : kernel_programs()) {
    if (!program.kernels.empty() && (longest == nullptr || program.text.size() > longest->text.size())) {
      longest = &program;
    }
  }
  ASSERT_NE(longest, nullptr);
  FreshContext probe;
  char name[1024] = {};
  ASSERT_EQ(clGetDeviceInfo(probe.device(), CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr), CL_SUCCESS);
  const std::string entry = opencl::binary_cache_name(longest->text, probe.device());
  for (const std::string ending : {"exit", "kill"}) {
    SCOPED_TRACE(ending);
    CacheFolder folder("builder_starter_" + ending);
    // The wanted program is a stand-in that waits until the real builder of the longest program runs.
    const std::string wrapper = folder.path() + "/../builder_starter_" + ending + ".sh";
    {
      std::ofstream out(wrapper);
      out << "#!/bin/sh\n"
             "if [ \"$3\" = quick ]; then\n"
             "  while [ ! -e \"$1/" << longest->name << ".pid\" ]; do sleep 0.02; done\n"
             "  : > \"$1/quick.wanted\"; exit 0\n"
             "fi\n"
             "echo $$ > \"$1/$3.pid.tmp\" && mv \"$1/$3.pid.tmp\" \"$1/$3.pid\"\n"
             "exec '" KORVESTA_PROGRAM_BUILDER "' \"$@\"\n";
    }
    ::chmod(wrapper.c_str(), 0700);
    // A runtime cache of its own: the builder compiles for real instead of finding an earlier run's.
    const std::string runtime_cache = folder.path() + "/../builder_starter_" + ending + "_runtime";
    fs::remove_all(runtime_cache);
    fs::create_directories(runtime_cache);
    const pid_t starter = spawn_with(
        {KORVESTA_BUILDER_STARTER, wrapper, folder.path(), name, "quick", longest->name, ending},
        {"POCL_CACHE_DIR=" + runtime_cache});
    ASSERT_GT(starter, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    if (ending == "exit") {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    std::ifstream pid_file(folder.path() + "/" + longest->name + ".pid");
    pid_t builder = -1;
    ASSERT_TRUE(pid_file >> builder);
    if (ending == "exit") {
      EXPECT_TRUE(process_gone(builder)) << "the builder outlived the process that started it";
    } else {
      // Bounded so that a builder that does not end fails the case instead of hanging it; the build
      // itself would take far longer than the builder's check of its starter.
      for (int poll = 0; poll < 1200 && !process_gone(builder); ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(process_gone(builder)) << "the builder outlived the process that started it";
    }
    if (!process_gone(builder)) {
      ::kill(builder, SIGKILL);
    }
    EXPECT_EQ(fs::exists(folder.path() + "/" + entry), ending == "exit");
    EXPECT_FALSE(fs::exists(folder.path() + "/" + entry + ".building"));

    FreshContext later;
    StatsDelta delta;
    EXPECT_NO_THROW(Function(later.queue, longest->kernels.front(), true));
    EXPECT_EQ(delta.now().source_builds, ending == "exit" ? 0u : 1u);
    FreshContext again;
    StatsDelta reload;
    EXPECT_NO_THROW(Function(again.queue, longest->kernels.front(), true));
    EXPECT_EQ(reload.now().source_builds, 0u);
    EXPECT_EQ(reload.now().binary_loads, 1u);
  }
}

// The real builder behind a script that gives it a runtime cache of its own (an empty one, so that
// nothing earlier cases compiled reaches its entry) and, given a status, ends with that one after it.
std::string builder_with_own_runtime_cache(const std::string& name, const std::string& status = {}) {
  const std::string runtime_cache = test::scratch_dir() + "/program/" + name + "_builder_runtime";
  fs::remove_all(runtime_cache);
  fs::create_directories(runtime_cache);
  const std::string script = test::scratch_dir() + "/program/" + name + "_builder.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nexport POCL_CACHE_DIR='" << runtime_cache << "'\n";
    if (status.empty()) {
      out << "exec '" KORVESTA_PROGRAM_BUILDER "' \"$@\"\n";
    } else {
      // The builder ends itself unless its starter is the one named.
      out << opencl::program_builder_parent_variable << "=$$ '" KORVESTA_PROGRAM_BUILDER "' \"$@\" && exit " << status
          << "\n";
    }
  }
  ::chmod(script.c_str(), 0700);
  return script;
}

// Runs the launch probe on the cache folder with an empty runtime cache of its own and the runtime's
// compiler notices on: answers its exit status and what it printed.
std::pair<int, std::string> probe_launch(const std::string& folder, const std::string& name) {
  const std::string runtime_cache = test::scratch_dir() + "/program/" + name + "_probe_runtime";
  fs::remove_all(runtime_cache);
  fs::create_directories(runtime_cache);
  const std::string output = test::scratch_dir() + "/program/" + name + "_probe.txt";
  const pid_t child = spawn_with({"/bin/sh", "-c", "exec '" KORVESTA_CACHED_LAUNCH_PROBE "' \"$0\" 2> \"$1\"", folder, output},
                                 {"POCL_CACHE_DIR=" + runtime_cache, "POCL_DEBUG=llvm"});
  if (child <= 0) {
    return {-1, {}};
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

// The runtime compiles a kernel for the block it is launched with, at that launch. A builder told of
// a kernel's launches compiles them into the entry, so that a process with an empty runtime cache
// (a new machine, or a cleared runtime cache beside a filled container) launches it without a
// compilation; an entry of a builder told of none leaves that compilation to the launch. The notice
// the runtime prints for each compilation tells them apart.
TEST(ProgramBuilder, an_entry_with_the_compiled_launches_spares_the_launch_its_compilation) {
  const std::string compiled = "kernel.so file for kernel kernel_korvesta_pass";
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told of the pass kernel's launches" : "told of none");
    const std::string name = told ? "launches_told" : "launches_untold";
    CacheFolder folder(name);
    {
      BuilderSetting builder(builder_with_own_runtime_cache(name), name, 0, std::chrono::seconds(180), {},
                             told ? std::vector<std::string>{"kernel_korvesta_pass"} : std::vector<std::string>{});
      FreshContext cold;
      StatsDelta delta;
      expect_pass_kernel_runs(cold.queue);
      EXPECT_EQ(delta.now().source_builds, 0u) << "the builder's entry serves";
      EXPECT_TRUE(builder.log_lines("ERROR").empty());
    }
    const auto [status, printed] = probe_launch(folder.path(), name);
    ASSERT_EQ(status, 0) << printed;
    EXPECT_EQ(printed.find(compiled) == std::string::npos, told) << printed;
  }
}

// The launches are made up from the kernels' own argument lists: images, samplers, buffers, numbers
// and records (the pointwise program's parameter records) all get arguments that launch, so that
// every kernel of these programs is launched and the entry still loads.
TEST(ProgramBuilder, every_kernel_of_a_program_can_be_launched_into_its_entry) {
  FreshContext probe;
  for (const std::string name : {"pointwise", "resample", "grain"}) {
    SCOPED_TRACE(name);
    const auto program = std::find_if(kernel_programs().begin(), kernel_programs().end(),
                                      [&](const KernelProgramSource& source) { return source.name == name; });
    ASSERT_NE(program, kernel_programs().end());
    CacheFolder folder("launch_every_" + name);
    opencl::CompiledLaunches launches;
    launches.kernels = {"*"};
    ASSERT_EQ(opencl::build_into_cache(probe.device(), name, &launches), "");
    EXPECT_EQ(launches.problem, "");
    std::vector<std::string> launched = launches.launched;
    std::sort(launched.begin(), launched.end());
    EXPECT_EQ(launched, program->kernels);
    FreshContext later;
    StatsDelta delta;
    EXPECT_NO_THROW(Function(later.queue, program->kernels.front(), true));
    EXPECT_EQ(delta.now().source_builds, 0u);
    EXPECT_EQ(delta.now().binary_loads, 1u);
  }
}

// A builder whose launches fail (or crash, or run too long) after it wrote its entry ends with its own
// status: the entry serves all the same, and the log tells once that the launches compile here.
TEST(ProgramBuilder, a_builder_that_wrote_its_entry_but_not_its_launches_still_serves_and_is_logged_once) {
  const std::string name = "launches_failed";
  CacheFolder folder(name);
  BuilderSetting builder(
      builder_with_own_runtime_cache(name, std::to_string(opencl::program_builder_without_launches)), name, 0,
      std::chrono::seconds(180), {}, {"kernel_korvesta_pass"});
  for (int context = 0; context < 2; ++context) {
    FreshContext cold;
    StatsDelta delta;
    expect_pass_kernel_runs(cold.queue);
    EXPECT_EQ(delta.now().source_builds, 0u);
  }
  const std::vector<std::string> lines = builder.log_lines("OpenCL program builder");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("without its compiled launches"), std::string::npos) << lines[0];
  EXPECT_TRUE(builder.log_lines("building in this process instead").empty());
}

}  // namespace
}  // namespace korvesta
