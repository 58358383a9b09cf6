#pragma once

// The embedded kernel programs, their builds for a device, the process-wide program and kernel
// caches and the on-disk binary cache.
//
// The kernels are embedded as several small programs (the table is
// framework/shaders/opencl/KorvestaKernel), so that a render compiles only the kernels of the programs
// it launches kernels of. A kernel is looked up in the program whose text declares it (or that
// reported it when built); a program is loaded, or built and cached, when a kernel of it is first
// wanted on a context. A build from source compiles every kernel of the program before the binary is
// cached, so later processes start with nothing left to compile; its two notices span all of that.
//
// Caches are keyed by (context, device) and retain the context, so a released queue whose handle is
// reused can never reach a dead context's kernels. A kernel that cannot be created is not cached.
//
// Binary cache files live in opencl_cache_dir(): a private per-user folder until the load action
// sets the container's folder. A file is named
//   <program text hash, 16 hex digits> "_" <device name hash, hex> "_" <driver version and build
//   options hash, hex>
// and holds a header (magic, payload size, payload FNV-1a) before the driver's binary, so a
// truncated or damaged file is detected before the driver sees it. Files are written under a
// temporary name and renamed; a file the driver rejects is deleted and rewritten from a source build.

#include <CL/cl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvesta {

// Fills `text` with the text that holds every embedded kernel at once (all programs' files in the
// table's order, each inlined once) and answers its FNV-1a hash.
std::uint64_t get_kernel_source(std::string& text);

// One embedded program: its name in the table, its text, and the kernel names its text declares
// (sorted; names that macros make are not among them).
struct KernelProgramSource {
  std::string name;
  std::string text;
  std::vector<std::string> kernels;
};
// The embedded programs, in the table's order.
const std::vector<KernelProgramSource>& kernel_programs();

// The text of a source published by a module of the process as the symbols <path> and <path>_len
// (unsigned 32-bit), with every "." and "/" of the path turned into "_". Throws std::runtime_error
// "could not find embedded opencl code for '<path>' error: <reason>".
std::string find_embedded_source(const std::string& library_path);

// The binary cache folder. Until set (and after setting it empty), a private per-user folder:
// the user data folder followed by "/korvesta/opencl_cache", created 0700 on first use. A folder that
// is a symlink, belongs to another user or is writable by group or others is not used.
std::string opencl_cache_dir();
void set_opencl_cache_dir(const std::string& folder);

namespace opencl {

// "-cl-std=" for the device: CL2.0 when it offers OpenCL C 2.0, else CL3.0, else CL1.2.
std::string language_standard_option(cl_device_id device);
// The device's local memory per work group in bytes (32768, the least any full-profile device has,
// when the query fails).
std::uint64_t local_memory_size(cl_device_id device);
// The complete build options for the device. KRVS_DEVICE_LOCAL_MEM_SIZE gives the kernels the
// device's local memory size, so that local tiles are sized to fit it.
std::string build_options(cl_device_id device);

// The cache file name for a text on a device (see above). Throws std::runtime_error
// "Unable to get OpenCL device info" when the device cannot be queried.
std::string binary_cache_name(const std::string& text, cl_device_id device);
// The same for a build with the given options (the name above uses build_options(device)).
std::string binary_cache_name(const std::string& text, cl_device_id device, const std::string& options);
// True when a cache file for the text and device exists and its header and checksum are sound.
bool has_cached_binary(const std::string& text, cl_device_id device);

// Counters of the program cache, for diagnostics and tests.
struct ProgramCacheStats {
  std::uint64_t source_builds = 0;   // programs compiled from source
  std::uint64_t binary_loads = 0;    // programs built from a cache file
  std::uint64_t files_written = 0;   // cache files written
  std::uint64_t files_rejected = 0;  // cache files found unsound or refused by the driver, deleted
};
ProgramCacheStats program_cache_stats();

// Told of every program build from source (the slow one; later runs load the cached binary): one
// line when it starts, "building OpenCL program for <device>, cached afterwards", and one when it
// ends, with its time. Both lines also go to the plug-in log. Null (the default) leaves the log only.
// The listener is called on the building thread, under the build lock.
using BuildNoticeListener = void (*)(const std::string& line);
void set_build_notice_listener(BuildNoticeListener listener);

// Builds every embedded program from source for the device, one after the other, and reports each
// build (nothing is cached). For checks that every program builds, and builds without a warning.
struct ProgramBuildReport {
  std::string name;
  cl_int status = CL_SUCCESS;
  std::string log;                   // the compiler's build log
  std::string error;                 // a failure outside the compiler, or empty
  std::vector<std::string> kernels;  // CL_PROGRAM_KERNEL_NAMES of a program that built
};
std::vector<ProgramBuildReport> build_every_program(cl_device_id device);

// The program builder: a program that builds embedded programs into the binary cache in a process
// of its own, run as
//   <executable> <cache folder> <device name> <program name>
// On the first cache miss of an embedded program, builders are started for it and for other programs
// of the device that have no cache entry yet, side by side (the runtime compiles one program at a
// time in a process); later misses start a builder for their program. The lookup loads the entry its
// builder wrote. A builder that cannot start, fails or runs too long
// leaves the build to this process (logged once per setting). An empty executable (the default):
// every build is done here.
struct ProgramBuilderSettings {
  std::string executable;
  // How many missing programs are queued besides the first one wanted (the longest texts first);
  // `cores_left` (the default): one fewer than the cores this process may run on, so that the first
  // miss fills the cores once.
  static constexpr std::size_t cores_left = static_cast<std::size_t>(-1);
  std::size_t ahead = cores_left;
  // Programs queued ahead before the longest ones (the longest of them first): those a render is known
  // to ask for, so that their builds are under way before it does. Names no program has are ignored.
  std::vector<std::string> first;
  // Kernels whose launches the builders compile into their programs' entries (see CompiledLaunches):
  // those a render launches, which would otherwise compile one after the other at the first frame's
  // launches. "*" names every kernel. Given to each builder in program_builder_launches_variable.
  std::vector<std::string> launched;
  // How long a builder may take over one program before it is stopped and the program built here.
  std::chrono::seconds limit{180};
};
void set_program_builder(const ProgramBuilderSettings& settings);
// The environment variable that gives a builder the id of the process that started it: the builder
// ends itself once that process is gone.
inline constexpr const char* program_builder_parent_variable = "KORVESTA_PROGRAM_BUILDER_PARENT";
// The environment variable that names the kernels (separated by spaces) whose launches a builder
// compiles into its entries; without it, none.
inline constexpr const char* program_builder_launches_variable = "KORVESTA_PROGRAM_BUILDER_LAUNCHES";
// The builder's exit status when its entries were written but the launches of one were not compiled
// into it: the entry serves, and those kernels compile at their first launch.
inline constexpr int program_builder_without_launches = 5;

// What a build into the cache does after writing its entry, when it also compiles the program's
// launches: the runtime compiles a kernel for each block size it is launched with, at that launch, and
// keeps the result with the program, so one launch of each kernel at the block size a render uses
// (one block of bounded arguments: ones for numbers, zeros for records, small images and buffers)
// puts those compilations into the entry, which is then written again. Kernels whose arguments cannot
// be made are left out. The entry written first stays when the launches fail.
struct CompiledLaunches {
  // Called on the building thread just before the first launch and after the last one: a builder
  // process guards the launches there (a crash or a hang then ends it with its entry already written).
  void (*begin)() = nullptr;
  void (*end)() = nullptr;
  // Called once the source build is in the runtime's own cache, when the program has kernels to
  // launch, before the long compilation of the first entry: a builder process starts a helper there
  // that makes the launches beside it (launch_into_runtime_cache), which the launches here then find
  // compiled.
  void (*built)() = nullptr;
  // The kernels to launch, those of the program that are named here ("*": every kernel).
  std::vector<std::string> kernels;
  // Set when the entry holds no compiled launch after all (why), or empty.
  std::string problem;
  // The kernels launched.
  std::vector<std::string> launched;
};

// The builder's work: builds the embedded program of that name from source for the device, in a
// context of its own, and writes its cache entry into opencl_cache_dir(); with `launches`, compiles
// the program's launches into it as well. Answers what went wrong with the entry, or nothing.
std::string build_into_cache(cl_device_id device, const std::string& program_name,
                             CompiledLaunches* launches = nullptr);
// The helper's work: builds the embedded program from source (the runtime finds the builder's build in
// its own cache) and launches the kernels `launches` names, so that the runtime's cache holds their
// compilations; writes no entry. Answers what went wrong, or nothing.
std::string launch_into_runtime_cache(cl_device_id device, const std::string& program_name,
                                      CompiledLaunches& launches);
// For a builder about to end while build_into_cache runs on another thread: removes the lock file of
// that build, which would otherwise be left behind. The process must end at once afterwards.
void abandon_build_into_cache();

// Finds or builds the kernel for the queue's (context, device); the caller holds global_gpu_lock().
// The kernel stays owned by the cache. Throws std::runtime_error.
cl_kernel find_kernel(cl_command_queue command_queue, const std::string& kernel_name,
                      const std::string& library_path);

}  // namespace opencl

}  // namespace korvesta
