#include "korvesta/framework/pipeline/SourceBoost.h"

namespace korvesta {

SourceBoost::SourceBoost(cl_command_queue command_queue, const State& state,
                         const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_source_boost", source, destination, wait_until_completed, library_path),
      state_(state) {}

SourceBoost::~SourceBoost() = default;

void SourceBoost::setup(CommandEncoder& encoder) {
  const auto& input = state_.input;
  const auto& developer = input.developer;
  encoder.set(input.camera.exposure.compensation, 2);
  encoder.set(developer.contrast.remap_value(), 3);
  encoder.set(developer.midtone_point.remap_value(), 4);
  encoder.set(developer.color_contrast.remap_value(), 5);
  encoder.set(developer.color_boost.remap_value(), 6);
  encoder.set(developer.enabled, 7);
}

}  // namespace korvesta
