#pragma once

// Cheap large-radius blur of RGBA textures ("kernel_convolve2_line"): a separable filter whose
// one-dimensional kernel is folded into pairs of taps, each pair read with one bilinear fetch at a
// fractional offset. Radii whose size exceeds 17 blur a downscaled copy and scale it back.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MemoryHolder;
struct TextureDesc;

class FastBlur : public Kernel {
 public:
  enum WeightType : std::int32_t {
    gaussian = 0,
    quadratic = 1,
  };

  // The folded pairs of one direction unfolded into whole-texel taps: away from the borders, where no
  // pair folds onto the centre and no fetch is clamped, the pass at texel x is the sum over j of
  // taps[j] times the line's texel x + first + j. Pairs fold or clamp only within `before` texels of
  // the line's start and `after` texels of its end.
  struct LineTaps {
    std::vector<float> taps;
    std::int32_t first = 0;
    std::int32_t before = 0;
    std::int32_t after = 0;
  };

  // LineTaps on the device.
  struct DeviceTaps {
    std::shared_ptr<MemoryHolder> taps;  // `count` floats
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::int32_t before = 0;
    std::int32_t after = 0;
  };

  struct Options {
    std::shared_ptr<MemoryHolder> weights;  // `samples` floats
    std::shared_ptr<MemoryHolder> offsets;  // `samples` floats
    std::int32_t samples = 0;
    float downscale = 1.0f;
    // The horizontal pass also takes the vertical pass's shifted fetch across its columns; the
    // vertical pass reads whole texels along its columns.
    DeviceTaps rows;
    DeviceTaps columns;
  };

  // The folded weights of one radius, as set_radius computes them on the host.
  struct Weights {
    std::vector<float> weights;
    std::vector<float> offsets;
    float downscale = 1.0f;
    // Taps of the unfolded one-dimensional kernel.
    int taps = 0;
    // The vertical pass's taps, and the horizontal pass's with the vertical pass's fetch across
    // columns (a mix of texels x - 1 and x) folded in.
    LineTaps columns;
    LineTaps rows;
  };

  // A weight type other than gaussian or quadratic throws std::invalid_argument.
  FastBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius, std::int32_t weight_type,
           bool wait_until_completed = false, const std::string& library_path = {});
  FastBlur(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed = false,
           const std::string& library_path = {});

  // Sizes (radius / sqrt 2) above `size_limit` halve the working resolution until they fit; a limit
  // that is not a positive number stands for the default, 17.
  static Weights make_weights(float radius, std::int32_t weight_type, float size_limit = 17.0f);

  // Recomputes downscale, weights, offsets and samples and uploads the two buffers.
  void set_radius(float radius);
  // A smaller limit blurs mid-sized radii at a reduced resolution too; recomputes the weights.
  void set_size_limit(float size_limit);

  using Kernel::process;
  void process() override;
  // Radius 0 everywhere copies (PassKernel); otherwise a horizontal and a vertical pass, through a
  // downscaled work texture when the downscale is above 1.
  void fast_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    const Options& options);

  // The blur of `source` left at the work resolution, the source's size divided by the downscale, in
  // the work pixel format: a pass that reads it with sampled_color at the source's size sees what
  // fast_process would have scaled back into a destination of that size (up to the rounding of the
  // scaled-back texture), without the full-size pass. Without a downscale the result has the
  // source's size; radius 0 everywhere copies the source. Throws std::runtime_error without a source.
  std::shared_ptr<TextureHolder> process_reduced(const std::shared_ptr<TextureHolder>& source);

  // With `pooled` set, the work textures and the line passes' buffers come from the frame pool's
  // working objects (frame_pool::working_texture and working_buffer), so that the next frame of the
  // same size finds them again instead of faulting in fresh memory; otherwise they are made afresh.
  void set_pooled_working_objects(bool pooled) { pooled_ = pooled; }

  const Options& get_options() const { return options_; }
  const std::array<float, 4>& get_radius() const { return radius_; }
  std::int32_t get_weight_type() const { return weight_type_; }

 private:
  // The horizontal pass at the work size (width x height), then the vertical pass into the output.
  void line_passes(const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& output,
                   std::uint64_t width, std::uint64_t height, const Options& options);
  std::shared_ptr<TextureHolder> work_texture(const TextureDesc& desc) const;
  std::shared_ptr<MemoryHolder> work_buffer(std::uint64_t length) const;

  std::array<float, 4> radius_ = {0.0f, 0.0f, 0.0f, 0.0f};
  Options options_;
  std::int32_t weight_type_;
  float size_limit_ = 17.0f;
  bool pooled_ = false;
};

}  // namespace korvesta
