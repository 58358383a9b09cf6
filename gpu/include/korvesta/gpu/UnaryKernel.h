#pragma once

// Per-channel separable filtering: UnaryKernel splits a texture into one float buffer per channel
// (optionally through a log or power curve), convolves each buffer with its own row and column
// weights ("kernel_convolve_horizontal", "kernel_convolve_vertical") and merges the channels back.
// The weights come from two generators; a generator may ask for its channel to be processed at a
// reduced resolution. GaussianBlur is the UnaryKernel with Gaussian generators.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/base/shared/EdgeMode.h"
#include "korvesta/gpu/Channels.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class UnaryKernelImpl;

// `n` weights of a Gaussian of `sigma` around the centre floor(n / 2), normalised to sum 1.
std::vector<float> gaussian_blur_weights(int n, float sigma);
// Piecewise-quadratic weights of scale `s` (2c + 1 taps), normalised to sum 1; s <= 0 gives {1}.
std::vector<float> quadratic_blur_weights(float s);

class UnaryKernel : public PassKernel {
 public:
  // Fills `weights` for `channel` (0 to 3) and answers the channel's scale along its direction. An
  // empty list means no pass in that direction.
  using WeightsGenerator = std::function<float(int channel, std::vector<float>& weights, const std::any& user_data)>;

  struct Options {
    WeightsGenerator row_weights;
    WeightsGenerator column_weights;
    std::any user_data;
    // Carried for the generators' owners; no pass reads it.
    float factor = 1.0f;
    std::int32_t edge_mode = KRVS_ADDRESS_CLAMP;
  };

  UnaryKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const Options& options,
              const ChannelsTransform& transform = {}, bool wait_until_completed = false,
              const std::string& library_path = {});
  ~UnaryKernel() override;

  using Kernel::process;
  // Split, per-channel horizontal then vertical pass, merge. Inactive channels keep the
  // destination's contents.
  void process() override;

  // Replace the options (resp. only the user data) and rebuild the weights. Generator errors
  // (std::bad_any_cast, std::out_of_range) pass out.
  virtual void set_options(const Options& options);
  virtual const Options& get_options() const;
  virtual Options& get_options();
  virtual void set_user_data(const std::any& user_data);

  // Replaces the split's transform without rebuilding the weights.
  void set_channels_transform(const ChannelsTransform& transform);
  const ChannelsTransform& get_channels_transform() const;

  // The tap counts and scales of the last rebuild, per channel.
  int get_row_taps(std::size_t channel) const;
  int get_column_taps(std::size_t channel) const;
  math::float2 get_scale(std::size_t channel) const;
  bool is_active(std::size_t channel) const;

 private:
  // Split, passes and merge of every channel at once (all active channels at full size).
  void joined_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination);

  std::shared_ptr<UnaryKernelImpl> impl_;
};

struct GaussianBlurOptions {
  // Per channel (R, G, B, A), in pixels.
  std::array<float, 4> radius = {0.0f, 0.0f, 0.0f, 0.0f};
  // Tail level at which the Gaussian may be cut.
  float accuracy = 0.001f;
};

// The Gaussian weights generator of GaussianBlur: radius above 17 is halved until at most 17 and
// the channel's scale divided by the same factor; sigma = radius / 2.
float gaussian_weights_generator(int channel, std::vector<float>& weights, const std::any& user_data);

class GaussianBlur : public UnaryKernel {
 public:
  GaussianBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
               const ChannelsTransform& transform = {}, std::int32_t edge_mode = KRVS_ADDRESS_CLAMP,
               float accuracy = 0.001f, bool wait_until_completed = false, const std::string& library_path = {});
  // Radius (r, r, r, 0): the colour channels are blurred, alpha is left as it is.
  GaussianBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, float radius,
               const ChannelsTransform& transform = {}, std::int32_t edge_mode = KRVS_ADDRESS_CLAMP,
               float accuracy = 0.001f, bool wait_until_completed = false, const std::string& library_path = {});

  void set_radius(const std::array<float, 4>& radius);
};

}  // namespace korvesta
