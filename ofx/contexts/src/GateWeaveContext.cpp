/*
 * Exposes gate weave, a frame shift and rotation over a period, as host parameters that either
 * follow a preset or are set by hand. The constructor fetches the parameters, registers those a
 * preset governs with selector_, then binds and fills the selector. When the user changes
 * something, changed_param lets the selector copy preset values into the controls. For a render,
 * update_state takes the active preset whole or reads the single controls, and then applies the
 * total impact and the enabled flag in both cases.
 */
#include "korvesta/ofx/contexts/GateWeaveContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {

constexpr const char* selector_name = "gateWeaveProfileSelector";
constexpr const char* period_name = "gateWeavePeriod";
constexpr const char* offset_x_name = "gateWeaveOffset_x";
constexpr const char* offset_y_name = "gateWeaveOffset_y";
constexpr const char* rotate_name = "gateWeaveRotate";
constexpr const char* impact_name = "gateWeaveImpact";
constexpr const char* keep_size_name = "gateWeaveKeepSize";
constexpr const char* enabled_name = "gateWeaveEnabled";

// The gate weave bit of the option word: when set, "Enabled" defaults to on.
constexpr std::uint32_t gate_weave_option_bit = 0x8000;

// The period the parameter offers, in frames; a preset may carry any period.
constexpr int period_min = 1;
constexpr int period_max = 120;

}  // namespace

GateWeaveContext::GateWeaveContext(std::uint32_t tool_mask, std::uint32_t options,
                                   std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect),
      selector_({.no_list_on_fill = "GateWeave::selector: No profile repo found: %s",
                 .no_list_on_render = "GateWeave::update_state: No profile repo found: %s",
                 .unknown_on_render = "GateWeave::update_state: No profile found with id: %s",
                 .no_list_on_change = "GateWeave::changed_param: No profile repo found: %s"}) {
  if (effect == nullptr) {
    return;
  }
  enabled_ = fetch_boolean(enabled_name);
  // drive registers a parameter as governed by the preset and hands the pointer back. enabled_ and
  // impact_ are fetched without it because update_state reads them even when a preset is active.
  keep_size_ = selector_.drive(fetch_boolean(keep_size_name));
  period_ = selector_.drive(fetch_param<OFX::IntParam, &OFX::ParamSet::fetchIntParam>(period_name));
  offset_x_ = selector_.drive(fetch_double(offset_x_name));
  offset_y_ = selector_.drive(fetch_double(offset_y_name));
  rotate_ = selector_.drive(fetch_double(rotate_name));
  impact_ = fetch_double(impact_name);
  // The order matters: the driven parameters are registered first, then the list is bound and
  // filled, and visibility is settled last, when the selector knows both.
  selector_.bind(fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(selector_name));
  // The callback turns a preset's values into the parameters' defaults. The total impact is
  // included although it is not driven, so it too starts from the preset.
  selector_.fill([this](const states::GateWeave& preset) {
    default_if(keep_size_, preset.auto_zoom);
    default_if(period_, preset.period);
    default_if(offset_x_, preset.translate_curve_x.impact.value);
    default_if(offset_y_, preset.translate_curve_y.impact.value);
    default_if(rotate_, preset.rotate.impact.value);
    default_if(impact_, preset.impact.value);
  });
  selector_.update_visibility();
}

GateWeaveContext::~GateWeaveContext() = default;

void GateWeaveContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = define_tool_page(desc, "gateWeave", "Gate Weave");
  const states::GateWeave& weave = default_state().gate_weave;
  PresetSelector<states::GateWeave>::describe(
      *define_str_choice_param(desc, selector_name, "Profile", "Choose Gate Weave profile", page, nullptr));
  // The control runs from 1 to 120 frames, which rules out a period of zero for values entered by
  // hand.
  define_int_param(desc, period_name, "Period", "Gate Weave Duration In Frames", page, nullptr, weave.period,
                   period_min, period_max, true);
  define_option_param(desc, offset_x_name, "Translation X", "Horizontal translation Gate Weave Impact", page,
                      weave.translate_curve_x.impact);
  define_option_param(desc, offset_y_name, "Translation Y", "Vertical translation Gate Weave Impact", page,
                      weave.translate_curve_y.impact);
  define_option_param(desc, rotate_name, "Rotation", "Rotation Gate Weave Impact", page, weave.rotate.impact);
  define_option_param(desc, impact_name, "Impact", "Total Impact Gate Weave", page, weave.impact);
  define_switch_param(desc, keep_size_name, "Auto Zoom", page, weave.auto_zoom)
      ->setLabels("Auto Zoom", "Zoom and Keep Source Size", "Zoom and Keep Source Size");
  // With options 0x8000 the test is nonzero and the box starts checked, whatever the default state
  // says.
  define_switch_param(desc, enabled_name, "Enabled", page,
                      (options() & gate_weave_option_bit) != 0 || weave.enabled);
}

State GateWeaveContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::GateWeave& weave = result.gate_weave;
  // Saved because an active preset overwrites the whole gate_weave record, this flag included. It
  // is put back at the end, so a preset cannot change it.
  const bool include = weave.include;
  const double time = args.time;
  // An empty optional means that no preset applies, and the values then come from the single
  // controls.
  if (std::optional<states::GateWeave> preset = selector_.active(true)) {
    weave = std::move(*preset);
  } else {
    // Without the parameter the frame keeps its size unzoomed.
    weave.auto_zoom = keep_size_ != nullptr && keep_size_->getValue();
    store_if(period_, time, weave.period);
    store_if(offset_x_, time, weave.translate_curve_x.impact.value);
    store_if(offset_y_, time, weave.translate_curve_y.impact.value);
    store_if(rotate_, time, weave.rotate.impact.value);
  }
  // Runs after both branches, so the user's total impact replaces the one a preset carries. If a
  // preset brings 50 and the control stands at 20, 20 is rendered.
  store_if(impact_, time, weave.impact.value);
  // The preset's own enabled flag is ignored, and a missing parameter counts as off.
  weave.enabled = enabled_ != nullptr && enabled_->getValue();
  weave.include = include;
  return result;
}

// Writes the preset into the visible controls but returns the state unchanged; update_state picks
// the values up later. The list of fields must match the one in the constructor's fill callback,
// or a control would show a value that is not the preset's.
State GateWeaveContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                      const std::string& name) {
  selector_.changed(args, name, [this](const states::GateWeave& preset) {
    set_if(keep_size_, preset.auto_zoom);
    set_if(period_, preset.period);
    set_if(offset_x_, preset.translate_curve_x.impact.value);
    set_if(offset_y_, preset.translate_curve_y.impact.value);
    set_if(rotate_, preset.rotate.impact.value);
    set_if(impact_, preset.impact.value);
  });
  return state;
}

// Clears the parameter and the state field together, so neither contradicts the other until the
// next update_state.
State GateWeaveContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                    const std::string& /*name*/) {
  set_if(enabled_, false);
  state.gate_weave.enabled = false;
  return state;
}

}  // namespace korvesta::ofx
