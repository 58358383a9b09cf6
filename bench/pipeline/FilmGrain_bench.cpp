// The grain passes on a mid-grey ramp frame at 1920 x 1080 and 3840 x 2160 (the film grain pass at
// 1280 x 720 too, where it renders only the texels its boxes read) with the default grain
// record (canvas 5200 x 3100, about 17 M grain texels per frame): ms per frame (the queue is
// drained every iteration), the process's CPU time per frame and its peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/ScanGrain.h"
#include "korvesta/framework/state/Settings.h"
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
  return bench::ramp_frame(width, height, with_pixels, bench::FrameAlpha::opaque);
}

// The half-float grain buffer of the pass for frames of width x height with the default canvas.
struct GrainBuffer {
  // An OpenCL buffer has no width or height of its own, so the size travels with it to
  // process_into and process_from.
  GrainTextureSize size;
  std::shared_ptr<MemoryHolder> buffer;
};

GrainBuffer grain_buffer(std::uint64_t width, std::uint64_t height) {
  const auto size = film_grain_texture_size(states::CanvasSize{}, width, height, 16384, 16384);
  // Three half floats make 6 bytes per grain texel, so about 17 M texels take roughly 102 MB. No
  // initial data is passed, and the host may not map or read the buffer.
  return {size, MemoryHolder::Make(bench_queue(), nullptr, size.width * size.height * 3 * sizeof(std::uint16_t),
                                   MemoryHolder::host_no_access)};
}

void BM_FilmGrainPass(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  auto pass = std::make_shared<FilmGrainKernel>(bench_queue(), State{}, frame(width, height, true),
                                                frame(width, height, false));
  // The pass and its frames are built before this call and reused by each iteration, so their
  // construction is not timed. time_frames also runs one untimed frame first, which keeps
  // first-launch costs out of the mean.
  time_frames(state, [&] { pass->process(); });
}

void BM_FilmGrainGenerator(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  // No second frame is passed, since the grain goes to the buffer given to process_into below.
  auto generator = std::make_shared<FilmGrainGenerator>(bench_queue(), FilmGrainGenerator::make_options(states::Grain{}),
                                                        frame(width, height, true), nullptr);
  // Allocated once, outside the timed work. Its size follows from the canvas and the frame size
  // together, so it is worked out anew for each benchmark size.
  const auto grain = grain_buffer(width, height);
  time_frames(state, [&] { generator->process_into(grain.buffer, grain.size.width, grain.size.height); });
}

void BM_ScanGrainPass(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  auto pass = std::make_shared<ScanGrainKernel>(bench_queue(), State{}, frame(width, height, true),
                                                frame(width, height, false));
  time_frames(state, [&] { pass->process(); });
}

void BM_GrainSoftening(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  const auto source = frame(width, height, true);
  const auto destination = frame(width, height, false);
  // The radius depends on the frame size as well as the grain record and canvas, so it is computed
  // per case, once, before timing starts.
  const float radius = film_grain_softening_radius(states::Grain{}, states::CanvasSize{}, static_cast<float>(width),
                                                   static_cast<float>(height));
  // The buffers a pass keeps between frames.
  GrainWorkStorage storage;
  // The final false skips the warm-up frame, so the first timed iteration starts with newly
  // constructed storage and its cost counts in the mean. The storage lives outside the lambda so
  // that later iterations get the same object.
  time_frames(
      state,
      [&] {
        soften_for_grain(bench_queue(), states::FilmType::negative, radius, source, destination, false, {}, &storage);
      },
      false);
}

void BM_FilmGrainResampler(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  // Both frames are made with pixels here, unlike in the pass benchmarks, where the second one is
  // left uninitialised.
  auto resampler = std::make_shared<impl::FilmGrainKernelImpl>(bench_queue(), State{}, false, frame(width, height, true),
                                                               frame(width, height, true), nullptr, nullptr);
  const auto grain = grain_buffer(width, height);
  // The generator does not run here, so the figure covers the resampling step without the cost of
  // making grain. As with the softening, there is no warm-up frame.
  time_frames(state, [&] { resampler->process_from(grain.buffer, grain.size.width, grain.size.height); }, false);
}

}  // namespace

// Args become range(0) and range(1), here width 1920 and height 1080 for the first case.
// UseRealTime makes wall-clock time decide the iteration count, because the main thread's CPU time
// would miss work done on the device's threads.
BENCHMARK(BM_GrainSoftening)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmGrainResampler)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmGrainPass)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmGrainGenerator)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanGrainPass)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory never falls within a process, so a 1920 x 1080 case run after a 3840 x 2160
// one can report the larger case's peak. Select a single case with --benchmark_filter to get its
// own figure.
BENCHMARK_MAIN();
