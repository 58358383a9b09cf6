/*
 * Ties the halation section of the plug-in state to the host controls that edit it. Controls are
 * described on the effect descriptor with defaults from the default state, fetched by name on an
 * instance, and read into the state for a render. A preset selector works across them: it is
 * handed the controls it drives during construction, supplies their defaults, rewrites them when
 * the profile choice changes, and can stand in for their values at render time. The two thresholds
 * and the enabled and mask switches also depend on each other, which the change handler maintains.
 */
#include "korvesta/ofx/contexts/HalationContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {

// These strings link three places: define_params creates the controls under them, the constructor
// fetches by them, and changed_param compares the changed name with them. A host also identifies a
// parameter by its name in saved projects, so changing one cuts existing projects off from their
// stored value.
constexpr const char* selector_name = "halationProfileSelector";
constexpr const char* threshold_low_name = "halationExposureThresholdLow";
constexpr const char* threshold_high_name = "halationExposureThresholdHigh";
constexpr const char* edge_blending_name = "halationEdgeBlending";
constexpr const char* diffusion_name = "halationDiffusion";
constexpr const char* save_lights_name = "halationSaveLights";
constexpr const char* power_name = "halationPower";
constexpr const char* hue_name = "halationHue";
constexpr const char* defringe_name = "halationDefringe";
constexpr const char* opacity_name = "halationOpacity";
constexpr const char* mask_mode_name = "halationMaskMode";
constexpr const char* enabled_name = "halationEnabled";

// The halation bit of the option word: when set, "Enabled" defaults to on.
constexpr std::uint32_t halation_option_bit = 0x200;

}  // namespace

// With a null effect the constructor stops before any fetch. Such an object can still serve
// define_params, which works from the descriptor, the default state and the options.
HalationContext::HalationContext(std::uint32_t tool_mask, std::uint32_t options,
                                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect,
                                 bool hide_blue_compensation)
    : EffectContext(tool_mask, options, std::move(user), effect),
      selector_({.no_list_on_fill = "Halation::update_selectors: No profile repo found: %s",
                 .no_list_on_render = "Halation::update_state: No profile repo found: %s",
                 .unknown_on_render = "Halation::update_state: No profile found with id: %s",
                 .no_list_on_change = "Halation::changed_param: No profile repo found: %s"}),
      hide_blue_compensation_(hide_blue_compensation) {
  if (effect == nullptr) {
    return;
  }
  threshold_low_ = selector_.drive(fetch_double(threshold_low_name));
  threshold_high_ = selector_.drive(fetch_double(threshold_high_name));
  diffusion_ = selector_.drive(fetch_double(diffusion_name));
  // Power is fetched without passing through the selector's drive, unlike its neighbours.
  // update_state matches this by reading the power control even while a preset is active, so the
  // user can still scale a preset.
  power_ = fetch_double(power_name);
  hue_ = selector_.drive(fetch_double(hue_name));
  edge_blending_ = selector_.drive(fetch_double(edge_blending_name));
  save_lights_ = selector_.drive(fetch_double(save_lights_name));
  opacity_ = selector_.drive(fetch_double(opacity_name));
  // A hidden blue compensation is still described by define_params, but it is not fetched here, so
  // its control takes no part in the reads and writes below.
  if (!hide_blue_compensation_) {
    defringe_ = selector_.drive(fetch_double(defringe_name));
  }
  mask_mode_ = fetch_boolean(mask_mode_name);
  enabled_ = fetch_boolean(enabled_name);
  selector_.bind(fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(selector_name));
  // The callback reaches the handles through this, so they are fetched before it is handed over.
  // Several members pair with state fields of another name: save_lights_ with global_diffusion,
  // edge_blending_ with smoothness and defringe_ with blue_compensation. The same pairs recur in
  // update_state and changed_param and have to stay in step.
  selector_.fill([this](const states::Halation& preset) {
    default_if(threshold_low_, preset.exposure.low.value);
    default_if(threshold_high_, preset.exposure.high.value);
    default_if(diffusion_, preset.local_diffusion.value);
    default_if(power_, preset.power.value);
    default_if(hue_, preset.hue.value);
    default_if(opacity_, preset.opacity.value);
    default_if(save_lights_, preset.global_diffusion.value);
    default_if(defringe_, preset.blue_compensation.value);
    default_if(edge_blending_, preset.smoothness.value);
  });
  // Mask mode can be edited only while halation is on. This sets the starting condition for a
  // loaded instance; changed_param keeps it up to date afterwards.
  if (mask_mode_ != nullptr && enabled_ != nullptr) {
    mask_mode_->setEnabled(enabled_->getValue());
  }
  selector_.update_visibility();
}

HalationContext::~HalationContext() = default;

void HalationContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("halationGroup");
  page->setHint("Halation");
  page->setLabels("Halation", "Halation", "Processing Halation From Red Wave Components");

  const states::Halation& halation = default_state().halation_options;
  PresetSelector<states::Halation>::describe(
      *define_str_choice_param(desc, selector_name, "Profile", "Choose Halation Profile", page, nullptr));
  define_option_param(desc, threshold_low_name, "Source Limiter", "Set Source Brightness Limiter", page,
                      halation.exposure.low);
  define_option_param(desc, threshold_high_name, "Background Gain", "Set Background Gain Level", page,
                      halation.exposure.high);
  define_option_param(desc, edge_blending_name, "Smoothness", "Set Halation Smoothness", page, halation.smoothness);
  define_option_param(desc, diffusion_name, "Local Diffusion", "Apply Local Halation Diffusion", page,
                      halation.local_diffusion);
  define_option_param(desc, save_lights_name, "Global Diffusion", "Apply Global Halation and Scattering", page,
                      halation.global_diffusion);
  define_option_param(desc, power_name, "Amplify", "Apply Halation Amplify", page, halation.power);
  define_option_param(desc, hue_name, "Hue", "Apply Halation Hue", page, halation.hue);
  // Works on a copy because the default state is reached through a const reference. Only the value
  // is zeroed for a hidden control; the rest of the option is passed on as it was.
  states::MappedOption blue_compensation = halation.blue_compensation;
  if (hide_blue_compensation_) {
    blue_compensation.value = 0.0f;
  }
  // The control is defined whether or not it is hidden, so the set of parameter names stays the
  // same in both cases and only its visibility and default differ.
  define_option_param(desc, defringe_name, "Blue Comp.", "Set Blue Compensation under Halation", page,
                      blue_compensation)
      ->setIsSecret(hide_blue_compensation_);
  define_option_param(desc, opacity_name, "Impact", "Apply Halation Impact", page, halation.opacity);
  define_switch_param(desc, mask_mode_name, "Mask Mode", page, halation.mask_view.mode);
  // A clear bit does not force the switch off: the default state then decides. With options 0x200
  // the default is on; with options 0 it is whatever halation.enabled holds.
  define_switch_param(desc, enabled_name, "Enabled", page,
                      (options() & halation_option_bit) != 0 || halation.enabled);
}

// Builds the halation section for one render, taking it either from the active preset or from the
// individual controls at the render time.
State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Halation& halation = result.halation_options;
  // Saved up front because an active preset replaces the whole halation section, this flag
  // included. It is put back at the end.
  const bool include = halation.include;
  const double time = args.time;
  if (std::optional<states::Halation> preset = selector_.active(true)) {
    // The assignment overwrites every halation field, so the power control has to be read after
    // it; in the other order the preset's power would win.
    halation = std::move(*preset);
    store_if(power_, time, halation.power.value);
  } else {
    store_if(threshold_low_, time, halation.exposure.low.value);
    store_if(threshold_high_, time, halation.exposure.high.value);
    store_if(diffusion_, time, halation.local_diffusion.value);
    store_if(edge_blending_, time, halation.smoothness.value);
    store_if(power_, time, halation.power.value);
    store_if(hue_, time, halation.hue.value);
    store_if(save_lights_, time, halation.global_diffusion.value);
    store_if(defringe_, time, halation.blue_compensation.value);
    store_if(opacity_, time, halation.opacity.value);
  }
  // Mask mode and the enabled flag come from their controls in both branches, after a preset may
  // have overwritten them. A missing control counts as off and does not keep the earlier flag.
  halation.mask_view.mode = mask_mode_ != nullptr && mask_mode_->getValueAtTime(time);
  halation.enabled = enabled_ != nullptr && enabled_->getValueAtTime(time);
  halation.include = include;
  return result;
}

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Any reason: the low threshold never stays above the high one; the moved one drags the other.
  if (threshold_low_ != nullptr && threshold_high_ != nullptr) {
    const double low = threshold_low_->getValueAtTime(args.time);
    const double high = threshold_high_->getValueAtTime(args.time);
    // If low is moved to 0.6 while high is 0.4, high becomes 0.6. The comparison is strict, so a
    // nested notification for that write finds equal values and changes nothing further.
    if (low > high && name == threshold_low_name) {
      threshold_high_->setValue(low);
    } else if (low > high && name == threshold_high_name) {
      threshold_low_->setValue(high);
    }
  }
  if (mask_mode_ != nullptr && name == enabled_name) {
    const bool on = enabled_ != nullptr && enabled_->getValueAtTime(args.time);
    state.halation_options.enabled = on;
    mask_mode_->setEnabled(on);
  }
  // High is written before low. If the host reports each write at once, the check above may first
  // drag low along: with low at 0.5, a preset high of 0.3 pulls low to 0.3, and the next line then
  // sets the preset's own low.
  selector_.changed(args, name, [this](const states::Halation& preset) {
    set_if(threshold_high_, preset.exposure.high.value);
    set_if(threshold_low_, preset.exposure.low.value);
    set_if(diffusion_, preset.local_diffusion.value);
    set_if(power_, preset.power.value);
    set_if(hue_, preset.hue.value);
    set_if(opacity_, preset.opacity.value);
    set_if(save_lights_, preset.global_diffusion.value);
    set_if(defringe_, preset.blue_compensation.value);
    set_if(edge_blending_, preset.smoothness.value);
  });
  return state;
}

// Switches off both the control and the returned state, so the caller's state agrees with the host
// without waiting for a change notification.
State HalationContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                   const std::string& /*name*/) {
  set_if(enabled_, false);
  state.halation_options.enabled = false;
  return state;
}

}  // namespace korvesta::ofx
