#include "korvesta/gpu/Program.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "BinaryCache.h"
#include "korvesta/framework/common/Hash.h"
#include "korvesta/framework/common/Log.h"
#include "korvesta/gpu/Context.h"

namespace korvesta {

namespace embedded {
extern const unsigned char kernel_program[];
extern const std::uint32_t kernel_program_len;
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

using CacheKey = std::pair<cl_context, cl_device_id>;

std::map<CacheKey, std::unique_ptr<DeviceCaches>>& device_caches() {
  static std::map<CacheKey, std::unique_ptr<DeviceCaches>> caches;
  return caches;
}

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

cl_program make_program(const std::string& text, const std::string& library_path, const std::string& kernel_name,
                        cl_context context, cl_device_id device) {
  std::lock_guard lock(build_mutex());
  const std::string options = opencl::build_options(device);
  std::optional<std::string> cache_path;
  if (auto folder = opencl::binary_cache::usable_folder()) {
    cache_path = *folder + "/" + opencl::binary_cache_name(text, device, options);
    if (cl_program program = program_from_cache(*cache_path, context, device, options)) {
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
  const std::string device_name = device_label(device);
  build_notice("building OpenCL program for " + device_name + ", cached afterwards");
  const auto build_start = std::chrono::steady_clock::now();
  status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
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
  build_notice("OpenCL program for " + device_name + " built in " + seconds_since(build_start));

  // The program just built serves this process; the file only spares later processes the compiler.
  if (cache_path) {
    try {
      if (opencl::binary_cache::write(*cache_path, program_binary(program))) {
        ++stats().files_written;
      }
    } catch (const std::exception& error) {
      plugin_log_error(true, "OpenCL binary cache file not written: %s", error.what());
    }
  }
  return program;
}

}  // namespace

std::uint64_t get_kernel_source(std::string& text) {
  text.assign(reinterpret_cast<const char*>(embedded::kernel_program), embedded::kernel_program_len);
  return fnv1a64(text);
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
  auto& slot = device_caches()[CacheKey{queue_context.context, queue_context.device}];
  if (!slot) {
    slot = std::make_unique<DeviceCaches>(queue_context.context);
  }
  DeviceCaches& caches = *slot;
  if (auto found = caches.kernels.find(kernel_name); found != caches.kernels.end()) {
    return found->second;
  }

  std::string text;
  std::uint64_t key = 0;
  if (library_path.empty()) {
    key = get_kernel_source(text);
    if (text.empty()) {
      throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name + "'");
    }
  } else {
    key = fnv1a64(library_path);
  }

  cl_program& program = caches.programs[key];
  if (!program) {
    if (!library_path.empty()) {
      text = find_embedded_source(library_path);
    }
    program = make_program(text, library_path, kernel_name, queue_context.context, queue_context.device);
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

}  // namespace opencl

}  // namespace korvesta
