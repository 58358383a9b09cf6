#include "korvesta/framework/state/FilmDamage.h"

#include <utility>

#include "korvesta/framework/damage/DamageTypes.h"

namespace korvesta::states {

FilmDamage::FilmDamage() {
  for (const DamageTypeDefinition& type : damage_types_table()) {
    damage_types.push_back(type.state);
  }
}

FilmDamage::FilmDamage(const FilmDamage& other) : detail::FilmDamageValues(other.values()) {}

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
  if (this == &other) {
    return *this;
  }
  // Never hold both locks: a snapshot of the source, then the store under this record's lock.
  detail::FilmDamageValues snapshot = other.values();
  std::lock_guard guard(lock);
  static_cast<detail::FilmDamageValues&>(*this) = std::move(snapshot);
  return *this;
}

detail::FilmDamageValues FilmDamage::values() const {
  std::lock_guard guard(lock);
  return static_cast<const detail::FilmDamageValues&>(*this);
}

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
  damage_types.push_back(patch);
}

std::size_t FilmDamage::damage_types_count() const {
  std::lock_guard guard(lock);
  return damage_types.size();
}

}  // namespace korvesta::states
