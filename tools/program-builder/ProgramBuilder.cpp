// Builds embedded OpenCL programs for one device into the binary cache:
//
//   KorvestaProgramBuilder <cache folder> <device name> <program name>...
//
// The device is the first one of any platform whose CL_DEVICE_NAME is the given name. Exit status 0
// when every program was built and cached, 1 when one was not, 2 for a wrong command line, 3 when no
// device has that name, 4 when the process that started it (named by the environment, see
// program_builder_parent_variable) ended first. Problems go to standard error, one line each.

#include <CL/cl.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/gpu/Program.h"

namespace {

std::string device_name(cl_device_id device) {
  char name[1024] = {};
  if (clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr) != CL_SUCCESS) {
    return {};
  }
  return name;
}

cl_device_id find_device(const std::string& wanted) {
  cl_uint platform_count = 0;
  if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) {
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platform_count);
  if (clGetPlatformIDs(platform_count, platforms.data(), nullptr) != CL_SUCCESS) {
    return nullptr;
  }
  for (cl_platform_id platform : platforms) {
    cl_uint device_count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &device_count) != CL_SUCCESS || device_count == 0) {
      continue;
    }
    std::vector<cl_device_id> devices(device_count);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, device_count, devices.data(), nullptr) != CL_SUCCESS) {
      continue;
    }
    for (cl_device_id device : devices) {
      if (device_name(device) == wanted) {
        return device;
      }
    }
  }
  return nullptr;
}

// A builder whose starter is gone builds for nobody: it ends at once (an entry it was writing is never
// renamed into place, so nothing half-written is left to load).
void end_with_starter() {
  const char* named = std::getenv(korvesta::opencl::program_builder_parent_variable);
  if (named == nullptr) {
    return;  // started by hand
  }
  char* end = nullptr;
  const long parent = std::strtol(named, &end, 10);
  if (end == named || *end != '\0' || parent <= 1) {
    return;
  }
  if (::getppid() != static_cast<pid_t>(parent)) {
    std::_Exit(4);
  }
  std::thread([parent] {
    while (::getppid() == static_cast<pid_t>(parent)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    korvesta::opencl::abandon_build_into_cache();
    std::_Exit(4);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: KorvestaProgramBuilder <cache folder> <device name> <program name>...\n");
    return 2;
  }
  end_with_starter();
  korvesta::set_opencl_cache_dir(argv[1]);
  cl_device_id device = find_device(argv[2]);
  if (!device) {
    std::fprintf(stderr, "KorvestaProgramBuilder: no OpenCL device is named '%s'\n", argv[2]);
    return 3;
  }
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    try {
      if (const std::string problem = korvesta::opencl::build_into_cache(device, argv[i]); !problem.empty()) {
        std::fprintf(stderr, "KorvestaProgramBuilder: %s: %s\n", argv[i], problem.c_str());
        status = 1;
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "KorvestaProgramBuilder: %s: %s\n", argv[i], error.what());
      status = 1;
    }
  }
  return status;
}
