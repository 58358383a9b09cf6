/*
 * Relates each tool to its bits in the tool mask and applies such a mask to a State. One mapping
 * answers whether a tool is present, while apply_tool_mask sets the include flags stage by stage,
 * because some stages depend on more than one bit. Names and bits come from separate switches over
 * the same enumeration, so a new tool needs a case in both.
 */
#include "korvesta/ofx/grain/ToolMask.h"

namespace korvesta::ofx {

std::uint32_t context_bits(Tool tool) {
  using namespace tool_bits;
  switch (tool) {
    case Tool::input: return input;
    case Tool::film_profile: return film_profile;
    case Tool::film_compression: return film_compression;
    case Tool::film_expand: return expand;
    case Tool::film_print: return any_print;
    case Tool::halation: return halation;
    case Tool::bloom: return bloom;
    case Tool::grain: return grain;
    case Tool::film_breath: return film_breath;
    case Tool::film_damage: return film_damage;
    case Tool::gate_weave: return gate_weave;
    case Tool::overscan: return overscan;
    case Tool::vignette: return vignette;
    case Tool::blur: return blur;
    case Tool::color_checker: return color_checker;
    case Tool::monitor_colors: return monitor_colors;
    case Tool::output: return output;
    case Tool::export_lut: return export_lut;
  }
  // Reached only by a value that matches no case; zero bits make has_context false for it under
  // every mask.
  return 0;
}

// One shared bit is enough: a tool mapped to several bits counts as present when the mask holds
// any of them.
bool has_context(Tool tool, std::uint32_t tool_mask) { return (tool_mask & context_bits(tool)) != 0; }

std::string_view tool_name(Tool tool) {
  switch (tool) {
    case Tool::input: return "Input";
    case Tool::film_profile: return "FilmProfile";
    case Tool::film_compression: return "FilmCompression";
    case Tool::film_expand: return "FilmExpand";
    case Tool::film_print: return "FilmPrint";
    case Tool::halation: return "Halation";
    case Tool::bloom: return "Bloom";
    case Tool::grain: return "Grain";
    case Tool::film_breath: return "FilmBreath";
    case Tool::film_damage: return "FilmDamage";
    case Tool::gate_weave: return "GateWeave";
    case Tool::overscan: return "Overscan";
    case Tool::vignette: return "Vignette";
    case Tool::blur: return "Blur";
    case Tool::color_checker: return "ColorChecker";
    case Tool::monitor_colors: return "MonitorColors";
    case Tool::output: return "Output";
    case Tool::export_lut: return "Export";
  }
  return "";
}

// Edits the State in place. Apart from the input, print and colour head switches, the enabled
// flags stay as they came in; the mask otherwise decides only what is included.
void apply_tool_mask(State& state, std::uint32_t tool_mask) {
  using namespace tool_bits;
  const auto bit = [tool_mask](std::uint32_t bits) { return (tool_mask & bits) != 0; };

  if (bit(input)) {
    state.input.enabled = true;
    state.input.camera.include = bit(camera);
    state.input.ca_reduction.include = bit(ca_reduction);
  } else {
    // Camera and CA-reduction flags keep their defaults: nothing reads them without the input.
    state.input.include = false;
  }
  state.film.include = bit(film_profile);
  state.input.developer.include = bit(developer);
  state.film_compression.include = bit(film_compression);
  state.expand.include = bit(expand);
  if (bit(any_print)) {
    // The combined masks test for either bit, so film breath alone also includes the print stage
    // and the colour head. Print media has no such link and follows its own bit.
    state.print_options.include = bit(print_film | film_breath);
    state.print_options.color_head.include = bit(color_head | film_breath);
    state.print_options.print_media.include = bit(print_media);
  } else {
    state.print_options.include = false;
    state.print_options.color_head.include = false;
    state.print_options.print_media.include = false;
  }
  state.output.false_colors.include = bit(monitor_colors);
  state.grain_options.include = bit(grain);
  state.halation_options.include = bit(halation);
  state.bloom_options.include = bit(bloom);
  state.vignette_options.include = bit(vignette);
  state.film_breath.include = bit(film_breath);
  // Has to run after the print branch, so that the includes set here stand whichever way that
  // branch went. With film_breath alone, print and colour head end up included but disabled; with
  // film_breath and print_film, print keeps its incoming enabled value and only the colour head is
  // disabled.
  if (bit(film_breath)) {
    // Film breath animates the print exposure and the colour head: both records take part, but a
    // stage that only film breath brought in (its own tool bit clear) stays switched off.
    if (!bit(print_film)) {
      state.print_options.enabled = false;
    }
    state.print_options.include = true;
    if (!bit(color_head)) {
      state.print_options.color_head.enabled = false;
    }
    state.print_options.color_head.include = true;
  }
  state.gate_weave.include = bit(gate_weave);
  state.film_damage.include = bit(film_damage);
  state.overscan.include = bit(overscan);
  state.output.include = bit(output);
  state.blur.include = bit(blur);
  state.color_checker.include = bit(color_checker);
}

}  // namespace korvesta::ofx
