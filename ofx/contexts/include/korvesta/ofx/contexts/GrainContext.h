#pragma once

// The film-grain tool: the "Film Grain" page, its preset selector and detail parameters, and the
// State's `grain_options` record.
//
// The selector has two modes, read afresh at every call. "custom" (also an empty value, an id the
// preset list does not hold, or no preset list at all): the detail parameters drive the record. A
// preset id: the preset's whole record drives the render, with the amount and the switch still
// under the user's control; the detail parameters the preset drives are hidden, and were rewritten
// from the preset (keys removed) when the user chose it.

#include <optional>
#include <string>
#include <vector>

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class GrainContext : public EffectContext {
 public:
  GrainContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
               OFX::ImageEffect* effect);
  ~GrainContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Refills the selector from the grain preset list: "custom" first, then every preset with an id
  // and a name; the default preset's values become the detail parameters' defaults.
  void update_selectors();
  // Hides the preset-driven parameters while a preset is selected, shows them otherwise.
  void update_param_visibility();

 private:
  // The preset the selector names, or nothing in custom mode. `log` reports a selected id that
  // cannot be resolved (no preset list, or no such preset).
  std::optional<states::Grain> active_preset(bool log) const;

  OFX::DoubleParam* amount_ = nullptr;
  OFX::DoubleParam* size_scale_ = nullptr;
  OFX::DoubleParam* resolution_factor_ = nullptr;
  OFX::DoubleParam* shadows_ = nullptr;
  OFX::DoubleParam* midtones_ = nullptr;
  OFX::DoubleParam* highlights_ = nullptr;
  OFX::DoubleParam* color_amount_ = nullptr;
  OFX::DoubleParam* cluster_size_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* is_clustered_ = nullptr;
  OFX::ChoiceParam* resolution_type_ = nullptr;
  OFX::ChoiceParam* type_generator_ = nullptr;
  OFX::StrChoiceParam* profile_selector_ = nullptr;
  // The parameters a selected preset drives (and hides).
  std::vector<OFX::ValueParam*> profile_params_;
};

}  // namespace korvesta::ofx
