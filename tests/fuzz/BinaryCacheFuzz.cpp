// Program-binary cache files as a later process finds them (damaged, truncated, planted): the
// cache answers whether the file for a program is sound, and a file it refuses is gone afterwards
// so that the next build rewrites it. Nothing refused may reach the OpenCL driver.
//
// Input: byte 0 picks how the rest becomes the file: as it is, behind the cache's magic, or behind
// a header whose size and checksum fit the rest (and, rarely, a named pipe, a link to /dev/zero or
// a huge sparse file in its place; those must never count as sound).

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzGpu.h"
#include "korvesta/base/Hash.h"

using namespace korvesta;

namespace {

constexpr char magic[8] = {'K', 'R', 'V', 'S', 'C', 'L', 'B', '1'};
const std::string program_text = "__kernel void fuzz_probe(__global float* out) { out[0] = 1.0f; }\n";

cl_device_id device() {
  static const cl_device_id id = [] {
    cl_device_id found = nullptr;
    clGetCommandQueueInfo(fuzz::gpu_queue(), CL_QUEUE_DEVICE, sizeof(found), &found, nullptr);
    return found;
  }();
  return id;
}

void append_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::gpu_queue();
  // A cache folder of this process alone: the files written here are damaged on purpose.
  const std::string folder = fuzz::scratch() + "/opencl_cache";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  set_opencl_cache_dir(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  const std::string_view rest = input.rest();
  std::string file;
  switch (mode % 3) {
    case 0:
      file = rest;
      break;
    case 1:
      file.assign(magic, sizeof(magic));
      file += rest;
      break;
    default:
      file.assign(magic, sizeof(magic));
      append_u64(file, rest.size());
      append_u64(file, fnv1a64(rest));
      file += rest;
      break;
  }
  const std::string path = opencl_cache_dir() + "/" + opencl::binary_cache_name(program_text, device());
  const fuzz::Planted kind = fuzz::planted_kind(mode);
  if (!fuzz::plant(path, kind, file)) {
    return 0;
  }
  const bool sound = opencl::has_cached_binary(program_text, device());
  std::error_code error;
  if (kind != fuzz::Planted::regular) {
    if (sound) {
      std::fprintf(stderr, "cache took a planted non-file as sound\n");
      std::abort();
    }
    std::filesystem::remove(path, error);
    return 0;
  }
  const bool present = std::filesystem::exists(path, error);
  if (sound != present) {
    std::fprintf(stderr, "cache answered %s but the file is %s\n", sound ? "sound" : "refused",
                 present ? "still there" : "gone");
    std::abort();
  }
  std::filesystem::remove(path, error);
  return 0;
}
