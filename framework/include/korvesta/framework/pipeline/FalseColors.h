#pragma once

// FalseColorsKernel: the false-colour monitor view. Every pixel becomes one of 16 colours chosen by
// its luma ("kernel_falseColor"); with the legend on, a grey ramp bar is drawn over the frame first
// (the inherited overlay pass), so that it is mapped with the frame and shows the 16 colours in
// order, and a label panel is drawn over the mapped result. The legend images are 3840 x 2160 PNG
// images generated on first use; each is decoded once per process, size index and queue.

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Overlay.h"

namespace korvesta {

class MemoryHolder;

class FalseColorsKernel : public OverlayKernel {
 public:
  struct Options {
    bool scale_enabled = true;
  };

  // The legend's mirroring follows the process-wide overlay type at construction (999 mirrors
  // horizontally, 1000 vertically); the colour map is uploaded once here.
  FalseColorsKernel(cl_command_queue command_queue, const Options& options,
                    const std::shared_ptr<TextureHolder>& source = {},
                    const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                    const std::string& library_path = {});
  ~FalseColorsKernel() override;

  using OverlayKernel::process;
  // Legend on: ramp over the source into the destination, the mapping in place, then the labels
  // (one launch for the three when the destination holds 32-bit or half floats and is not the
  // source).
  // Legend off: the mapping from the source into the destination.
  void process() override;
  // Stores the destination and fetches the legend images of its size index.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  void set_scale_enabled(bool enabled) { options_.scale_enabled = enabled; }
  bool get_scale_enabled() const { return options_.scale_enabled; }
  const std::shared_ptr<OverlayKernel>& get_scale_overlay() const { return scale_overlay_; }

  // 2 above 4096 pixels wide, 1 above 1024, else 0.
  static int size_index(std::uint64_t width);

 private:
  // The legend's three steps in one launch; false (nothing launched) where it cannot stand in.
  bool process_in_one_launch(const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination);

  Options options_;
  std::int32_t levels_;
  std::shared_ptr<MemoryHolder> color_map_;
  std::shared_ptr<Kernel> false_color_;
  std::shared_ptr<OverlayKernel> scale_overlay_;
};

// "kernel_clipping_colors": luma (Rec.601 weights) at or below `low` turns blue, at or above
// `high` red; alpha is kept.
class ClippingColorsKernel : public Kernel {
 public:
  ClippingColorsKernel(cl_command_queue command_queue, float low = 0.0f, float high = 1.0f,
                       const std::shared_ptr<TextureHolder>& source = {},
                       const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                       const std::string& library_path = {});
  ClippingColorsKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = false,
                       const std::string& library_path = {});
  ~ClippingColorsKernel() override;

  void set_levels(float low, float high);
  float get_low() const { return low_; }
  float get_high() const { return high_; }
  // Binds low (2) and high (3).
  void setup(CommandEncoder& encoder) override;

 private:
  float low_;
  float high_;
};

namespace overlay {

// Geometry of the generated legend images (pixels of the 3840 x 2160 artwork).
struct LegendLayout {
  static constexpr int width = 3840;
  static constexpr int height = 2160;
  // The opaque ramp bar, white at the top row, black at the bottom row.
  static constexpr int bar_left = 163;
  static constexpr int bar_right = 222;
  static constexpr int bar_top = 151;
  static constexpr int bar_bottom = 2008;
  // The half-transparent label panel left of the bar.
  static constexpr int panel_left = 0;
  static constexpr int panel_right = 162;
  static constexpr int panel_top = 105;
  static constexpr int panel_bottom = 2054;
  static constexpr int panel_grey = 127;
  static constexpr int panel_alpha = 129;
};

// The encoded PNG images, generated once (thread-safe) on first use.
const std::vector<std::uint8_t>& false_color_gradient_png();
const std::vector<std::uint8_t>& false_color_scale_png();

// The ramp bar: cache id 3, entries "falsecolor_gradient_1k", "_4k", "_8k" (one image).
class false_color_gradient_image : public image_cache {
 public:
  static false_color_gradient_image& instance();
  const std::vector<EmbeddedImage>& images() const override;
  using image_cache::get;

 private:
  false_color_gradient_image();
  std::vector<EmbeddedImage> images_;
};

// The label panel: cache id 2, entries "falsecolor_scale_1k", "_4k", "_8k" (one image).
class false_color_scale_image : public image_cache {
 public:
  static false_color_scale_image& instance();
  const std::vector<EmbeddedImage>& images() const override;
  using image_cache::get;

 private:
  false_color_scale_image();
  std::vector<EmbeddedImage> images_;
};

}  // namespace overlay

}  // namespace korvesta
