#pragma once
// The records of the export, colour-chart, vignette, blur, film compression and film expand tools as
// the probe bundle posts them, and the State fields a test may put in front of a context.

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvesta/framework/state/State.h"
#include "korvesta/ofx/grain/ToolMask.h"

namespace plugin_test {

inline nlohmann::json option_json(const korvesta::states::MappedOption& o) { return {o.value, o.min, o.max}; }
inline nlohmann::json option_json(const korvesta::states::Cut& o) { return {o.value, o.min, o.max}; }

// The tool's name in the probe's messages and its record; nothing for tools this file does not serve.
inline std::optional<std::pair<const char*, nlohmann::json>> look_record(korvesta::ofx::Tool tool,
                                                                         const korvesta::State& state) {
  using korvesta::ofx::Tool;
  switch (tool) {
    case Tool::export_lut: {
      const auto& e = state.export_options;
      return std::pair{"export", nlohmann::json{{"resolution", static_cast<int>(e.options.resolution)},
                                                {"camera_profile", e.enabled.camera_profile},
                                                {"film_compression", e.enabled.film_compression},
                                                {"developer", e.enabled.developer},
                                                {"grain", e.enabled.grain}}};
    }
    case Tool::color_checker:
      return std::pair{"color_checker", nlohmann::json{{"include", state.color_checker.include},
                                                       {"enabled", state.color_checker.enabled},
                                                       {"type", static_cast<int>(state.color_checker.type)}}};
    case Tool::vignette: {
      const auto& v = state.vignette_options;
      return std::pair{"vignette", nlohmann::json{{"include", v.include},
                                                  {"enabled", v.enabled},
                                                  {"mask_mode", v.mask_view.mode},
                                                  {"mask_level", v.mask_view.level},
                                                  {"size", option_json(v.gradient[0])},
                                                  {"feather", option_json(v.gradient[1])},
                                                  {"exposure", option_json(v.exposure)},
                                                  {"ratio", option_json(v.ratio)},
                                                  {"opacity", option_json(v.opacity)},
                                                  {"coord", {v.position.coord[0], v.position.coord[1]}},
                                                  {"in_progress", v.position.in_progress}}};
    }
    case Tool::blur: {
      const auto& b = state.blur;
      return std::pair{"blur", nlohmann::json{{"include", b.include},
                                              {"enabled", b.enabled},
                                              {"legacy", b.legacy},
                                              {"gang", b.gang},
                                              {"r_radius", option_json(b.r_radius)},
                                              {"g_radius", option_json(b.g_radius)},
                                              {"b_radius", option_json(b.b_radius)}}};
    }
    case Tool::film_compression: {
      const auto& c = state.film_compression;
      return std::pair{"film_compression", nlohmann::json{{"enabled", c.enabled},
                                                          {"impact", option_json(c.impact)},
                                                          {"white_point", option_json(c.white_point)},
                                                          {"range", option_json(c.range)},
                                                          {"color_density", option_json(c.color_density)}}};
    }
    case Tool::film_expand: {
      const auto& x = state.expand;
      return std::pair{"expand", nlohmann::json{{"enabled", x.enabled},
                                                {"auto_enabled", x.auto_enabled},
                                                {"blacks", option_json(x.blacks)},
                                                {"whites", option_json(x.whites)},
                                                {"mode", static_cast<int>(x.value.mode)},
                                                {"impact", x.value.impact},
                                                {"clipping", {x.clipping.low, x.clipping.high}}}};
    }
    default:
      return std::nullopt;
  }
}

// What the tools ahead of a context may have left in the State, set from the environment before the
// context runs. Ahead of the vignette, KORVESTA_PROBE_OVERSCAN stands in for the overscan tool: it
// lists the words "include", "enabled" and "horizontal" that are true in the overscan record. Ahead of
// the expand, KORVESTA_PROBE_EXPAND_IMPACT is the record's impact. Unset variables leave the State.
inline void apply_probe_state(korvesta::ofx::Tool tool, korvesta::State& state) {
  if (const char* words = std::getenv("KORVESTA_PROBE_OVERSCAN"); words != nullptr && tool == korvesta::ofx::Tool::vignette) {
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
