/*
 * Keeps the list of damage types, seeded from the damage type table, behind one lock for copying,
 * counting and updating by id.
 */
#include "korvesta/framework/state/FilmDamage.h"

#include "korvesta/framework/damage/DamageTypes.h"

namespace korvesta::states {

FilmDamage::FilmDamage() {
  for (const DamageTypeDefinition& type : damage_types_table()) {
    damage_types.push_back(type.state);
  }
}

// Returns a copy, so a caller can loop over it while calling set_damage_type.
std::vector<PatchState> FilmDamage::get_damage_types() const {
  std::lock_guard guard(lock);
  return damage_types;
}

void FilmDamage::set_damage_type(const PatchState& patch) {
  std::lock_guard guard(lock);
  for (PatchState& element : damage_types) {
    if (element.id == patch.id) {
      element = patch;
      return;
    }
  }
  // An unknown id is appended, not dropped.
  damage_types.push_back(patch);
}

std::size_t FilmDamage::damage_types_count() const {
  std::lock_guard guard(lock);
  return damage_types.size();
}

}  // namespace korvesta::states
