/*
 * Declares the LUT export settings and the export button, and writes the settings into
 * export_options of the state. write_export does the copying for both changed_param and
 * update_state, so an edit and a render arrive at the same values. A change of any other name, the
 * button's included, passes through changed_param with the state untouched.
 */
#include "korvesta/ofx/contexts/ExportContext.h"

#include "korvesta/framework/state/Constants.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"

namespace korvesta::ofx {

namespace {
constexpr const char* size_name = "sizeSelector";
constexpr const char* button_name = "exportButton";
constexpr const char* disable_input_transform_name = "exportDisableInputTransform";
}  // namespace

ExportContext::ExportContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                             OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  button_ = fetch_param<OFX::PushButtonParam, &OFX::ParamSet::fetchPushButtonParam>(button_name);
  size_ = fetch_param<OFX::ChoiceParam, &OFX::ParamSet::fetchChoiceParam>(size_name);
  disable_input_transform_ = fetch_boolean(disable_input_transform_name);
}

void ExportContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("exportGroup");
  page->setHint("LUT Generator Group");
  page->setLabels("LUT Generator", "LUT Generator", "LUT Generator");

  // Neither export setting changes the picture: the host need not render when one changes.
  OFX::BooleanParamDescriptor* disable_input_transform =
      define_switch_param(desc, disable_input_transform_name, "Disable Input Transform", page,
                          !default_state().export_options.enabled.camera_profile);
  disable_input_transform->setEvaluateOnChange(false);

  OFX::ChoiceParamDescriptor* size = define_choice_param(desc, size_name, "LUT Size", "LUT Size", page, nullptr);
  size->setEvaluateOnChange(false);
  size->setAnimates(false);
  append_labels(*size, states::lut_size_labels);

  OFX::PushButtonParamDescriptor* button = desc.definePushButtonParam(button_name);
  button->setLabels("Export LUT", "Export LUT", "Export LUT");
  button->setHint("LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).");
  page->addChild(*button);
}

// Copies both settings into the state. A missing size parameter selects index 0, while a missing
// switch leaves the incoming camera_profile flag as it was.
void ExportContext::write_export(State& state, double time) const {
  const int index = size_ != nullptr ? size_->getValueAtTime(time) : 0;
  // The values are looked up by menu position, so lut_size_values must keep the order of
  // lut_size_labels, from which define_params fills the menu.
  state.export_options.options.resolution = choice_entry(states::lut_size_values, index);
  if (disable_input_transform_ != nullptr) {
    // The switch says "disable" and the field says "enabled", hence the negation: a ticked box
    // gives camera_profile false. define_params negates the default in the same way, and the two
    // have to stay paired.
    state.export_options.enabled.camera_profile = !disable_input_transform_->getValue();
  }
}

State ExportContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The two settings do not evaluate on change, so no render (and no update_state) follows them: an
  // export pressed right after a change must still see the new values.
  if (name == size_name || name == disable_input_transform_name) {
    // Both settings are written whichever one changed, which does no harm because each is read
    // from its own parameter.
    write_export(state, args.time);
  }
  return state;
}

State ExportContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  write_export(result, args.time);
  return result;
}

}  // namespace korvesta::ofx
