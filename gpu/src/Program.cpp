#include "korvesta/gpu/Program.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "BinaryCache.h"
#include "ProgramBuilders.h"
#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Context.h"
#include "korvesta/gpu/ContextCache.h"

namespace korvesta {

namespace embedded {
extern const unsigned char kernel_program[];
extern const std::uint32_t kernel_program_len;
extern const std::uint32_t kernel_program_count;
extern const char* const kernel_program_names[];
extern const unsigned char* const kernel_program_texts[];
extern const std::uint32_t kernel_program_lengths[];
}  // namespace embedded

namespace {

std::string hex(std::uint64_t value, bool padded) {
  char buffer[17];
  std::snprintf(buffer, sizeof(buffer), padded ? "%016llx" : "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string device_info_string(cl_device_id device, cl_device_info what) {
  std::size_t size = 0;
  if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL device info");
  }
  std::string value(size, '\0');
  if (clGetDeviceInfo(device, what, size, value.data(), nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL device info");
  }
  while (!value.empty() && value.back() == '\0') {
    value.pop_back();
  }
  return value;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skip_space(const std::string& text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                              text[at] == '\\')) {
    ++at;
  }
  return at;
}

// True when the position lies in a macro definition ("#define" and its continued lines).
bool inside_macro(const std::string& text, std::size_t at) {
  std::size_t line_start = text.rfind('\n', at);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  // Back over the lines that the previous line continues (it ends with a backslash).
  while (line_start >= 2 && text[line_start - 2] == '\\') {
    const std::size_t previous = text.rfind('\n', line_start - 2);
    line_start = previous == std::string::npos ? 0 : previous + 1;
  }
  const std::size_t first = text.find_first_not_of(" \t", line_start);
  return first != std::string::npos && text[first] == '#';
}

// The names of the kernels a program text declares: "__kernel" or "kernel", attributes, "void", the
// name, outside macro definitions. Names that macros make are not seen here; the lookup finds them in
// the built programs.
std::vector<std::string> declared_kernels(const std::string& text) {
  std::set<std::string> names;
  for (std::size_t at = text.find("kernel"); at != std::string::npos; at = text.find("kernel", at + 6)) {
    const bool after_underscores =
        at >= 2 && text.compare(at - 2, 2, "__") == 0 && (at == 2 || !is_identifier_char(text[at - 3]));
    const bool starts_word = at == 0 || !is_identifier_char(text[at - 1]) || after_underscores;
    if (!starts_word || (at + 6 < text.size() && is_identifier_char(text[at + 6])) || inside_macro(text, at)) {
      continue;
    }
    std::size_t next = skip_space(text, at + 6);
    while (text.compare(next, 13, "__attribute__") == 0) {
      next = text.find('(', next);
      int depth = 0;
      for (; next != std::string::npos && next < text.size(); ++next) {
        depth += text[next] == '(' ? 1 : text[next] == ')' ? -1 : 0;
        if (depth == 0) {
          break;
        }
      }
      if (next == std::string::npos || next >= text.size()) {
        break;
      }
      next = skip_space(text, next + 1);
    }
    if (next == std::string::npos || text.compare(next, 4, "void") != 0 || next + 4 >= text.size() ||
        is_identifier_char(text[next + 4])) {
      continue;
    }
    const std::size_t name_start = skip_space(text, next + 4);
    std::size_t name_end = name_start;
    while (name_end < text.size() && is_identifier_char(text[name_end])) {
      ++name_end;
    }
    if (name_end > name_start && skip_space(text, name_end) < text.size() && text[skip_space(text, name_end)] == '(') {
      names.insert(text.substr(name_start, name_end - name_start));
    }
  }
  return {names.begin(), names.end()};
}

struct EmbeddedProgram {
  KernelProgramSource source;
  std::uint64_t key = 0;  // the text's hash
};

const std::vector<EmbeddedProgram>& embedded_programs() {
  static const std::vector<EmbeddedProgram> programs = [] {
    std::vector<EmbeddedProgram> list;
    for (std::uint32_t i = 0; i < embedded::kernel_program_count; ++i) {
      EmbeddedProgram program;
      program.source.name = embedded::kernel_program_names[i];
      program.source.text.assign(reinterpret_cast<const char*>(embedded::kernel_program_texts[i]),
                                 embedded::kernel_program_lengths[i]);
      program.source.kernels = declared_kernels(program.source.text);
      program.key = fnv1a64(program.source.text);
      list.push_back(std::move(program));
    }
    return list;
  }();
  return programs;
}

// Kernel names that built programs reported (CL_PROGRAM_KERNEL_NAMES), by program index: these
// include the names that macros make. Guarded by the build lock.
std::map<std::string, std::size_t>& reported_kernels() {
  static std::map<std::string, std::size_t> names;
  return names;
}

std::vector<std::string> program_kernel_names(cl_program program) {
  std::size_t size = 0;
  if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
    return {};
  }
  std::string names(size, '\0');
  if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, names.data(), nullptr) != CL_SUCCESS) {
    return {};
  }
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find_first_of(";", start);
    if (end == std::string::npos) {
      end = names.size();
    }
    std::string name = names.substr(start, end - start);
    while (!name.empty() && name.back() == '\0') {
      name.pop_back();
    }
    if (!name.empty()) {
      list.push_back(std::move(name));
    }
    start = end + 1;
  }
  return list;
}

void report_kernels(std::size_t program_index, cl_program program) {
  for (std::string& name : program_kernel_names(program)) {
    reported_kernels().emplace(std::move(name), program_index);
  }
}

// Build lock: taken inside the global GPU lock around program creation and build.
std::mutex& build_mutex() {
  static std::mutex mutex;
  return mutex;
}

opencl::ProgramCacheStats& stats() {
  static opencl::ProgramCacheStats counters;
  return counters;
}

// Programs and kernels of one (context, device). The context is retained for as long as the entry
// lives, so its handle cannot be reused by another context while kernels of it are cached.
struct DeviceCaches {
  cl_context context = nullptr;
  std::map<std::string, cl_kernel> kernels;
  std::map<std::uint64_t, cl_program> programs;

  explicit DeviceCaches(cl_context the_context) : context(the_context) { clRetainContext(context); }
  DeviceCaches(const DeviceCaches&) = delete;
  DeviceCaches& operator=(const DeviceCaches&) = delete;
  ~DeviceCaches() {
    for (auto& [name, kernel] : kernels) {
      clReleaseKernel(kernel);
    }
    for (auto& [key, program] : programs) {
      if (program) {
        clReleaseProgram(program);
      }
    }
    clReleaseContext(context);
  }
};

// The caches of each device of a context.
using ContextCaches = std::map<cl_device_id, std::unique_ptr<DeviceCaches>>;

// Compilations under way in this process: builds from source or binary, and the binaries taken from
// built programs (which compile every kernel). The runtime's compiler ends the process from inside
// one when it cannot write its output (a full disk), with the runtime's compiler lock held.
std::atomic<int> compilations_under_way{0};

struct Compilation {
  Compilation() { ++compilations_under_way; }
  ~Compilation() { --compilations_under_way; }
  Compilation(const Compilation&) = delete;
  Compilation& operator=(const Compilation&) = delete;
};

// Entries for at most context_cache::max_contexts contexts: a host that makes a new context for
// each render pushes out the oldest, never one an instance renders on (its kept filters would
// rebuild). A Function retains its kernel, so a pushed-out entry never frees a kernel in use.
// Made at first use and given back at unload or exit by the holder below. It is not a function-local
// static: that one would be released at exit whatever else runs.
context_cache::PerContext<ContextCaches>* device_caches_state = nullptr;
std::once_flag device_caches_made;

context_cache::PerContext<ContextCaches>& device_caches() {
  std::call_once(device_caches_made, [] { device_caches_state = new context_cache::PerContext<ContextCaches>; });
  return *device_caches_state;
}

// Releasing a program waits for the runtime's compiler lock. When the process ends from inside a
// compilation, that lock stays held for ever (by the thread now running the exit handlers, or by one
// that will never go on): the caches are then left to the system instead of waiting on it. A library
// that is unloaded and loaded again starts with caches of its own.
struct DeviceCachesHolder {
  DeviceCachesHolder() = default;
  DeviceCachesHolder(const DeviceCachesHolder&) = delete;
  DeviceCachesHolder& operator=(const DeviceCachesHolder&) = delete;
  ~DeviceCachesHolder() {
    if (compilations_under_way.load() == 0) {
      delete device_caches_state;
    }
    device_caches_state = nullptr;
  }
};
DeviceCachesHolder device_caches_holder;

std::atomic<opencl::BuildNoticeListener> build_notice_listener{nullptr};

void build_notice(const std::string& line) {
  plugin_log_info("%s", line.c_str());
  if (const opencl::BuildNoticeListener listener = build_notice_listener.load()) {
    listener(line);
  }
}

std::string device_label(cl_device_id device) {
  try {
    const std::string name = device_info_string(device, CL_DEVICE_NAME);
    return name.empty() ? "an unnamed device" : name;
  } catch (const std::runtime_error&) {
    return "an unnamed device";
  }
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", elapsed.count());
  return text;
}

std::string build_log(cl_program program, cl_device_id device, std::size_t& size) {
  size = 0;
  clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  std::string log(size, '\0');
  if (size > 0) {
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
  }
  while (!log.empty() && log.back() == '\0') {
    log.pop_back();
  }
  return log;
}

std::vector<unsigned char> program_binary(cl_program program) {
  const Compilation compilation;
  cl_uint device_count = 0;
  if (clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof(device_count), &device_count, nullptr) != CL_SUCCESS ||
      device_count == 0) {
    throw std::runtime_error("Unable to get CL_PROGRAM_NUM_DEVICES");
  }
  std::vector<std::size_t> sizes(device_count);
  if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(std::size_t), sizes.data(),
                       nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Unable to get CL_PROGRAM_BINARY_SIZES");
  }
  std::vector<std::vector<unsigned char>> binaries(device_count);
  std::vector<unsigned char*> pointers(device_count);
  for (cl_uint i = 0; i < device_count; ++i) {
    binaries[i].resize(sizes[i]);
    pointers[i] = binaries[i].data();
  }
  if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, pointers.size() * sizeof(unsigned char*), pointers.data(),
                       nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Unable to get CL_PROGRAM_BINARIES");
  }
  return std::move(binaries[0]);
}

// A program from a sound cache file, or null when there is none or the driver refuses it (the file
// is then deleted so that the source build below rewrites it).
cl_program program_from_cache(const std::string& path, cl_context context, cl_device_id device,
                              const std::string& options) {
  bool rejected = false;
  auto binary = opencl::binary_cache::read(path, rejected);
  if (rejected) {
    ++stats().files_rejected;
  }
  if (!binary) {
    return nullptr;
  }
  const opencl::binary_cache::LoadingMark mark(path);
  if (!mark) {
    plugin_log_error(true, "OpenCL binary cache file %s cannot be marked while loading; building from source",
                     path.c_str());
    return nullptr;
  }
  const unsigned char* bytes = binary->data();
  const std::size_t size = binary->size();
  cl_int binary_status = CL_SUCCESS;
  cl_int status = CL_SUCCESS;
  cl_program program = clCreateProgramWithBinary(context, 1, &device, &size, &bytes, &binary_status, &status);
  if (status == CL_SUCCESS && binary_status == CL_SUCCESS && program) {
    const Compilation compilation;
    status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
    if (status == CL_SUCCESS) {
      ++stats().binary_loads;
      return program;
    }
  }
  if (program) {
    clReleaseProgram(program);
  }
  plugin_log_error(true, "OpenCL binary cache file %s refused by the driver (%d); rebuilding it", path.c_str(),
                   static_cast<int>(status));
  std::remove(path.c_str());
  ++stats().files_rejected;
  return nullptr;
}

// The cache entry of every embedded program for the device.
std::vector<opencl::builders::Entry> embedded_entries(const std::string& folder, cl_device_id device,
                                                      const std::string& options) {
  std::vector<opencl::builders::Entry> entries;
  for (const EmbeddedProgram& program : embedded_programs()) {
    entries.push_back({program.source.name, folder + "/" + opencl::binary_cache_name(program.source.text, device, options),
                       program.source.text.size()});
  }
  return entries;
}

// `embedded_index` names the embedded program the text is, which builder processes can build.
cl_program make_program(const std::string& text, const std::string& library_path, const std::string& kernel_name,
                        cl_context context, cl_device_id device, std::optional<std::size_t> embedded_index) {
  std::lock_guard lock(build_mutex());
  const std::string options = opencl::build_options(device);
  std::optional<std::string> cache_path;
  std::optional<std::string> folder = opencl::binary_cache::usable_folder();
  if (folder) {
    cache_path = *folder + "/" + opencl::binary_cache_name(text, device, options);
    if (cl_program program = program_from_cache(*cache_path, context, device, options)) {
      return program;
    }
  }

  const std::string device_name = device_label(device);
  build_notice("building OpenCL program for " + device_name + ", cached afterwards");
  const auto build_start = std::chrono::steady_clock::now();
  if (cache_path && embedded_index &&
      opencl::builders::await(device, device_name, *folder, embedded_entries(*folder, device, options),
                              *embedded_index)) {
    if (cl_program program = program_from_cache(*cache_path, context, device, options)) {
      build_notice("OpenCL program for " + device_name + " built in " + seconds_since(build_start));
      return program;
    }
  }

  const char* source = text.c_str();
  const std::size_t length = text.size();
  cl_int status = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context, 1, &source, &length, &status);
  if (status != CL_SUCCESS || !program) {
    throw std::runtime_error("Unable to create OpenCL program from exampleKernel.cl");
  }
  {
    const Compilation compilation;
    status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
  }
  if (status != CL_SUCCESS) {
    build_notice("OpenCL program for " + device_name + " failed to build after " + seconds_since(build_start));
    std::size_t log_size = 0;
    const std::string log = build_log(program, device, log_size);
    clReleaseProgram(program);
    plugin_log_error(true, "OpenCL Function build Error[%i]: %s", static_cast<int>(status), log.c_str());
    throw std::runtime_error("Unable to build OpenCL program from: '" + library_path + "' on: " + kernel_name +
                             ": \n[" + std::to_string(log_size) + "] " + log);
  }
  ++stats().source_builds;

  // The program just built serves this process; the file only spares later processes the compiler.
  // Taking the binary compiles every kernel of the program (the runtime would otherwise compile each
  // at its first launch), so the notice below comes after it and its time is the whole build.
  if (cache_path) {
    try {
      if (opencl::binary_cache::write(*cache_path, program_binary(program))) {
        ++stats().files_written;
      }
    } catch (const std::exception& error) {
      plugin_log_error(true, "OpenCL binary cache file not written: %s", error.what());
    }
  }
  build_notice("OpenCL program for " + device_name + " built in " + seconds_since(build_start));
  return program;
}


// One program built from source in a context of its own, for build_every_program.
struct SourceBuild {
  std::size_t index = 0;
  cl_int status = CL_SUCCESS;
  std::string log;
  std::vector<std::string> kernels;
  std::string error;  // a failure outside the compiler
  bool keep_binary = false;
  std::vector<unsigned char> binary;  // with keep_binary, the program's binary after a good build
  // Run after a good build, before the binary is taken.
  std::function<void(cl_context, cl_program)> before_binary;
};

void build_apart(SourceBuild& build, cl_device_id device, const std::string& options) {
  const std::string& text = embedded_programs()[build.index].source.text;
  cl_int status = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS || !context) {
    build.status = status == CL_SUCCESS ? CL_INVALID_CONTEXT : status;
    build.error = "Unable to create an OpenCL context for the build";
    return;
  }
  const char* source = text.c_str();
  const std::size_t length = text.size();
  cl_program program = clCreateProgramWithSource(context, 1, &source, &length, &status);
  if (status != CL_SUCCESS || !program) {
    build.status = status == CL_SUCCESS ? CL_INVALID_PROGRAM : status;
    build.error = "Unable to create OpenCL program from exampleKernel.cl";
    clReleaseContext(context);
    return;
  }
  {
    const Compilation compilation;
    build.status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
  }
  std::size_t log_size = 0;
  build.log = build_log(program, device, log_size);
  if (build.status == CL_SUCCESS) {
    build.kernels = program_kernel_names(program);
    if (build.before_binary) {
      build.before_binary(context, program);
    }
    if (build.keep_binary) {
      try {
        build.binary = program_binary(program);
      } catch (const std::exception& error) {
        build.error = error.what();
      }
    }
  }
  clReleaseProgram(program);
  clReleaseContext(context);
}

// The program of the embedded list at `index` for the context, loaded (or built) when it is first
// wanted. Called under the global GPU lock.
cl_program embedded_program(DeviceCaches& caches, std::size_t index, const std::string& kernel_name,
                            cl_context context, cl_device_id device) {
  const EmbeddedProgram& embedded = embedded_programs()[index];
  cl_program& program = caches.programs[embedded.key];
  if (!program) {
    program = make_program(embedded.source.text, "", kernel_name, context, device, index);
    std::lock_guard lock(build_mutex());
    report_kernels(index, program);
  }
  return program;
}

// The bytes of a by-value argument for a launch ahead of need: a one in each lane of the number
// types OpenCL C spells ("uint", "float4", "half2", ...; three lanes take four), nothing for others.
std::vector<unsigned char> ones_argument(const std::string& type_name) {
  std::size_t letters = 0;
  while (letters < type_name.size() && ((type_name[letters] >= 'a' && type_name[letters] <= 'z') ||
                                        type_name[letters] == '_')) {
    ++letters;
  }
  const std::string scalar = type_name.substr(0, letters);
  const std::string lanes_text = type_name.substr(letters);
  std::size_t lanes = 1;
  if (!lanes_text.empty()) {
    if (lanes_text != "2" && lanes_text != "3" && lanes_text != "4" && lanes_text != "8" && lanes_text != "16") {
      return {};
    }
    lanes = static_cast<std::size_t>(std::stoul(lanes_text));
  }
  std::vector<unsigned char> one;
  const auto bytes_of = [&](const auto value) {
    one.resize(sizeof(value));
    std::memcpy(one.data(), &value, sizeof(value));
  };
  if (scalar == "char" || scalar == "uchar" || scalar == "bool") {
    bytes_of(std::uint8_t{1});
  } else if (scalar == "short" || scalar == "ushort") {
    bytes_of(std::uint16_t{1});
  } else if (scalar == "int" || scalar == "uint") {
    bytes_of(std::uint32_t{1});
  } else if (scalar == "long" || scalar == "ulong" || scalar == "size_t") {
    bytes_of(std::uint64_t{1});
  } else if (scalar == "float") {
    bytes_of(1.0f);
  } else if (scalar == "double") {
    bytes_of(1.0);
  } else if (scalar == "half") {
    bytes_of(std::uint16_t{0x3c00});
  } else {
    return {};
  }
  if (lanes != 1 && (scalar == "bool" || scalar == "size_t")) {
    return {};
  }
  std::vector<unsigned char> value;
  for (std::size_t lane = 0; lane < (lanes == 3 ? 4 : lanes); ++lane) {
    value.insert(value.end(), one.begin(), one.end());
  }
  return value;
}

// The memory objects and samplers of one launch ahead, released with it.
class LaunchObjects {
 public:
  explicit LaunchObjects(cl_context context) : context_(context) {}
  LaunchObjects(const LaunchObjects&) = delete;
  LaunchObjects& operator=(const LaunchObjects&) = delete;
  ~LaunchObjects() {
    for (cl_mem memory : memories_) {
      clReleaseMemObject(memory);
    }
    for (cl_sampler sampler : samplers_) {
      clReleaseSampler(sampler);
    }
  }

  // A zeroed buffer of `size` bytes, or null.
  cl_mem buffer(std::size_t size) {
    zeros_.resize(std::max(zeros_.size(), size));
    cl_int status = CL_SUCCESS;
    cl_mem memory = clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, size, zeros_.data(), &status);
    return keep(status == CL_SUCCESS ? memory : nullptr);
  }

  // A zeroed RGBA float image of the kind the type names, four texels along each side (two layers
  // for arrays), or null for a kind it does not know.
  cl_mem image(const std::string& type_name) {
    cl_image_desc desc{};
    desc.image_width = 4;
    if (type_name.find("image1d_buffer") != std::string::npos) {
      desc.image_type = CL_MEM_OBJECT_IMAGE1D_BUFFER;
      desc.buffer = buffer(desc.image_width * 4 * sizeof(float));
      if (desc.buffer == nullptr) {
        return nullptr;
      }
    } else if (type_name.find("image1d_array") != std::string::npos) {
      desc.image_type = CL_MEM_OBJECT_IMAGE1D_ARRAY;
      desc.image_array_size = 2;
    } else if (type_name.find("image1d") != std::string::npos) {
      desc.image_type = CL_MEM_OBJECT_IMAGE1D;
    } else if (type_name.find("image2d_array") != std::string::npos && type_name.find("depth") == std::string::npos) {
      desc.image_type = CL_MEM_OBJECT_IMAGE2D_ARRAY;
      desc.image_height = 4;
      desc.image_array_size = 2;
    } else if (type_name.find("image2d") != std::string::npos && type_name.find("depth") == std::string::npos &&
               type_name.find("msaa") == std::string::npos) {
      desc.image_type = CL_MEM_OBJECT_IMAGE2D;
      desc.image_height = 4;
    } else if (type_name.find("image3d") != std::string::npos) {
      desc.image_type = CL_MEM_OBJECT_IMAGE3D;
      desc.image_height = 4;
      desc.image_depth = 4;
    } else {
      return nullptr;
    }
    const cl_image_format format{CL_RGBA, CL_FLOAT};
    const std::size_t texels = desc.image_width * std::max<std::size_t>(desc.image_height, 1) *
                               std::max<std::size_t>(desc.image_depth, 1) *
                               std::max<std::size_t>(desc.image_array_size, 1);
    zeros_.resize(std::max(zeros_.size(), texels * 4 * sizeof(float)));
    const cl_mem_flags flags =
        desc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER ? CL_MEM_READ_WRITE : CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;
    cl_int status = CL_SUCCESS;
    cl_mem memory = clCreateImage(context_, flags, &format, &desc,
                                  desc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER ? nullptr : zeros_.data(), &status);
    return keep(status == CL_SUCCESS ? memory : nullptr);
  }

  cl_sampler sampler() {
    const cl_sampler_properties properties[] = {CL_SAMPLER_NORMALIZED_COORDS, CL_FALSE, CL_SAMPLER_ADDRESSING_MODE,
                                                CL_ADDRESS_CLAMP_TO_EDGE,     CL_SAMPLER_FILTER_MODE, CL_FILTER_NEAREST,
                                                0};
    cl_int status = CL_SUCCESS;
    cl_sampler made = clCreateSamplerWithProperties(context_, properties, &status);
    if (status != CL_SUCCESS || made == nullptr) {
      return nullptr;
    }
    samplers_.push_back(made);
    return made;
  }

 private:
  cl_mem keep(cl_mem memory) {
    if (memory != nullptr) {
      memories_.push_back(memory);
    }
    return memory;
  }

  cl_context context_;
  std::vector<unsigned char> zeros_;
  std::vector<cl_mem> memories_;
  std::vector<cl_sampler> samplers_;
};

std::string kernel_arg_string(cl_kernel kernel, cl_uint index, cl_kernel_arg_info what) {
  std::size_t size = 0;
  if (clGetKernelArgInfo(kernel, index, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
    return {};
  }
  std::string value(size, '\0');
  if (clGetKernelArgInfo(kernel, index, what, size, value.data(), nullptr) != CL_SUCCESS) {
    return {};
  }
  while (!value.empty() && value.back() == '\0') {
    value.pop_back();
  }
  return value;
}

// What a buffer argument of a launch ahead holds: far more than one block's items index with the
// small sizes the other arguments give.
constexpr std::size_t launch_buffer_bytes = std::size_t{1} << 20;
// The largest record a by-value argument is tried with.
constexpr std::size_t largest_record_bytes = 4096;

// Sets every argument of the kernel for a launch ahead, or answers why it cannot.
std::string set_launch_arguments(cl_kernel kernel, cl_device_id device, LaunchObjects& objects) {
  cl_uint count = 0;
  if (clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof(count), &count, nullptr) != CL_SUCCESS) {
    return "its arguments are not known";
  }
  cl_ulong constant_limit = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, sizeof(constant_limit), &constant_limit, nullptr) !=
      CL_SUCCESS) {
    constant_limit = 0;
  }
  for (cl_uint index = 0; index < count; ++index) {
    cl_kernel_arg_address_qualifier address = 0;
    if (clGetKernelArgInfo(kernel, index, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(address), &address, nullptr) !=
        CL_SUCCESS) {
      return "its arguments are not known";
    }
    const std::string type = kernel_arg_string(kernel, index, CL_KERNEL_ARG_TYPE_NAME);
    const std::string which = "argument " + std::to_string(index) + " (" + type + ")";
    cl_int status = CL_INVALID_ARG_VALUE;
    if (type.find("image") != std::string::npos && type.find('*') == std::string::npos) {
      const cl_mem image = objects.image(type);
      if (image == nullptr) {
        return which + " takes an image this launch cannot make";
      }
      status = clSetKernelArg(kernel, index, sizeof(image), &image);
    } else if (type == "sampler_t") {
      const cl_sampler sampler = objects.sampler();
      if (sampler == nullptr) {
        return which + " takes a sampler this launch cannot make";
      }
      status = clSetKernelArg(kernel, index, sizeof(sampler), &sampler);
    } else if (address == CL_KERNEL_ARG_ADDRESS_LOCAL) {
      return which + " takes local memory of a size only its caller knows";
    } else if (address == CL_KERNEL_ARG_ADDRESS_GLOBAL || address == CL_KERNEL_ARG_ADDRESS_CONSTANT) {
      std::size_t size = launch_buffer_bytes;
      if (address == CL_KERNEL_ARG_ADDRESS_CONSTANT && constant_limit > 0) {
        size = std::min<std::size_t>(size, static_cast<std::size_t>(constant_limit));
      }
      const cl_mem buffer = objects.buffer(size);
      if (buffer == nullptr) {
        return which + ": no buffer could be made";
      }
      status = clSetKernelArg(kernel, index, sizeof(buffer), &buffer);
    } else if (const std::vector<unsigned char> ones = ones_argument(type); !ones.empty()) {
      status = clSetKernelArg(kernel, index, ones.size(), ones.data());
    } else {
      // A record: zeros, as many as the driver takes. One that checks the size takes only the record's
      // own; one that takes any size gets more zeros than the record reads (the project's records are
      // far smaller).
      const std::vector<unsigned char> zeros(largest_record_bytes, 0);
      std::size_t size = largest_record_bytes;
      while (size > 0 && clSetKernelArg(kernel, index, size, zeros.data()) != CL_SUCCESS) {
        --size;
      }
      if (size == 0) {
        return which + " takes a record of a size this launch cannot find";
      }
      status = CL_SUCCESS;
    }
    if (status != CL_SUCCESS) {
      return which + " was refused (" + std::to_string(status) + ")";
    }
  }
  return {};
}

// The block a render launches the kernel with (CommandEncoder): its required work-group size, or the
// one the common launch rule gives for its work-group size.
std::array<std::size_t, 3> render_block(cl_kernel kernel, cl_device_id device) {
  std::size_t required[3] = {0, 0, 0};
  if (clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof(required), required,
                               nullptr) == CL_SUCCESS &&
      required[0] != 0 && required[1] != 0 && required[2] != 0) {
    return {required[0], required[1], required[2]};
  }
  std::size_t size = 0;
  if (clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS ||
      size == 0) {
    if (clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS ||
        size == 0) {
      size = 1;
    }
  }
  const CommandEncoder::ComputeSize launch = CommandEncoder::compute_size(1, 1, 1, size);
  return {launch.block.width, launch.block.height, launch.block.depth};
}

// One launch of one block of each kernel of the program, each with arguments of its own, waited for
// before the next: the runtime compiles each for that block. Answers the kernels launched; `problems`
// gets why the others were not.
std::vector<std::string> launch_each_kernel(cl_context context, cl_device_id device, cl_program program,
                                            const std::vector<std::string>& names, std::string& problems) {
  std::vector<std::string> launched;
  cl_int status = CL_SUCCESS;
  cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &status);
  if (status != CL_SUCCESS || queue == nullptr) {
    problems = "no command queue could be made (" + std::to_string(status) + ")";
    return launched;
  }
  const auto note = [&](const std::string& name, const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + name + ": " + problem;
  };
  for (const std::string& name : names) {
    cl_kernel kernel = clCreateKernel(program, name.c_str(), &status);
    if (status != CL_SUCCESS || kernel == nullptr) {
      note(name, "not made (" + std::to_string(status) + ")");
      continue;
    }
    {
      LaunchObjects objects(context);
      if (const std::string problem = set_launch_arguments(kernel, device, objects); !problem.empty()) {
        note(name, problem);
      } else {
        const std::array<std::size_t, 3> block = render_block(kernel, device);
        const cl_uint dimensions = block[2] > 1 ? 3 : 2;
        status = clEnqueueNDRangeKernel(queue, kernel, dimensions, nullptr, block.data(), block.data(), 0, nullptr,
                                        nullptr);
        if (status == CL_SUCCESS) {
          status = clFinish(queue);
        }
        if (status == CL_SUCCESS) {
          launched.push_back(name);
        } else {
          note(name, "launch refused (" + std::to_string(status) + ")");
        }
      }
    }
    clReleaseKernel(kernel);
  }
  clReleaseCommandQueue(queue);
  return launched;
}

bool mentions(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !is_identifier_char(text[at - 1])) && (end == text.size() || !is_identifier_char(text[end]))) {
      return true;
    }
  }
  return false;
}

// True when the text makes kernel names by token pasting ("kernel_x##n##_y").
bool pastes_kernel_names(const std::string& text) {
  for (std::size_t at = text.find("##"); at != std::string::npos; at = text.find("##", at + 2)) {
    std::size_t start = at;
    while (start > 0 && is_identifier_char(text[start - 1])) {
      --start;
    }
    if (text.compare(start, 7, "kernel_") == 0) {
      return true;
    }
  }
  return false;
}

// The embedded programs to look a kernel up in, most likely first: the one whose text declares it or
// that reported it when built; then those that name it (a macro's argument) or paste names together;
// then the rest.
std::vector<std::size_t> programs_for_kernel(const std::string& kernel_name) {
  std::vector<std::size_t> order;
  {
    std::lock_guard lock(build_mutex());
    if (auto found = reported_kernels().find(kernel_name); found != reported_kernels().end()) {
      order.push_back(found->second);
    }
  }
  const auto& programs = embedded_programs();
  for (std::size_t i = 0; i < programs.size() && order.empty(); ++i) {
    if (std::binary_search(programs[i].source.kernels.begin(), programs[i].source.kernels.end(), kernel_name)) {
      order.push_back(i);
    }
  }
  const auto add_where = [&](const auto& wanted) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      if (std::find(order.begin(), order.end(), i) == order.end() && wanted(programs[i].source.text)) {
        order.push_back(i);
      }
    }
  };
  add_where([&](const std::string& text) { return mentions(text, kernel_name); });
  add_where(pastes_kernel_names);
  add_where([](const std::string&) { return true; });
  return order;
}

}  // namespace

std::uint64_t get_kernel_source(std::string& text) {
  text.assign(reinterpret_cast<const char*>(embedded::kernel_program), embedded::kernel_program_len);
  return fnv1a64(text);
}

const std::vector<KernelProgramSource>& kernel_programs() {
  static const std::vector<KernelProgramSource> sources = [] {
    std::vector<KernelProgramSource> list;
    for (const EmbeddedProgram& program : embedded_programs()) {
      list.push_back(program.source);
    }
    return list;
  }();
  return sources;
}

std::string find_embedded_source(const std::string& library_path) {
  std::string name = library_path;
  for (char& c : name) {
    if (c == '.' || c == '/') {
      c = '_';
    }
  }
  const std::string length_name = name + "_len";
  const char* reason = nullptr;
  const void* text = ::dlsym(RTLD_DEFAULT, name.c_str());
  const void* length = text ? ::dlsym(RTLD_DEFAULT, length_name.c_str()) : nullptr;
  if (!text) {
    reason = "kernel source is not found";
  } else if (!length) {
    reason = "kernel source size is wrong";
  }
  if (reason) {
    throw std::runtime_error("could not find embedded opencl code for '" + library_path + "' error: " + reason);
  }
  return std::string(static_cast<const char*>(text), *static_cast<const std::uint32_t*>(length));
}

namespace opencl {

std::string language_standard_option(cl_device_id device) {
  bool has_2_0 = false;
  bool has_3_0 = false;
  std::size_t size = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, 0, nullptr, &size) == CL_SUCCESS && size > 0) {
    std::vector<cl_name_version> versions(size / sizeof(cl_name_version));
    if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, size, versions.data(), nullptr) == CL_SUCCESS) {
      for (const auto& version : versions) {
        has_2_0 = has_2_0 || CL_VERSION_MAJOR(version.version) == 2;
        has_3_0 = has_3_0 || CL_VERSION_MAJOR(version.version) == 3;
      }
    }
  } else {
    // Devices before OpenCL 3.0 report one "OpenCL C <major>.<minor> ..." string.
    int major = 0;
    int minor = 0;
    try {
      std::sscanf(device_info_string(device, CL_DEVICE_OPENCL_C_VERSION).c_str(), "OpenCL C %d.%d", &major, &minor);
    } catch (const std::exception&) {
    }
    has_2_0 = major == 2;
    has_3_0 = major == 3;
  }
  // A device that offers 2.0 gets it; one offering 3.0 but not 2.0 gets 3.0 (a 2.0 mode without
  // vstore_half* cannot build the program); everything else 1.2.
  if (has_2_0) {
    return "-cl-std=CL2.0";
  }
  if (has_3_0) {
    return "-cl-std=CL3.0";
  }
  return "-cl-std=CL1.2";
}

std::uint64_t local_memory_size(cl_device_id device) {
  cl_ulong size = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_LOCAL_MEM_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS || size == 0) {
    // The least that every full-profile device offers.
    return 32768;
  }
  return size;
}

std::string build_options(cl_device_id device) {
  return language_standard_option(device) +
         " -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant" +
         " -DKRVS_DEVICE_LOCAL_MEM_SIZE=" + std::to_string(local_memory_size(device));
}

std::string binary_cache_name(const std::string& text, cl_device_id device) {
  return binary_cache_name(text, device, build_options(device));
}

std::string binary_cache_name(const std::string& text, cl_device_id device, const std::string& options) {
  const std::string device_name = device_info_string(device, CL_DEVICE_NAME);
  // A new driver, another device version or other options must never reuse an old binary.
  const std::string build_key = device_info_string(device, CL_DRIVER_VERSION) + "\n" +
                                device_info_string(device, CL_DEVICE_VERSION) + "\n" + options;
  return hex(fnv1a64(text), true) + "_" + hex(fnv1a64(device_name), false) + "_" + hex(fnv1a64(build_key), false);
}

bool has_cached_binary(const std::string& text, cl_device_id device) {
  auto folder = binary_cache::usable_folder();
  if (!folder || !device) {
    return false;
  }
  bool rejected = false;
  return binary_cache::read(*folder + "/" + binary_cache_name(text, device), rejected).has_value();
}

void set_build_notice_listener(BuildNoticeListener listener) { build_notice_listener.store(listener); }

ProgramCacheStats program_cache_stats() {
  std::lock_guard lock(build_mutex());
  return stats();
}

cl_kernel find_kernel(cl_command_queue command_queue, const std::string& kernel_name,
                      const std::string& library_path) {
  const Context queue_context(command_queue);
  ContextCaches* context_caches = device_caches().at(queue_context.context, true);
  if (context_caches == nullptr) {
    throw std::runtime_error("Unable to create kernel for: " + kernel_name + " (the queue has no context)");
  }
  auto& slot = (*context_caches)[queue_context.device];
  if (!slot) {
    slot = std::make_unique<DeviceCaches>(queue_context.context);
  }
  DeviceCaches& caches = *slot;
  if (auto found = caches.kernels.find(kernel_name); found != caches.kernels.end()) {
    return found->second;
  }

  if (library_path.empty()) {
    for (std::size_t index : programs_for_kernel(kernel_name)) {
      cl_program program = embedded_program(caches, index, kernel_name, queue_context.context, queue_context.device);
      cl_int status = CL_SUCCESS;
      cl_kernel kernel = clCreateKernel(program, kernel_name.c_str(), &status);
      if (status == CL_SUCCESS && kernel) {
        caches.kernels.emplace(kernel_name, kernel);
        return kernel;
      }
    }
    // A failed kernel is not cached: every later lookup fails the same way.
    throw std::runtime_error("Unable to create kernel for: " + kernel_name);
  }

  const std::uint64_t key = fnv1a64(library_path);
  cl_program& program = caches.programs[key];
  if (!program) {
    const std::string text = find_embedded_source(library_path);
    program = make_program(text, library_path, kernel_name, queue_context.context, queue_context.device,
                           std::nullopt);
  }

  cl_int status = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(program, kernel_name.c_str(), &status);
  // A failed kernel is not cached: every later lookup fails the same way.
  if (status != CL_SUCCESS || !kernel) {
    throw std::runtime_error("Unable to create kernel for: " + kernel_name);
  }
  caches.kernels.emplace(kernel_name, kernel);
  return kernel;
}

std::vector<ProgramBuildReport> build_every_program(cl_device_id device) {
  const std::string options = build_options(device);
  std::vector<ProgramBuildReport> reports;
  for (std::size_t i = 0; i < embedded_programs().size(); ++i) {
    SourceBuild build;
    build.index = i;
    build_apart(build, device, options);
    ProgramBuildReport report;
    report.name = embedded_programs()[i].source.name;
    report.status = build.status;
    report.log = std::move(build.log);
    report.error = std::move(build.error);
    report.kernels = std::move(build.kernels);
    reports.push_back(std::move(report));
  }
  return reports;
}

void set_program_builder(const ProgramBuilderSettings& settings) { builders::configure(settings); }

namespace {

// The lock file of the build into the cache under way, for a builder that ends before it is done.
std::mutex& lock_in_use_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& lock_in_use() {
  static std::string path;
  return path;
}

class LockInUse {
 public:
  explicit LockInUse(const std::string& path) {
    std::lock_guard guard(lock_in_use_mutex());
    lock_in_use() = path;
  }
  LockInUse(const LockInUse&) = delete;
  LockInUse& operator=(const LockInUse&) = delete;
  ~LockInUse() {
    std::lock_guard guard(lock_in_use_mutex());
    lock_in_use().clear();
  }
};

}  // namespace

void abandon_build_into_cache() {
  std::lock_guard guard(lock_in_use_mutex());
  if (!lock_in_use().empty()) {
    // Still held: a builder of another process waiting on it opens the name again and builds.
    ::unlink(lock_in_use().c_str());
    lock_in_use().clear();
  }
}

namespace {

const EmbeddedProgram* embedded_program_named(const std::string& name) {
  const auto& programs = embedded_programs();
  const auto found =
      std::find_if(programs.begin(), programs.end(), [&](const EmbeddedProgram& program) { return program.source.name == name; });
  return found == programs.end() ? nullptr : &*found;
}

// The program's kernels that the launches name.
std::vector<std::string> kernels_to_launch(const std::vector<std::string>& kernels, const CompiledLaunches& launches) {
  const bool every = std::find(launches.kernels.begin(), launches.kernels.end(), "*") != launches.kernels.end();
  std::vector<std::string> names;
  for (const std::string& name : kernels) {
    if (every || std::find(launches.kernels.begin(), launches.kernels.end(), name) != launches.kernels.end()) {
      names.push_back(name);
    }
  }
  return names;
}

// The launches of the named kernels between the hooks around them.
void launch_between_hooks(cl_context context, cl_device_id device, cl_program program,
                          const std::vector<std::string>& names, CompiledLaunches& launches, std::string& problems) {
  if (launches.begin) {
    launches.begin();
  }
  launches.launched = launch_each_kernel(context, device, program, names, problems);
  if (launches.end) {
    launches.end();
  }
}

}  // namespace

std::string launch_into_runtime_cache(cl_device_id device, const std::string& program_name,
                                      CompiledLaunches& launches) {
  const EmbeddedProgram* program = embedded_program_named(program_name);
  if (program == nullptr) {
    return "no embedded program is named " + program_name;
  }
  SourceBuild build;
  build.index = static_cast<std::size_t>(program - embedded_programs().data());
  std::string problems;
  build.before_binary = [&](cl_context context, cl_program built) {
    const std::vector<std::string> names = kernels_to_launch(program_kernel_names(built), launches);
    if (!names.empty()) {
      launch_between_hooks(context, device, built, names, launches, problems);
    }
  };
  build_apart(build, device, build_options(device));
  if (build.status != CL_SUCCESS || !build.error.empty()) {
    return build.error.empty() ? "build failed (" + std::to_string(build.status) + "): " + build.log : build.error;
  }
  launches.problem = problems;
  return {};
}

std::string build_into_cache(cl_device_id device, const std::string& program_name, CompiledLaunches* launches) {
  const EmbeddedProgram* found = embedded_program_named(program_name);
  if (found == nullptr) {
    return "no embedded program is named " + program_name;
  }
  const std::optional<std::string> folder = binary_cache::usable_folder();
  if (!folder) {
    return "the cache folder " + opencl_cache_dir() + " cannot be used";
  }
  const std::string options = build_options(device);
  const std::string path = *folder + "/" + binary_cache_name(found->source.text, device, options);
  // Builders of several processes that start at once build each entry once.
  const binary_cache::BuildLock lock(path);
  const LockInUse in_use(lock ? lock.path() : std::string());
  if (bool rejected = false; lock && binary_cache::read(path, rejected)) {
    return {};
  }
  SourceBuild build;
  build.index = static_cast<std::size_t>(found - embedded_programs().data());
  build.keep_binary = true;
  if (launches != nullptr && launches->built != nullptr) {
    build.before_binary = [&](cl_context, cl_program built) {
      if (!kernels_to_launch(program_kernel_names(built), *launches).empty()) {
        launches->built();
      }
    };
  }
  build_apart(build, device, options);
  if (build.status != CL_SUCCESS) {
    return build.error.empty() ? "build failed (" + std::to_string(build.status) + "): " + build.log : build.error;
  }
  if (!build.error.empty()) {
    return build.error;
  }
  if (!binary_cache::write(path, build.binary)) {
    return "the cache file " + path + " could not be written";
  }
  if (launches == nullptr) {
    return {};
  }
  const std::vector<std::string> names = kernels_to_launch(build.kernels, *launches);
  if (names.empty()) {
    return {};
  }
  // A second build of the program, which the runtime takes from its own cache, is launched before its
  // binary is taken: the first build's binary is fixed once taken.
  SourceBuild launched;
  launched.index = build.index;
  launched.keep_binary = true;
  std::string problems;
  launched.before_binary = [&](cl_context context, cl_program program) {
    launch_between_hooks(context, device, program, names, *launches, problems);
  };
  build_apart(launched, device, options);
  if (launched.status != CL_SUCCESS || !launched.error.empty()) {
    launches->problem = launched.error.empty() ? "the second build failed (" + std::to_string(launched.status) + ")"
                                               : launched.error;
  } else if (launches->launched.empty()) {
    launches->problem = "no kernel was launched: " + problems;
  } else if (!binary_cache::write(path, launched.binary)) {
    launches->problem = "the cache file " + path + " could not be written again";
  } else if (!problems.empty()) {
    // Launched in part: the entry holds what was, the rest compile at their first launch.
    launches->problem = problems;
  }
  return {};
}

}  // namespace opencl

}  // namespace korvesta
