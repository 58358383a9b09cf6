/*
 * Defines the three built-in damage types, dust, hairs and scratches, and the table that pairs
 * their default settings with their sprite sets. Each getter builds its object on the first call
 * and returns the same one from then on. The table calls the other getters, so they are
 * initialised in the right order whoever asks first.
 */
#include "korvesta/framework/damage/DamageTypes.h"

#include "korvesta/framework/artwork/Artwork.h"

namespace korvesta {

namespace {

states::PatchState make_patch_state(const char* name, const char* id) {
  states::PatchState state;
  state.name = name;
  state.id = id;
  return state;
}

}  // namespace

const states::PatchState& dust_patch_state() {
  static const states::PatchState state = make_patch_state("Dust", "dust");
  return state;
}

const states::PatchState& hairs_patch_state() {
  static const states::PatchState state = make_patch_state("Hairs", "hairs");
  return state;
}

// Scratches: fewer and smaller than dust and hairs, weighted towards the small sprite sizes, and
// neither warped nor rotated.
const states::PatchState& scratches_patch_state() {
  // A lambda, because several defaults are changed after construction and the finished state is
  // const.
  static const states::PatchState state = [] {
    states::PatchState scratches = make_patch_state("Scratches", "scratches");
    scratches.random_perspective = false;
    scratches.random_rotation = false;
    scratches.amount.value = 2.0f;
    scratches.size_balance.value = 25.0f;
    scratches.scale = {20.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    return scratches;
  }();
  return state;
}

const EmbeddedPngSet& dust_sprite_set() {
  static const EmbeddedPngSet set = artwork::image_set(artwork::dust_set);
  return set;
}

const EmbeddedPngSet& hair_sprite_set() {
  static const EmbeddedPngSet set = artwork::image_set(artwork::hair_set);
  return set;
}

const EmbeddedPngSet& scratch_sprite_set() {
  static const EmbeddedPngSet set = artwork::image_set(artwork::scratch_set);
  return set;
}

const std::vector<DamageTypeDefinition>& damage_types_table() {
  // Holds the addresses of the sprite sets, which stay valid because the sets are function-local
  // statics that last until the program ends.
  static const std::vector<DamageTypeDefinition> table{
      {dust_patch_state(), &dust_sprite_set(), 0, {0, 1}},
      {hairs_patch_state(), &hair_sprite_set(), 0, {0, 1}},
      {scratches_patch_state(), &scratch_sprite_set(), 0, {0, 1}},
  };
  return table;
}

}  // namespace korvesta
