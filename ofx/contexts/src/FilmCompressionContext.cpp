/*
 * Exposes film compression as four sliders and a switch, and copies their values into the
 * film_compression record of the state. There are no presets here: update_state reads the
 * parameters at the render time and writes them over the incoming record. disable_all turns off
 * both the host's switch and the state, which have to agree.
 */
#include "korvesta/ofx/contexts/FilmCompressionContext.h"

#include "korvesta/ofx/contexts/ParamDefinitions.h"
#include "korvesta/ofx/contexts/PresetSelector.h"

namespace korvesta::ofx {

namespace {
// The host stores values under these names, so renaming one would cut it off from saved projects.
// This holds even where name and field differ, as with compressionPreserveSaturation and
// color_density.
constexpr const char* enabled_name = "filmCompressionGroupEnabled";
constexpr const char* level_name = "compressionLevel";
constexpr const char* white_point_name = "compressionWhitePoint";
constexpr const char* tonal_range_name = "compressionToneRange";
constexpr const char* color_density_name = "compressionPreserveSaturation";

// The step is the single-precision 0.1 widened, as the host has always been given it.
constexpr double increment = static_cast<double>(0.1f);
}  // namespace

FilmCompressionContext::FilmCompressionContext(std::uint32_t tool_mask, std::uint32_t options,
                                               std::shared_ptr<platform::User> user, OFX::ImageEffect* effect)
    : EffectContext(tool_mask, options, std::move(user), effect) {
  enabled_ = fetch_boolean(enabled_name);
  level_ = fetch_double(level_name);
  white_point_ = fetch_double(white_point_name);
  tonal_range_ = fetch_double(tonal_range_name);
  color_density_ = fetch_double(color_density_name);
}

void FilmCompressionContext::define_params(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) {
  OFX::PageParamDescriptor* page = desc.definePageParam("filmCompressionGroup");
  page->setHint("Film Compression");
  page->setLabels("Film Compression", "Film Compression", "Processing Film Compression");

  const states::FilmCompression& fc = default_state().film_compression;
  // Default, minimum and maximum all come from the default state, so changing a range there moves
  // the slider's range too; the step alone is fixed here.
  define_double_param(desc, level_name, "Impact", "Impact", page, nullptr, fc.impact.value, fc.impact.min,
                      fc.impact.max, increment, true);
  define_double_param(desc, white_point_name, "White Point", "White Point", page, nullptr, fc.white_point.value,
                      fc.white_point.min, fc.white_point.max, increment, true);
  define_double_param(desc, tonal_range_name, "Tonal Range", "Tonal Range", page, nullptr, fc.range.value,
                      fc.range.min, fc.range.max, increment, true);
  define_double_param(desc, color_density_name, "Color Density", "Color Density", page, nullptr,
                      fc.color_density.value, fc.color_density.min, fc.color_density.max, increment, true);
  define_switch_param(desc, enabled_name, "Enabled", page, fc.enabled);
}

State FilmCompressionContext::disable_all(State state, const OFX::InstanceChangedArgs& /*args*/,
                                          const std::string& /*name*/) {
  if (enabled_ != nullptr) {
    // Setting the parameter makes the change last, since update_state takes enabled from it at the
    // next render. The assignment to the state below covers the time until then.
    enabled_->setValue(false);
  }
  state.film_compression.enabled = false;
  return state;
}

State FilmCompressionContext::update_state(State state, const OFX::RenderArguments& args) {
  State result = keep_state(std::move(state));
  states::FilmCompression& fc = result.film_compression;
  const double time = args.time;
  // The switch is read at the render time, like the sliders. Without the parameter the result is
  // false; the incoming value is not kept.
  fc.enabled = enabled_ != nullptr && enabled_->getValueAtTime(time);
  store_if(level_, time, fc.impact.value);
  store_if(white_point_, time, fc.white_point.value);
  store_if(tonal_range_, time, fc.range.value);
  store_if(color_density_, time, fc.color_density.value);
  return result;
}

}  // namespace korvesta::ofx
