#pragma once

// The film expand page: black point, white point and colour mode of the range expansion. It writes
// the State's `expand` record before each render. Its page shares the name "blurGroup" with the blur
// tool's: a build with both shows one page holding the expand parameters, then the blur ones.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class FilmExpandContext : public EffectContext {
 public:
  FilmExpandContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                    OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* black_point_ = nullptr;
  OFX::DoubleParam* white_point_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::ChoiceParam* color_mode_ = nullptr;
};

}  // namespace korvesta::ofx
