// The whole film filter as one render call runs it (built from the State, given its textures,
// processed, dropped) with the product build's default State (tool mask 0x10105: input with CA
// reduction, grain, output) at 1920 x 1080 and 3840 x 2160, beside the grain pass alone on the same
// frames: ms per frame (the queue is drained every iteration) and the process's peak resident memory
// (the CPU OpenCL device keeps its images in host memory, so this covers the textures too). Run one
// size per process (--benchmark_filter) for a per-size peak. The film filter also runs with the grain
// switched off, which leaves every other pass of the chain running, and each case reports the CPU
// time of the whole process per frame (all device threads), which other load on a shared machine
// disturbs far less than the wall-clock time. With the grain off the film filter also runs with
// its pointwise passes one launch each (fusing off, as before they shared launches), and each pass
// of that road runs alone on the frame, which shows where its time goes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "korvesta/framework/pipeline/Base.h"
#include "korvesta/framework/pipeline/Film.h"
#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/Post.h"
#include "korvesta/framework/pipeline/ToolMask.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"
#include "BenchCounters.h"
#include "BenchFrames.h"

namespace {

using namespace korvesta;
using bench::bench_queue;
using bench::time_frames;

std::shared_ptr<TextureHolder> frame(std::uint64_t width, std::uint64_t height, bool with_pixels) {
  return bench::ramp_frame(width, height, with_pixels, bench::FrameAlpha::ramp_down);
}

State product_state() {
  State state = default_state();
  processor::set_include_flags(state, processor::product_tool_mask);
  return state;
}

// Through a filter kept from frame to frame, as an effect instance renders; with `fresh`, through a
// filter built for every frame.
void run_film_filter(benchmark::State& state, const State& film_state, bool fresh = false, bool fused = true) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  const auto source = frame(width, height, true);
  const auto destination = frame(width, height, false);
  processor::KeptFilm kept;
  time_frames(state, [&] {
    if (fresh) kept.reset();
    processor::Film& film = kept.get(bench_queue(), film_state);
    film.set_fuse_pointwise_passes(fused);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    film.release_textures();
  });
}

void BM_FilmFilter(benchmark::State& state) { run_film_filter(state, product_state()); }

// The product chain with every pass in a launch of its own.
void BM_FilmFilterUnfused(benchmark::State& state) { run_film_filter(state, product_state(), false, false); }

// The product chain built anew for every frame.
void BM_FilmFilterFreshChain(benchmark::State& state) { run_film_filter(state, product_state(), true); }

State grain_off_state() {
  State film_state = product_state();
  film_state.grain_options.enabled = false;
  return film_state;
}

// Every pass of the product chain but the grain: the colour transforms, white balance and output blend.
void BM_FilmFilterGrainOff(benchmark::State& state) { run_film_filter(state, grain_off_state()); }

// The same with every pass in a launch of its own.
void BM_FilmFilterGrainOffUnfused(benchmark::State& state) { run_film_filter(state, grain_off_state(), false, false); }

// Pass number range(2) of the grain-off road (base chain, then post chain) alone, from the source
// frame into a destination frame; its name is the benchmark's label.
void BM_GrainOffPass(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  const auto index = static_cast<std::size_t>(state.range(2));
  const auto source = frame(width, height, true);
  const auto destination = frame(width, height, false);
  processor::Film film(bench_queue(), grain_off_state(), false, nullptr, nullptr, nullptr, "",
                       processor::default_wait_until_completed, "");
  film.set_source(source);
  const auto base_passes = film.get_base()->enabled_kernels();
  const auto post_passes = film.get_post()->enabled_kernels();
  if (!base_passes || !post_passes) {
    state.SkipWithError("a chain holds a nested filter");
    return;
  }
  std::vector<std::shared_ptr<Kernel>> passes = *base_passes;
  passes.insert(passes.end(), post_passes->begin(), post_passes->end());
  if (index >= passes.size()) {
    state.SkipWithError("the road has fewer passes");
    return;
  }
  std::vector<std::string> names;
  for (const auto& item : film.get_base()->items()) {
    if (item.enabled) names.push_back(item.name);
  }
  for (const auto& item : film.get_post()->items()) {
    if (item.enabled) names.push_back(item.name);
  }
  state.SetLabel(names.at(index));
  const auto& pass = passes[index];
  time_frames(state, [&] { pass->process(source, destination); });
}

void BM_GrainPassAlone(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  auto pass = std::make_shared<FilmGrainKernel>(bench_queue(), product_state(), frame(width, height, true),
                                                frame(width, height, false));
  time_frames(state, [&] { pass->process(); });
}

}  // namespace

BENCHMARK(BM_GrainPassAlone)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmFilter)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmFilterUnfused)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmFilterFreshChain)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmFilterGrainOff)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmFilterGrainOffUnfused)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GrainOffPass)
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
