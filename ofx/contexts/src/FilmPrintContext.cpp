/*
 * Runs the print stage and the color head: it declares their parameters as far as the tool mask
 * asks for them, keeps the print profile menu in step with the user's stored profiles, and writes
 * everything into print_options of the state. update_print_targets fills the menu at construction
 * and again from profiles_updated, and leaves the instance's own copy of the list in targets_.
 * changed_param uses that copy to adjust the target white slider, and also moves the three filter
 * sliders together while gang is on. update_state reads the parameters and binds the chosen
 * profile.
 */
#include "korvesta/ofx/contexts/FilmPrintContext.h"

#include <optional>

#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"
#include "korvesta/user/platform/User.h"
#include "korvesta/user/profiles/ProfileStorage.h"
#include "ofxs/Log.h"

namespace korvesta::ofx {

namespace {

constexpr const char* print_page_name = "printCorrectionGroup";
constexpr const char* profile_list_name = "printProfileList";
constexpr const char* download_button_name = "printDownloadButton";
constexpr const char* target_white_name = "printIndexISO";
constexpr const char* profile_hash_name = "printProfileHash";
constexpr const char* exposure_name = "printCorrectionExposure";
constexpr const char* contrast_name = "printCorrectionContrast";
constexpr const char* color_density_name = "printCorrectionColorDensity";
constexpr const char* saturation_name = "printCorrectionSaturation";
constexpr const char* film_emulation_name = "printCorrectionFilmEmulation";
constexpr const char* print_enabled_name = "printCorrectionEnabled";
constexpr const char* color_head_page_name = "colorHeadGroup";
constexpr const char* yellow_name = "slideColorHeadYellow";
constexpr const char* magenta_name = "slideColorHeadMagenta";
constexpr const char* cyan_name = "slideColorHeadCyan";
constexpr const char* gang_name = "colorHeadGang";
constexpr const char* shadows_name = "colorHeadShadowsHue";
constexpr const char* midtones_name = "colorHeadMidtonesHue";
constexpr const char* highlights_name = "colorHeadHighlightsHue";
constexpr const char* preserve_exposure_name = "colorHeadPreserveExposure";
constexpr const char* impact_name = "colorHeadImpact";
constexpr const char* color_head_enabled_name = "colorHeadEnabled";

// The page masks are unions: 0x4020 is 0x4000 plus the film bit 0x20, and 0x4080 is 0x4000 plus
// the color head bit 0x80. A tool mask of 0x4000 alone therefore declares both pages, with both
// Enabled switches off by default.
constexpr std::uint32_t print_page_bits = 0x4020;
constexpr std::uint32_t print_film_bit = 0x20;
constexpr std::uint32_t print_media_bit = 0x40;
constexpr std::uint32_t color_head_bits = 0x4080;
constexpr std::uint32_t color_head_bit = 0x80;
// Equal in value to color_head_bit but tested against options(), not tool_mask(). The two words
// are separate, so the constants should not be merged.
constexpr std::uint32_t color_head_option_bit = 0x80;

// Declares a switch whose three labels can differ, as with "Gang Filters" for the long one. It is
// not animated, so update_state can read it without a time, and a change makes the host render
// again.
OFX::BooleanParamDescriptor* define_switch(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                                           const char* name, const char* label, const char* short_label,
                                           const char* long_label, bool default_value) {
  OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(name);
  param->setLabels(label, short_label, long_label);
  param->setDefault(default_value);
  param->setAnimates(false);
  param->setEvaluateOnChange(true);
  page->addChild(*param);
  return param;
}

}  // namespace

FilmPrintContext::FilmPrintContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                                   OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  if (effect == nullptr) {
    return;
  }
  exposure_ = fetch_double(exposure_name);
  contrast_ = fetch_double(contrast_name);
  color_density_ = fetch_double(color_density_name);
  saturation_ = fetch_double(saturation_name);
  film_emulation_ = fetch_boolean(film_emulation_name);
  profile_list_ = fetch_param<OFX::StrChoiceParam, &OFX::ParamSet::fetchStrChoiceParam>(profile_list_name);
  target_white_ = fetch_double(target_white_name);
  print_enabled_ = fetch_boolean(print_enabled_name);
  yellow_ = fetch_double(yellow_name);
  magenta_ = fetch_double(magenta_name);
  cyan_ = fetch_double(cyan_name);
  preserve_exposure_ = fetch_double(preserve_exposure_name);
  impact_ = fetch_double(impact_name);
  color_head_enabled_ = fetch_boolean(color_head_enabled_name);
  gang_ = fetch_boolean(gang_name);
  shadows_ = fetch_double(shadows_name);
  midtones_ = fetch_double(midtones_name);
  highlights_ = fetch_double(highlights_name);
  download_button_ = fetch_param<OFX::PushButtonParam, &OFX::ParamSet::fetchPushButtonParam>(download_button_name);
  // Comes last because it works on the profile list, the target white slider and the download
  // button fetched above.
  update_print_targets(true);
}

FilmPrintContext::~FilmPrintContext() = default;

void FilmPrintContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  const states::Print& print = default_state().print_options;
  // Which parameters exist depends on the tool mask, so the other methods have to reckon with null
  // pointers.
  if ((tool_mask() & print_page_bits) != 0) {
    OFX::PageParamDescriptor* page = desc.definePageParam(print_page_name);
    page->setLabels("Print", "Print", "Print");
    page->setHint("Print Options");
    // The media bit does not open the page by itself: a mask of 0x40 shares no bit with 0x4020. A
    // mask of 0x60 gives the page together with the profile list.
    if ((tool_mask() & print_media_bit) != 0) {
      OFX::StrChoiceParamDescriptor* list =
          define_str_choice_param(desc, profile_list_name, "Profile", "Choose Print Profile", page, nullptr);
      list->setAnimates(false);
      OFX::PushButtonParamDescriptor* download = desc.definePushButtonParam(download_button_name);
      download->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
      // Starts hidden; update_print_targets shows the button when the storage lists no profiles.
      download->setIsSecret(true);
      page->addChild(*download);
      define_double_param(desc, target_white_name, "Target White", "Target White", page, nullptr, 0.0, -2.0, 2.0, 0.01,
                          true);
      // Hidden from the user and not animated, but still evaluated on change, so a new value makes
      // the host render again.
      OFX::IntParamDescriptor* hash = desc.defineIntParam(profile_hash_name);
      hash->setLabels("Current Print Hash", "Current Print Hash", "Current Print Hash");
      hash->setDefault(0);
      hash->setIsSecret(true);
      hash->setAnimates(false);
      hash->setEvaluateOnChange(true);
      page->addChild(*hash);
    }
    // For the sliders of both pages just the default comes from the state; the ranges and steps
    // are fixed here.
    define_double_param(desc, exposure_name, "Exposure (Ev)", "Apply film positive slide Exposure correction", page,
                        nullptr, print.exposure, -3.0, 3.0, 0.01, true);
    define_double_param(desc, contrast_name, "Tonal Contrast", "Apply film positive slide Contrast correction", page,
                        nullptr, print.tonal_contrast.value, -50.0, 50.0, 1.0, true);
    define_double_param(desc, color_density_name, "Color Density",
                        "Apply film positive slide Color Density correction", page, nullptr,
                        print.color_density.value, -100.0, 100.0, 1.0, true);
    define_double_param(desc, saturation_name, "Saturation", "Apply film saturation correction", page, nullptr,
                        print.saturation.value, 0.0, 100.0, 1.0, true);
    define_switch(desc, page, film_emulation_name, "Analogue Range Limiter", "Analogue Range Limiter",
                  "Analogue Range Limiter", print.print_film_emulation);
    // Film breath alone brings the page in to animate the print exposure; the stage itself stays off
    // until the user switches it on, as the tool mask leaves it.
    define_switch(desc, page, print_enabled_name, "Enabled", "Enabled", "Enabled",
                  (tool_mask() & print_film_bit) != 0 && print.enabled);
  }
  if ((tool_mask() & color_head_bits) != 0) {
    const states::ColorHead& head = print.color_head;
    const states::SplitToning& toning = print.toning;
    OFX::PageParamDescriptor* page = desc.definePageParam(color_head_page_name);
    page->setLabels("Color Head", "YMC CH", "Color Head");
    page->setHint("YMC Color Head");
    define_double_param(desc, yellow_name, "Yellow - Blue", "Apply Yellow Filter", page, nullptr, head.yellow.value,
                        -50.0, 50.0, 1.0, true);
    define_double_param(desc, magenta_name, "Magenta - Green", "Apply Magenta Filter", page, nullptr,
                        head.magenta.value, -50.0, 50.0, 1.0, true);
    define_double_param(desc, cyan_name, "Cyan - Red", "Apply Cyan Filter", page, nullptr, head.cyan.value, -50.0, 50.0,
                        1.0, true);
    define_switch(desc, page, gang_name, "Gang", "Gang", "Gang Filters", head.colors_gang);
    define_double_param(desc, shadows_name, "Shadows Tone", "Shadow Tone", page, nullptr, toning.shadows.value, -100.0,
                        100.0, 1.0, true);
    define_double_param(desc, midtones_name, "Midtones Tone", "Midtones Tone", page, nullptr, toning.midtones.value,
                        -100.0, 100.0, 1.0, true);
    define_double_param(desc, highlights_name, "Highlights Tone", "Highlight Tone", page, nullptr,
                        toning.highlights.value, -100.0, 100.0, 1.0, true);
    define_double_param(desc, preserve_exposure_name, "Preserve Exposure", "Preserve Exposure", page, nullptr,
                        head.preserve_exposure.value, 0.0, 100.0, 1.0, true);
    define_double_param(desc, impact_name, "Impact", "CH Impact", page, nullptr, head.blending.opacity.value, 0.0,
                        100.0, 1.0, true);
    // On by default if the tool mask has the color head bit and either the option bit or the
    // default state asks for it. Mask 0x80 with options 0x80 gives on; mask 0x4000 gives off
    // whatever the options say.
    define_switch(desc, page, color_head_enabled_name, "Enabled", "Enabled", "Enable Color Head",
                  (tool_mask() & color_head_bit) != 0 && ((options() & color_head_option_bit) != 0 || head.enabled));
  }
}

// Refills the profile menu and keeps the current choice if its id is still listed. With rebuild
// set and profiles in the storage, the shared list is replaced first; the instance then copies it,
// refills the menu from the copy and enables target white to suit the selected profile.
void FilmPrintContext::update_print_targets(bool rebuild) {
  if (profile_list_ == nullptr) {
    return;
  }
  if (!user()) {
    OFX::Log::error(true, "Print Film profiles db error: user container is null");
    return;
  }
  const auto& storage = user()->get_print_storage();
  // A missing storage counts as an empty list and not as an error, so the failure branch below is
  // entered with a storage it can dereference.
  auto listed = storage ? storage->list_profiles() : std::vector<platform::film::ProfileInfo>();
  if (!listed) {
    // Locked or damaged: the targets read before stay until a read succeeds.
    report_unreadable_profiles(*storage, listed.error());
    if (!targets_.empty()) {
      return;
    }
    // With no earlier targets to fall back on, the shared list is left alone but still copied
    // below, so the menu can show what it already holds. The empty profile list also makes the
    // download button visible.
    rebuild = false;
    listed = std::vector<platform::film::ProfileInfo>();
  }
  const bool empty = listed->empty();
  // An empty storage does not replace the shared list, so entries already in it stay available.
  if (rebuild && !empty) {
    // Built aside and swapped in whole: other instances copy the list meanwhile.
    PrintTargetList list;
    list.reload();
    for (const platform::film::ProfileInfo& profile : *listed) {
      list.add(profile);
    }
    print_targets().replace(std::move(list));
  }
  // Later lookups use this copy, so another instance replacing the shared list does not disturb
  // the menu shown here.
  targets_ = print_targets().copy();
  if (download_button_ != nullptr) {
    download_button_->setIsSecret(!empty);
  }

  // Read before the options are reset, because the former choice has to be found again by its id
  // in the new list.
  const std::string current = profile_list_->getValue();
  if (profile_list_->getNOptions() > 0) {
    profile_list_->resetOptions();
  }
  std::optional<std::size_t> matched;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    profile_list_->appendOption(targets_[i].id, targets_[i].caption);
    // The test on matched keeps the first hit if an id occurs twice. The value is set after the
    // option has been appended, so the menu already contains it.
    if (!matched && targets_[i].id == current) {
      profile_list_->setValue(current);
      matched = i;
    }
  }
  // Disabled up front so that the early return for an empty list leaves the slider off.
  if (target_white_ != nullptr) {
    target_white_->setEnabled(false);
  }
  if (targets_.empty()) {
    return;
  }
  profile_list_->setDefault(targets_[0].id);
  // The former id is gone, so the first target takes its place: with "b" selected and a new list
  // of "a" and "c", the menu ends on "a".
  if (!matched) {
    profile_list_->setValue(targets_[0].id);
    matched = 0;
  }
  if (target_white_ != nullptr) {
    // matched holds a value by now, either from the loop or from the fallback above.
    target_white_->setEnabled(targets_[*matched].has_target_white);
  }
}

State FilmPrintContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                    const std::string& /*name*/) {
  if (print_enabled_ != nullptr) {
    print_enabled_->setValue(false);
  }
  if (color_head_enabled_ != nullptr) {
    color_head_enabled_->setValue(false);
  }
  state.print_options.enabled = false;
  state.print_options.color_head.enabled = false;
  // Toning has no switch of its own; the color head switch controls both, so both flags are
  // cleared.
  state.print_options.toning.enabled = false;
  return state;
}

State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The host also reports values set by the plugin itself. Without this test, moving one ganged
  // slider would set the other two, and their notices would come back here as further changes.
  if (args.reason != OFX::eChangeUserEdit) {
    return state;
  }
  if (gang_ != nullptr && gang_->getValue()) {
    const states::ColorHead& head = default_state().print_options.color_head;
    // Turning gang on puts the three filters back to their defaults, so they start together.
    // Turning it off does not get here, as getValue is false by then.
    if (name == gang_name) {
      set_if(yellow_, head.yellow.value);
      set_if(magenta_, head.magenta.value);
      set_if(cyan_, head.cyan.value);
      return state;
    }
    // One row for each filter: the name in the change notice, the slider itself and the two that
    // follow it. Moving magenta to 12 matches the second row and sets yellow and cyan to 12.
    struct Slider {
      const char* name;
      OFX::DoubleParam* self;
      OFX::DoubleParam* first;
      OFX::DoubleParam* second;
    };
    const Slider sliders[] = {{yellow_name, yellow_, magenta_, cyan_},
                              {magenta_name, magenta_, yellow_, cyan_},
                              {cyan_name, cyan_, yellow_, magenta_}};
    for (const Slider& slider : sliders) {
      if (name == slider.name && slider.self != nullptr) {
        const double value = slider.self->getValueAtTime(args.time);
        set_if(slider.first, value);
        set_if(slider.second, value);
        return state;
      }
    }
  }
  if (name == profile_list_name && profile_list_ != nullptr) {
    const std::string id = profile_list_->getValue();
    OFX::Log::print("Print Film profile[%s] is changed", id.c_str());
    // An id that is not among the targets leaves the target white slider as it is.
    if (const PrintTarget* target = targets_.find(id)) {
      if (target_white_ != nullptr) {
        target_white_->setEnabled(target->has_target_white);
        if (target->has_target_white) {
          // A profile that supports target white starts from the default index and does not
          // inherit the value set for the previous one. For other profiles the slider is disabled
          // and its value stays.
          target_white_->setValue(default_state().print_options.print_media.iso_index);
        }
      }
    }
  }
  return state;
}

State FilmPrintContext::profiles_updated(State state, const OFX::InstanceChangedArgs& /*args*/,
                                         const std::string& /*name*/) {
  // Reads the storage again and rebuilds the shared list. The state is returned unchanged; a
  // selection that moved reaches it at the next update_state.
  update_print_targets(true);
  return state;
}

State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Print& print = result.print_options;
  const double time = args.time;
  const auto value = [time](const OFX::DoubleParam* param, float& field) { store_if(param, time, field); };
  // For mapped options just the value is written, so the other fields of the option stay as they
  // came in.
  const auto option = [&](OFX::DoubleParam* param, states::MappedOption& field) { value(param, field.value); };
  value(exposure_, print.exposure);
  value(target_white_, print.print_media.iso_index);
  option(contrast_, print.tonal_contrast);
  option(color_density_, print.color_density);
  option(saturation_, print.saturation);
  // This switch and the two Enabled switches count as off when missing, while a missing gang
  // switch leaves the incoming flag in place.
  print.print_film_emulation = film_emulation_ != nullptr && film_emulation_->getValue();
  print.enabled = print_enabled_ != nullptr && print_enabled_->getValue();
  option(preserve_exposure_, print.color_head.preserve_exposure);
  option(impact_, print.color_head.blending.opacity);
  const bool head_enabled = color_head_enabled_ != nullptr && color_head_enabled_->getValue();
  // One switch drives both flags, so the color head and the toning go on and off together.
  print.color_head.enabled = head_enabled;
  print.toning.enabled = head_enabled;
  if (gang_ != nullptr) {
    print.color_head.colors_gang = gang_->getValue();
  }
  option(yellow_, print.color_head.yellow);
  option(magenta_, print.color_head.magenta);
  option(cyan_, print.color_head.cyan);
  option(shadows_, print.toning.shadows);
  option(midtones_, print.toning.midtones);
  option(highlights_, print.toning.highlights);
  if (profile_list_ != nullptr) {
    // The profile is not animated, so the current choice applies at any render time.
    const std::string id = profile_list_->getValue();
    if (user()) {
      // The outcome is discarded on purpose: the state is returned whether or not the profile
      // could be bound. Without a user, just the id is recorded.
      static_cast<void>(result.bind_print_profile(id, user()));
    } else {
      print.print_media.profile.set_id(id);
    }
  }
  return result;
}

}  // namespace korvesta::ofx
