/*
 * Connects the vignette's host parameters with the vignette record of the State. define_params
 * describes the controls with defaults from the default State, the constructor fetches the same
 * parameters by name, and update_state copies their values into the State of a frame. The fetched
 * pointers are tested before each use, because a parameter may be absent.
 */
#include "korvesta/ofx/contexts/VignetteContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

namespace {
// These names tie define_params to the fetches in the constructor. Hosts also save values under
// them, so renaming one loses that setting in existing projects.
constexpr const char* size_name = "vignetteGradientSize";
constexpr const char* feather_name = "vignetteGradientFeather";
constexpr const char* position_name = "vignettePosition";
constexpr const char* interaction_name = "vignettePositionInteraction";
constexpr const char* ratio_name = "vignetteRatio";
constexpr const char* exposure_name = "vignetteExposure";
constexpr const char* mask_mode_name = "vignetteMaskMode";
constexpr const char* enabled_name = "vignetteEnabled";

// The option-word bit that turns the vignette on by default.
constexpr std::uint32_t vignette_bit = 0x1000;
}  // namespace

VignetteContext::VignetteContext(std::uint32_t tool_mask, std::uint32_t options,
                                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  enabled_ = fetch_boolean(enabled_name);
  mask_mode_ = fetch_boolean(mask_mode_name);
  size_ = fetch_double(size_name);
  feather_ = fetch_double(feather_name);
  position_ = fetch_param<OFX::Double2DParam, &OFX::ParamSet::fetchDouble2DParam>(position_name);
  interaction_ = fetch_boolean(interaction_name);
  ratio_ = fetch_double(ratio_name);
  exposure_ = fetch_double(exposure_name);
}

void VignetteContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = define_tool_page(desc, "vignetteGroup", "Vignette");

  const states::Vignette& v = default_state().vignette_options;
  define_option_param(desc, exposure_name, "Exposure", "Apply Vignette Exposure", page, v.exposure);
  // Size and feather share one two-element gradient record: element 0 is the size, element 1 the
  // feather. update_state uses the same order.
  define_option_param(desc, size_name, "Size", "Apply Vignette Size", page, v.gradient[0]);
  define_option_param(desc, feather_name, "Feather", "Apply Vignette Feather", page, v.gradient[1]);

  // Set only by a host's on-screen drag of the centre; never shown.
  OFX::BooleanParamDescriptor* interaction = desc.defineBooleanParam(interaction_name);
  interaction->setDefault(v.position.in_progress);
  interaction->setLabels("Interaction", "Interaction", "Interaction");
  // A change of this hidden flag still triggers a new render, so the frame can follow the start
  // and end of a drag.
  interaction->setEvaluateOnChange(true);
  interaction->setIsSecret(true);
  page->addChild(*interaction);

  define_option_param(desc, ratio_name, "Aspect Ratio", "Apply Vignette Aspect Ratio", page, v.ratio);

  // The centre keeps the host's double type, evaluation and animation defaults.
  OFX::Double2DParamDescriptor* position = desc.defineDouble2DParam(position_name);
  position->setLabel("Center");
  position->setHint("Position of Vignette Center");
  position->setDefault(v.position.coord[0], v.position.coord[1]);
  position->setRange(-1.0, -1.0, 1.0, 1.0);
  position->setDisplayRange(-1.0, -1.0, 1.0, 1.0);
  position->setIncrement(0.01);
  // Asks for the host's own on-screen handle only where the host reports one; the false argument
  // keeps a host without this property from raising an exception.
  if (position->getPropertySet().propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0) {
    position->setUseHostOverlayHandle(true);
  }
  page->addChild(*position);

  OFX::BooleanParamDescriptor* mask_mode = desc.defineBooleanParam(mask_mode_name);
  mask_mode->setDefault(v.mask_view.mode);
  mask_mode->setLabels("Mask Mode", "Mask Mode", "Mask Mode");
  mask_mode->setEvaluateOnChange(true);
  page->addChild(*mask_mode);

  // The option bit can only switch the default on: with 0x1000 set the vignette starts enabled,
  // and with it clear the default State decides.
  define_switch_param(desc, enabled_name, "Enabled", page, (options() & vignette_bit) != 0 || v.enabled);
}

State VignetteContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                   const std::string& /*name*/) {
  // Parameter and State are switched off together; if only the State changed, the next
  // update_state would read the parameter and turn the vignette on again.
  if (enabled_ != nullptr) {
    enabled_->setValue(false);
  }
  state.vignette_options.enabled = false;
  return state;
}

State VignetteContext::update_state(State state, const OFX::RenderArguments& args) {
  // The incoming State is moved from here, so everything below must work on result.
  State result = keep_state(std::move(state));
  states::Vignette& v = result.vignette_options;
  const double time = args.time;
  // The switches are read at their current values, everything else at the render time.
  v.enabled = enabled_ != nullptr && enabled_->getValue();
  // An absent switch counts as off, unlike the values read through store_if, which keep what the
  // State held.
  v.mask_view.mode = mask_mode_ != nullptr && mask_mode_->getValue();
  v.position.in_progress = interaction_ != nullptr && interaction_->getValueAtTime(time);
  store_if(size_, time, v.gradient[0].value);
  store_if(feather_, time, v.gradient[1].value);
  store_if(exposure_, time, v.exposure.value);
  store_if(ratio_, time, v.ratio.value);
  if (position_ != nullptr) {
    OfxPointD centre = position_->getValueAtTime(time);
    const auto overscan = result.overscan.values();
    // A horizontal film in the overscan gate runs a quarter turn round: the centre follows it.
    if (overscan.include && overscan.enabled && overscan.film_orientation == states::FilmOrientation::horizontal) {
      // Swaps the axes and negates the old x: a centre of (0.5, 0.2) becomes (0.2, -0.5). Both
      // coordinates stay within the -1 to 1 range. The turn applies only when overscan is both
      // included and enabled, and it changes the State alone, not the host's parameter.
      centre = OfxPointD{centre.y, -centre.x};
    }
    v.position.coord = {static_cast<float>(centre.x), static_cast<float>(centre.y)};
  }
  return result;
}

}  // namespace korvesta::ofx
