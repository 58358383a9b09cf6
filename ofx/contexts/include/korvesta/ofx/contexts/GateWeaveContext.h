#pragma once

// The gate weave tool: the "Gate Weave" page, its preset selector and detail parameters, and the
// State's `gate_weave` record (period, cycle length, automatic zoom and the amplitudes of the shift
// and rotation curves, which the instance's time curves turn into the motion of each frame). With a
// preset selected the preset's record, its cycle length and zoom included, drives the render, with
// the total impact and the switch still under the user's control.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

class GateWeaveContext : public EffectContext {
 public:
  GateWeaveContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                   OFX::ImageEffect* effect);
  ~GateWeaveContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::IntParam* period_ = nullptr;
  OFX::DoubleParam* offset_x_ = nullptr;
  OFX::DoubleParam* offset_y_ = nullptr;
  OFX::DoubleParam* rotate_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* keep_size_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  PresetSelector<states::GateWeave> selector_;
};

}  // namespace korvesta::ofx
