/*
 * Tests the damage record: its default list, replacing or appending a type by id, copying, and use
 * from several threads. The threaded tests let two records be assigned to each other in opposite
 * directions while a third thread reads or edits one of them. They cover both FilmDamage and
 * Overscan through one helper, and look for a hang as well as for half-copied data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "korvesta/framework/damage/DamageTypes.h"
#include "korvesta/framework/state/FilmDamage.h"
#include "korvesta/framework/state/Overscan.h"

namespace korvesta::states {
namespace {

// Runs a = b and b = a on two threads, 2000 times each, while a third thread calls third(round) as
// often.
template <typename Record, typename Third>
void cross_assign_while(Record& a, Record& b, Third third) {
  // The lambdas capture the parameters by reference, which holds only because all three threads
  // are joined before the function returns. The third callable runs on a single thread, so what it
  // alone touches needs no lock.
  constexpr int rounds = 2000;
  std::thread forward([&] {
    for (int i = 0; i < rounds; ++i) {
      a = b;
    }
  });
  std::thread backward([&] {
    for (int i = 0; i < rounds; ++i) {
      b = a;
    }
  });
  std::thread other([&] {
    for (int i = 0; i < rounds; ++i) {
      third(i);
    }
  });
  forward.join();
  backward.join();
  other.join();
}

// Lists the ids in stored order, so a comparison also catches a type that moved.
std::vector<std::string> ids_of(const FilmDamage& damage) {
  std::vector<std::string> ids;
  for (const PatchState& patch : damage.get_damage_types()) {
    ids.push_back(patch.id);
  }
  return ids;
}

TEST(FilmDamage, default_lists_the_damage_types_in_table_order) {
  const FilmDamage damage;
  EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  EXPECT_EQ(damage.get_damage_types()[2], scratches_patch_state());
  EXPECT_FALSE(damage.enabled);
  EXPECT_TRUE(damage.amount_jitter);
  EXPECT_TRUE(damage.period_jitter);
  EXPECT_FALSE(damage.freeze);
}

TEST(FilmDamage, set_damage_type_replaces_by_id_in_place_or_appends) {
  FilmDamage damage;
  PatchState hairs = hairs_patch_state();
  // Several fields change at once, so the later comparison shows that the whole entry was
  // replaced, not just its amount.
  hairs.enabled = false;
  hairs.time_factor = 0.25f;
  hairs.amount.value = 99;
  damage.set_damage_type(hairs);
  ASSERT_EQ(damage.damage_types_count(), 3u);
  EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  EXPECT_EQ(damage.get_damage_types()[1], hairs);

  PatchState smudge;
  smudge.id = "smudge";
  smudge.name = "Smudge";
  damage.set_damage_type(smudge);
  EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches", "smudge"}));
}

TEST(FilmDamage, copies_and_self_assignment_keep_every_element) {
  FilmDamage source;
  source.enabled = true;
  source.period = 5;
  source.opacity.value = 10;
  PatchState dust = dust_patch_state();
  dust.amount.value = 77;
  source.set_damage_type(dust);

  FilmDamage assigned;
  assigned = source;
  const FilmDamage constructed(source);
  // The cast gives both pointers the same type; without it the braced list would mix FilmDamage*
  // and const FilmDamage* and not compile.
  for (const FilmDamage* copy : {static_cast<const FilmDamage*>(&assigned), &constructed}) {
    EXPECT_TRUE(copy->enabled);
    EXPECT_EQ(copy->period, 5);
    EXPECT_EQ(copy->opacity.value, 10);
    EXPECT_EQ(copy->get_damage_types(), source.get_damage_types());
  }

  FilmDamage& alias = source;
  // The alias names the same object, so an assignment that cleared its list before reading the
  // source would lose all three types.
  source = alias;
  EXPECT_EQ(source.damage_types_count(), 3u);
  EXPECT_EQ(source.get_damage_types()[0].amount.value, 77);
}

TEST(FilmDamage, a_lock_holder_may_use_the_record_again) {
  FilmDamage damage;
  // This thread keeps the lock while the calls below use the same record. If they lock it again,
  // the mutex has to allow re-entry by its owner, or the test would hang.
  std::lock_guard guard(damage.lock);
  damage.set_damage_type(dust_patch_state());
  EXPECT_EQ(damage.get_damage_types().size(), 3u);
  const FilmDamage copy = damage;
  EXPECT_EQ(copy.damage_types_count(), 3u);
}

// Two records assigned to each other from two threads at once while a third edits one of them:
// with the lock order of a naive copy this deadlocks, and a reference handed out by
// get_damage_types would dangle. Every observed list must be whole.
TEST(FilmDamage, concurrent_cross_assignment_neither_deadlocks_nor_tears) {
  FilmDamage a;
  FilmDamage b;
  PatchState extra;
  extra.id = "extra";
  // Now b has four types and a has three, so a copied list really changes its length. Either count
  // may win in the end, hence the checks for at least three.
  b.set_damage_type(extra);
  std::atomic<bool> torn{false};
  PatchState dust = dust_patch_state();
  cross_assign_while(a, b, [&](int i) {
    dust.amount.value = static_cast<float>(i);
    a.set_damage_type(dust);
    const std::vector<PatchState> types = a.get_damage_types();
    // Both records start with dust at the front and replacing keeps its place, so any other first
    // id means a list seen in mid-change.
    if (types.size() < 3 || types[0].id != "dust") {
      torn = true;
    }
  });
  EXPECT_FALSE(torn);
  EXPECT_GE(a.damage_types_count(), 3u);
  EXPECT_GE(b.damage_types_count(), 3u);
}

TEST(Overscan, concurrent_cross_assignment_neither_deadlocks_nor_tears) {
  Overscan a;
  Overscan b;
  b.id = "film_gates_super_8mm_133";
  b.scale.value = 50;
  std::atomic<bool> torn{false};
  cross_assign_while(a, b, [&](int) {
    const Overscan copy(a);
    // The two writers only ever store one of two consistent pairs.
    const bool default_pair = copy.id == "film_gates_academy_super_35mm_137" && copy.scale.value == 0;
    const bool other_pair = copy.id == "film_gates_super_8mm_133" && copy.scale.value == 50;
    if (!default_pair && !other_pair) {
      torn = true;
    }
  });
  EXPECT_FALSE(torn);
  // Whichever assignment ran last made the two records equal, so they must match whatever the
  // order of the threads.
  EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace korvesta::states
