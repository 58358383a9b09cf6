/*
 * Lets the user pick a film gate, one of that gate's shapes, and the framing, scanner exposure and
 * orientation of the overscan, and copies all of it into the state under the state's own lock. The
 * selectors form a chain: gates come from the repository, and the shape list is rebuilt from the
 * selected gate at construction and after each gate change. The gate list therefore has to be
 * filled and settled before the shapes. Perforation and orientation are plain choices whose index
 * is translated to and from a value list.
 */
#include "korvesta/ofx/contexts/OverscanContext.h"

#include <cstddef>

#include "korvesta/framework/overscan/GateCache.h"
#include "korvesta/framework/overscan/GateRepository.h"
#include "korvesta/framework/state/Constants.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

namespace {

// Tested in the option word when the Enabled switch is described. When set, the switch defaults to
// on; when clear, the default state decides.
constexpr std::uint32_t overscan_bit = 0x200000;

constexpr const char* page_name = "overscanName";
constexpr const char* gate_selector_name = "overscanGateSelector";
constexpr const char* shape_selector_name = "overscanGateShapeShapeSelector";
constexpr const char* perforation_name = "overscanPerforationType";
constexpr const char* orientation_name = "overscanOrientation";
constexpr const char* exposure_name = "overscanExposure";
constexpr const char* scale_name = "overscanScale";
constexpr const char* lens_zoom_name = "overscanLensZoom";
constexpr const char* offset_x_name = "overscanLensOffsetX";
constexpr const char* offset_y_name = "overscanLensOffsetY";
constexpr const char* defocus_name = "overscanGateDefocus";
constexpr const char* static_gate_name = "overscanGateChangingOn";
constexpr const char* flip_name = "overscanFlip";
constexpr const char* enabled_name = "overscanEnabled";

constexpr double scanner_exposure_min = -2.0;
constexpr double scanner_exposure_max = 2.0;

// The value at a choice's index; the default for an index outside the list.
template <typename Values, typename Value>
Value choice_value(const Values& values, int index, Value fallback) {
  // The negative test comes before the cast because an int of -1 would turn into a huge unsigned
  // number. With a list of three values, index 2 gives the last one, while 3 and -1 give the
  // fallback.
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) {
    return fallback;
  }
  return values[static_cast<std::size_t>(index)];
}

// The index of a value in its list (0 when it is not there).
template <typename Values, typename Value>
int choice_index(const Values& values, Value value) {
  // The reverse of choice_value, used to turn a default value into the index a choice control
  // needs. The first match wins if a value occurs twice. A result of 0 can mean the first entry or
  // a value not found, so callers cannot tell the two apart.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return static_cast<int>(i);
  }
  return 0;
}

void define_boolean(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page, const char* name,
                    const char* label, bool value) {
  OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(name);
  param->setDefault(value);
  param->setLabels(label, label, label);
  param->setEvaluateOnChange(true);
  param->setAnimates(false);
  page->addChild(*param);
}

// The host stores the position of the chosen label, and update_state uses that position in a
// separate list of values. Each label array therefore has to keep the order of its value array.
// The default index is set after the options exist.
template <std::size_t N>
void define_choice(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page, const char* name,
                   const char* label, const std::array<std::string_view, N>& labels, int default_index) {
  OFX::ChoiceParamDescriptor* param = define_choice_param(desc, name, label, label, page, nullptr);
  param->setAnimates(false);
  for (const std::string_view option : labels) {
    param->appendOption(std::string(option), std::string(option));
  }
  param->setDefault(default_index);
}

void define_option(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page, const char* name,
                   const char* label, const char* hint, const states::MappedOption& option) {
  define_double_param(desc, name, label, hint, page, nullptr, option.value, option.min, option.max, 0.1, true);
}

// The gates of the repository in table order.
template <typename Visit>
void for_each_gate(Visit visit) {
  // A key for which the repository returns no gate is skipped. The visitor is given a reference
  // tied to this loop's own handle, so it should take what it needs during the call. Describing
  // and filling the selector both go through here, which gives them the same gate order.
  const GateRepository& repository = gate_repository();
  for (const std::size_t key : repository.get_list()) {
    if (const auto gate = repository.get(key)) visit(*gate);
  }
}

}  // namespace

// With a null effect nothing is fetched, and the object can still be used to describe the
// parameters.
OverscanContext::OverscanContext(std::uint32_t tool_mask, std::uint32_t options,
                                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  if (effect == nullptr) {
    return;
  }
  const auto fetch_choice = [this](const char* name) {
    return fetch_param<OFX::ChoiceParam, &OFX::ParamSet::fetchChoiceParam>(name);
  };
  enabled_ = fetch_boolean(enabled_name);
  static_gate_ = fetch_boolean(static_gate_name);
  flip_ = fetch_boolean(flip_name);
  perforation_mode_ = fetch_choice(perforation_name);
  orientation_ = fetch_choice(orientation_name);
  scale_ = fetch_double(scale_name);
  lens_zoom_ = fetch_double(lens_zoom_name);
  offset_x_ = fetch_double(offset_x_name);
  offset_y_ = fetch_double(offset_y_name);
  gate_defocus_ = fetch_double(defocus_name);
  exposure_ = fetch_double(exposure_name);
  gate_selector_ = fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(gate_selector_name);
  // The gate selector is settled before its value is used to look up shapes. The shape selector is
  // fetched only when there is a gate selector, as its options have no other source. Passing true
  // keeps the shape saved with the project if the gate still offers it.
  if (gate_selector_ != nullptr) {
    update_gate_selector();
    shape_selector_ = fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(shape_selector_name);
    if (shape_selector_ != nullptr) {
      update_shape_selector(gate_selector_->getValue(), true);
    }
  }
}

OverscanContext::~OverscanContext() = default;

void OverscanContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam(page_name);
  page->setHint("Overscan");
  page->setLabels("Overscan", "Overscan", "Overscan");
  const states::Overscan& overscan = default_state().overscan;

  // String choices get their options on instances. A host that shows them as plain choices keeps an
  // option index: it is described with the same lists the instance builds, in the same order.
  OFX::StrChoiceParamDescriptor* gates =
      define_str_choice_param(desc, gate_selector_name, "Gate Type", "Choose Film Gate Type", page, nullptr);
  // Both selectors are kept free of animation: the shape list belongs to a single gate, and
  // update_state reads the two ids without a time.
  gates->setAnimates(false);
  OFX::StrChoiceParamDescriptor* shapes = define_str_choice_param(desc, shape_selector_name, "Gate Shape",
                                                                  "Choose Film Gate Shape", page, nullptr);
  shapes->setAnimates(false);
  if (!gates->isNative()) {
    gates->resetOptions();
    for_each_gate([&](const OverscanBundleDefinition& gate) { gates->appendOption(gate.id, gate.caption); });
    gates->setDefault(overscan.id);
  }
  if (!shapes->isNative()) {
    shapes->resetOptions();
    // A descriptor has no user selection yet, so the shapes listed are those of the default gate.
    // If that gate is not found or has no shapes, the list stays empty and no default is set.
    if (const auto gate = find_gate(overscan.id)) {
      for (const PatchBundleDefinition& shape : gate->shapes) shapes->appendOption(shape.state.id, shape.state.name);
      if (!gate->shapes.empty()) shapes->setDefault(gate->shapes.front().state.id);
    }
  }

  // The default state holds a value but the control needs an index, hence the lookup. The value
  // and label lists passed together have to be parallel.
  define_choice(desc, page, perforation_name, "Perforation Mode", states::perforation_mode_labels,
                choice_index(states::perforation_mode_values, overscan.perforation_mode));
  define_choice(desc, page, orientation_name, "Film Orientation", states::film_orientation_labels,
                choice_index(states::film_orientation_values, overscan.film_orientation));
  define_double_param(desc, exposure_name, "Exposure", "Scanner Exposure", page, nullptr, overscan.exposure,
                      scanner_exposure_min, scanner_exposure_max, 0.01, true);
  define_option(desc, page, scale_name, "Scale", "Film Gate Scale Factor", overscan.scale);
  define_option(desc, page, lens_zoom_name, "Lens Zoom", "Film Overscan Lens Zoom", overscan.lens_zoom);
  define_option(desc, page, offset_x_name, "Offset X", "Film Overscan Offset X", overscan.offset_x);
  define_option(desc, page, offset_y_name, "Offset Y", "Film Overscan Offset Y", overscan.offset_y);
  define_option(desc, page, defocus_name, "Gate Defocus", "Film Gate Defocus", overscan.gate_defocus);
  define_boolean(desc, page, static_gate_name, "Static Gate", overscan.static_gate);
  define_boolean(desc, page, flip_name, "Flip", overscan.flip);
  define_boolean(desc, page, enabled_name, "Enabled", (options() & overscan_bit) != 0 || overscan.enabled);
}

// Rebuilds the gate options on the instance and then restores the selection, which the rebuild may
// have disturbed.
void OverscanContext::update_gate_selector() {
  // Read first: a host may move the value while the options are rebuilt.
  const std::string stored = gate_selector_->getValue();
  delete_all_keys(*gate_selector_);
  if (gate_selector_->getNOptions() > 0) {
    gate_selector_->resetOptions();
  }
  // The repository may have no gate for the default key. The options are still listed in that
  // case, but no default is set and an empty selection stays empty.
  const auto default_gate = gate_repository().get(default_gate_key());
  bool offered = false;
  for_each_gate([&](const OverscanBundleDefinition& gate) {
    gate_selector_->appendOption(gate.id, gate.caption);
    offered = offered || gate.id == stored;
    if (default_gate && default_gate->id == gate.id) {
      set_selector_default(*gate_selector_, gate.id);
    }
  });
  // A stored gate that is still offered is written back, and an empty selection becomes the
  // default gate. A stored id that the repository does not know gets neither write, so it is not
  // silently exchanged for another gate.
  if (offered) {
    gate_selector_->setValue(stored);
  } else if (default_gate && stored.empty()) {
    gate_selector_->setValue(default_gate->id);
  }
}

// Rebuilds the shape options for one gate. The flag separates the two callers: construction wants
// the saved shape back, while a gate change starts over at the new gate's first shape.
void OverscanContext::update_shape_selector(const std::string& gate_id, bool keep_stored) {
  const std::string stored = shape_selector_->getValue();
  delete_all_keys(*shape_selector_);
  if (shape_selector_->getNOptions() > 0) {
    shape_selector_->resetOptions();
  }
  // This check comes after the old options are cleared, so an unknown gate or one without shapes
  // leaves an empty list and not the shapes of the previous gate. It also protects the front()
  // call further down.
  const auto gate = find_gate(gate_id);
  if (!gate || gate->shapes.empty()) {
    return;
  }
  bool offered = false;
  for (const PatchBundleDefinition& shape : gate->shapes) {
    shape_selector_->appendOption(shape.state.id, shape.state.name);
    offered = offered || shape.state.id == stored;
  }
  const std::string& first = gate->shapes.front().state.id;
  set_selector_default(*shape_selector_, first);
  // Say the stored shape is "b" and the gate offers "a" and "b". With keep_stored true the
  // selection stays "b"; with false it becomes "a", even though "b" exists. A stored shape the
  // gate does not offer also gives "a".
  shape_selector_->setValue(keep_stored && offered ? stored : first);
}

// Clears the control and the state flag together, so the returned state is already off when the
// caller uses it.
State OverscanContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                   const std::string& /*name*/) {
  if (enabled_ != nullptr) {
    enabled_->setValue(false);
  }
  state.overscan.enabled = false;
  return state;
}

State OverscanContext::changed_param(State state, const OFX::InstanceChangedArgs& /*args*/,
                                     const std::string& name) {
  // A new gate makes the current shape options obsolete, so they are rebuilt at once. False is
  // passed because an id kept from the old gate might happen to exist in the new one and mean
  // another shape.
  if (name == gate_selector_name && gate_selector_ != nullptr && shape_selector_ != nullptr) {
    update_shape_selector(gate_selector_->getValue(), false);
  } else if (name == enabled_name && enabled_ != nullptr) {
    state.overscan.enabled = enabled_->getValue();
    // Switching overscan off also resets the gate cache, as its contents are not needed while the
    // feature is off. Switching it on leaves the cache alone.
    if (!state.overscan.enabled) {
      gate_cache().reset();
    }
  }
  return state;
}

// Copies the controls into the overscan section for one render. A missing gate, shape, flip or
// choice control leaves its field unchanged, while a missing Enabled control turns overscan off.
State OverscanContext::update_state(State state, const OFX::RenderArguments& args) {
  const double t = args.time;
  states::Overscan& overscan = state.overscan;
  // Held until the function returns, so other code taking the same lock sees the fields change as
  // a group and not a new gate id next to an old shape id.
  std::lock_guard guard(overscan.lock);
  if (gate_selector_ != nullptr) {
    overscan.id = gate_selector_->getValue();
  }
  if (shape_selector_ != nullptr) {
    overscan.gate_shape_id = shape_selector_->getValue();
  }
  store_if(scale_, t, overscan.scale.value);
  store_if(lens_zoom_, t, overscan.lens_zoom.value);
  store_if(offset_x_, t, overscan.offset_x.value);
  store_if(offset_y_, t, overscan.offset_y.value);
  store_if(gate_defocus_, t, overscan.gate_defocus.value);
  store_if(exposure_, t, overscan.exposure);
  if (static_gate_ != nullptr) {
    overscan.static_gate = static_gate_->getValueAtTime(t);
  }
  if (flip_ != nullptr) {
    overscan.flip = flip_->getValueAtTime(t);
  }
  // Supplies the fallbacks for the two choices below. If the host reports an index outside the
  // list, the default mode is used and nothing is read past the end.
  const states::Overscan defaults = default_state().overscan;
  if (perforation_mode_ != nullptr) {
    overscan.perforation_mode = choice_value(states::perforation_mode_values, perforation_mode_->getValueAtTime(t),
                                             defaults.perforation_mode);
  }
  if (orientation_ != nullptr) {
    overscan.film_orientation = choice_value(states::film_orientation_values, orientation_->getValueAtTime(t),
                                             defaults.film_orientation);
  }
  overscan.enabled = enabled_ != nullptr && enabled_->getValue();
  return state;
}

}  // namespace korvesta::ofx
