/*
 * Sets up a per-channel blur with quadratic weights, run by the base kernel. The constructors pack
 * the radii into the kernel options and name one callback for both rows and columns; that callback
 * reads the radii back out of the options' std::any and yields the trimmed weights of the
 * requested channel.
 */
#include "korvesta/framework/pipeline/OpticalResolution.h"

#include <algorithm>
#include <iterator>

namespace korvesta {

std::vector<float> trimmed_blur_weights(std::vector<float> weights) {
  // The convolution of n = 2h + 1 weights reads offsets -h .. h - 1 with weights 0 .. 2h - 1, so one
  // zero weight stays at each end: the window then still covers every non-zero weight.
  std::size_t begin = 0;
  std::size_t end = weights.size();
  // Dropping one weight from each end keeps the length's parity and the centre. {0, 0, 0.25, 0.5,
  // 0.25, 0, 0} becomes {0, 0.25, 0.5, 0.25, 0}, then stops at the 0.25. The minimum of five
  // leaves at least three weights even when all are zero.
  while (end - begin >= 5 && weights[begin] == 0.0f && weights[begin + 1] == 0.0f && weights[end - 1] == 0.0f &&
         weights[end - 2] == 0.0f) {
    ++begin;
    --end;
  }
  return {weights.begin() + static_cast<std::ptrdiff_t>(begin), weights.begin() + static_cast<std::ptrdiff_t>(end)};
}

float deresolution_weights(int channel, std::vector<float>& weights, const std::any& user_data) {
  weights.clear();
  if (!user_data.has_value()) {
    return 1.0f;
  }
  // Any other stored type throws std::bad_any_cast, and a channel outside 0 to 3 throws from at().
  const auto& options = std::any_cast<const DeresolutionOptions&>(user_data);
  weights = trimmed_blur_weights(quadratic_blur_weights(options.radius.at(static_cast<std::size_t>(channel))));
  return 1.0f;
}

bool deresolution_is_identity(float radius) {
  const auto weights = quadratic_blur_weights(radius);
  // Counts non-zero weights without checking their value: {0, 1, 0} gives true, {0.25, 0.5, 0.25}
  // false.
  return std::count_if(weights.begin(), weights.end(), [](float w) { return w != 0.0f; }) <= 1;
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

// The fourth channel gets radius 0, and both textures start null.
OpticalResolution::OpticalResolution(cl_command_queue command_queue, float radius, const ChannelsTransform& transform,
                                     std::int32_t edge_mode, bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, {radius, radius, radius, 0.0f}, transform, edge_mode,
                        wait_until_completed, library_path) {}

}  // namespace korvesta
