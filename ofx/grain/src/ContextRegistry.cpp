/*
 * Turns a tool's enum value into the concrete context object for it, returned as the shared base
 * type so that callers need none of the context headers. The function has the ContextMaker
 * signature and is the default maker of the Plugin constructor. Which tools are built, and in what
 * order, is the caller's choice: the factory walks factory_creation_order and asks has_context
 * first. The order of the cases here therefore has no effect.
 */
#include "korvesta/ofx/grain/ContextRegistry.h"

#include "korvesta/ofx/contexts/BloomContext.h"
#include "korvesta/ofx/contexts/BlurContext.h"
#include "korvesta/ofx/contexts/ColorCheckerContext.h"
#include "korvesta/ofx/contexts/ExportContext.h"
#include "korvesta/ofx/contexts/FilmBreathContext.h"
#include "korvesta/ofx/contexts/FilmCompressionContext.h"
#include "korvesta/ofx/contexts/FilmExpandContext.h"
#include "korvesta/ofx/contexts/FilmPrintContext.h"
#include "korvesta/ofx/contexts/FilmProfileContext.h"
#include "korvesta/ofx/contexts/FilmDamageContext.h"
#include "korvesta/ofx/contexts/GateWeaveContext.h"
#include "korvesta/ofx/contexts/GrainContext.h"
#include "korvesta/ofx/contexts/HalationContext.h"
#include "korvesta/ofx/contexts/InputContext.h"
#include "korvesta/ofx/contexts/MonitorColorsContext.h"
#include "korvesta/ofx/contexts/OutputContext.h"
#include "korvesta/ofx/contexts/OverscanContext.h"
#include "korvesta/ofx/contexts/VignetteContext.h"

namespace korvesta::ofx {

// The mask is not tested against the tool, so a caller that skips has_context gets a context all
// the same. The factory passes a null effect, because no instance exists while it describes the
// plug-in.
std::shared_ptr<EffectContext> make_tool_context(Tool tool, std::uint32_t tool_mask, std::uint32_t options,
                                                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect) {
  switch (tool) {
    case Tool::input:
      // Each case returns at once, so user is moved from at most once per call.
      return std::make_shared<InputContext>(tool_mask, options, std::move(user), effect);
    case Tool::film_profile:
      return std::make_shared<FilmProfileContext>(tool_mask, options, std::move(user), effect);
    case Tool::film_print:
      return std::make_shared<FilmPrintContext>(tool_mask, options, std::move(user), effect);
    case Tool::grain:
      return std::make_shared<GrainContext>(tool_mask, options, std::move(user), effect);
    case Tool::halation:
      // The extra flag is true when the compensation bit 0x400 is clear: a mask of 0x200 passes
      // true, 0x600 passes false.
      return std::make_shared<HalationContext>(tool_mask, options, std::move(user), effect,
                                               (tool_mask & tool_bits::halation_blue_compensation) == 0);
    case Tool::bloom:
      return std::make_shared<BloomContext>(tool_mask, options, std::move(user), effect);
    case Tool::film_breath:
      return std::make_shared<FilmBreathContext>(tool_mask, options, std::move(user), effect);
    case Tool::gate_weave:
      return std::make_shared<GateWeaveContext>(tool_mask, options, std::move(user), effect);
    case Tool::film_damage:
      return std::make_shared<FilmDamageContext>(tool_mask, options, std::move(user), effect);
    case Tool::monitor_colors:
      return std::make_shared<MonitorColorsContext>(tool_mask, options, std::move(user), effect);
    case Tool::overscan:
      return std::make_shared<OverscanContext>(tool_mask, options, std::move(user), effect);
    case Tool::output:
      return std::make_shared<OutputContext>(tool_mask, options, std::move(user), effect);
    case Tool::film_compression:
      return std::make_shared<FilmCompressionContext>(tool_mask, options, std::move(user), effect);
    case Tool::film_expand:
      return std::make_shared<FilmExpandContext>(tool_mask, options, std::move(user), effect);
    case Tool::vignette:
      return std::make_shared<VignetteContext>(tool_mask, options, std::move(user), effect);
    case Tool::blur:
      return std::make_shared<BlurContext>(tool_mask, options, std::move(user), effect);
    case Tool::color_checker:
      return std::make_shared<ColorCheckerContext>(tool_mask, options, std::move(user), effect);
    case Tool::export_lut:
      return std::make_shared<ExportContext>(tool_mask, options, std::move(user), effect);
    // On null the factory's slot for the tool stays empty, and describeInContext skips empty slots
    // when it defines parameters.
    default:
      // Tools whose context class is not part of this build define nothing and keep the State.
      return nullptr;
  }
}

}  // namespace korvesta::ofx
