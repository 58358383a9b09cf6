#pragma once

// The LUT export page: the LUT size, a switch that leaves the input transform out of the LUT and the
// button that hands the State to the LUT generator. The context writes `export_options`; the button
// press itself is the instance's.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class ExportContext : public EffectContext {
 public:
  ExportContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // Both export fields for `time`: the size at that time (the first size without the parameter),
  // the input transform from the switch's current value.
  void write_export(State& state, double time) const;

  OFX::ChoiceParam* size_ = nullptr;
  OFX::PushButtonParam* button_ = nullptr;
  OFX::BooleanParam* disable_input_transform_ = nullptr;
};

}  // namespace korvesta::ofx
