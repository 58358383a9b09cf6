#include "korvesta/framework/pipeline/OpticalResolution.h"

namespace korvesta {

float deresolution_weights(int channel, std::vector<float>& weights, const std::any& user_data) {
  weights.clear();
  if (!user_data.has_value()) {
    return 1.0f;
  }
  const auto& options = std::any_cast<const DeresolutionOptions&>(user_data);
  weights = quadratic_blur_weights(options.radius.at(static_cast<std::size_t>(channel)));
  return 1.0f;
}

namespace {

UnaryKernel::Options deresolution_options(const std::array<float, 4>& radius, std::int32_t edge_mode) {
  UnaryKernel::Options options;
  options.row_weights = deresolution_weights;
  options.column_weights = deresolution_weights;
  options.user_data = DeresolutionOptions{radius};
  options.factor = 1.0f;
  options.edge_mode = edge_mode;
  return options;
}

}  // namespace

OpticalResolution::OpticalResolution(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const std::array<float, 4>& radius, const ChannelsTransform& transform,
                                     std::int32_t edge_mode, bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, deresolution_options(radius, edge_mode), transform,
                  wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(cl_command_queue command_queue, float radius, const ChannelsTransform& transform,
                                     std::int32_t edge_mode, bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, {radius, radius, radius, 0.0f}, transform, edge_mode,
                        wait_until_completed, library_path) {}

}  // namespace korvesta
