#pragma once

// The film-damage record: the damage tool's global settings and one patch state per damage type.
// The damage types are guarded by a recursive lock of the record, because the contexts, the
// time-curve holder and the damage pass read and write them on copies taken at different times.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvesta/framework/damage/PatchState.h"
#include "korvesta/framework/state/LockedRecord.h"
#include "korvesta/framework/state/Options.h"

namespace korvesta::states {

namespace detail {

// Everything of the record but its lock.
struct FilmDamageValues {
  bool include = true;
  bool enabled = false;
  // Frames from one random key of the damage time curves to the next.
  std::int32_t period = 1;
  // Key intervals in one random sequence.
  std::int32_t length = 120;
  // The damage time curves place their keys at random spacing.
  bool period_jitter = true;
  // Each damage type gets a random time factor per frame.
  bool amount_jitter = true;
  // The time factors keep their last values.
  bool freeze = false;
  MappedOption opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption total_amount{0.0f, -50.0f, 50.0f, 0.5f, 1.5f};
  // One element per damage type, in the damage-type table's order. Read it through
  // get_damage_types and change it through set_damage_type while other threads may use the record.
  std::vector<PatchState> damage_types;
};

}  // namespace detail

// Copies and values() as LockedRecord gives them.
struct FilmDamage : detail::LockedRecord<detail::FilmDamageValues> {
  // The defaults, with a copy of every built-in damage type's patch state in table order.
  FilmDamage();

  // A copy of the damage types, taken under the lock.
  std::vector<PatchState> get_damage_types() const;

  // Under the lock: the first element with the patch's id takes the whole patch (the list keeps its
  // length and order); without such an element the patch is appended.
  void set_damage_type(const PatchState& patch);

  // Number of damage types.
  std::size_t damage_types_count() const;
};

// Document encoders. The record is written from one snapshot of its values taken under its lock,
// the damage types as an array of patch-state objects.
void save(JsonArchive& archive, const PatchState& patch, std::uint32_t version);
void save(JsonArchive& archive, const FilmDamage& damage, std::uint32_t version);

}  // namespace korvesta::states
