/*
 * Exposes a single control for the overall strength of the film look and copies its value at the
 * render time into the output opacity of the state.
 */
#include "korvesta/ofx/contexts/OutputContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

OutputContext::OutputContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                             OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  // The name has to match the literal in define_params exactly, since the host finds the parameter
  // by it.
  impact_ = fetch_double("outputImpact");
}

void OutputContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("outputGroup");
  page->setHint("Output Group");
  page->setLabels("Output", "Output", "Output");

  const states::MappedOption& opacity = default_state().output.opacity;
  define_double_param(desc, "outputImpact", "Total Impact", "Apply global film impact correction", page, nullptr,
                      opacity.value, opacity.min, opacity.max, 1.0, true);
}

// The only control here affects no other, so an edit needs no reaction; update_state picks up the
// new value at the next render.
State OutputContext::changed_param(State state, const OFX::InstanceChangedArgs& /*args*/,
                                   const std::string& /*name*/) {
  return state;
}

State OutputContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  if (impact_ != nullptr) {
    result.output.opacity.value = static_cast<float>(impact_->getValueAtTime(args.time));
  } else {
    // Without the control the opacity goes to its maximum, so the effect is applied in full and
    // does not depend on a value left in the state.
    result.output.opacity.value = result.output.opacity.max;
  }
  return result;
}

}  // namespace korvesta::ofx
