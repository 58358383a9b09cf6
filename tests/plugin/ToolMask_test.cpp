// The tool mask decides which contexts exist and which records take part in the pipeline.
#include <gtest/gtest.h>

#include <vector>

#include "korvesta/framework/state/State.h"
#include "korvesta/ofx/grain/ToolMask.h"

namespace {

using korvesta::State;
using namespace korvesta::ofx;

// The flags one mask leaves in a default State, in the order of the mask table.
struct Flags {
  // The table rows and flags_of fill these fields by position. All 25 are bool, so a field added
  // or moved here without the same change in both can still compile and compare the wrong flags;
  // in the product row, for example, the 15th value is grain and the 23rd is output.
  bool input_include, input_enabled, camera, ca_reduction, film, developer, compression, expand;
  bool print, color_head, print_media, print_enabled, color_head_enabled, false_colors, grain, halation, bloom;
  bool vignette, film_breath, gate_weave, film_damage, overscan, output, blur, color_checker;

  // Compares all fields at once, so a mismatch says only that a row failed; the trace in the test
  // names the row.
  bool operator==(const Flags&) const = default;
};

Flags flags_of(const State& s) {
  return {s.input.include,
          s.input.enabled,
          s.input.camera.include,
          s.input.ca_reduction.include,
          s.film.include,
          s.input.developer.include,
          s.film_compression.include,
          s.expand.include,
          s.print_options.include,
          s.print_options.color_head.include,
          s.print_options.print_media.include,
          s.print_options.enabled,
          s.print_options.color_head.enabled,
          s.output.false_colors.include,
          s.grain_options.include,
          s.halation_options.include,
          s.bloom_options.include,
          s.vignette_options.include,
          s.film_breath.include,
          s.gate_weave.include,
          s.film_damage.include,
          s.overscan.include,
          s.output.include,
          s.blur.include,
          s.color_checker.include};
}

// The result follows list_order and not the order of the bits, so the expected vectors in the
// table have to be written in that order.
std::vector<Tool> contexts_of(std::uint32_t mask) {
  std::vector<Tool> tools;
  for (const Tool tool : list_order) {
    if (has_context(tool, mask)) {
      tools.push_back(tool);
    }
  }
  return tools;
}

// The two halves of a row are independent: the flags come from a State that apply_tool_mask
// changed, the contexts from has_context, which gets only the mask. Mask 0x80000, for example,
// sets the developer flag and yet selects no context.
TEST(ToolMask, each_mask_sets_its_records_and_selects_its_contexts) {
  const State defaults;
  // Without the input bit the camera and defringe flags are expected at their defaults, so those
  // rows take them from an untouched State and stay right if a default changes.
  const bool camera_default = defaults.input.camera.include;
  const bool ca_default = defaults.input.ca_reduction.include;
  // Both stages start switched on, so that a mask row that switches them off shows.
  const bool print_on = true;
  // Must match the value the loop gives the colour-head switch before it applies the mask. Film
  // breath alone (0x4000) clears both switches; adding 0x20 keeps the print one on, adding 0x80
  // the colour head's.
  const bool head_on = true;
  const struct Case {
    const char* name;
    std::uint32_t mask;
    Flags flags;
    std::vector<Tool> contexts;
  } cases[] = {
      {"product 0x10105", 0x10105,
       {true, true, false, true, false, false, false, false, false, false, false, print_on, head_on, false, true,
        false, false, false, false, false, false, false, true, false, false},
       {Tool::input, Tool::grain, Tool::output}},
      {"nothing", 0,
       {false, false, camera_default, ca_default, false, false, false, false, false, false, false, print_on, head_on,
        false, false, false, false, false, false, false, false, false, false, false, false},
       {}},
      {"print media alone creates no print context", 0x40,
       {false, false, camera_default, ca_default, false, false, false, false, false, false, false, print_on, head_on,
        false, false, false, false, false, false, false, false, false, false, false, false},
       {}},
      {"film breath alone includes print and colour head switched off", 0x4000,
       {false, false, camera_default, ca_default, false, false, false, false, true, true, false, false, false, false,
        false, false, false, false, true, false, false, false, false, false, false},
       {Tool::film_print, Tool::film_breath}},
      {"camera and defringe without input change nothing", 0x2 | 0x4,
       {false, false, camera_default, ca_default, false, false, false, false, false, false, false, print_on, head_on,
        false, false, false, false, false, false, false, false, false, false, false, false},
       {}},
      {"developer without film profile", 0x80000,
       {false, false, camera_default, ca_default, false, true, false, false, false, false, false, print_on, head_on,
        false, false, false, false, false, false, false, false, false, false, false, false},
       {}},
      {"film breath with print film keeps the print stage on", 0x4000 | 0x20,
       {false, false, camera_default, ca_default, false, false, false, false, true, true, false, print_on, false,
        false, false, false, false, false, true, false, false, false, false, false, false},
       {Tool::film_print, Tool::film_breath}},
      {"film breath with colour head keeps the colour head's own switch", 0x4000 | 0x80,
       {false, false, camera_default, ca_default, false, false, false, false, true, true, false, false, head_on,
        false, false, false, false, false, true, false, false, false, false, false, false},
       {Tool::film_print, Tool::film_breath}},
      {"every bit", 0xffffffff,
       {true, true, true, true, true, true, true, true, true, true, true, print_on, head_on, true, true, true, true,
        true, true, true, true, true, true, true, true},
       std::vector<Tool>(list_order.begin(), list_order.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new State per row keeps the flags one mask sets from showing up in the next row.
    State state;
    state.print_options.enabled = true;
    state.print_options.color_head.enabled = true;
    // This has to come after the two switches are set; setting them later would overwrite what the
    // mask did to them.
    apply_tool_mask(state, c.mask);
    EXPECT_TRUE(flags_of(state) == c.flags);
    EXPECT_EQ(contexts_of(c.mask), c.contexts);
  }
}

TEST(ToolMask, orders_name_every_tool_once) {
  for (const auto& order : {list_order, instance_creation_order, factory_creation_order, define_order}) {
    // The marks start afresh for each order, so a tool may stand in all four orders, but a second
    // time in one order finds its mark set and is reported by name. The enum value is the index,
    // so the values have to stay below tool_count.
    std::vector<bool> seen(tool_count, false);
    for (const Tool tool : order) {
      EXPECT_FALSE(seen[static_cast<std::size_t>(tool)]) << tool_name(tool);
      seen[static_cast<std::size_t>(tool)] = true;
    }
  }
}

}  // namespace
