#pragma once

// The output blend: how strongly the whole film look is applied ("Total Impact").

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class OutputContext : public EffectContext {
 public:
  OutputContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  // `output.opacity` value = "outputImpact" at the render time; the option's maximum when the host
  // does not know the parameter.
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* impact_ = nullptr;
};

}  // namespace korvesta::ofx
