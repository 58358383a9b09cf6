/*
 * Offers a black point, a white point, a color mode and a switch to the host, and copies them into
 * the expand part of the state. The two points and the switch are read at the render time, while
 * the mode is the current option. disable_all clears the switch together with the state, since
 * update_state takes the flag from the switch.
 */
#include "korvesta/ofx/contexts/FilmExpandContext.h"

#include "korvesta/framework/state/Constants.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

namespace {
constexpr const char* black_point_name = "blackPoint";
constexpr const char* white_point_name = "whitePoint";
constexpr const char* enabled_name = "expandEnabled";
constexpr const char* color_mode_name = "colorMode";

// The option-word bit that turns the expand on by default.
constexpr std::uint32_t expand_bit = 0x10;
}  // namespace

FilmExpandContext::FilmExpandContext(std::uint32_t tool_mask, std::uint32_t options,
                                     std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  enabled_ = fetch_boolean(enabled_name);
  black_point_ = fetch_double(black_point_name);
  white_point_ = fetch_double(white_point_name);
  color_mode_ = fetch_param<OFX::ChoiceParam, &OFX::ParamSet::fetchChoiceParam>(color_mode_name);
}

void FilmExpandContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  // The name "blurGroup" has nothing to do with blurring here: the page carries the four expand
  // parameters.
  OFX::PageParamDescriptor* page = define_tool_page(desc, "blurGroup", "Expand");

  const states::Expand& expand = default_state().expand;
  define_double_param(desc, black_point_name, "Black Point", "Apply black point correction", page, nullptr,
                      expand.blacks.value, expand.blacks.min, expand.blacks.max, 1.0, true);
  define_double_param(desc, white_point_name, "White Point", "Apply white point correction", page, nullptr,
                      expand.whites.value, expand.whites.min, expand.whites.max, 1.0, true);
  OFX::ChoiceParamDescriptor* mode =
      define_choice_param(desc, color_mode_name, "Color Mode", "Choose Expanding Color Mode", page, nullptr);
  // The mode cannot be animated, which fits update_state reading it without a time.
  mode->setAnimates(false);
  // update_state picks the mode by menu position, so these labels must stay in the order of
  // expand_color_mode_values.
  append_labels(*mode, states::expand_color_mode_labels);
  // With bit 0x10 set in the option word the default is on; otherwise the default state decides.
  define_switch_param(desc, enabled_name, "Enabled", page, (options() & expand_bit) != 0 || expand.enabled);
}

State FilmExpandContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                     const std::string& /*name*/) {
  if (enabled_ != nullptr) {
    enabled_->setValue(false);
  }
  state.expand.enabled = false;
  return state;
}

State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Expand& expand = result.expand;
  const double time = args.time;
  store_if(black_point_, time, expand.blacks.value);
  store_if(white_point_, time, expand.whites.value);
  // Without the switch the incoming enabled value is kept, not reset to off.
  if (enabled_ != nullptr) {
    expand.enabled = enabled_->getValueAtTime(time);
  }
  // The mode is the current option, whatever the render time.
  expand.value.mode = choice_entry(states::expand_color_mode_values, color_mode_ != nullptr ? color_mode_->getValue() : 0);
  // No parameter controls the impact, so it is set to 1 on each update, replacing whatever the
  // incoming state carried.
  expand.value.impact = 1.0f;
  return result;
}

}  // namespace korvesta::ofx
