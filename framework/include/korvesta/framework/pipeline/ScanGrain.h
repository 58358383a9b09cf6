#pragma once

// ScanGrainKernel: the noise grain pass ("Noise Grain" generator mode). After the same
// film-resolution softening as the analogue grain, one launch of "kernel_scan_grain" computes the
// grain directly on the softened image (no grain texture) and blends it over with opacity 0.5;
// the output is opaque. It takes no overscan mask.

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/framework/pipeline/FilmGrain.h"

namespace korvesta {

struct ScanGrainArguments {
  // max(width / 1920, height / 1080) x normalized scale x 2.4: the noise period follows the frame
  // size relative to HD.
  float scale = 1.0f;
  // Half the analogue grain's strength: grain_option_curve(amount) x 0.5.
  float amount = 0.0f;
  float shadows = 0.0f;
  float midtones = 0.0f;
  float highlights = 0.0f;
};
ScanGrainArguments scan_grain_arguments(const states::Grain& grain, float width, float height);

// max(0, n_scale x res / e) x 1.87 x grain_option_curve(amount).
float scan_grain_softening_radius(const states::Grain& grain, const states::CanvasSize& canvas, float width,
                                  float height);

class ScanGrainKernel : public Kernel {
 public:
  ScanGrainKernel(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~ScanGrainKernel() override;

  // Copies the State and rebuilds the options with the rules of FilmGrainGenerator::make_options.
  void set_state(const State& state);

  using Kernel::process;
  // Soften source into destination with the pass's radius (whatever its value), then one launch on
  // the destination, reading it in place. Nothing happens without source or destination.
  void process() override;
  void setup(CommandEncoder& encoder) override;

  const State& get_state() const { return state_; }
  const states::CanvasSize& get_canvas() const { return canvas_; }
  const FilmGrainGenerator::Options& get_options() const { return options_; }
  // The time value of the last launch: frame_timer of the State's frame, so one frame always gets
  // one grain pattern.
  float get_timer() const { return timer_; }

 private:
  State state_;
  states::CanvasSize canvas_;
  FilmGrainGenerator::Options options_;
  float timer_ = 0.0f;
  // The softening buffers kept between frames; the mutex keeps two renders on one pass from
  // sharing them.
  std::mutex storage_mutex_;
  GrainWorkStorage storage_;
};

}  // namespace korvesta
