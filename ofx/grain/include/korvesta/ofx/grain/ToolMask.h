#pragma once

// The tool mask and the option word: two words fixed per build. The mask selects the tools whose
// contexts exist and whose State records take part in the pipeline; a set bit of the option word
// turns the default of that tool's main switch on. The product build uses 0x10105 (input,
// chromatic-aberration reduction, grain, output) and 0x100 (grain on by default).

#include <array>
#include <cstdint>
#include <string_view>

#include "korvesta/framework/state/State.h"

namespace korvesta::ofx {

namespace tool_bits {
inline constexpr std::uint32_t input = 0x1;
inline constexpr std::uint32_t camera = 0x2;
inline constexpr std::uint32_t ca_reduction = 0x4;
inline constexpr std::uint32_t film_profile = 0x8;
inline constexpr std::uint32_t expand = 0x10;
inline constexpr std::uint32_t print_film = 0x20;
inline constexpr std::uint32_t print_media = 0x40;
inline constexpr std::uint32_t color_head = 0x80;
inline constexpr std::uint32_t grain = 0x100;
inline constexpr std::uint32_t halation = 0x200;
inline constexpr std::uint32_t halation_blue_compensation = 0x400;
inline constexpr std::uint32_t bloom = 0x800;
inline constexpr std::uint32_t vignette = 0x1000;
inline constexpr std::uint32_t monitor_colors = 0x2000;
inline constexpr std::uint32_t film_breath = 0x4000;
inline constexpr std::uint32_t gate_weave = 0x8000;
inline constexpr std::uint32_t output = 0x10000;
inline constexpr std::uint32_t export_lut = 0x20000;
inline constexpr std::uint32_t film_compression = 0x40000;
inline constexpr std::uint32_t developer = 0x80000;
inline constexpr std::uint32_t film_damage = 0x100000;
inline constexpr std::uint32_t overscan = 0x200000;
inline constexpr std::uint32_t blur = 0x40000000;
inline constexpr std::uint32_t color_checker = 0x80000000;
// Any of these creates the print context.
inline constexpr std::uint32_t any_print = print_film | color_head | film_breath;
// Every bit a tool reads.
inline constexpr std::uint32_t all = 0xc03fffff;
}  // namespace tool_bits

// The tools that have a context, in the order every dispatch visits them.
enum class Tool : std::uint8_t {
  input,
  film_profile,
  film_compression,
  film_expand,
  film_print,
  halation,
  bloom,
  grain,
  film_breath,
  film_damage,
  gate_weave,
  overscan,
  vignette,
  blur,
  color_checker,
  monitor_colors,
  output,
  export_lut,
};
inline constexpr std::size_t tool_count = 18;

// Dispatch order (the instance's context list).
inline constexpr std::array<Tool, tool_count> list_order = {
    Tool::input,       Tool::film_profile, Tool::film_compression, Tool::film_expand,   Tool::film_print,
    Tool::halation,    Tool::bloom,        Tool::grain,            Tool::film_breath,   Tool::film_damage,
    Tool::gate_weave,  Tool::overscan,     Tool::vignette,         Tool::blur,          Tool::color_checker,
    Tool::monitor_colors, Tool::output,    Tool::export_lut,
};

// Order in which an instance creates its contexts (the rows of the mask table).
inline constexpr std::array<Tool, tool_count> instance_creation_order = {
    Tool::input,      Tool::film_profile, Tool::film_compression, Tool::film_expand, Tool::film_print,
    Tool::monitor_colors, Tool::grain,    Tool::halation,         Tool::bloom,       Tool::vignette,
    Tool::film_breath, Tool::gate_weave,  Tool::film_damage,      Tool::overscan,    Tool::output,
    Tool::export_lut, Tool::blur,         Tool::color_checker,
};

// Order in which the factory creates its description-time contexts.
inline constexpr std::array<Tool, tool_count> factory_creation_order = {
    Tool::input,      Tool::film_profile, Tool::film_print,  Tool::film_compression, Tool::film_expand,
    Tool::monitor_colors, Tool::grain,    Tool::halation,    Tool::bloom,            Tool::vignette,
    Tool::film_breath, Tool::gate_weave,  Tool::film_damage, Tool::overscan,         Tool::output,
    Tool::export_lut, Tool::blur,         Tool::color_checker,
};

// Order in which the factory's contexts define their parameters: every tool page comes before the
// common page.
inline constexpr std::array<Tool, tool_count> define_order = {
    Tool::input,      Tool::film_profile, Tool::film_compression, Tool::film_expand, Tool::film_print,
    Tool::grain,      Tool::halation,     Tool::bloom,            Tool::film_damage, Tool::film_breath,
    Tool::gate_weave, Tool::overscan,     Tool::vignette,         Tool::monitor_colors, Tool::output,
    Tool::export_lut, Tool::blur,         Tool::color_checker,
};

// The mask bits whose presence (any of them) creates the tool's context.
std::uint32_t context_bits(Tool tool);
bool has_context(Tool tool, std::uint32_t tool_mask);
std::string_view tool_name(Tool tool);

// Writes the `include` flags (and the flags that come with them) that the mask sets or clears, in
// the order of the mask table: the film-breath row runs after the print row and overrides it.
void apply_tool_mask(State& state, std::uint32_t tool_mask);

}  // namespace korvesta::ofx
