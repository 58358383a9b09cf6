#pragma once

// OpticalResolution: softens an image the way a lens and film of limited resolving power would,
// with a separable blur whose taps follow the piecewise quadratic kernel (quadratic_blur_weights)
// instead of a Gaussian. The grain passes run it before graining negative film.
//
// A UnaryKernel and nothing more: all behaviour comes from the options it hands to the UnaryKernel
// (both weight generators are deresolution_weights, the user data a DeresolutionOptions).

#include <any>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/gpu/UnaryKernel.h"

namespace korvesta {

struct DeresolutionOptions {
  // Per channel (R, G, B, A), in pixels of the image being softened.
  std::array<float, 4> radius = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Weights generator of OpticalResolution: the quadratic weights of the channel's radius
// (trimmed_blur_weights), none when the user data is empty (std::bad_any_cast for user data of
// another type). Channels are processed at full resolution.
float deresolution_weights(int channel, std::vector<float>& weights, const std::any& user_data);

// The weights without the zero taps at both ends that take no part in the sum, keeping one zero at
// each end (the convolution's window of 2h + 1 weights is offsets -h .. h - 1). The quadratic
// kernel of a small radius is mostly zeros: 0.46 gives 15 weights of which one is not zero.
std::vector<float> trimmed_blur_weights(std::vector<float> weights);

// True when the quadratic weights of `radius` have a single non-zero weight: the softening is then
// the identity.
bool deresolution_is_identity(float radius);

class OpticalResolution : public UnaryKernel {
 public:
  // `edge_mode` is the UnaryKernel's edge mode (KRVS_EdgeMode).
  OpticalResolution(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                    const ChannelsTransform& transform, std::int32_t edge_mode, bool wait_until_completed = false,
                    const std::string& library_path = {});
  // No textures; radii {radius, radius, radius, 0}: colour softened, alpha untouched.
  OpticalResolution(cl_command_queue command_queue, float radius, const ChannelsTransform& transform,
                    std::int32_t edge_mode, bool wait_until_completed = false, const std::string& library_path = {});
};

}  // namespace korvesta
