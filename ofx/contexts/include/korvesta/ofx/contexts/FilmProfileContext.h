#pragma once

// The film tool: the choice of the stored film profile with its push/pull correction and switch,
// and (with the developer bit) the film developer preparation. The profile list is filled from the
// user's film profile storage and refilled after every profile download.

#include <string>
#include <vector>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/user/profiles/ProfileInfo.h"

namespace korvesta::ofx {

class FilmProfileContext : public EffectContext {
 public:
  FilmProfileContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                     OFX::ImageEffect* effect);
  ~FilmProfileContext() override;

  void define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable_all(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State profiles_updated(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Refills the profile list (and the descriptions renders bind with) from the film storage. An
  // empty storage leaves one disabled "Update Profiles" option and shows the download button. After
  // a fill, a value that is no longer an option falls back to the default profile, else the first
  // profile. A storage that cannot be read leaves the list and the descriptions as they were.
  void update_profiles(double time);

 private:
  OFX::PushButtonParam* download_button_ = nullptr;
  OFX::StrChoiceParam* profile_list_ = nullptr;
  OFX::DoubleParam* iso_index_ = nullptr;
  OFX::BooleanParam* enabled_ = nullptr;
  OFX::DoubleParam* contrast_gain_ = nullptr;
  OFX::DoubleParam* contrast_base_ = nullptr;
  OFX::DoubleParam* contrast_color_ = nullptr;
  OFX::DoubleParam* color_boost_ = nullptr;
  OFX::BooleanParam* developer_enabled_ = nullptr;
  std::string default_profile_id_;
  // The descriptions of the listed profiles as last read: a render binds from them and never waits
  // on the database.
  std::vector<platform::film::ProfileInfo> profiles_;

  // The listed description of `id` (its newest revision), or null.
  const platform::film::ProfileInfo* find_profile(const std::string& id) const;
};

}  // namespace korvesta::ofx
