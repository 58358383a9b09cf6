#pragma once

// The film-grain tool: the "Film Grain" page, its preset selector and detail parameters, and the
// State's `grain_options` record. With a preset selected the preset's whole record drives the
// render, with the amount and the switch still under the user's control.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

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
  // The selector and the parameters a selected preset drives (and hides).
  PresetSelector<states::Grain> selector_;
};

}  // namespace korvesta::ofx
