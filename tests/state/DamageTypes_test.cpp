/*
 * Checks the table of damage types and the patch states it is built from: dust, hairs and
 * scratches. Dust serves as the baseline, equal to a default patch state once its name and id are
 * removed, and scratches are described by how they differ from it. The last test fixes the id
 * hash, which must depend on the id alone.
 */
#include <gtest/gtest.h>

#include "korvesta/base/Hash.h"
#include "korvesta/framework/damage/DamageTypes.h"

namespace korvesta {
namespace {

TEST(DamageTypes, table_lists_dust_hairs_scratches_with_their_sprite_sets) {
  const auto& table = damage_types_table();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].state.name, "Dust");
  EXPECT_EQ(table[1].state.name, "Hairs");
  EXPECT_EQ(table[2].state.name, "Scratches");
  // Addresses are compared, not contents: the table has to refer to the shared sprite sets, and a
  // copied set would fail here.
  EXPECT_EQ(table[0].images, &dust_sprite_set());
  EXPECT_EQ(table[1].images, &hair_sprite_set());
  EXPECT_EQ(table[2].images, &scratch_sprite_set());
  for (const DamageTypeDefinition& type : table) {
    EXPECT_EQ(type.kind, 0);
    EXPECT_EQ(type.tags, (std::vector<int>{0, 1}));
  }
}

TEST(DamageTypes, a_default_patch_state_is_dust_without_name_and_id) {
  states::PatchState unnamed = dust_patch_state();
  EXPECT_EQ(unnamed.id, "dust");
  unnamed.name.clear();
  unnamed.id.clear();
  EXPECT_EQ(unnamed, states::PatchState{});
  EXPECT_EQ(hairs_patch_state().amount, dust_patch_state().amount);
}

TEST(DamageTypes, scratches_differ_from_dust_in_exactly_their_own_fields) {
  states::PatchState scratches = scratches_patch_state();
  EXPECT_EQ(scratches.amount.value, 2.0f);
  EXPECT_EQ(scratches.size_balance.value, 25.0f);
  EXPECT_EQ(scratches.scale, (states::MappedOption{20, 0, 100, 0, 1}));
  EXPECT_FALSE(scratches.random_perspective);
  EXPECT_FALSE(scratches.random_rotation);

  const states::PatchState& dust = dust_patch_state();
  // Every field known to differ is overwritten with dust's value, so the comparison at the end
  // fails as soon as scratches differ in one more field.
  scratches.name = dust.name;
  scratches.id = dust.id;
  scratches.amount = dust.amount;
  scratches.size_balance = dust.size_balance;
  scratches.scale = dust.scale;
  scratches.random_perspective = dust.random_perspective;
  scratches.random_rotation = dust.random_rotation;
  EXPECT_EQ(scratches, dust);
}

TEST(PatchState, id_hash_is_fnv1a_of_the_id_only) {
  // 64-bit FNV-1a of the four bytes "dust", standard offset basis and prime.
  EXPECT_EQ(dust_patch_state().get_id_hash(), 0x1c997666f511dce5ULL);
  // Amount and enabled differ from dust here, yet the hash stays the same: editing a patch's
  // settings must not change its hash.
  states::PatchState other;
  other.id = "dust";
  other.amount.value = 100;
  other.enabled = false;
  EXPECT_EQ(other.get_id_hash(), dust_patch_state().get_id_hash());
  EXPECT_NE(hairs_patch_state().get_id_hash(), dust_patch_state().get_id_hash());
}

}  // namespace
}  // namespace korvesta
