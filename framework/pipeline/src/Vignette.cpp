#include "korvesta/framework/pipeline/Vignette.h"

#include <cmath>
#include <limits>

#include "korvesta/framework/pipeline/PointwiseChain.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// A feather this small is no feather: the edge is drawn hard, just inside and outside the size.
constexpr float feather_epsilon = std::numeric_limits<float>::epsilon();
constexpr float hard_edge_inside = 0.0001f;
constexpr float hard_edge_outside = 0.001f;

// Preview shows the shape plainly: three stops darker outside, at full opacity.
constexpr float preview_exposure = -3.0f;
constexpr float preview_opacity = 1.0f;

}  // namespace

VignetteParameters vignette_parameters(const states::Vignette& vignette) {
  const bool preview = vignette.mask_view.mode || vignette.position.in_progress;
  states::Vignette record = vignette;
  if (preview) {
    record.gradient[1].value = record.gradient[1].min;
  }
  const float size = record.gradient[0].remap_value();
  const float feather = record.gradient[1].remap_value();

  VignetteParameters parameters;
  if (std::fabs(feather) <= feather_epsilon) {
    parameters.start_point = size - hard_edge_inside;
    parameters.end_point = size + hard_edge_outside;
  } else {
    parameters.start_point = size - feather;
    parameters.end_point = size + feather;
  }
  // The stored centre runs from -1 to 1 across the frame.
  parameters.center_x = (record.position.coord[0] + 1.0f) * 0.5f;
  parameters.center_y = (record.position.coord[1] + 1.0f) * 0.5f;
  // The exposure is used in stops, as stored.
  parameters.exposure = preview ? preview_exposure : record.exposure.value;
  parameters.ratio = (record.ratio.remap_value() - 0.5f) * 2.0f;
  parameters.opacity = preview ? preview_opacity : record.opacity.remap_value();
  return parameters;
}

VignetteKernel::VignetteKernel(cl_command_queue command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, "kernel_vignette", source, destination, wait_until_completed, library_path),
      state_(state) {}

VignetteKernel::~VignetteKernel() = default;

void VignetteKernel::set_state(const State& state) { state_ = state; }

bool VignetteKernel::append_to(PointwiseChainKernel& chain) const {
  const VignetteParameters p = vignette_parameters(state_.vignette_options);
  // No film gate and the whole frame, as setup binds them.
  return chain.add_vignette({{p.center_x, p.center_y, p.start_point, p.end_point, p.exposure, p.ratio, p.opacity},
                             {0, 0, 0},
                             {0.0f, 0.0f, 1.0f, 1.0f}});
}

void VignetteKernel::setup(CommandEncoder& encoder) {
  const VignetteParameters parameters = vignette_parameters(state_.vignette_options);
  const float center[2] = {parameters.center_x, parameters.center_y};
  const float roi_min[2] = {0.0f, 0.0f};
  const float roi_max[2] = {1.0f, 1.0f};
  const auto source = get_source();
  const std::int32_t gate_right = source ? static_cast<std::int32_t>(source->get_width()) : 0;

  encoder.set(center, sizeof(center), 2);
  encoder.set(parameters.start_point, 3);
  encoder.set(parameters.end_point, 4);
  encoder.set(parameters.exposure, 5);
  encoder.set(parameters.ratio, 6);
  encoder.set(parameters.opacity, 7);
  // No film gate: the centre is never shifted.
  encoder.set(std::int32_t{0}, 8);
  encoder.set(std::int32_t{0}, 9);
  encoder.set(std::int32_t{0}, 10);
  encoder.set(std::int32_t{0}, 11);
  encoder.set(gate_right, 12);
  encoder.set(roi_min, sizeof(roi_min), 13);
  encoder.set(roi_max, sizeof(roi_max), 14);
}

}  // namespace korvesta
