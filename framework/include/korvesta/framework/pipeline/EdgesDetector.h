#pragma once

// EdgesDetector: an edge texture of an image ("kernel_derivative_edges"). The source is softened by
// a fast blur whose radius falls with `details`, differentiated over a 3x3 neighbourhood
// `edge_width` texels wide, the edges blurred by `edge_radius` and resampled into the destination.
// Used by the chromatic-aberration reduction and the bloom pass.

#include <memory>
#include <string>

#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class EdgesDetector : public Kernel {
 public:
  struct Options {
    float details = 1.0f;
    float edge_radius = 2.0f;
    float edge_width = 3.0f;
    float edge_strength = 4.0f;
    // Pixels of the image handed per pixel of the image the details blur is meant for (the
    // edge radius and width are given in pixels of the image handed).
    float pixel_scale = 1.0f;
    // Size limit of the details blur (see FastBlur::make_weights): a smaller one blurs mid-sized
    // radii at a reduced resolution.
    float details_size_limit = 17.0f;
    // The edges, the blurs' work textures and the luma buffer come from the frame pool's working
    // objects (frame_pool::working_texture), kept for the next frame of the same size.
    bool pooled_working_objects = false;
  };

  EdgesDetector(cl_command_queue command_queue, const Options& options,
                const std::shared_ptr<TextureHolder>& source = {},
                const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                const std::string& library_path = {});
  ~EdgesDetector() override;

  using Kernel::process;
  // Blur (radius ((1 - details) x 15 + 1) x pixel_scale) -> edges in the intermediate pixel format -> blur
  // (edge_radius) -> bilinear resample into the destination. Throws std::runtime_error without a
  // source or a destination.
  void process() override;
  // The steps of process() up to the blurred edges, which it returns (the source's size, the
  // intermediate pixel format) instead of resampling them into the destination: a pass that reads
  // them with the resample's bilinear filter needs no copy. Throws std::runtime_error without a
  // source.
  std::shared_ptr<TextureHolder> process_edges();

  // The radius of the blur before the derivatives: ((1 - details) x 15 + 1) x pixel_scale.
  static float details_blur_radius(const Options& options);

  const Options& get_options() const { return options_; }
  void set_options(const Options& options) { options_ = options; }

 private:
  Options options_;
};

}  // namespace korvesta
