#pragma once

// The print stage and the YMC colour head: the print target choice with its "Target White", the
// print corrections, the colour head filters with their gang and the split toning. The target
// choice comes from the process-wide print targets, which this context rebuilds from the user's
// print profile storage.

#include <string>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/user/PrintTargets.h"

namespace korvesta::ofx {

class FilmPrintContext : public EffectContext {
 public:
  FilmPrintContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                   OFX::ImageEffect* effect);
  ~FilmPrintContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State profiles_updated(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Refills the target choice from a copy of the print targets; with `rebuild`, first rebuilds the
  // process-wide list from the print storage (when it lists any profile).
  void update_print_targets(bool rebuild);

 private:
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::DoubleParam* contrast_ = nullptr;
  OFX::DoubleParam* color_density_ = nullptr;
  OFX::DoubleParam* saturation_ = nullptr;
  OFX::BooleanParam* film_emulation_ = nullptr;
  OFX::StrChoiceParam* profile_list_ = nullptr;
  OFX::DoubleParam* target_white_ = nullptr;
  OFX::BooleanParam* print_enabled_ = nullptr;
  OFX::DoubleParam* yellow_ = nullptr;
  OFX::DoubleParam* magenta_ = nullptr;
  OFX::DoubleParam* cyan_ = nullptr;
  OFX::DoubleParam* preserve_exposure_ = nullptr;
  OFX::DoubleParam* impact_ = nullptr;
  OFX::BooleanParam* color_head_enabled_ = nullptr;
  OFX::BooleanParam* gang_ = nullptr;
  OFX::DoubleParam* shadows_ = nullptr;
  OFX::DoubleParam* midtones_ = nullptr;
  OFX::DoubleParam* highlights_ = nullptr;
  PrintTargetList targets_;
  OFX::PushButtonParam* download_button_ = nullptr;
};

}  // namespace korvesta::ofx
