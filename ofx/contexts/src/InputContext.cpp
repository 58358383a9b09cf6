/*
 * Gives a tool its source controls and turns them into the input section of the state. The tool
 * mask decides whether the camera group and the defringe group are described, while the hidden id
 * strings are described for any mask. At render time the source id is looked up in a stream list
 * held by the context, and the type of the stream found decides between film compression and a
 * camera profile. That profile is bound from the stored format id.
 */
#include "korvesta/ofx/contexts/InputContext.h"

#include <string>

#include "korvesta/framework/pipeline/StreamInput.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

namespace {

constexpr const char* ca_enabled_name = "inputEnabled";
constexpr const char* ca_amount_name = "cameraCAReductionAmount";
constexpr const char* ca_details_name = "cameraCAReductionDetails";
constexpr const char* temperature_name = "inputTemperature";
constexpr const char* tint_name = "inputTint";
constexpr const char* source_name = "inputSource";
constexpr const char* exposure_name = "cameraExposureComp";
constexpr const char* vendor_id_name = "inputVendorId";
constexpr const char* model_id_name = "inputModelId";
constexpr const char* format_id_name = "inputFormatId";

// Tool-mask bits that add parameters to this tool: the camera bit the source choice, exposure and
// white balance; the CA-reduction bit the defringe. The CA-reduction bit of the option word turns
// the defringe on by default.
constexpr std::uint32_t camera_bit = 0x2;
constexpr std::uint32_t ca_reduction_bit = 0x4;

// Both type and id have to match, so streams of different types that share an id stay distinct.
bool same_stream(const KRVS_StreamSpace& a, const KRVS_StreamSpace& b) { return a.type == b.type && a.id == b.id; }

// Defines a value that is kept with the project but not shown to the user. It cannot be animated,
// which lets update_state read the format id without a render time.
void define_id_string(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page, const char* name) {
  OFX::StringParamDescriptor* param = desc.defineStringParam(name);
  param->setDefault("");
  param->setAnimates(false);
  param->setIsPersistent(true);
  param->setIsSecret(true);
  page->addChild(*param);
}

}  // namespace

// The stream list is created in the initializer, ahead of the null check, so get_selected_stream
// has a list to ask even when no effect was given and nothing was fetched.
InputContext::InputContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect),
      streams_(std::make_shared<processor::video::StreamInputPlugin>()) {
  if (effect == nullptr) {
    return;
  }
  const auto fetch_string = [this](const char* name) {
    return fetch_param<OFX::StringParam, &OFX::ParamSet::fetchStringParam>(name);
  };
  ca_enabled_ = fetch_boolean(ca_enabled_name);
  ca_amount_ = fetch_double(ca_amount_name);
  ca_details_ = fetch_double(ca_details_name);
  // Asked for only where this mask defines them: a host answers a name it does not know with an
  // error it may print for every instance.
  if ((tool_mask & camera_bit) != 0) {
    temperature_ = fetch_double(temperature_name);
    tint_ = fetch_double(tint_name);
    source_ = fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(source_name);
    exposure_ = fetch_double(exposure_name);
  }
  vendor_id_ = fetch_string(vendor_id_name);
  model_id_ = fetch_string(model_id_name);
  format_id_ = fetch_string(format_id_name);
  // The handle exists only for tools with the camera bit. Clearing the secret flag here shows the
  // control on the instance whatever its visibility was before.
  if (exposure_ != nullptr) {
    exposure_->setIsSecret(false);
  }
}

InputContext::~InputContext() = default;

void InputContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("inputGroup");
  page->setHint("Input");
  page->setLabels("Input", "Input", "Processing Input Timeline");

  const states::Input& input = default_state().input;
  if ((tool_mask() & camera_bit) != 0) {
    OFX::StrChoiceParamDescriptor* source =
        define_str_choice_param(desc, source_name, "Source", "Choose Source Stream", page, nullptr);
    // A list of its own, so the options follow the process-wide stream settings of this moment.
    const processor::video::StreamInputPlugin streams;
    // Options are appended in list order under the stream's id, the same key get_selected_stream
    // later searches for. The default is set right after its own option has been added, so it
    // names an entry that is already in the list.
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const KRVS_StreamSpace& stream = streams.get_stream(i);
      source->appendOption(stream.id, stream.name);
      if (same_stream(stream, streams.get_default_stream())) {
        source->setDefault(stream.id);
      }
    }

    const states::Camera::Exposure& exposure = input.camera.exposure;
    // The step is the reciprocal of delim, so a delim of 4 gives steps of 0.25. update_state
    // divides by the same field when it reads the control.
    define_double_param(desc, exposure_name, "Exposure Comp.", "Camera Exposure Compensation", page, nullptr,
                        exposure.compensation, exposure.min, exposure.max, 1.0 / exposure.delim, true);
    const states::WhiteBalance& wb = input.wb;
    define_double_param(desc, temperature_name, "Temperature Comp.", "Source Temperature Compensation", page,
                        nullptr, wb.temperature.value, wb.temperature.min, wb.temperature.max, 1.0, true);
    define_double_param(desc, tint_name, "Tint Comp.", "Source Tint Compensation", page, nullptr, wb.tint.value,
                        wb.tint.min, wb.tint.max, 1.0, true);
  }
  if ((tool_mask() & ca_reduction_bit) != 0) {
    const states::CAReduction& ca = input.ca_reduction;
    define_double_param(desc, ca_amount_name, "Defringe", "Apply Purple Defringe (Chromatic Aberrations Reduction)",
                        page, nullptr, ca.amount.value, ca.amount.min, ca.amount.max, 1.0, true);
    define_double_param(desc, ca_details_name, "Defringe Radius",
                        "Apply Purple Defringe (Chromatic Aberrations Details)", page, nullptr, ca.details.value,
                        ca.details.min, ca.details.max, 1.0, true);
    OFX::BooleanParamDescriptor* enabled = desc.defineBooleanParam(ca_enabled_name);
    enabled->setDefault((options() & ca_reduction_bit) != 0 || ca.enabled);
    enabled->setLabels("Defringe Enabled", "Defringe Enabled", "Defringe Enabled");
    enabled->setEvaluateOnChange(true);
    enabled->setAnimates(false);
    page->addChild(*enabled);
  }
  define_id_string(desc, page, vendor_id_name);
  define_id_string(desc, page, model_id_name);
  define_id_string(desc, page, format_id_name);
}

// Without a source control the lookup runs with an empty id. A failed lookup returns -1, which the
// cast turns into the largest size_t, beyond the end of any real list, so no separate branch for a
// missing id is needed.
const KRVS_StreamSpace& InputContext::get_selected_stream() const {
  const std::string id = source_ != nullptr ? source_->getValue() : std::string();
  // -1 (no such id) becomes an index past the end, which the list answers with its default.
  return streams_->get_stream(static_cast<std::size_t>(streams_->find_by_id(id)));
}

// Fills the input section first and settles the film compression and camera profile last, because
// that choice depends on the stream stored just before it.
State InputContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Input& input = result.input;
  const double time = args.time;
  // A tool without this control gets an amount of 0, so a value already in the state cannot bring
  // defringe into a tool that does not offer it. The enabled flag below follows the same rule and
  // falls to false.
  input.ca_reduction.amount.value = ca_amount_ != nullptr ? static_cast<float>(ca_amount_->getValueAtTime(time)) : 0.0f;
  store_if(ca_details_, time, input.ca_reduction.details.value);
  input.ca_reduction.enabled = ca_enabled_ != nullptr && ca_enabled_->getValueAtTime(time);
  // The control value is scaled down by delim before it is stored: with a delim of 4, a control at
  // 2 gives a compensation of 0.5. Without the control the compensation in the state is left as it
  // is.
  if (exposure_ != nullptr) {
    input.camera.exposure.compensation =
        static_cast<float>(exposure_->getValueAtTime(time)) / input.camera.exposure.delim;
  }
  store_if(temperature_, time, input.wb.temperature.value);
  store_if(tint_, time, input.wb.tint.value);
  // The chosen stream and the list's default are both recorded. They are equal when the selected
  // id is not found, since the lookup then answers with the default.
  input.space = get_selected_stream();
  input.default_space = streams_->get_default_stream();

  // Three outcomes follow. A stream that is not a camera turns compression on; a camera with a
  // user goes on to the format id; a camera without a user changes neither the profile nor the
  // compression flag here.
  if (input.space.type != KRVS_Camera) {
    // Film compression runs only without a camera profile.
    result.film.compression_enabled = true;
  } else if (user()) {
    // An empty format id means no camera format has been chosen. The profile is then marked as
    // absent, so one left in the state from earlier is not taken as current, and compression is
    // turned on as for a stream that is not a camera.
    const std::string format_id = format_id_ != nullptr ? format_id_->getValue() : std::string();
    if (format_id.empty()) {
      input.camera.profile.is_exist = false;
      result.film.compression_enabled = true;
    } else {
      // A failed binding leaves the profile without a file; the render then skips it.
      static_cast<void>(result.bind_camera_profile(format_id, user(), nullptr));
    }
  }
  return result;
}

// Defringe is the only part of this section with a switch of its own. Source, exposure and white
// balance keep their values.
State InputContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                const std::string& /*name*/) {
  if (ca_enabled_ != nullptr) {
    ca_enabled_->setValue(false);
  }
  state.input.ca_reduction.enabled = false;
  return state;
}

}  // namespace korvesta::ofx
