/*
 * Spreads the bits of one tool mask over the include flags of a state. Each listed flag is
 * overwritten, so a clear bit switches off a tool that was on before.
 */
#include "korvesta/framework/pipeline/ToolMask.h"

namespace korvesta::processor {

void set_include_flags(State& state, std::uint32_t tool_mask) {
  const auto has = [tool_mask](std::uint32_t bits) { return (tool_mask & bits) != 0; };
  state.input.camera.include = has(0x2);
  state.input.ca_reduction.include = has(0x4);
  state.film.include = has(0x8);
  state.expand.include = has(0x10);
  state.print_options.print_media.include = has(0x40);
  // A mask of two bits is true when either is set. Bit 0x4000 alone therefore turns on
  // print_options, its color_head and film_breath, while 0x40 alone turns on print_media but not
  // print_options.
  state.print_options.include = has(0x4020);
  state.print_options.color_head.include = has(0x4080);
  state.input.developer.include = has(0x80000);
  state.film_compression.include = has(0x40000);
  state.grain_options.include = has(0x100);
  state.halation_options.include = has(0x200);
  state.bloom_options.include = has(0x800);
  state.vignette_options.include = has(0x1000);
  state.film_breath.include = has(0x4000);
  state.gate_weave.include = has(0x8000);
  state.film_damage.include = has(0x100000);
  state.overscan.include = has(0x200000);
  state.output.false_colors.include = has(0x2000);
  state.output.include = has(0x10000);
  state.blur.include = has(0x40000000);
  state.color_checker.include = has(0x80000000u);
  state.input.enabled = has(0x1);
}

}  // namespace korvesta::processor
