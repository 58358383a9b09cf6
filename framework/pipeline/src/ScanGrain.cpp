/*
 * Softens the source into the destination and then lays grain over the result, with a grain size
 * that follows the frame size. set_state() has to see each new state, because it derives options_
 * from it, while process() computes the remaining arguments at launch. process() holds
 * storage_mutex_ from the softening to the last band of rows, since storage_ and timer_ are shared
 * between calls.
 */
#include "korvesta/framework/pipeline/ScanGrain.h"

#include <algorithm>

#include "korvesta/base/FrameRandom.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// The frame size the scan grain's period is tuned for.
constexpr float reference_width = 1920.0f;
constexpr float reference_height = 1080.0f;
// Noise period at the reference size and scale 1, in pixels.
constexpr float reference_period = 2.4f;
// Softening strength of the scan grain, and its share of the analogue grain's amount.
constexpr float softening = 1.87f;
constexpr float amount_share = 0.5f;

float normalized_scale(const states::Grain& grain) {
  return states::RangedOption{grain.scale.value, grain.scale.min, grain.scale.max}.normalized();
}

}  // namespace

// The larger side ratio sets the grain size. A 3840 by 1080 frame gives max(2, 1) = 2, so at a
// normalized scale of 1 the period is 2 * 2.4 = 4.8 pixels.
ScanGrainArguments scan_grain_arguments(const states::Grain& grain, float width, float height) {
  ScanGrainArguments arguments;
  arguments.scale = std::max(width / reference_width, height / reference_height) * normalized_scale(grain) *
                    reference_period;
  arguments.amount = grain_option_curve(grain.amount) * amount_share;
  arguments.shadows = grain_option_curve(grain.shadows);
  arguments.midtones = grain_option_curve(grain.midtones);
  arguments.highlights = grain_option_curve(grain.highlights);
  return arguments;
}

// The radius grows with grain size and amount, so an amount curve of 0 means no softening. With a
// normalized scale of 0.5, and resolution, compensation and amount curve all 1, it is 0.5 * 1.87 =
// 0.935. The compensation is a divisor and must not be 0.
float scan_grain_softening_radius(const states::Grain& grain, const states::CanvasSize& canvas, float width,
                                  float height) {
  const float resolution = grain.resolution_factor.remap_value();
  const float e = grain_size_compensation(canvas, width, height);
  return std::max(0.0f, normalized_scale(grain) * resolution / e) * softening * grain_option_curve(grain.amount);
}

ScanGrainKernel::ScanGrainKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_scan_grain", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_(sanitized_canvas(state.grain_options.canvas_size)) {
  // state_ is already filled by the initialiser list; the call is needed for options_, which is
  // derived from it.
  set_state(state);
}

ScanGrainKernel::~ScanGrainKernel() = default;

void ScanGrainKernel::set_state(const State& state) {
  state_ = state;
  options_ = FilmGrainGenerator::make_options(state_.grain_options);
}

void ScanGrainKernel::setup(CommandEncoder& encoder) { Kernel::setup(encoder); }

void ScanGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) {
    return;
  }
  const std::lock_guard lock(storage_mutex_);
  const auto& grain = state_.grain_options;
  const float width = static_cast<float>(destination->get_width());
  const float height = static_cast<float>(destination->get_height());
  // The grain is laid over what the destination holds, so the softened source has to be there
  // first.
  soften_for_grain(get_command_queue(), grain.resolution_type,
                   scan_grain_softening_radius(grain, canvas_, width, height), source, destination,
                   get_wait_completed(), get_library_path(), &storage_);

  timer_ = frame_timer(state_.frame.seed, state_.frame.time, RandomStream::scan_grain);
  const auto limits = get_max_texture_size(1);
  // The device's largest image size goes in with the frame size, since a supersampled frame must
  // still fit in one texture.
  const std::uint32_t factor = grain_supersampling(state_.frame.render_scale, destination->get_width(),
                                                   destination->get_height(), limits.width, limits.height);
  lay_grain_at_frame_scale(
      get_command_queue(), destination, factor, get_wait_completed(), get_library_path(),
      [&](const std::shared_ptr<TextureHolder>& frame) {
        // Computed from the frame handed in, not from the destination, so the period grows with
        // supersampling and the grain keeps its size in the final picture. For a 1920 by 1080
        // destination worked on at 3840 by 2160, the period at normalized scale 1 goes from 2.4 to
        // 4.8.
        const auto arguments = scan_grain_arguments(grain, static_cast<float>(frame->get_width()),
                                                    static_cast<float>(frame->get_height()));
        // The kernel reads and writes the same frame, so each band of rows is read from a snapshot
        // and not from texels already overwritten.
        lay_over_row_snapshots(
            get_command_queue(), frame, 0, frame->get_height(),
            [&](const TextureHolder& snapshot, std::uint64_t first, std::uint64_t end) {
        execute([&](CommandEncoder& encoder) {
          encoder.set(snapshot, 0);
          encoder.set(*frame, 1);
          encoder.set(arguments.scale, 2);
          encoder.set(arguments.amount, 3);
          encoder.set(arguments.shadows, 4);
          encoder.set(arguments.midtones, 5);
          encoder.set(arguments.highlights, 6);
          encoder.set(options_.cluster_size, 7);
          encoder.set(options_.colored, 8);
          encoder.set(options_.color, 9);
          encoder.set(rotation_in_one_turn(options_.rotation), 10);
          encoder.set(timer_, 11);
          encoder.set(static_cast<std::int32_t>(first), 12);
          encoder.set(static_cast<std::int32_t>(first), 13);
          // Only the band's rows are launched: first 512 and end 1024 give 512 rows. The kernel
          // learns the band's place in the frame from the bound first row.
          return CommandEncoder::Size{frame->get_width(), end - first, 1};
        });
            });
      });
}

}  // namespace korvesta
