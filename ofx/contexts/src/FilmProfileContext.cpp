/*
 * Puts the film profile choice, the push/pull correction and the film developer controls into a
 * host's parameter pages and copies their values into the render state. define_params declares the
 * parameters, and the constructor fetches them again by name for a live effect and fills the
 * profile list through update_profiles. That method keeps profiles_, the list options and the
 * selected value in step, and runs again from profiles_updated. During a render, update_state
 * reads the chosen id, looks it up in profiles_ and binds the result to the state. The pointers to
 * fetched parameters are tested for null before use, so a missing control leaves its part of the
 * state as it was.
 */
#include "korvesta/ofx/contexts/FilmProfileContext.h"

#include "korvesta/framework/state/Constants.h"
#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"
#include "korvesta/user/platform/User.h"
#include "korvesta/user/profiles/ProfileStorage.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

namespace {

// These strings are the sole link between define_params, which creates a parameter under a name,
// and the constructor, which fetches it by that name. Hosts also save values in projects under
// them, so a renamed parameter no longer finds its saved value.
constexpr const char* page_name = "profilesGroup";
constexpr const char* profile_list_name = "profileList";
constexpr const char* download_button_name = "filmDownloadButton";
constexpr const char* iso_index_name = "indexISO";
constexpr const char* enabled_name = "profileEnabled";
constexpr const char* developer_page_name = "developerGroup";
constexpr const char* contrast_gain_name = "developerContrastGain";
constexpr const char* contrast_base_name = "developerContrastBase";
constexpr const char* contrast_color_name = "developerContrastColor";
constexpr const char* color_boost_name = "developerColorBoost";
constexpr const char* developer_enabled_name = "developerEnabled";

// Sentinel option value that stands in the list while there are no profiles. It is no profile id,
// so update_profiles replaces it as soon as a refill finds real entries.
constexpr const char* update_profiles_id = "update_profiles";

constexpr std::uint32_t film_bit = 0x8;
// Tested in two different words: in the tool mask it decides whether the developer page exists at
// all, in the options word whether its "Enabled" box starts checked.
constexpr std::uint32_t developer_bit = 0x80000;

// The developer increments are single-precision 0.1 widened.
constexpr double developer_increment = static_cast<double>(0.1f);

// Linear scan with an exact string comparison. It asks the parameter itself and not profiles_, so
// during a refill it sees the options appended so far.
bool has_option(const OFX::StrChoiceParam& list, const std::string& value) {
  for (int i = 0; i < list.getNOptions(); ++i) {
    if (list.getOptionValue(i) == value) {
      return true;
    }
  }
  return false;
}

}  // namespace

FilmProfileContext::FilmProfileContext(std::uint32_t tool_mask, std::uint32_t options,
                                       std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  // Without an effect there are no parameters to fetch. define_params uses none of the fetched
  // pointers, so such an object can still describe the plugin.
  if (effect == nullptr) {
    return;
  }
  download_button_ = fetch_param<OFX::PushButtonParam, &OFX::ParamSet::fetchPushButtonParam>(download_button_name);
  profile_list_ = fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(profile_list_name);
  iso_index_ = fetch_double(iso_index_name);
  enabled_ = fetch_boolean(enabled_name);
  contrast_gain_ = fetch_double(contrast_gain_name);
  contrast_base_ = fetch_double(contrast_base_name);
  contrast_color_ = fetch_double(contrast_color_name);
  color_boost_ = fetch_double(color_boost_name);
  developer_enabled_ = fetch_boolean(developer_enabled_name);
  // Has to come after the fetches, because it fills profile_list_ and shows or hides
  // download_button_. No render or change event supplies a time here, so the selection is read at
  // 0.
  update_profiles(0.0);
}

FilmProfileContext::~FilmProfileContext() = default;

void FilmProfileContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  const State& defaults = default_state();
  OFX::PageParamDescriptor* page = desc.definePageParam(page_name);
  page->setLabels("Film", "Film", "Film");
  page->setHint("Korvesta Film Profiles");

  OFX::StrChoiceParamDescriptor* list =
      define_str_choice_param(desc, profile_list_name, "Profile", "Choose Film Profile", page, nullptr);
  list->setAnimates(false);

  OFX::PushButtonParamDescriptor* download = desc.definePushButtonParam(download_button_name);
  download->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
  // Starts hidden; update_profiles reveals the button when the profile list turns out empty and
  // hides it again once there are profiles.
  download->setIsSecret(true);
  page->addChild(*download);

  define_double_param(desc, iso_index_name, "Push/Pull (Ev)", "Apply Film Pull/Push Correction", page, nullptr, 0.0,
                      -2.0, 2.0, 0.01, true);

  OFX::BooleanParamDescriptor* enabled = desc.defineBooleanParam(enabled_name);
  enabled->setLabels("Enabled", "Enabled", "Enabled");
  // Either source can switch the default on. With options 0x9, for example, 0x9 & 0x8 gives 0x8,
  // so the box starts checked even if the default state has film disabled.
  enabled->setDefault((options() & film_bit) != 0 || defaults.film.enabled);
  enabled->setAnimates(false);
  enabled->setEvaluateOnChange(true);
  page->addChild(*enabled);

  // The film page is complete at this point, so leaving here drops just the developer page and its
  // five parameters.
  if ((tool_mask() & developer_bit) == 0) {
    return;
  }
  const states::Developer& developer = defaults.input.developer;
  OFX::PageParamDescriptor* developer_page = desc.definePageParam(developer_page_name);
  developer_page->setLabels("Film Developer", "Developer", "Film Developer Preparation");
  developer_page->setHint("Film Developer Preparation");
  // The label doubles as the hint, and default and range come from the option record. The widened
  // step is about 0.1000000015, not the double 0.1.
  const auto define = [&](const char* name, const char* label, const states::MappedOption& option) {
    define_double_param(desc, name, label, label, developer_page, nullptr, option.value, option.min, option.max,
                        developer_increment, true);
  };
  define(contrast_gain_name, "Contrast Boost", developer.contrast);
  define(contrast_base_name, "Gamma Correction", developer.midtone_point);
  define(contrast_color_name, "Color Separation", developer.color_contrast);
  define(color_boost_name, "Color Boost", developer.color_boost);
  OFX::BooleanParamDescriptor* developer_enabled = desc.defineBooleanParam(developer_enabled_name);
  developer_enabled->setLabels("Enabled", "Enabled", "Enabled");
  developer_enabled->setDefault((options() & developer_bit) != 0 || developer.enabled);
  developer_enabled->setAnimates(false);
  developer_enabled->setEvaluateOnChange(true);
  developer_page->addChild(*developer_enabled);
}

// Several revisions of one profile may share an id, and the highest revision wins wherever it
// stands in the list. The strict comparison keeps the first of equals: for revisions 2, 5, 5 the
// second entry is returned. An unknown id gives null. The pointer refers into profiles_, so it
// must not be kept across update_profiles, which replaces that vector.
const platform::film::ProfileInfo* FilmProfileContext::find_profile(const std::string& id) const {
  const platform::film::ProfileInfo* found = nullptr;
  for (const platform::film::ProfileInfo& profile : profiles_) {
    if (profile.id == id && (found == nullptr || found->revision < profile.revision)) {
      found = &profile;
    }
  }
  return found;
}

void FilmProfileContext::update_profiles(double time) {
  if (profile_list_ == nullptr) {
    return;
  }
  if (!user()) {
    OFX::Log::error(true, "Profiles db error: user container is null");
    return;
  }
  const auto& storage = user()->get_film_storage();
  // A missing storage counts as an empty database and not as a failed read. The error branch below
  // is therefore entered only with a storage present, which it dereferences for the report.
  auto listed = storage ? storage->list_profiles() : std::vector<platform::film::ProfileInfo>();
  if (!listed) {
    // Locked or damaged: what this instance read before stays (and renders) until a read succeeds.
    report_unreadable_profiles(*storage, listed.error());
    // A list that already has options is left alone together with profiles_. On a first fill there
    // is nothing to keep, so the failure continues as an empty result and the sentinel appears.
    if (profile_list_->getNOptions() > 0) {
      return;
    }
    listed = std::vector<platform::film::ProfileInfo>();
  }
  profiles_ = std::move(*listed);
  if (profiles_.empty()) {
    // Cleared first, so a refill never stacks a second sentinel or keeps stale profiles.
    if (profile_list_->getNOptions() > 0) {
      profile_list_->resetOptions();
    }
    profile_list_->appendOption(update_profiles_id, "Update Profiles");
    profile_list_->setHint("Check updates to download profiles");
    profile_list_->setDefault(update_profiles_id);
    // The sentinel is there to be read, not chosen, so the list is locked and the download button
    // takes over. The later branch for a filled list reverses both.
    profile_list_->setEnabled(false);
    if (download_button_ != nullptr) {
      download_button_->setIsSecret(false);
    }
    OFX::Log::print("Profiles db is empty: user container path: %s", user()->get_film_luts_path(false).c_str());
    return;
  }
  // Looked up until it is found once, then kept for the life of the instance. It stays empty while
  // the stored profiles lack the default id, which is why later uses test it.
  if (default_profile_id_.empty()) {
    if (const auto* stored = find_profile(std::string(default_film_profile_id))) {
      default_profile_id_ = stored->id;
    }
  }
  // Read before the options change: a host without string choices keeps an index, which names the
  // chosen profile only in the options it was chosen from.
  std::string value = profile_list_->getValueAtTime(time);
  if (profile_list_->getNOptions() > 0) {
    profile_list_->resetOptions();
  }
  std::string first_id;
  // Options follow the order of profiles_, and a repeated id is skipped, so its caption comes from
  // the entry met first. first_id remembers the first option as the last resort for the selection
  // below.
  for (const platform::film::ProfileInfo& profile : profiles_) {
    if (has_option(*profile_list_, profile.id)) {
      continue;  // an older revision listed beside the newest
    }
    profile_list_->appendOption(profile.id, profile.caption);
    if (first_id.empty()) {
      first_id = profile.id;
    }
  }
  profile_list_->setDefault(default_profile_id_);
  profile_list_->setEnabled(true);

  if (value.empty()) {
    value = default_profile_id_;
  }
  // A value that is no longer an option (a profile gone, or the sentinel before a download) falls
  // back to the default profile, else to the first one.
  if (!has_option(*profile_list_, value)) {
    value = !default_profile_id_.empty() && has_option(*profile_list_, default_profile_id_) ? default_profile_id_
                                                                                            : first_id;
  }
  if (const auto* profile = find_profile(value)) {
    // Keys go first, since a leftover key could still supply its own value at its own time. The
    // value is then set again because the options it belonged to were rebuilt.
    delete_all_keys(*profile_list_);
    profile_list_->setValue(profile->id);
  }
  if (download_button_ != nullptr) {
    download_button_->setIsSecret(true);
  }
}

// Switches off both the parameters and the matching state fields, so the returned state already
// agrees with the controls before the next update_state reads them.
State FilmProfileContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                      const std::string& /*name*/) {
  if (enabled_ != nullptr) {
    enabled_->setValue(false);
  }
  if (developer_enabled_ != nullptr) {
    developer_enabled_->setValue(false);
  }
  state.film.enabled = false;
  state.input.developer.enabled = false;
  return state;
}

// Reacts to the profile list alone and leaves the state untouched; the new choice enters the state
// when update_state reads the list.
State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs& /*args*/,
                                        const std::string& name) {
  if (name == profile_list_name && profile_list_ != nullptr) {
    delete_all_keys(*profile_list_);
    if (!default_profile_id_.empty()) {
      profile_list_->setDefault(default_profile_id_);
    }
  }
  return state;
}

// Refills the list after the stored profiles changed. The event's time is passed on because the
// current selection is read at that time before the options are rebuilt.
State FilmProfileContext::profiles_updated(State state, const OFX::InstanceChangedArgs& args,
                                           const std::string& /*name*/) {
  update_profiles(args.time);
  return state;
}

State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  const double time = args.time;
  if (profile_list_ != nullptr) {
    const std::string id = profile_list_->getValueAtTime(time);
    if (user()) {
      // The lookup may give null, for instance while the sentinel is selected, and the id is
      // handed over beside it. The result of the bind is dropped on purpose, so rendering goes on
      // whatever it reports. Without a user just the id is recorded.
      static_cast<void>(result.bind_film_profile(id, find_profile(id), user()));
    } else {
      result.film.profile.set_id(id);
    }
  }
  if (enabled_ != nullptr) {
    result.film.enabled = enabled_->getValueAtTime(time);
  }
  // The push/pull and developer values are stored whether or not their "Enabled" boxes are
  // checked; the flags travel separately in the state.
  store_if(iso_index_, time, result.film.iso_index);
  states::Developer& developer = result.input.developer;
  store_if(contrast_gain_, time, developer.contrast.value);
  store_if(contrast_base_, time, developer.midtone_point.value);
  store_if(contrast_color_, time, developer.color_contrast.value);
  store_if(color_boost_, time, developer.color_boost.value);
  if (developer_enabled_ != nullptr) {
    developer.enabled = developer_enabled_->getValueAtTime(time);
  }
  return result;
}

}  // namespace korvesta::ofx
