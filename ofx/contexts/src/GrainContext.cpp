/*
 * Exposes film grain as host parameters and turns them into the grain record of the render state.
 * The constructor fetches the controls, registers the preset-governed ones with selector_, and
 * then fills the list and settles visibility. A change event goes through the selector, which may
 * copy a preset into the controls. At render time update_state uses the active preset whole, apart
 * from amount and the enabled flag, or else reads the controls one by one.
 */
#include "korvesta/ofx/contexts/GrainContext.h"

#include <algorithm>

#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/user/presets/ToolProfileRepository.h"
#include "ofxImageEffect.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

namespace {

constexpr const char* amount_name = "grainAmount";
constexpr const char* size_scale_name = "grainSizeScale";
constexpr const char* resolution_factor_name = "grainResolutionFactor";
constexpr const char* shadows_name = "grainShadows";
constexpr const char* midtones_name = "grainMidtones";
constexpr const char* highlights_name = "grainHighlights";
constexpr const char* color_amount_name = "grainColorAmount";
constexpr const char* cluster_size_name = "grainClusterSize";
constexpr const char* enabled_name = "grainEnabled";
constexpr const char* is_clustered_name = "grainIsClustered";
constexpr const char* resolution_type_name = "grainResolutionType";
constexpr const char* type_generator_name = "grainTypeGenerator";
constexpr const char* profile_selector_name = "grainProfileSelector";

// The grain bit of the option word: when set, "Enabled" defaults to on.
constexpr std::uint32_t grain_option_bit = 0x100;

// The uniformity is not an option record; this is the range its clusters stay well formed in.
constexpr double cluster_size_min = 0.4;
constexpr double cluster_size_max = 3.0;

}  // namespace

GrainContext::GrainContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect),
      selector_({.no_list_on_fill = "Grain::update_selectors: No profile repo found: %s",
                 .no_list_on_render = "GrainContext::update_state: grain profile repository not initialized",
                 .unknown_on_render = "FilmGrain::update_state: No profile found with id: %s",
                 .no_list_on_change = "GrainContext::changed_param: grain profile repository not initialized"}) {
  // Describing the plugin needs no live effect, so this leaves the parameters unfetched and the
  // selector without a list.
  if (effect == nullptr) {
    return;
  }
  const auto fetch_choice = [this](const char* name) {
    return fetch_param<OFX::ChoiceParam, &OFX::ParamSet::fetchChoiceParam>(name);
  };
  // Marks a parameter as governed by the preset. amount_ and enabled_ are left out because they
  // keep working beside a preset; cluster_size_ and is_clustered_ are left out as well, being
  // hidden controls.
  const auto driven = [this](OFX::ValueParam* param) { selector_.drive(param); };
  amount_ = fetch_double(amount_name);
  resolution_factor_ = fetch_double(resolution_factor_name);
  driven(resolution_factor_);
  size_scale_ = fetch_double(size_scale_name);
  driven(size_scale_);
  shadows_ = fetch_double(shadows_name);
  driven(shadows_);
  midtones_ = fetch_double(midtones_name);
  driven(midtones_);
  highlights_ = fetch_double(highlights_name);
  driven(highlights_);
  color_amount_ = fetch_double(color_amount_name);
  driven(color_amount_);
  enabled_ = fetch_boolean(enabled_name);
  cluster_size_ = fetch_double(cluster_size_name);
  is_clustered_ = fetch_boolean(is_clustered_name);
  resolution_type_ = fetch_choice(resolution_type_name);
  driven(resolution_type_);
  type_generator_ = fetch_choice(type_generator_name);
  driven(type_generator_);
  selector_.bind(fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(profile_selector_name));
  // Has to follow the fetches and the bind, since filling writes defaults into the parameters.
  // Visibility comes last because it depends on the filled selector.
  update_selectors();
  update_param_visibility();
}

GrainContext::~GrainContext() = default;

void GrainContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("grainGroup");
  page->setHint("Film Grain");
  page->setLabels("Film Grain", "Film Grain Emulation", "Film Grain Emulation");

  const states::Grain& grain = default_state().grain_options;

  PresetSelector<states::Grain>::describe(
      *define_str_choice_param(desc, profile_selector_name, "Profile", "Choose Film Grain Profile", page, nullptr));

  define_double_param(desc, size_scale_name, "Size", "Apply Grain Size", page, nullptr, grain.scale.value,
                      grain.scale.min, grain.scale.max, 0.01, true);
  define_double_param(desc, amount_name, "Amount", "Apply Total Grain Amount", page, nullptr, grain.amount.value,
                      grain.amount.min, grain.amount.max, 1.0, true);
  // The option is stored inverted (min 100, max 0); the user sees the ascending range.
  const states::MappedOption& resolution = grain.resolution_factor;
  // Passing the inverted pair straight on would give the host a minimum above its maximum. With
  // min 100 and max 0, std::min and std::max yield the range 0 to 100. The value itself is not
  // flipped, so 30 in the control is still 30 in the record.
  define_double_param(desc, resolution_factor_name, "Film Resolution", "Apply Total Film Resolution", page, nullptr,
                      resolution.value, std::min(resolution.min, resolution.max),
                      std::max(resolution.min, resolution.max), 0.1, true);
  define_double_param(desc, shadows_name, "Shadows", "Apply Grain Shadows Amount", page, nullptr,
                      grain.shadows.value, grain.shadows.min, grain.shadows.max, 1.0, true);
  define_double_param(desc, midtones_name, "Midtones", "Apply Grain Midtones Amount", page, nullptr,
                      grain.midtones.value, grain.midtones.min, grain.midtones.max, 1.0, true);
  define_double_param(desc, highlights_name, "Highlights", "Apply Grain Highlights Amount", page, nullptr,
                      grain.highlights.value, grain.highlights.min, grain.highlights.max, 1.0, true);
  define_double_param(desc, color_amount_name, "Chroma", "Apply Grain Chroma Amount", page, nullptr,
                      grain.color.value, grain.color.min, grain.color.max, 1.0, true);

  OFX::ChoiceParamDescriptor* film_type =
      define_choice_param(desc, resolution_type_name, "Film Type", "Film Type", page, nullptr);
  film_type->setDefault(static_cast<int>(grain.resolution_type));
  film_type->setAnimates(false);
  film_type->setEnabled(true);
  // The order of the options is part of the contract: the index is cast directly to FilmType in
  // update_state, and presets write the enum back as an index. Inserting or swapping an entry
  // would change the meaning of saved projects.
  film_type->appendOption("Negative", "Negative");
  film_type->appendOption("Positive", "Positive");

  OFX::ChoiceParamDescriptor* mode =
      define_choice_param(desc, type_generator_name, "Mode", "Generator Mode", page, nullptr);
  mode->setAnimates(false);
  mode->setEnabled(true);
  // As with the film type, the position is the stored value: index 0 is cast to the GrainType
  // whose value is 0, index 1 to the one whose value is 1.
  mode->appendOption("Analogue", "Analogue Grain");
  mode->appendOption("Noise", "Noise Grain");

  OFX::DoubleParamDescriptor* uniformity =
      define_double_param(desc, cluster_size_name, "Uniformity", "Apply Grain Uniformity Amount", page, nullptr,
                          grain.cluster_size, cluster_size_min, cluster_size_max, 0.001, true);
  // Hidden from the user but still a working parameter: without an active preset, update_state
  // reads it and the clustered switch below, so their defaults reach the render.
  uniformity->setIsSecret(true);

  OFX::BooleanParamDescriptor* clustered = desc.defineBooleanParam(is_clustered_name);
  clustered->setDefault(grain.is_clustered);
  clustered->setLabels("Clustered", "Clustered", "Clustered");
  clustered->setEvaluateOnChange(true);
  clustered->setIsSecret(true);
  page->addChild(*clustered);

  OFX::BooleanParamDescriptor* enabled = desc.defineBooleanParam(enabled_name);
  // The option bit can turn the default on but not off: with options 0x100 the box starts checked,
  // and with 0 the default state decides.
  enabled->setDefault((options() & grain_option_bit) != 0 || grain.enabled);
  enabled->setLabels("Enabled", "Enabled", "Enabled");
  enabled->setEvaluateOnChange(true);
  enabled->setAnimates(false);
  page->addChild(*enabled);
}

// Fills the preset list and makes a preset's values the defaults of the controls. The two enums go
// in as integers because choice parameters hold an option index. Cluster size and the clustered
// switch are not touched and keep the defaults set in define_params.
void GrainContext::update_selectors() {
  selector_.fill([this](const states::Grain& preset) {
    default_if(amount_, preset.amount.value);
    default_if(resolution_factor_, preset.resolution_factor.value);
    default_if(size_scale_, preset.scale.value);
    default_if(shadows_, preset.shadows.value);
    default_if(midtones_, preset.midtones.value);
    default_if(highlights_, preset.highlights.value);
    default_if(color_amount_, preset.color.value);
    default_if(resolution_type_, static_cast<int>(preset.resolution_type));
    default_if(type_generator_, static_cast<int>(preset.type));
  });
}

void GrainContext::update_param_visibility() { selector_.update_visibility(); }

// Starts from the state that keep_state returns, so a control that is missing leaves its earlier
// value in the record.
State GrainContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Grain& grain = result.grain_options;
  const double time = args.time;
  if (std::optional<states::Grain> preset = selector_.active(true)) {
    grain = std::move(*preset);
    // The amount is read after the preset has replaced the record, which lets the user dial a
    // preset up or down. If a preset carries 40 and the control stands at 60, the render gets 60
    // and keeps the preset's other values.
    store_if(amount_, time, grain.amount.value);
  } else {
    store_if(amount_, time, grain.amount.value);
    store_if(resolution_factor_, time, grain.resolution_factor.value);
    store_if(size_scale_, time, grain.scale.value);
    store_if(shadows_, time, grain.shadows.value);
    store_if(midtones_, time, grain.midtones.value);
    store_if(highlights_, time, grain.highlights.value);
    store_if(color_amount_, time, grain.color.value);
    // Read in this branch alone. With an active preset the cluster settings are the ones in the
    // preset's record.
    store_if(cluster_size_, time, grain.cluster_size);
    if (is_clustered_ != nullptr) {
      grain.is_clustered = is_clustered_->getValueAtTime(time);
    }
    if (resolution_type_ != nullptr) {
      // Read without a time, which fits a choice that define_params declares as not animating. The
      // index becomes the enum value directly, so it relies on the option order fixed there.
      grain.resolution_type = static_cast<states::FilmType>(resolution_type_->getValue());
    }
    if (type_generator_ != nullptr) {
      grain.type = static_cast<states::GrainType>(type_generator_->getValue());
    }
  }
  // Set after both branches, so a preset's own flag never decides whether grain is on. A missing
  // parameter switches it off.
  grain.enabled = enabled_ != nullptr && enabled_->getValueAtTime(time);
  return result;
}

// Hands the event to the selector, which calls back with a preset when its values should go into
// the controls. These are the same nine fields that update_selectors uses for defaults, and a
// field added to one list belongs in the other. The state passes through unchanged, since
// update_state reads the controls later.
State GrainContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  selector_.changed(args, name, [this](const states::Grain& preset) {
    set_if(amount_, preset.amount.value);
    set_if(resolution_factor_, preset.resolution_factor.value);
    set_if(size_scale_, preset.scale.value);
    set_if(shadows_, preset.shadows.value);
    set_if(midtones_, preset.midtones.value);
    set_if(highlights_, preset.highlights.value);
    set_if(color_amount_, preset.color.value);
    set_if(resolution_type_, static_cast<int>(preset.resolution_type));
    set_if(type_generator_, static_cast<int>(preset.type));
  });
  return state;
}

// Turns grain off in the control and in the state at once. The other settings and the chosen
// preset stay, so enabling it again restores the same look.
State GrainContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                const std::string& /*name*/) {
  if (enabled_ != nullptr) {
    enabled_->setValue(false);
  }
  state.grain_options.enabled = false;
  return state;
}

}  // namespace korvesta::ofx
