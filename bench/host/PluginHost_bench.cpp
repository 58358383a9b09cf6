// The product bundle end to end in the project's own host: fetch, upload, film filter, download, at
// 1920 x 1080 and 3840 x 2160, with the frame in host memory and in the host's OpenCL buffers. One
// instance renders every frame of a benchmark after one untimed frame, so the program comes from the
// instance's caches and, as in a host that keeps its frame buffers, the host's frame images, the
// output frame and the plug-in's staging buffers and textures are those of the frame before; ms per frame and the process's peak resident memory (the CPU OpenCL device keeps
// its images in host memory). BM_NewInstanceFirstFrame loads the bundle anew for every frame: the
// cost of a new instance's first frame with the binary cache warm; BM_NewProcessFirstFrame starts
// the host program anew for every frame. Run one size per process (--benchmark_filter) for a
// per-size peak.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/ofxhost/Host.h"
#include "korvesta/ofxhost/Image.h"

namespace {

using korvesta::ofxhost::FloatImage;
using korvesta::ofxhost::Host;
using korvesta::ofxhost::RenderOptions;

// The plug-in's container (and binary cache) goes to a private scratch folder unless the caller
// named one.
void use_bench_container() {
  if (std::getenv("KORVESTA_USER_LOCAL") != nullptr) {
    return;
  }
  const auto folder = std::filesystem::temp_directory_path() / ("korvesta-bench-user-" + std::to_string(::getuid()));
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ::setenv("KORVESTA_USER_LOCAL", folder.c_str(), 1);
}

FloatImage frame(int width, int height) {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = p[1] = p[2] = static_cast<float>(x) / static_cast<float>(width);
      p[3] = 1.0f;
    }
  }
  return image;
}

// User and system time of every thread of the process, in ms: on a CPU OpenCL device the work of a
// frame, less sensitive than the wall-clock time to other load on the machine.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void report(benchmark::State& state, double cpu_ms_at_start) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["process_cpu_ms"] =
      (process_cpu_ms() - cpu_ms_at_start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void render_frames(benchmark::State& state, const char* bundle) {
  use_bench_container();
  const FloatImage source = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  RenderOptions options;
  options.openCL = state.range(2) != 0;
  Host host;
  host.loadBundle(bundle);
  host.describe();
  auto instance = host.createInstance();
  // The output frame stays, as a host's frame buffer does.
  FloatImage output;
  instance->renderInto(source, output, options);
  double time = 0.0;
  const double cpu_at_start = process_cpu_ms();
  for (auto _ : state) {
    options.time = ++time;
    benchmark::DoNotOptimize(instance->renderInto(source, output, options));
    host.clearMessages();
  }
  report(state, cpu_at_start);
}

void BM_PluginFrame(benchmark::State& state) { render_frames(state, KORVESTA_GRAIN_BUNDLE); }

#ifdef KORVESTA_HOST_PATH_BUNDLE
// The same frames through a bundle whose contexts switch the film look off: the host's own work,
// the image fetch, the upload and the download, without the film filter.
void BM_HostPathFrame(benchmark::State& state) { render_frames(state, KORVESTA_HOST_PATH_BUNDLE); }
#endif

void BM_NewInstanceFirstFrame(benchmark::State& state) {
  use_bench_container();
  const FloatImage source = frame(64, 48);
  {
    // Makes sure the binary cache holds the program before timing.
    Host host;
    host.loadBundle(KORVESTA_GRAIN_BUNDLE);
    host.describe();
    host.createInstance()->render(source);
  }
  const double cpu_at_start = process_cpu_ms();
  for (auto _ : state) {
    Host host;
    host.loadBundle(KORVESTA_GRAIN_BUNDLE);
    host.describe();
    benchmark::DoNotOptimize(host.createInstance()->render(source));
  }
  report(state, cpu_at_start);
}

// A new process of the project's host renders one small frame with the binary cache warm: start,
// bundle load, program from the cache, first frame, exit. The grain generator makes its grain at the
// canvas size whatever the frame size, so the run with the grain switched off shows the start itself.
void BM_NewProcessFirstFrame(benchmark::State& state) {
  use_bench_container();
  const auto folder = std::filesystem::path(std::getenv("KORVESTA_USER_LOCAL")) / "new-process";
  std::filesystem::create_directories(folder);
  const std::string input = (folder / "in.exr").string();
  const std::string output = (folder / "out.exr").string();
  korvesta::ofxhost::writeImage(input, frame(64, 48));
  std::vector<std::string> args = {KORVESTA_OFX_HOST_EXE, KORVESTA_GRAIN_BUNDLE, "--input", input, "--output", output};
  if (state.range(0) == 0) {
    args.insert(args.end(), {"--set", "grainEnabled=false"});
  }
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const auto run = [&] {
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      return false;
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // Makes sure the binary cache holds the program before timing.
  if (!run()) {
    state.SkipWithError("the host could not render");
    return;
  }
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("the host could not render");
      return;
    }
  }
}

void frame_sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"width", "height", "opencl"})
      ->Args({64, 48, 0})
      ->Args({1920, 1080, 0})
      ->Args({1920, 1080, 1})
      ->Args({3840, 2160, 0})
      ->Args({3840, 2160, 1})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

BENCHMARK(BM_NewProcessFirstFrame)->ArgName("grain")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NewInstanceFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PluginFrame)->Apply(frame_sizes);
#ifdef KORVESTA_HOST_PATH_BUNDLE
BENCHMARK(BM_HostPathFrame)->Apply(frame_sizes);
#endif

BENCHMARK_MAIN();
