#pragma once

// Host classes of the overscan kernels: the gate layer assembly ("kernel_korvesta_overscan"), the
// overlay of a layer over the picture ("kernel_korvesta_overscan_overlay"), the placement of a
// picture inside a larger frame ("kernel_korvesta_viewport_overlay") and the scale, shift and
// rotation about the frame centre ("kernel_transformation").

#include <memory>
#include <string>

#include "korvesta/base/Vector.h"
#include "korvesta/base/shared/OverscanParams.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MemoryHolder;

// The record every assembly starts from: offsets 0, both strips at opacity 1, exposure 0, opacity 1.
overscan_params_t default_overscan_params();

// Draws the four frame pieces and the two strips into the destination and writes the perforation
// mask (1 on the film, 0 in the holes) into a texture of the destination's description.
class OverscanAssembleKernel : public Kernel {
 public:
  OverscanAssembleKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& gate_left,
                         const std::shared_ptr<TextureHolder>& gate_right,
                         const std::shared_ptr<TextureHolder>& gate_top,
                         const std::shared_ptr<TextureHolder>& gate_bottom,
                         const std::shared_ptr<TextureHolder>& perforation_left,
                         const std::shared_ptr<TextureHolder>& perforation_right, const overscan_params_t& params,
                         bool wait_until_completed = false, const std::string& library_path = {});

  using Kernel::process;
  // Uploads the whole record, makes the mask on the first launch, then launches over the destination.
  void process() override;
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<TextureHolder>& get_damage_mask() const { return damage_mask_; }
  // The texture the next launch writes the mask into (of the destination's description); without
  // one the first launch makes it.
  void set_damage_mask(const std::shared_ptr<TextureHolder>& mask) { damage_mask_ = mask; }

 private:
  overscan_params_t params_;
  std::shared_ptr<TextureHolder> gate_left_;
  std::shared_ptr<TextureHolder> gate_right_;
  std::shared_ptr<TextureHolder> gate_top_;
  std::shared_ptr<TextureHolder> gate_bottom_;
  std::shared_ptr<TextureHolder> perforation_left_;
  std::shared_ptr<TextureHolder> perforation_right_;
  std::shared_ptr<TextureHolder> damage_mask_;
  std::shared_ptr<MemoryHolder> params_buffer_;
};

// Lays the overlay over the source, centred on the destination (an overlay larger than the
// destination gets a negative offset) and repeated above and below itself. With a transparent base
// the source is not read and the overlay is laid over transparent black (the rows it leaves
// uncovered are opaque black either way).
class OverscanOverlayKernel : public Kernel {
 public:
  OverscanOverlayKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& overlay, float opacity,
                        bool wait_until_completed = false, const std::string& library_path = {});

  void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
  void set_flips(bool horizontal, bool vertical) {
    is_h_flipped_ = horizontal;
    is_v_flipped_ = vertical;
  }
  void set_transparent_base(bool transparent) { transparent_base_ = transparent; }
  void setup(CommandEncoder& encoder) override;
  // One launch that draws the overlay over the source into the destination, as process() does, and
  // `mask_overlay` over transparent black into `mask_destination`, as process() with a transparent
  // base does. The mask overlay must have the overlay's size and the mask destination the
  // destination's; otherwise the two are drawn by two launches.
  void process_with_mask(const std::shared_ptr<TextureHolder>& mask_overlay,
                         const std::shared_ptr<TextureHolder>& mask_destination);
  const math::float2& get_offset() const { return offset_; }

 private:
  std::shared_ptr<TextureHolder> overlay_;
  float opacity_ = 1.0f;
  bool is_h_flipped_ = false;
  bool is_v_flipped_ = false;
  bool transparent_base_ = false;
  math::float2 offset_;
};

// Places the overlay at `offset` (pixels) inside the destination; the rest is opaque black.
class ViewportOverlayKernel : public Kernel {
 public:
  ViewportOverlayKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& overlay, const math::float2& offset,
                        bool wait_until_completed = false, const std::string& library_path = {});

  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overlay_;
  math::float2 offset_;
};

// Scales about the frame centre and shifts by (x, y) frame sizes (a positive x moves the picture
// left); outside the picture, and for a scale that is not positive, the frame is opaque black.
// The source may be the destination: the launch then writes a scratch texture copied back.
class TransformKernel : public Kernel {
 public:
  struct Params {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
  };

  TransformKernel(cl_command_queue command_queue, const Params& params, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = false,
                  const std::string& library_path = {});

  using Kernel::process;
  void process() override;
  void setup(CommandEncoder& encoder) override;

 private:
  Params params_;
  bool wait_until_completed_;
};

}  // namespace korvesta
