/*
 * Builds a set of parameters for each damage type in the patch repository, adds global settings
 * and a profile selector, and writes the outcome into the film_damage record. define_params and
 * the constructor walk the repository and derive the same names from each type, which is how a
 * fetch finds its declaration. damage_type_params_ then leads from a type's name to its
 * parameters. A preset reaches the parameters through set_from, as defaults at construction and as
 * values after a selector change. On render the active preset or the parameters fill the record.
 */
#include "korvesta/ofx/contexts/FilmDamageContext.h"

#include "korvesta/framework/damage/PatchCache.h"
#include "korvesta/framework/damage/PatchRepository.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {

constexpr const char* selector_name = "filmDamageGlobalPresetSelector";
constexpr const char* total_amount_name = "amountImpactDamageGroup";
constexpr const char* period_name = "filmDamageGlobalPeriod";
constexpr const char* opacity_name = "filmDamageGlobalOpacity";
constexpr const char* chromaticity_name = "filmDamageGlobalChromaticity";
constexpr const char* amount_jitter_name = "filmDamageAmountJitter";
constexpr const char* enabled_name = "filmDamageEnabled";

// The film damage bit of the option word: when set, both switches default to on.
constexpr std::uint32_t film_damage_option_bit = 0x100000;

// Gives the common prefix of a type's parameter names: a type named Dust, say, yields
// "filmDamageGroupDust", and its scale becomes "filmDamageGroupDust_scale". Declaring and fetching
// both go through here so that the names agree.
std::string stem(const std::string& type_name) { return "filmDamageGroup" + type_name; }

}  // namespace

FilmDamageContext::FilmDamageContext(std::uint32_t tool_mask, std::uint32_t options,
                                     std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect),
      selector_({.no_list_on_fill = "FilmDamage::selector: No profile repo found: %s",
                 .no_list_on_render = "FilmDamage::update_state: No profile repo found: %s",
                 .unknown_on_render = "FilmDamage::update_state: No profile found with id: %s",
                 .no_list_on_change = "FilmDamage::changed_param: No profile repo found: %s"}) {
  if (effect == nullptr) {
    return;
  }
  // The total amount and the two switches are not passed through drive: update_state reads them
  // from their parameters even while a preset is active.
  total_amount_ = fetch_double(total_amount_name);
  period_ = selector_.drive(fetch_param<OFX::IntParam, &OFX::ParamSet::fetchIntParam>(period_name));
  amount_jitter_ = fetch_boolean(amount_jitter_name);
  enabled_ = fetch_boolean(enabled_name);
  opacity_ = selector_.drive(fetch_double(opacity_name));
  chromaticity_ = selector_.drive(fetch_double(chromaticity_name));
  const auto& repository = patch_repository();
  for (const auto key : repository.get_list()) {
    const auto bundle = repository.get(key);
    // A listed key may yield no bundle. define_params skips such a key as well, so no fetch is
    // tried for parameters that were not declared.
    if (!bundle) continue;
    const std::string& name = bundle->get_state().name;
    const std::string p = stem(name);
    DamageTypeParams params;
    params.amount = selector_.drive(fetch_param<OFX::IntParam, &OFX::ParamSet::fetchIntParam>(p + "_amount"));
    params.scale = selector_.drive(fetch_double(p + "_scale"));
    params.negative_balance = selector_.drive(fetch_double(p + "_negative_balance"));
    params.size_balance = selector_.drive(fetch_double(p + "_size_balance"));
    params.enabled = selector_.drive(fetch_boolean(p + "_enabled"));
    // Keyed by name and not by repository key, because the damage records looked up in set_from
    // and update_state identify their types by name.
    damage_type_params_[name] = params;
  }
  selector_.bind(fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(selector_name));
  // Has to follow the loop: set_from finds the types through damage_type_params_ and would skip
  // all of them while the map is empty.
  selector_.fill([this](const states::FilmDamage& preset) { set_from(preset, true); });
  selector_.update_visibility();
}

FilmDamageContext::~FilmDamageContext() = default;

// Sends a damage record to the parameters, as defaults or as current values. It leaves the Enabled
// and Amount Jitter switches alone, so choosing a profile does not turn the tool on or off. The
// total amount is copied too, which gives the slider a starting point the user can then move.
void FilmDamageContext::set_from(const states::FilmDamage& record, bool as_default) {
  // A generic lambda lets one call form serve int, double and boolean parameters; the casts at the
  // calls give each parameter the type it takes.
  const auto apply = [as_default](auto* param, auto value) {
    if (as_default) {
      default_if(param, value);
    } else {
      set_if(param, value);
    }
  };
  apply(period_, static_cast<int>(record.period));
  apply(opacity_, static_cast<double>(record.opacity.value));
  apply(chromaticity_, static_cast<double>(record.chromaticity.value));
  apply(total_amount_, static_cast<double>(record.total_amount.value));
  for (const auto& type : record.get_damage_types()) {
    const auto it = damage_type_params_.find(type.name);
    // A record can name a type that has no parameters here. It is passed over, and the remaining
    // types still get their values.
    if (it == damage_type_params_.end()) continue;
    const auto& params = it->second;
    // The cast drops the fraction, so an amount of 12.7 is set as 12.
    apply(params.amount, static_cast<int>(type.amount.value));
    apply(params.scale, static_cast<double>(type.scale.value));
    apply(params.negative_balance, static_cast<double>(type.negative_balance.value));
    apply(params.size_balance, static_cast<double>(type.size_balance.value));
    apply(params.enabled, type.enabled);
  }
}

void FilmDamageContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = define_tool_page(desc, "filmDamageGroup", "Film Damage");
  const states::FilmDamage& damage = default_state().film_damage;
  PresetSelector<states::FilmDamage>::describe(
      *define_str_choice_param(desc, selector_name, "Profile", "Choose Film Damage Profile", page, nullptr));
  const auto& repository = patch_repository();
  for (const auto key : repository.get_list()) {
    const auto bundle = repository.get(key);
    if (!bundle) continue;
    // A type's defaults and ranges come from its own patch state, whereas the global parameters
    // further down take theirs from default_state().
    const states::PatchState& type = bundle->get_state();
    const std::string& n = type.name;
    const std::string p = stem(n);
    define_int_param(desc, p + "_amount", n + " Amount", n + " Amount", page, nullptr,
                     static_cast<int>(type.amount.value), static_cast<int>(type.amount.min),
                     static_cast<int>(type.amount.max), true);
    define_double_param(desc, p + "_scale", "Scale", n + " Scale", page, nullptr, type.scale.value, type.scale.min,
                        type.scale.max, 0.1, true);
    define_double_param(desc, p + "_size_balance", "Size Balance", n + " Size Balance", page, nullptr,
                        type.size_balance.value, type.size_balance.min, type.size_balance.max, 0.1, true);
    define_double_param(desc, p + "_negative_balance", "White-Black", n + " White-Black", page, nullptr,
                        type.negative_balance.value, type.negative_balance.min, type.negative_balance.max, 0.1,
                        true);
    define_switch_param(desc, p + "_enabled", n + " Enabled", page, type.enabled);
  }
  define_double_param(desc, total_amount_name, "Total Amount", "Total Amount", page, nullptr,
                      damage.total_amount.value, damage.total_amount.min, damage.total_amount.max,
                      static_cast<double>(0.1f), true);
  // The period runs from 1 up to the length held in the default damage record, so changing that
  // length also changes the slider's range.
  define_int_param(desc, period_name, "Global Period", "The Frequency of Amount Changing in Frames", page, nullptr,
                   damage.period, 1, damage.length, true);
  define_double_param(desc, opacity_name, "Global Opacity", "Global Opacity", page, nullptr, damage.opacity.value,
                      damage.opacity.min, damage.opacity.max, 0.1, true);
  define_double_param(desc, chromaticity_name, "Global Chromaticity", "Global Chromaticity", page, nullptr,
                      damage.chromaticity.value, damage.chromaticity.min, damage.chromaticity.max, 0.1, true);
  // The bit is joined by "or" to each switch's own default, so it can turn a default on but not
  // off.
  const bool option_on = (options() & film_damage_option_bit) != 0;
  define_switch_param(desc, amount_jitter_name, "Amount Jitter", page, option_on || damage.amount_jitter)
      ->setLabels("Amount Jitter", "Amount Jitter", "Amount Jitter Enabled");
  define_switch_param(desc, enabled_name, "Enabled", page, option_on || damage.enabled)
      ->setLabels("Enabled", "All Damage Enabled", "All Damage Enabled");
}

State FilmDamageContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::FilmDamage& damage = result.film_damage;
  // Kept aside because a preset overwrites the whole record, and include must come out as it came
  // in.
  const bool include = damage.include;
  const double time = args.time;
  // With an active preset the type settings come from its record, and the parameters of the single
  // types are not read for this render.
  if (std::optional<states::FilmDamage> preset = selector_.active(true)) {
    damage = std::move(*preset);
  } else {
    store_if(period_, time, damage.period);
    store_if(opacity_, time, damage.opacity.value);
    store_if(chromaticity_, time, damage.chromaticity.value);
    // The loop variable is a copy, so the edits reach the record through set_damage_type at the
    // end of each pass. A type without parameters is skipped and keeps its incoming settings.
    for (auto type : damage.get_damage_types()) {
      const auto it = damage_type_params_.find(type.name);
      if (it == damage_type_params_.end()) continue;
      const auto& params = it->second;
      // The parameter is an integer and the field a float, so the value is converted explicitly
      // here.
      if (params.amount != nullptr) type.amount.value = static_cast<float>(params.amount->getValueAtTime(time));
      store_if(params.scale, time, type.scale.value);
      store_if(params.negative_balance, time, type.negative_balance.value);
      store_if(params.size_balance, time, type.size_balance.value);
      if (params.enabled != nullptr) type.enabled = params.enabled->getValueAtTime(time);
      damage.set_damage_type(type);
    }
  }
  // Read after both branches so that the slider overrides the total amount a preset brings along.
  store_if(total_amount_, time, damage.total_amount.value);
  // Both switches count as off when their parameter is missing, whatever the incoming state said.
  damage.enabled = enabled_ != nullptr && enabled_->getValue();
  damage.amount_jitter = amount_jitter_ != nullptr && amount_jitter_->getValue();
  damage.include = include;
  return result;
}

State FilmDamageContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  selector_.changed(args, name, [this](const states::FilmDamage& preset) { set_from(preset, false); });
  // The new switch value goes into the returned state at once, without waiting for update_state.
  if (name == enabled_name && enabled_ != nullptr) {
    state.film_damage.enabled = enabled_->getValue();
    // Turning the damage off empties the patch cache; turning it on leaves the cache as it is.
    if (!state.film_damage.enabled) patch_cache().clear();
  }
  return state;
}

State FilmDamageContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                     const std::string& /*name*/) {
  // update_state reads both flags back from these switches, so clearing the state alone would last
  // no longer than the next render.
  set_if(enabled_, false);
  set_if(amount_jitter_, false);
  state.film_damage.enabled = false;
  state.film_damage.amount_jitter = false;
  return state;
}

}  // namespace korvesta::ofx
