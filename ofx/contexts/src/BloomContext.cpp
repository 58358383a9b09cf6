/*
 * Connects the bloom controls in the host to the `bloom_options` record that the render reads. The
 * constructor fetches the parameters and fills the preset selector; before a render,
 * `update_state` takes either the selected preset's whole record or the separate detail values.
 * User edits go through `changed_param`, which copies a chosen preset's numbers into the controls.
 * Amplify, the mask display and the switch are applied over a preset as well. A new preset-driven
 * parameter therefore has to be added in four places: the `drive` call, the defaults, the preset
 * values and the custom branch of the render.
 */
#include "korvesta/ofx/contexts/BloomContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {

// The host identifies parameters by these strings and saves projects under them, so renaming one
// detaches the values already stored.
constexpr const char* selector_name = "bloomProfileSelector";
constexpr const char* highlights_name = "bloomHighlightsThreshold";
constexpr const char* falloff_name = "bloomFalloff";
constexpr const char* details_name = "bloomDetails";
constexpr const char* diffusion_name = "bloomDiffusionDepth";
constexpr const char* amplify_name = "bloomAmplifyBrightness";
constexpr const char* lights_mask_level_name = "bloomLightsMaskLevel";
constexpr const char* saturation_name = "bloomSaturation";
constexpr const char* impact_name = "bloomImpact";
constexpr const char* mask_mode_name = "bloomMaskMode";
constexpr const char* enabled_name = "bloomCorrectionEnabled";

// The bloom bit of the option word: when set, "Enabled" defaults to on.
constexpr std::uint32_t bloom_option_bit = 0x800;

}  // namespace

BloomContext::BloomContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect),
      selector_({.no_list_on_fill = "Bloom::selector: No profile repo found: %s",
                 .no_list_on_render = "Bloom::selector: No profile repo found: %s",
                 .unknown_on_render = "Bloom::update_state: No profile found with id: %s",
                 .no_list_on_change = "Bloom::selector: No profile repo found: %s"}) {
  // Without an effect the selector stays unbound, and its fill, lookup and change handling return
  // at once.
  if (effect == nullptr) {
    return;
  }
  highlights_ = selector_.drive(fetch_double(highlights_name));
  falloff_ = selector_.drive(fetch_double(falloff_name));
  impact_ = selector_.drive(fetch_double(impact_name));
  details_ = selector_.drive(fetch_double(details_name));
  diffusion_ = selector_.drive(fetch_double(diffusion_name));
  // Not registered with `drive`: amplify stays visible under a preset, and choosing a preset does
  // not delete its keys.
  amplify_ = fetch_double(amplify_name);
  lights_mask_level_ = selector_.drive(fetch_double(lights_mask_level_name));
  mask_mode_ = fetch_boolean(mask_mode_name);
  enabled_ = fetch_boolean(enabled_name);
  saturation_ = selector_.drive(fetch_double(saturation_name));
  // The mask display starts out matching the switch; later changes are followed in
  // `changed_param`.
  if (mask_mode_ != nullptr && enabled_ != nullptr) {
    mask_mode_->setEnabled(enabled_->getValue());
  }
  // Binding has to come before `fill`, which does nothing without a selector, and the fetches
  // above have to come before both, because the callback writes through those pointers.
  selector_.bind(fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(selector_name));
  selector_.fill([this](const states::Bloom& preset) {
    default_if(amplify_, preset.bloom.brightness_amplify.value);
    default_if(diffusion_, preset.bloom.diffusion_amount.value);
    default_if(highlights_, preset.bloom.thresholds.upper_value);
    default_if(falloff_, preset.falloff.value);
    default_if(details_, preset.edges_mask.details_radius.value);
    default_if(impact_, preset.impact.value);
    default_if(lights_mask_level_, preset.lights_mask_level.value);
    default_if(saturation_, preset.saturation.value);
  });
  // Runs after `fill`, which may turn an empty selection into the default preset and so change
  // what must be hidden.
  selector_.update_visibility();
}

BloomContext::~BloomContext() = default;

void BloomContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = define_tool_page(desc, "bloomGroup", "Bloom");
  const states::Bloom& bloom = default_state().bloom_options;
  PresetSelector<states::Bloom>::describe(
      *define_str_choice_param(desc, selector_name, "Profile", "Choose Bloom Profile", page, nullptr));
  const states::Thresholds& thresholds = bloom.bloom.thresholds;
  // Only the upper threshold is offered, with its range taken from the thresholds record and a
  // step of 1.0.
  define_double_param(desc, highlights_name, "Highlights", "Apply Highlights Threshold", page, nullptr,
                      thresholds.upper_value, thresholds.min, thresholds.max, 1.0, true);
  define_option_param(desc, falloff_name, "Source Limiter", "Apply Source Limiter Level", page, bloom.falloff);
  define_option_param(desc, details_name, "Details", "Apply Details Filter", page, bloom.edges_mask.details_radius);
  define_option_param(desc, diffusion_name, "Diffusion", "Apply Diffusion Depth", page, bloom.bloom.diffusion_amount);
  define_option_param(desc, amplify_name, "Amplify", "Apply Amplify Emitter Brightness", page,
                      bloom.bloom.brightness_amplify);
  define_option_param(desc, lights_mask_level_name, "Save Lights", "Apply Save Lights Level", page,
                      bloom.lights_mask_level);
  define_option_param(desc, saturation_name, "Saturation", "Apply Bloom Saturation Level", page, bloom.saturation);
  define_option_param(desc, impact_name, "Impact", "Apply Bloom Impact", page, bloom.impact);
  define_switch_param(desc, mask_mode_name, "Mask Mode", page, bloom.mask_view.mode);
  // An option word of 0x801 contains 0x800 and gives on; 0x401 does not, so the default state's
  // own flag decides.
  define_switch_param(desc, enabled_name, "Enabled", page, (options() & bloom_option_bit) != 0 || bloom.enabled);
}

State BloomContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Bloom& bloom = result.bloom_options;
  // Saved here because a preset replaces the entire record, this flag included; it is put back at
  // the end.
  const bool include = bloom.include;
  const double time = args.time;
  if (std::optional<states::Bloom> preset = selector_.active(true)) {
    bloom = std::move(*preset);
  } else {
    // Also reached when the selected id cannot be resolved. A parameter that does not exist leaves
    // its field as the incoming state had it.
    store_if(details_, time, bloom.edges_mask.details_radius.value);
    store_if(falloff_, time, bloom.falloff.value);
    store_if(highlights_, time, bloom.bloom.thresholds.upper_value);
    store_if(diffusion_, time, bloom.bloom.diffusion_amount.value);
    store_if(lights_mask_level_, time, bloom.lights_mask_level.value);
    store_if(saturation_, time, bloom.saturation.value);
    store_if(impact_, time, bloom.impact.value);
  }
  // Over a preset too.
  store_if(amplify_, time, bloom.bloom.brightness_amplify.value);
  // A missing switch means off, whereas a missing mask parameter keeps the mode already in the
  // record.
  bloom.enabled = enabled_ != nullptr && enabled_->getValueAtTime(time);
  if (mask_mode_ != nullptr) {
    bloom.mask_view.mode = mask_mode_->getValueAtTime(time);
  }
  bloom.include = include;
  return result;
}

State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Not limited to user edits, so the mask control also follows a switch set by the plug-in.
  if (mask_mode_ != nullptr && name == enabled_name) {
    const bool on = enabled_ != nullptr && enabled_->getValueAtTime(args.time);
    state.bloom_options.enabled = on;
    mask_mode_->setEnabled(on);
  }
  selector_.changed(args, name, [this](const states::Bloom& preset) {
    // Amplify takes the preset's value once, at the moment of choosing; from then on the render
    // reads the control.
    set_if(amplify_, preset.bloom.brightness_amplify.value);
    set_if(diffusion_, preset.bloom.diffusion_amount.value);
    set_if(highlights_, preset.bloom.thresholds.upper_value);
    set_if(falloff_, preset.falloff.value);
    set_if(details_, preset.edges_mask.details_radius.value);
    set_if(impact_, preset.impact.value);
    set_if(lights_mask_level_, preset.lights_mask_level.value);
    set_if(saturation_, preset.saturation.value);
  });
  return state;
}

State BloomContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                const std::string& /*name*/) {
  // The parameter has to be cleared along with the record, since the next `update_state` reads the
  // switch again and would otherwise turn bloom back on.
  set_if(enabled_, false);
  state.bloom_options.enabled = false;
  return state;
}

}  // namespace korvesta::ofx
