// A process whose OpenCL compiler ends it in the middle of a build, as the runtime's compiler does
// when it cannot write its output (a full disk): one program is built and cached first, then the
// file size limit is set so low that the next build's output fails to be written.
//
//   korvesta-exit-in-build <binary cache folder> <file size limit in bytes>
//
// Exit status: the compiler's (1 here) when it ends the process as expected; 0 when the second
// build came back (the limit did not stop it); 2 for a wrong command line; 3 when the first build
// failed.

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Program.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  korvesta::set_opencl_cache_dir(argv[1]);
  const rlim_t size_limit = std::strtoul(argv[2], nullptr, 10);
  const auto& programs = korvesta::kernel_programs();
  const korvesta::KernelProgramSource* first = nullptr;
  const korvesta::KernelProgramSource* second = nullptr;
  for (const auto& program : programs) {
    if (program.kernels.empty()) {
      continue;
    }
    if (first == nullptr) {
      first = &program;
    } else if (second == nullptr) {
      second = &program;
    }
  }
  if (first == nullptr || second == nullptr) {
    return 3;
  }
  korvesta::gpu_device_cache cache;
  cl_command_queue queue = cache.get_command_queue(cache.get_compute_device_list().front()->get_id());
  std::lock_guard lock(korvesta::global_gpu_lock());
  try {
    korvesta::opencl::find_kernel(queue, first->kernels.front(), "");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "first build failed: %s\n", error.what());
    return 3;
  }
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{size_limit, size_limit};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  try {
    korvesta::opencl::find_kernel(queue, second->kernels.front(), "");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "second build failed: %s\n", error.what());
  }
  return 0;
}
