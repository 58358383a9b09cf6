#pragma once

// The preset selector of a tool: a string choice offering "custom" and the presets of the tool's
// ungrouped preset list, and the detail parameters a selected preset drives.
//
// The selector has two modes, read afresh at every call. "custom" (also an empty value, an id the
// preset list does not hold, or no preset list at all): the detail parameters drive the tool's
// record. A preset id: the preset's record, as the list holds it, drives the render; the driven
// parameters are hidden, and were rewritten from the preset (keys removed) when the user chose it.
// What stays under the user's control over a preset (an amount, the switches) is the tool's
// context's business.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/user/presets/ToolProfileRepository.h"
#include "ofxs/ImageEffect.h"

namespace korvesta::ofx {

// What a selector logs, each text with a "%s" for the repository's message or the selected id.
struct SelectorMessages {
  std::string no_list_on_fill;     // filling the selector without a preset list
  std::string no_list_on_render;   // a preset id selected without a preset list
  std::string unknown_on_render;   // a selected id the list does not hold
  std::string no_list_on_change;   // the user chose an entry without a preset list
};

// Writes `text` with its "%s" replaced by `argument` to the error log when `log` is set.
void log_selector_message(bool log, const std::string& text, const std::string& argument);

// The instance-side default of a string choice: the stored value where the host knows string
// choices, the option's index where it shows the selector as a plain choice.
void set_selector_default(OFX::StrChoiceParam& selector, const std::string& value);

// Values and defaults set where the parameter exists. A choice takes only one of its option
// indices; the host refuses anything else.
void set_if(OFX::DoubleParam* param, double value);
void default_if(OFX::DoubleParam* param, double value);
void set_if(OFX::IntParam* param, int value);
void default_if(OFX::IntParam* param, int value);
void set_if(OFX::BooleanParam* param, bool value);
void default_if(OFX::BooleanParam* param, bool value);
void set_if(OFX::ChoiceParam* param, int index);
void default_if(OFX::ChoiceParam* param, int index);

// The parameter's value at `time` into a record field, where the parameter exists.
void store_if(const OFX::DoubleParam* param, double time, float& field);
void store_if(const OFX::IntParam* param, double time, std::int32_t& field);

template <typename T>
class PresetSelector {
 public:
  using List = ProfileListOf<T>;

  explicit PresetSelector(SelectorMessages messages) : messages_(std::move(messages)) {}

  // The tool's ungrouped preset list.
  static expected<List> list() { return get_profile_repository<T>().get_list(states::LookGroup::none); }

  // With string choices the options exist only on instances, where fill() adds them. A host
  // without them keeps an option index whose first value is the descriptor's default: there the
  // options and the default preset are described too, so that a new instance starts on the same
  // preset (fill() rebuilds the same list in the same order).
  static void describe(OFX::StrChoiceParamDescriptor& selector) {
    selector.setAnimates(false);
    if (selector.isNative()) {
      return;
    }
    selector.resetOptions();  // a host may describe twice on one handle
    const expected<List> presets = list();
    for (const PresetChoice& choice : preset_choices(presets)) {
      selector.appendOption(choice.id, choice.label);
    }
    selector.setDefault(default_preset_id(presets));
  }

  void bind(OFX::StrChoiceParam* selector) { selector_ = selector; }
  // Adds a parameter the presets drive (and hide) and answers it; a missing one is skipped.
  template <typename Param>
  Param* drive(Param* param) {
    if (param != nullptr) {
      params_.push_back(param);
    }
    return param;
  }
  OFX::StrChoiceParam* param() const { return selector_; }
  const std::vector<OFX::ValueParam*>& driven() const { return params_; }

  // Rebuilds the options: keys removed, "custom" first, then every preset with an id and a name;
  // `apply_defaults(const T&)` gets the default preset's record for the detail parameters' defaults.
  // An empty value becomes the default preset. Without a selector nothing happens.
  template <typename Defaults>
  void fill(Defaults&& apply_defaults) {
    if (selector_ == nullptr) {
      return;
    }
    EffectContext::delete_all_keys(*selector_);
    if (selector_->getNOptions() > 0) {
      selector_->resetOptions();
    }
    const expected<List> presets = list();
    if (!presets) {
      log_selector_message(true, messages_.no_list_on_fill, presets.error().get_message());
    }
    // "custom" is offered even without a list, so the tool stays adjustable when the index file is
    // missing or unreadable. One append for all: an index may hold thousands of presets.
    std::vector<OFX::StrChoiceParam::Option> options;
    for (const PresetChoice& choice : preset_choices(presets)) {
      options.push_back({choice.id, choice.label});
    }
    selector_->appendOptions(options);
    const std::string default_id = default_preset_id(presets);
    set_selector_default(*selector_, default_id);
    if (const auto item = selected_preset(presets, default_id)) {
      apply_defaults(item->profile);
    }
    if (selector_->getValue().empty()) {
      selector_->setValue(default_id);
    }
  }

  // The record of the preset the selector names, or nothing in custom mode. `log` reports a
  // selected id that cannot be resolved (no preset list, or no such preset).
  std::optional<T> active(bool log) const {
    if (selector_ == nullptr) {
      return std::nullopt;
    }
    const std::string id = selector_->getValue();
    if (id.empty() || id == states::custom_preset_id) {
      return std::nullopt;
    }
    const expected<List> presets = list();
    if (!presets) {
      log_selector_message(log, messages_.no_list_on_render, presets.error().get_message());
      return std::nullopt;
    }
    expected<typename List::item_type> item = presets->find(id);
    if (!item) {
      log_selector_message(log, messages_.unknown_on_render, id);
      return std::nullopt;
    }
    return std::move(item->profile);
  }

  // Hides the driven parameters while a preset is selected, shows them otherwise.
  void update_visibility() {
    if (selector_ == nullptr) {
      return;
    }
    const bool hidden = active(false).has_value();
    for (OFX::ValueParam* param : params_) {
      param->setIsSecret(hidden);
    }
  }

  // A parameter change: only a user edit refreshes the visibility, and a user edit of the selector
  // that names a preset removes the keys of the driven parameters and hands the preset's record to
  // `set_values(const T&)`. The values set there come back as plug-in edits and stop here.
  template <typename Values>
  void changed(const OFX::InstanceChangedArgs& args, const std::string& name, Values&& set_values) {
    if (args.reason != OFX::eChangeUserEdit || selector_ == nullptr) {
      return;
    }
    update_visibility();
    if (name != selector_->getName()) {
      return;
    }
    const expected<List> presets = list();
    if (!presets) {
      log_selector_message(true, messages_.no_list_on_change, presets.error().get_message());
      return;
    }
    // The same item that the render takes for this id (find), so the shown values are the rendered ones.
    const auto item = selected_preset(presets, selector_->getValue());
    if (!item) {
      return;
    }
    for (OFX::ValueParam* param : params_) {
      EffectContext::delete_all_keys(*param);
    }
    set_values(item->profile);
  }

 private:
  SelectorMessages messages_;
  OFX::StrChoiceParam* selector_ = nullptr;
  std::vector<OFX::ValueParam*> params_;
};

}  // namespace korvesta::ofx
