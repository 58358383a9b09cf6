#pragma once

// The OpenCL queue of the GPU fuzz targets: the first compute device of the process-wide pool (PoCL's
// CPU device on the CI machine), with the binary cache kept in the per-user container so that only
// the first run of a tree compiles the kernel program.

#include <CL/cl.h>

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Program.h"

namespace korvesta::fuzz {

inline cl_command_queue gpu_queue() {
  static const cl_command_queue queue = [] {
    scratch();
    set_opencl_cache_dir(std::string(std::getenv("KORVESTA_USER_LOCAL")) + "/opencl_cache");
    gpu_device_cache& cache = get_gpu_device_cache();
    return cache.get_command_queue(cache.get_compute_device_list().front()->get_id());
  }();
  return queue;
}

}  // namespace korvesta::fuzz
