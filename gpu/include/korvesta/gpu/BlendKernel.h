#pragma once

// Lays an overlay texture over a source texture with one of the KRVS_BlendingMode modes, through
// an optional mask ("kernel_blend"). Source and overlay are sampled at the destination's size with
// the chosen interpolation, so both may differ in size from the destination.

#include <memory>
#include <string>

#include "korvesta/base/shared/BlendingMode.h"
#include "korvesta/base/shared/InterpolationMode.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class BlendKernel : public Kernel {
 public:
  // `mode` is a KRVS_BlendingMode value, `interpolation` a KRVS_InterpolationMode value. Without a
  // mask a 1 x 1 white mask is made, so the blend weight is the opacity everywhere.
  BlendKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
              const std::shared_ptr<TextureHolder>& mask, float opacity, int mode,
              int interpolation = KRVS_Bilinear, bool wait_until_completed = false,
              const std::string& library_path = {});

  // Take effect at the next process().
  void set_opacity(float opacity);
  void set_overlay(const std::shared_ptr<TextureHolder>& overlay);

  float get_opacity() const { return opacity_; }
  int get_mode() const { return mode_; }
  int get_interpolation() const { return interpolation_; }
  std::shared_ptr<TextureHolder> get_overlay() const { return overlay_; }
  // True when the caller passed a mask (false when the white default is in use).
  bool has_given_mask() const { return mask_given_; }

  using Kernel::process;
  // Throws std::runtime_error "BlendKernel: no overlay texture to blend" when there is no overlay:
  // a launch must never run with arguments left over from an earlier launch.
  void process() override;
  // Binds overlay, has_mask, opacity, mode, interpolation and mask (indices 2 to 7).
  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overlay_;
  float opacity_;
  int mode_;
  int interpolation_;
  bool mask_given_;
};

// A float texture of one white texel: the mask that lets everything through (the blend's default
// mask, the glow passes' "no mask"). It uploads its texel, so make it outside a setup step.
std::shared_ptr<TextureHolder> make_white_mask(cl_command_queue command_queue, const std::string& label = {});

}  // namespace korvesta
