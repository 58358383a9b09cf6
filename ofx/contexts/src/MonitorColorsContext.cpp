/*
 * Offers two monitoring views, false colours and a clipping indication, and keeps a user from
 * having both on. A user edit of one switch turns the other off if it was on, and a render copies
 * both switches into the output section of the state. Writes made by the plug-in itself pass
 * through the change handler without effect, which keeps the two from switching each other in a
 * loop.
 */
#include "korvesta/ofx/contexts/MonitorColorsContext.h"

namespace korvesta::ofx {

namespace {
constexpr const char* false_color_name = "falseColorEnabled";
constexpr const char* clipping_colors_name = "clippingColorsEnabled";
}  // namespace

MonitorColorsContext::MonitorColorsContext(std::uint32_t tool_mask, std::uint32_t options,
                                           std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  false_color_ = fetch_boolean(false_color_name);
  clipping_colors_ = fetch_boolean(clipping_colors_name);
}

void MonitorColorsContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("falseColorGroup");
  page->setHint("Monitor Group");
  page->setLabels("Monitor", "Monitor", "Monitor");

  const State& defaults = default_state();
  OFX::BooleanParamDescriptor* false_color = desc.defineBooleanParam(false_color_name);
  false_color->setDefault(defaults.output.false_colors.enabled);
  false_color->setLabels("False Color IRE, 16 zones", "Check False Colors", "Check False Colors");
  false_color->setEvaluateOnChange(true);
  false_color->setAnimates(false);
  page->addChild(*false_color);

  OFX::BooleanParamDescriptor* clipping = desc.defineBooleanParam(clipping_colors_name);
  clipping->setDefault(defaults.output.clipping_colors.enabled);
  clipping->setLabels("Clipping Indication", "Clipping Indication", "Clipping Indication");
  clipping->setEvaluateOnChange(true);
  clipping->setAnimates(false);
  page->addChild(*clipping);
}

// Clears both switches and both state flags. The notifications these writes may cause are plug-in
// edits, so changed_param lets them pass.
State MonitorColorsContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                        const std::string& /*name*/) {
  if (clipping_colors_ != nullptr) {
    clipping_colors_->setValue(false);
  }
  if (false_color_ != nullptr) {
    false_color_->setValue(false);
  }
  state.output.clipping_colors.enabled = false;
  state.output.false_colors.enabled = false;
  return state;
}

State MonitorColorsContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                          const std::string& name) {
  // Only a user edit switches the other monitor: the nested notification of that switch arrives as
  // a plug-in edit and stops here.
  if (args.reason != OFX::eChangeUserEdit) {
    return state;
  }
  // The new value of the edited switch is not read. While at most one is on, finding the other on
  // means this one was off before the edit, so the user has just turned it on.
  if (name == false_color_name && false_color_ != nullptr && clipping_colors_ != nullptr &&
      clipping_colors_->getValue()) {
    clipping_colors_->setValue(false);
  }
  if (name == clipping_colors_name && clipping_colors_ != nullptr && false_color_ != nullptr &&
      false_color_->getValue()) {
    false_color_->setValue(false);
  }
  return state;
}

// Neither switch can be animated, so their plain values are read and the render time is not
// needed. A missing control leaves its flag as keep_state returned it.
State MonitorColorsContext::update_state(State state, const OFX::RenderArguments& /*args*/) {
  State result = keep_state(std::move(state));
  if (false_color_ != nullptr) {
    result.output.false_colors.enabled = false_color_->getValue();
  }
  if (clipping_colors_ != nullptr) {
    result.output.clipping_colors.enabled = clipping_colors_->getValue();
  }
  return result;
}

}  // namespace korvesta::ofx
