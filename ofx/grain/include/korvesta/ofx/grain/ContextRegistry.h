#pragma once

// Which class serves each tool. The factory and every instance ask a ContextMaker for the context of
// each tool their mask selects; the bundle's registration decides which maker they use.

#include <cstdint>
#include <functional>
#include <memory>

#include "korvesta/ofx/contexts/EffectContext.h"
#include "korvesta/ofx/grain/ToolMask.h"

namespace korvesta::ofx {

// A new context for `tool`, or null when the tool has no context class in this build. `effect` is
// null for the factory's description-time contexts.
using ContextMaker = std::function<std::shared_ptr<EffectContext>(
    Tool tool, std::uint32_t tool_mask, std::uint32_t options, std::shared_ptr<platform::User> user,
    OFX::ImageEffect* effect)>;

// The product's tool contexts.
std::shared_ptr<EffectContext> make_tool_context(Tool tool, std::uint32_t tool_mask, std::uint32_t options,
                                                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

}  // namespace korvesta::ofx
