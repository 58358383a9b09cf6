#pragma once

// The two exposure monitors of the output stage, false colours and clipping indication. They
// exclude each other: a user edit that switches one on switches the other off.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class MonitorColorsContext : public EffectContext {
 public:
  MonitorColorsContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                       OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::BooleanParam* false_color_ = nullptr;
  OFX::BooleanParam* clipping_colors_ = nullptr;
};

}  // namespace korvesta::ofx
