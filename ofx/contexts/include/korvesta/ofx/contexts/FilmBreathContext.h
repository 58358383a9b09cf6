#pragma once

// The film breath tool: the "Film Breath" page, its preset selector and detail parameters, and the
// State's `film_breath` record (period, cycle length and the amplitudes of the exposure, contrast and
// colour curves, which the instance's time curves turn into the values of each frame). With a preset
// selected the preset's record, its cycle length included, drives the render, with the total impact
// and the switch still under the user's control.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

class FilmBreathContext : public EffectContext {
 public:
  FilmBreathContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                    OFX::ImageEffect* effect);
  ~FilmBreathContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::IntParam* period_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::DoubleParam* contrast_ = nullptr;
  OFX::DoubleParam* color_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  PresetSelector<states::FilmBreath> selector_;
};

}  // namespace korvesta::ofx
