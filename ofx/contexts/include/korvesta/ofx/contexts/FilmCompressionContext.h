#pragma once

// The film compression page: highlight compression with impact, white point, tonal range and colour
// density. It writes the State's `film_compression` record before each render.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class FilmCompressionContext : public EffectContext {
 public:
  FilmCompressionContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                         OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::DoubleParam* level_ = nullptr;
  OFX::DoubleParam* tonal_range_ = nullptr;
  OFX::DoubleParam* white_point_ = nullptr;
  OFX::DoubleParam* color_density_ = nullptr;
};

}  // namespace korvesta::ofx
