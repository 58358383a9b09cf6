#pragma once

// The film damage tool: the "Film Damage" page with its preset selector, five parameters per damage
// type of the patch repository (named after the type), the global period, opacity, chromaticity and
// total amount, and the two switches; it writes the State's `film_damage` record before a render.
// With a preset selected the preset's record drives the render, the total amount and the switches
// staying under the user's control. Switching the tool off empties the sprite texture cache.

#include <map>
#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

class FilmDamageContext : public EffectContext {
 public:
  struct DamageTypeParams {
    OFX::IntParam* amount = nullptr;
    OFX::DoubleParam* scale = nullptr;
    OFX::DoubleParam* negative_balance = nullptr;
    OFX::DoubleParam* size_balance = nullptr;
    OFX::BooleanParam* enabled = nullptr;
  };

  FilmDamageContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                    OFX::ImageEffect* effect);
  ~FilmDamageContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  void set_from(const states::FilmDamage& record, bool as_default);

  OFX::DoubleParam* total_amount_ = nullptr;
  OFX::IntParam* period_ = nullptr;
  OFX::DoubleParam* opacity_ = nullptr;
  OFX::DoubleParam* chromaticity_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::BooleanParam* amount_jitter_ = nullptr;
  std::map<std::string, DamageTypeParams> damage_type_params_;
  PresetSelector<states::FilmDamage> selector_;
};

}  // namespace korvesta::ofx
