#pragma once

// The vignette page: size, feather, aspect ratio, exposure and centre of the darkening (or
// brightening) around the frame. It writes `vignette_options`; while the overscan tool shows a
// horizontal film the centre is stored a quarter turn round, in the film's frame.

#include "korvesta/ofx/contexts/EffectContext.h"

namespace korvesta::ofx {

class VignetteContext : public EffectContext {
 public:
  VignetteContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                  OFX::ImageEffect* effect);

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::DoubleParam* size_ = nullptr;
  OFX::DoubleParam* feather_ = nullptr;
  OFX::Double2DParam* position_ = nullptr;
  OFX::BooleanParam* interaction_ = nullptr;
  OFX::DoubleParam* ratio_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::BooleanParam* mask_mode_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
};

}  // namespace korvesta::ofx
