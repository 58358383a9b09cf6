#pragma once

// The OpenCL queue and the frames of the pipeline benchmarks.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"
#include "BenchCounters.h"

namespace korvesta::bench {

// The first device's queue; the program binaries go to a private folder of the temporary folder.
inline cl_command_queue bench_queue() {
  static cl_command_queue queue = [] {
    const auto folder = std::filesystem::temp_directory_path() / "korvesta-bench-opencl-cache";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    set_opencl_cache_dir(folder.string());
    auto& cache = get_gpu_device_cache();
    const auto devices = cache.get_compute_device_list();
    if (devices.empty()) {
      throw std::runtime_error("no OpenCL device");
    }
    return cache.get_command_queue(devices.front()->get_id());
  }();
  return queue;
}

enum class FrameAlpha { opaque, ramp_down };

// A float frame: with pixels, a horizontal grey ramp whose alpha is 1 or ramps down the frame;
// without, uninitialised (a destination).
inline std::shared_ptr<TextureHolder> ramp_frame(std::uint64_t width, std::uint64_t height, bool with_pixels,
                                                 FrameAlpha alpha = FrameAlpha::opaque) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = TextureDesc::float32;
  std::vector<float> pixels;
  if (with_pixels) {
    pixels.resize(width * height * 4);
    for (std::uint64_t y = 0; y < height; ++y) {
      for (std::uint64_t x = 0; x < width; ++x) {
        float* p = &pixels[(y * width + x) * 4];
        p[0] = p[1] = p[2] = static_cast<float>(x) / static_cast<float>(width);
        p[3] = alpha == FrameAlpha::opaque ? 1.0f : static_cast<float>(y) / static_cast<float>(height);
      }
    }
  }
  return TextureHolder::Make(bench_queue(), desc, with_pixels ? pixels.data() : nullptr);
}

// Times `work` (one frame's calls) per iteration with the queue drained after each frame, after one
// untimed warm-up frame unless `warm_up` is false, and reports the counters.
template <typename Work>
void time_frames(benchmark::State& state, Work&& work, bool warm_up = true) {
  if (warm_up) {
    work();
    clFinish(bench_queue());
  }
  const double cpu_at_start = process_cpu_ms();
  for (auto _ : state) {
    work();
    clFinish(bench_queue());
  }
  report(state, cpu_at_start);
}

}  // namespace korvesta::bench
