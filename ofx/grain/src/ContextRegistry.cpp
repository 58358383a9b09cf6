#include "korvesta/ofx/grain/ContextRegistry.h"

#include "korvesta/ofx/contexts/GrainContext.h"
#include "korvesta/ofx/contexts/InputContext.h"
#include "korvesta/ofx/contexts/MonitorColorsContext.h"
#include "korvesta/ofx/contexts/OutputContext.h"
#include "korvesta/ofx/contexts/OverscanContext.h"

namespace korvesta::ofx {

std::shared_ptr<EffectContext> make_tool_context(Tool tool, std::uint32_t tool_mask, std::uint32_t options,
                                                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect) {
  switch (tool) {
    case Tool::input:
      return std::make_shared<InputContext>(tool_mask, options, std::move(user), effect);
    case Tool::grain:
      return std::make_shared<GrainContext>(tool_mask, options, std::move(user), effect);
    case Tool::monitor_colors:
      return std::make_shared<MonitorColorsContext>(tool_mask, options, std::move(user), effect);
    case Tool::overscan:
      return std::make_shared<OverscanContext>(tool_mask, options, std::move(user), effect);
    case Tool::output:
      return std::make_shared<OutputContext>(tool_mask, options, std::move(user), effect);
    default:
      // Tools whose context class is not part of this build define nothing and keep the State.
      return nullptr;
  }
}

}  // namespace korvesta::ofx
