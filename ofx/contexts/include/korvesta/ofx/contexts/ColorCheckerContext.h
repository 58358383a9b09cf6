#pragma once

// The colour-chart generator page: which reference chart, and whether the tool is on. It writes the
// State's `color_checker` record; "Disable All Tools" leaves it alone.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class ColorCheckerContext : public EffectContext {
 public:
  ColorCheckerContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                      OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::ChoiceParam* selector_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
};

}  // namespace korvesta::ofx
