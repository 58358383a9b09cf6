#pragma once

// The bloom tool: the "Bloom" page, its preset selector and detail parameters, and the State's
// `bloom_options` record. With a preset selected the preset's record drives the render, with the
// emitter amplification, the mask display and the switch still under the user's control. The mask
// display is enabled only while the tool is on.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

class BloomContext : public EffectContext {
 public:
  BloomContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
               OFX::ImageEffect* effect);
  ~BloomContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* highlights_ = nullptr;
  OFX::DoubleParam* falloff_ = nullptr;
  OFX::DoubleParam* details_ = nullptr;
  OFX::DoubleParam* diffusion_ = nullptr;
  OFX::DoubleParam* amplify_ = nullptr;
  OFX::DoubleParam* lights_mask_level_ = nullptr;
  OFX::DoubleParam* saturation_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* mask_mode_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  PresetSelector<states::Bloom> selector_;
};

}  // namespace korvesta::ofx
