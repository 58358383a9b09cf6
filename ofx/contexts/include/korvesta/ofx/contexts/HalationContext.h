#pragma once

// The halation tool: the "Halation" page, its preset selector and detail parameters, and the State's
// `halation_options` record. With a preset selected the preset's record drives the render, with the
// amplification, the mask display and the switch still under the user's control. The two exposure
// thresholds are kept in order, and the mask display is enabled only while the tool is on.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

class HalationContext : public EffectContext {
 public:
  // `hide_blue_compensation`: the build offers no blue compensation; its parameter is hidden,
  // defaults to 0 and never drives the record.
  HalationContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                  OFX::ImageEffect* effect, bool hide_blue_compensation);
  ~HalationContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* threshold_low_ = nullptr;
  OFX::DoubleParam* threshold_high_ = nullptr;
  OFX::DoubleParam* diffusion_ = nullptr;
  OFX::DoubleParam* power_ = nullptr;
  OFX::DoubleParam* hue_ = nullptr;
  OFX::DoubleParam* edge_blending_ = nullptr;
  OFX::DoubleParam* save_lights_ = nullptr;
  OFX::DoubleParam* defringe_ = nullptr;
  OFX::DoubleParam* opacity_ = nullptr;
  OFX::BooleanParam* mask_mode_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  PresetSelector<states::Halation> selector_;
  bool hide_blue_compensation_;
};

}  // namespace korvesta::ofx
