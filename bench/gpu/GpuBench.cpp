// Program build without any cache, warm start from the binary cache, and a 1920x1080 pass kernel.
// Each reports milliseconds per iteration; the counters give the program binary's size and the
// process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"

namespace {

namespace fs = std::filesystem;

std::string bench_folder(const std::string& name) {
  const fs::path path = fs::temp_directory_path() / ("korvesta-bench-gpu-" + std::to_string(::getuid())) / name;
  fs::remove_all(path);
  fs::create_directories(path);
  ::chmod(path.parent_path().c_str(), 0700);
  ::chmod(path.c_str(), 0700);
  return path.string();
}

double peak_memory_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A fresh registry gives a new context, so the program is looked up and built again.
void build_on_new_context() {
  korvesta::gpu_device_cache cache;
  cl_command_queue queue = cache.get_command_queue(cache.get_compute_device_list().front()->get_id());
  korvesta::Function function(queue, "kernel_korvesta_pass", true);
  benchmark::DoNotOptimize(function.get_max_work_group_size());
}

std::uint64_t cache_file_size(const std::string& folder) {
  std::uint64_t size = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    size += entry.file_size();
  }
  return size;
}

void BM_ProgramColdBuild(benchmark::State& state) {
  std::string folder;
  for (auto _ : state) {
    state.PauseTiming();
    folder = bench_folder("cold");
    korvesta::set_opencl_cache_dir(folder);
    state.ResumeTiming();
    build_on_new_context();
  }
  state.counters["binary_bytes"] = static_cast<double>(cache_file_size(folder));
  state.counters["peak_MB"] = peak_memory_mb();
}
BENCHMARK(BM_ProgramColdBuild)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ProgramWarmStart(benchmark::State& state) {
  const std::string folder = bench_folder("warm");
  korvesta::set_opencl_cache_dir(folder);
  build_on_new_context();
  for (auto _ : state) {
    build_on_new_context();
  }
  state.counters["binary_bytes"] = static_cast<double>(cache_file_size(folder));
  state.counters["peak_MB"] = peak_memory_mb();
}
BENCHMARK(BM_ProgramWarmStart)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PassKernel1080p(benchmark::State& state) {
  korvesta::set_opencl_cache_dir(bench_folder("pass"));
  auto& registry = korvesta::get_gpu_device_cache();
  cl_command_queue queue = registry.get_command_queue(registry.get_compute_device_list().front()->get_id());
  korvesta::TextureDesc desc;
  desc.width = 1920;
  desc.height = 1080;
  std::vector<float> pixels(desc.width * desc.height * 4, 0.5f);
  auto source = korvesta::TextureHolder::Make(queue, desc, pixels.data());
  korvesta::TextureDesc out_desc = desc;
  out_desc.width = static_cast<std::uint64_t>(state.range(0));
  out_desc.height = static_cast<std::uint64_t>(state.range(1));
  auto destination = korvesta::TextureHolder::Make(queue, out_desc);
  korvesta::PassKernel kernel(queue, source, destination, true);
  kernel.process();  // the driver compiles the kernel for its launch size on the first launch
  for (auto _ : state) {
    kernel.process();
  }
  registry.return_command_queue(queue);
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
  state.counters["peak_MB"] = peak_memory_mb();
}
BENCHMARK(BM_PassKernel1080p)->Args({1920, 1080})->Args({960, 540})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // PoCL keeps compiled programs in its own cache; without this the cold build would measure it.
  ::setenv("POCL_KERNEL_CACHE", "0", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
