#pragma once

// The built-in damage types Dust, Hairs and Scratches and the table that binds each to its sprite
// set. The table's order is the order of the damage types in every State.

#include <cstdint>
#include <vector>

#include "korvesta/framework/damage/PatchState.h"
#include "korvesta/framework/overscan/EmbeddedPngSet.h"

namespace korvesta {

struct DamageTypeDefinition {
  states::PatchState state;
  // The type's sprites; not owned.
  const EmbeddedPngSet* images = nullptr;
  // Copied into each image of the type's bundle; 0 for every built-in type.
  std::int32_t kind = 0;
  // Group numbers matched by the repository's tag filter.
  std::vector<int> tags;
};

// The three damage type records, as defaults of the tool.
const states::PatchState& dust_patch_state();
const states::PatchState& hairs_patch_state();
const states::PatchState& scratches_patch_state();

// Sprite sets of the three types, over the embedded artwork; made on first use.
const EmbeddedPngSet& dust_sprite_set();
const EmbeddedPngSet& hair_sprite_set();
const EmbeddedPngSet& scratch_sprite_set();

// Dust, Hairs, Scratches. Built on first use (so no other static initialiser can see it half made)
// and immutable afterwards.
const std::vector<DamageTypeDefinition>& damage_types_table();

}  // namespace korvesta
