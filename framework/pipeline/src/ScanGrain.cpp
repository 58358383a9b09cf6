#include "korvesta/framework/pipeline/ScanGrain.h"

#include <algorithm>

#include "korvesta/framework/pipeline/GrainRandom.h"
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

GrainRandom& scan_random() {
  static GrainRandom random;
  return random;
}

float normalized_scale(const states::Grain& grain) {
  return states::RangedOption{grain.scale.value, grain.scale.min, grain.scale.max}.normalized();
}

}  // namespace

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
  soften_for_grain(get_command_queue(), grain.resolution_type,
                   scan_grain_softening_radius(grain, canvas_, width, height), source, destination,
                   get_wait_completed(), get_library_path(), &storage_);

  const auto arguments = scan_grain_arguments(grain, width, height);
  timer_ = scan_random().next();
  execute([&](CommandEncoder& encoder) {
    encoder.set(*destination, 0);
    encoder.set(*destination, 1);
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
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

void ScanGrainKernel::seed_random_for_testing(std::uint32_t seed) { scan_random().seed_for_testing(seed); }

}  // namespace korvesta
