#include "korvesta/ofx/contexts/BlurContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

namespace {
constexpr const char* r_radius_name = "blurRRadius";
constexpr const char* g_radius_name = "blurGRadius";
constexpr const char* b_radius_name = "blurBRadius";
constexpr const char* gang_name = "blurGang";
constexpr const char* enabled_name = "blurEnabled";
constexpr const char* legacy_name = "blurLegacy";

// The blur's bit of the tool mask. The blur is on by default only when the option word is exactly
// this bit, not when the word merely contains it as the other tools test theirs.
constexpr std::uint32_t blur_bit = 0x40000000;

void write_radius(const OFX::DoubleParam* param, states::MappedOption& option, double time) {
  store_if(param, time, option.value);
}
}  // namespace

BlurContext::BlurContext(std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
                         OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  enabled_ = fetch_boolean(enabled_name);
  legacy_ = fetch_boolean(legacy_name);
  gang_ = fetch_boolean(gang_name);
  r_radius_ = fetch_double(r_radius_name);
  g_radius_ = fetch_double(g_radius_name);
  b_radius_ = fetch_double(b_radius_name);
}

void BlurContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  // The expand tool names its page alike: the support layer hands back the page defined first, and
  // the labels set here, the last ones, are the shared page's.
  OFX::PageParamDescriptor* page = define_tool_page(desc, "blurGroup", "Blur");

  const states::Blur& blur = default_state().blur;
  const struct {
    const char* name;
    const char* label;
    const char* hint;
    const states::MappedOption& option;
  } radii[] = {{r_radius_name, "Red Radius", "Apply Blur Red Channel", blur.r_radius},
               {g_radius_name, "Green Radius", "Apply Blur Green Channel", blur.g_radius},
               {b_radius_name, "Blue Radius", "Apply Blur Blue Channel", blur.b_radius}};
  for (const auto& radius : radii) {
    define_option_param(desc, radius.name, radius.label, radius.hint, page, radius.option);
  }
  define_switch_param(desc, gang_name, "Gang", page, blur.gang);
  define_switch_param(desc, enabled_name, "Enabled", page, options() == blur_bit || blur.enabled);
  define_switch_param(desc, legacy_name, "Legacy", page, blur.legacy);
}

State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Only the user's edits are ganged: the values set below come back as plug-in edits and stop here.
  if (args.reason != OFX::eChangeUserEdit || gang_ == nullptr || r_radius_ == nullptr || g_radius_ == nullptr ||
      b_radius_ == nullptr || !gang_->getValue()) {
    return state;
  }
  const double r = r_radius_->getValueAtTime(args.time);
  const double g = g_radius_->getValueAtTime(args.time);
  const double b = b_radius_->getValueAtTime(args.time);
  // Written so that a radius that is not a number counts as different from every other.
  if (r == g && g == b) {
    return state;
  }
  if (name == r_radius_name) {
    g_radius_->setValue(r);
    b_radius_->setValue(r);
  } else if (name == g_radius_name) {
    r_radius_->setValue(g);
    b_radius_->setValue(g);
  } else if (name == b_radius_name) {
    r_radius_->setValue(b);
    g_radius_->setValue(b);
  }
  return state;
}

State BlurContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::Blur& blur = result.blur;
  if (gang_ != nullptr) {
    blur.gang = gang_->getValue();
  }
  if (enabled_ != nullptr) {
    blur.enabled = enabled_->getValue();
  }
  if (legacy_ != nullptr) {
    blur.legacy = legacy_->getValue();
  }
  write_radius(r_radius_, blur.r_radius, args.time);
  write_radius(g_radius_, blur.g_radius, args.time);
  write_radius(b_radius_, blur.b_radius, args.time);
  return result;
}

}  // namespace korvesta::ofx
