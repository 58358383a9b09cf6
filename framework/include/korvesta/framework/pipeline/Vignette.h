#pragma once

// VignetteKernel: darkens (or brightens) the frame outside an ellipse ("kernel_vignette"): an
// exposure change in stops fading in between a start and an end distance from a movable centre,
// with an adjustable aspect ratio, laid over the input by an opacity. In preview (mask view, or a
// centre drag in progress) the edge is hard, the change -3 stops and the opacity 1.
//
// The pass carries the OverscanMask interface (the overscan pass runs a vignette of its own and
// feeds this one nothing). The region it reads is always the whole frame.

#include <memory>
#include <string>

#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

// The kernel arguments the vignette record gives.
struct VignetteParameters {
  float center_x = 0.5f;
  float center_y = 0.5f;
  float start_point = 0.0f;
  float end_point = 0.0f;
  float exposure = 0.0f;
  float ratio = 0.0f;
  float opacity = 1.0f;
};

// Size and feather are the remapped gradient pair (feather at its minimum in preview); a feather
// of (nearly) 0 gives start = size - 0.0001 and end = size + 0.001, else size -+ feather. The
// centre maps the stored -1..1 to 0..1; ratio is (remapped ratio - 0.5) x 2.
VignetteParameters vignette_parameters(const states::Vignette& vignette);

class VignetteKernel : public Kernel, public OverscanMask, public PointwisePass {
 public:
  VignetteKernel(cl_command_queue command_queue, const State& state,
                 const std::shared_ptr<TextureHolder>& source = {},
                 const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                 const std::string& library_path = {});
  ~VignetteKernel() override;

  void set_state(const State& state);

  // 2 centre, 3 start, 4 end, 5 exposure, 6 ratio, 7 opacity, 8 to 11 the gate rows and left edge
  // (0), 12 the gate's right edge (the source width), 13 and 14 the region (the whole frame).
  void setup(CommandEncoder& encoder) override;
  // The vignette as a stage of a pointwise chain, with the values setup binds.
  bool append_to(PointwiseChainKernel& chain) const override;

  const State& get_state() const { return state_; }

 private:
  State state_;
};

}  // namespace korvesta
