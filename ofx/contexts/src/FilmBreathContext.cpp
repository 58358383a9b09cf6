/*
 * Offers the film breath settings and a profile selector to the host, and turns them into the
 * film_breath record of the state. The constructor fetches the parameters, registers four of them
 * with selector_ and lets a preset supply defaults. On render either the active preset or those
 * four parameters fill the record; impact, the switch and the include flag are settled afterwards
 * in both cases. changed_param copies a newly chosen preset into the parameters.
 */
#include "korvesta/ofx/contexts/FilmBreathContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {

constexpr const char* selector_name = "filmBreathProfileSelector";
constexpr const char* period_name = "filmBreathPeriod";
constexpr const char* exposure_name = "filmBreathExposure";
constexpr const char* contrast_name = "filmBreathContrast";
constexpr const char* color_name = "filmBreathColor";
constexpr const char* impact_name = "filmBreathImpact";
constexpr const char* enabled_name = "filmBreathEnabled";

// The film breath bit of the option word: when set, "Enabled" defaults to on.
constexpr std::uint32_t film_breath_option_bit = 0x4000;

// The period the parameter offers, in frames; a preset may carry any period.
constexpr int period_min = 1;
// The two bounds limit just the parameter declared in define_params; update_state takes over a
// preset's period without clamping it.
constexpr int period_max = 120;

}  // namespace

FilmBreathContext::FilmBreathContext(std::uint32_t tool_mask, std::uint32_t options,
                                     std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect),
      selector_({.no_list_on_fill = "FilmBreath::selector: No profile repo found: %s",
                 .no_list_on_render = "FilmBreath::selector: No profile repo found: %s",
                 .unknown_on_render = "FilmBreath::update_state: No profile found with id: %s",
                 .no_list_on_change = "FilmBreath::selector: No profile repo found: %s"}) {
  // Without an effect there is nothing to fetch from, so selector_ is left unbound and unfilled.
  if (effect == nullptr) {
    return;
  }
  enabled_ = fetch_boolean(enabled_name);
  period_ = selector_.drive(fetch_param<OFX::IntParam, &OFX::ParamSet::fetchIntParam>(period_name));
  exposure_ = selector_.drive(fetch_double(exposure_name));
  contrast_ = selector_.drive(fetch_double(contrast_name));
  color_ = selector_.drive(fetch_double(color_name));
  // Impact is not passed through drive, in line with update_state, which reads it from its
  // parameter even while a preset is active.
  impact_ = fetch_double(impact_name);
  selector_.bind(fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(selector_name));
  // The lambda uses the pointers fetched above, so the fill has to come after them. It sets
  // defaults, while the matching lambda in changed_param sets current values.
  selector_.fill([this](const states::FilmBreath& preset) {
    default_if(period_, preset.period);
    default_if(exposure_, preset.exposure.impact.value);
    default_if(contrast_, preset.contrast.impact.value);
    default_if(color_, preset.color.impact.value);
    default_if(impact_, preset.impact.value);
  });
  selector_.update_visibility();
}

FilmBreathContext::~FilmBreathContext() = default;

void FilmBreathContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = define_tool_page(desc, "filmBreath", "Film Breath");
  const states::FilmBreath& breath = default_state().film_breath;
  PresetSelector<states::FilmBreath>::describe(
      *define_str_choice_param(desc, selector_name, "Profile", "Choose Film Breath profile", page, nullptr));
  define_int_param(desc, period_name, "Period", "Breath Duration In Frames", page, nullptr, breath.period,
                   period_min, period_max, true);
  define_option_param(desc, exposure_name, "Exposure", "Exposure Breath", page, breath.exposure.impact);
  define_option_param(desc, contrast_name, "Tonal Contrast", "Tonal Contrast Breath", page, breath.contrast.impact);
  define_option_param(desc, color_name, "Color", "Color Breath", page, breath.color.impact);
  define_option_param(desc, impact_name, "Impact", "Total Impact Breath", page, breath.impact);
  // The option bit can turn the default on but not off: 0x4000 gives true whatever the default
  // state holds, and with the bit clear breath.enabled decides.
  define_switch_param(desc, enabled_name, "Enabled", page,
                      (options() & film_breath_option_bit) != 0 || breath.enabled);
}

State FilmBreathContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::FilmBreath& breath = result.film_breath;
  // Assigning a preset replaces the whole record, include with it, so the incoming flag is saved
  // here and written back at the end.
  const bool include = breath.include;
  const double time = args.time;
  if (std::optional<states::FilmBreath> preset = selector_.active(true)) {
    breath = std::move(*preset);
  } else {
    store_if(period_, time, breath.period);
    store_if(exposure_, time, breath.exposure.impact.value);
    store_if(contrast_, time, breath.contrast.impact.value);
    store_if(color_, time, breath.color.impact.value);
  }
  // Placed after both branches so that the slider wins over the preset: a preset impact of 80 with
  // the slider at 50 ends as 50.
  store_if(impact_, time, breath.impact.value);
  // A missing switch means off, even if the incoming state had film breath on.
  breath.enabled = enabled_ != nullptr && enabled_->getValue();
  breath.include = include;
  return result;
}

State FilmBreathContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                       const std::string& name) {
  selector_.changed(args, name, [this](const states::FilmBreath& preset) {
    set_if(period_, preset.period);
    set_if(exposure_, preset.exposure.impact.value);
    set_if(contrast_, preset.contrast.impact.value);
    set_if(color_, preset.color.impact.value);
    set_if(impact_, preset.impact.value);
  });
  return state;
}

State FilmBreathContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                     const std::string& /*name*/) {
  // The switch has to change along with the state, because the next update_state reads enabled
  // from the switch and would otherwise turn the tool on again.
  set_if(enabled_, false);
  state.film_breath.enabled = false;
  return state;
}

}  // namespace korvesta::ofx
