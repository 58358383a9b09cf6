// The whole film filter as one render call runs it (built from the State, given its textures,
// processed, dropped) with the product build's default State (tool mask 0x10105: input with CA
// reduction, grain, output) at 1920 x 1080 and 3840 x 2160, beside the grain pass alone on the same
// frames: ms per frame (the queue is drained every iteration) and the process's peak resident memory
// (the CPU OpenCL device keeps its images in host memory, so this covers the textures too). Run one
// size per process (--benchmark_filter) for a per-size peak. The film filter also runs with the grain
// switched off, which leaves every other pass of the chain running, and each case reports the CPU
// time of the whole process per frame (all device threads), which other load on a shared machine
// disturbs far less than the wall-clock time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "korvesta/framework/pipeline/Film.h"
#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/ToolMask.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/gpu/DeviceCache.h"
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
void run_film_filter(benchmark::State& state, const State& film_state, bool fresh = false) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  const auto source = frame(width, height, true);
  const auto destination = frame(width, height, false);
  processor::KeptFilm kept;
  time_frames(state, [&] {
    if (fresh) kept.reset();
    processor::Film& film = kept.get(bench_queue(), film_state);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    film.release_textures();
  });
}

void BM_FilmFilter(benchmark::State& state) { run_film_filter(state, product_state()); }

// The product chain built anew for every frame.
void BM_FilmFilterFreshChain(benchmark::State& state) { run_film_filter(state, product_state(), true); }

// Every pass of the product chain but the grain: the colour transforms, white balance and output blend.
void BM_FilmFilterGrainOff(benchmark::State& state) {
  State film_state = product_state();
  film_state.grain_options.enabled = false;
  run_film_filter(state, film_state);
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
BENCHMARK(BM_FilmFilterFreshChain)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmFilterGrainOff)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
