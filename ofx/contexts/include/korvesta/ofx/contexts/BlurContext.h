#pragma once

// The per-channel blur page: a radius for red, green and blue, a gang switch that keeps the radii
// equal while the user edits them, an enable and a legacy switch. It writes the State's `blur`
// record; "Disable All Tools" leaves it alone.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class BlurContext : public EffectContext {
 public:
  BlurContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
              OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* r_radius_ = nullptr;
  OFX::DoubleParam* g_radius_ = nullptr;
  OFX::DoubleParam* b_radius_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* legacy_ = nullptr;
  OFX::BooleanParam* gang_ = nullptr;
};

}  // namespace korvesta::ofx
