/*
 * Offers a chart type choice and an on/off switch to the host and copies both into the
 * color_checker part of the state. define_params declares the parameters under the same two name
 * constants that the constructor fetches them by, so the pairs must stay equal. update_state then
 * reads the fetched pointers, testing each for null first.
 */
#include "korvesta/ofx/contexts/ColorCheckerContext.h"

#include "korvesta/framework/state/Constants.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {
constexpr const char* selector_name = "cc_Selector";
constexpr const char* enabled_name = "cc_Enabled";
}  // namespace

ColorCheckerContext::ColorCheckerContext(std::uint32_t tool_mask, std::uint32_t options,
                                         std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  selector_ = fetch_param<OFX::ChoiceParam, &OFX::ParamSet::fetchChoiceParam>(selector_name);
  enabled_ = fetch_boolean(enabled_name);
}

void ColorCheckerContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("cc_Group");
  page->setHint("Color Checker Group");
  page->setLabels("Color Checker Generator", "Color Checker Generator", "Color Checker Generator");

  OFX::ChoiceParamDescriptor* selector = define_choice_param(desc, selector_name, "CC Type", "CC Type", page, nullptr);
  selector->setAnimates(false);
  append_labels(*selector, states::color_checker_labels);

  // Unlike most tools' switches, the option word does not turn this one on.
  define_switch_param(desc, enabled_name, "Enabled", page, default_state().color_checker.enabled);
}

State ColorCheckerContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  // The choice index is cast straight to the enum, so the order of color_checker_labels has to
  // match the numeric values of ColorCheckerType.
  result.color_checker.type =
      static_cast<states::ColorCheckerType>(selector_ != nullptr ? selector_->getValueAtTime(args.time) : 0);
  // Without the switch parameter the incoming enabled value stays, whereas a missing selector
  // resets the type to 0.
  if (enabled_ != nullptr) {
    result.color_checker.enabled = enabled_->getValue();
  }
  return result;
}

}  // namespace korvesta::ofx
