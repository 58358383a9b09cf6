#pragma once
// What the tools ahead of a context may have left in the State, for the probe bundle to set before
// the context runs.

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "korvesta/framework/state/State.h"
#include "korvesta/ofx/grain/ToolMask.h"

namespace plugin_test {

// Set from the environment. Ahead of the vignette, KORVESTA_PROBE_OVERSCAN stands in for the overscan
// tool: it lists the words "include", "enabled" and "horizontal" that are true in the overscan record.
// Ahead of the expand, KORVESTA_PROBE_EXPAND_IMPACT is the record's impact. Unset variables leave the
// State as it is.
inline void apply_probe_state(korvesta::ofx::Tool tool, korvesta::State& state) {
  if (const char* words = std::getenv("KORVESTA_PROBE_OVERSCAN");
      words != nullptr && tool == korvesta::ofx::Tool::vignette) {
    const std::string_view text(words);
    std::lock_guard guard(state.overscan.lock);
    state.overscan.include = text.find("include") != std::string_view::npos;
    state.overscan.enabled = text.find("enabled") != std::string_view::npos;
    state.overscan.film_orientation = text.find("horizontal") != std::string_view::npos
                                          ? korvesta::states::FilmOrientation::horizontal
                                          : korvesta::states::FilmOrientation::vertical;
  }
  if (const char* impact = std::getenv("KORVESTA_PROBE_EXPAND_IMPACT");
      impact != nullptr && tool == korvesta::ofx::Tool::film_expand) {
    state.expand.value.impact = std::strtof(impact, nullptr);
  }
}

}  // namespace plugin_test
