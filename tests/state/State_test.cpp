/*
 * Pins the default values of State and its nested records, and the copy and version rules that
 * code built on them relies on. The defaults are read from freshly built State objects, partly
 * through a table of reader functions and partly field by field. Further tests cover how copies
 * separate from their source, how default_state() behaves when several threads call it at once,
 * and when a CLutFile recomputes its hash. The last test compares the serialization version
 * numbers held by cereal, by the project's own constants and by a literal table, so a version
 * change needs a matching edit here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {
namespace {

// One table row: read pulls a single option out of a State, and name labels the failure message,
// since the assertions sit in a shared helper and their own location would not tell the rows
// apart.
struct OptionDefault {
  const char* name;
  std::function<states::MappedOption(const State&)> read;
  states::MappedOption expected;
};

// Compares field by field with non-fatal checks, so one run reports each field that differs and
// then goes on to the next row. EXPECT_FLOAT_EQ allows a few units of rounding, which suits
// literals such as 0.65f.
void expect_option(const char* name, const states::MappedOption& actual, const states::MappedOption& expected) {
  EXPECT_FLOAT_EQ(actual.value, expected.value) << name;
  EXPECT_FLOAT_EQ(actual.min, expected.min) << name;
  EXPECT_FLOAT_EQ(actual.max, expected.max) << name;
  EXPECT_FLOAT_EQ(actual.out_min, expected.out_min) << name;
  EXPECT_FLOAT_EQ(actual.out_max, expected.out_max) << name;
}

// Widens an option without an output range to MappedOption so that it fits the table. The two
// trailing zeros are filler supplied here, so rows read this way must expect 0, 0 and say nothing
// about an output range.
states::MappedOption ranged(const states::RangedOption& option) { return {option.value, option.min, option.max, 0, 0}; }
// Does the same for Cut, from which just value, min and max are compared.
states::MappedOption cut(const states::Cut& option) { return {option.value, option.min, option.max, 0, 0}; }

TEST(State, selected_option_defaults_across_records) {
  // The braces in a row run value, min, max, out_min, out_max. Ranges may run backwards: grain
  // resolution goes from 100 down to 0, and the overscan lens zoom maps onto 1 down to 0.5, so min
  // must not be assumed to be the smaller bound.
  const OptionDefault table[] = {
      {"grain scale", [](const State& s) { return s.grain_options.scale; }, {1, 1, 48, 1, 2.5f}},
      {"grain amount", [](const State& s) { return ranged(s.grain_options.amount); }, {20, 0, 100, 0, 0}},
      {"grain shadows", [](const State& s) { return ranged(s.grain_options.shadows); }, {50, 0, 100, 0, 0}},
      {"grain midtones", [](const State& s) { return ranged(s.grain_options.midtones); }, {75, 0, 100, 0, 0}},
      {"grain highlights", [](const State& s) { return ranged(s.grain_options.highlights); }, {50, 0, 100, 0, 0}},
      {"grain color", [](const State& s) { return ranged(s.grain_options.color); }, {50, 0, 100, 0, 0}},
      {"grain resolution", [](const State& s) { return s.grain_options.resolution_factor; }, {75, 100, 0, 0.1f, 16}},
      {"white balance tint", [](const State& s) { return s.input.wb.tint; }, {0, -100, 100, -0.8f, 0.8f}},
      {"defringe details", [](const State& s) { return s.input.ca_reduction.details; }, {50, 0, 100, 0, 6}},
      {"developer midtone", [](const State& s) { return s.input.developer.midtone_point; }, {0, -50, 50, -0.5f, 0.5f}},
      {"compression range", [](const State& s) { return s.film_compression.range; }, {30, 0, 100, 0, 0.9f}},
      {"compression white point", [](const State& s) { return cut(s.film_compression.white_point); }, {100, 50, 120, 0, 0}},
      {"expand blacks", [](const State& s) { return cut(s.expand.blacks); }, {0, -20, 30, 0, 0}},
      {"expand whites", [](const State& s) { return cut(s.expand.whites); }, {100, 30, 120, 0, 0}},
      {"print contrast", [](const State& s) { return s.print_options.tonal_contrast; }, {0, -50, 50, -0.5f, 0.5f}},
      {"color head cyan", [](const State& s) { return s.print_options.color_head.cyan; }, {0, -50, 50, -1, 1}},
      {"toning midtones", [](const State& s) { return s.print_options.toning.midtones; }, {0, -100, 100, -0.65f, 0.65f}},
      {"halation power", [](const State& s) { return s.halation_options.power; }, {40, 0, 100, -0.5f, 2}},
      {"halation threshold high", [](const State& s) { return s.halation_options.exposure.high; }, {80, 0, 100, 0.05f, 1}},
      {"bloom amplify", [](const State& s) { return s.bloom_options.bloom.brightness_amplify; }, {50, 0, 100, 0, 1.1f}},
      {"vignette exposure", [](const State& s) { return s.vignette_options.exposure; }, {-0.25f, -2, 2, 0, 1}},
      {"vignette feather", [](const State& s) { return s.vignette_options.gradient[1]; }, {100, 0, 100, 0, 1}},
      {"damage total", [](const State& s) { return s.film_damage.total_amount; }, {0, -50, 50, 0.5f, 1.5f}},
      {"breath contrast", [](const State& s) { return s.film_breath.contrast.impact; }, {10, 0, 100, 0, 4}},
      {"overscan lens zoom", [](const State& s) { return s.overscan.lens_zoom; }, {100, 0, 100, 1, 0.5f}},
      {"overscan offset y", [](const State& s) { return s.overscan.offset_y; }, {0, -100, 100, -0.5f, 0.5f}},
      {"weave rotate", [](const State& s) { return s.gate_weave.rotate.impact; }, {5, 0, 100, 0, 0.01f}},
      {"blur green", [](const State& s) { return s.blur.g_radius; }, {4, 0, 120, 0, 1}},
      {"output opacity", [](const State& s) { return s.output.opacity; }, {100, 0, 100, 0, 1}},
  };
  // One const State serves the whole table. The readers take it by const reference and return
  // copies, so no row can affect a later one.
  const State state;
  for (const OptionDefault& row : table) {
    expect_option(row.name, row.read(state), row.expected);
  }
}

TEST(State, scalar_defaults_and_flag_exceptions) {
  const State s;
  EXPECT_TRUE(s.enabled);
  EXPECT_FLOAT_EQ(s.grain_options.canvas_size.width, 5200.0f);
  EXPECT_FLOAT_EQ(s.grain_options.canvas_size.height, 3100.0f);
  EXPECT_FLOAT_EQ(s.grain_options.cluster_size, 1.6f);
  // Ties the reversed range to its result: 75 lies a quarter of the way from 100 to 0, so the
  // output is 0.1 + 0.25 * (16 - 0.1) = 4.075. The tolerance leaves room for float rounding in the
  // interpolation.
  EXPECT_NEAR(s.grain_options.resolution_factor.remap_value(false), 4.075f, 1e-5f);
  // Compared exactly, so the default has to be the very float that 5.0f / 255.0f yields; a rounded
  // decimal literal could fail.
  EXPECT_EQ(s.output.clipping_colors.low, 5.0f / 255.0f);
  EXPECT_EQ(s.output.clipping_colors.high, 250.0f / 255.0f);
  EXPECT_EQ(s.print_options.print_model, KRVS_NormalPrintModel);
  // Pins the number behind the enumerator. The check above would still pass if the enum were
  // renumbered; this one would not.
  EXPECT_EQ(static_cast<int>(s.print_options.print_model), 200);
  EXPECT_EQ(s.print_options.color_head.blending.mode, KRVS_Normal);
  EXPECT_FLOAT_EQ(s.print_options.print_density, 4.0f);
  EXPECT_EQ(s.export_options.options.resolution, states::LutSize::normal);
  EXPECT_FLOAT_EQ(s.input.camera.exposure.delim, 4.0f);
  EXPECT_EQ(s.film_damage.period, 1);
  EXPECT_EQ(s.film_damage.length, 120);
  EXPECT_EQ(s.film_breath.period, 3);
  EXPECT_EQ(s.film_breath.length, 24);
  EXPECT_FLOAT_EQ(s.gate_weave.scale, 1.0f);
  EXPECT_EQ(s.gate_weave.translate_x, 0.0f);
  EXPECT_EQ(s.gate_weave.translate_y, 0.0f);
  EXPECT_EQ(s.gate_weave.angle, 0.0f);
  EXPECT_FLOAT_EQ(s.expand.clipping.low, 0.001f);
  // These two are computed by methods instead of being stored; the expected results are 8.4 and
  // 25.2.
  EXPECT_FLOAT_EQ(s.bloom_options.bloom.diffusion_size(), 0.7f * 12.0f);
  EXPECT_FLOAT_EQ(s.bloom_options.diffusion_radius(), 0.7f * 36.0f);

  // Flags that break the include/enabled pattern.
  EXPECT_FALSE(s.film_breath.include);
  EXPECT_FALSE(s.gate_weave.include);
  EXPECT_FALSE(s.blur.include);
  EXPECT_FALSE(s.blur.enabled);
  EXPECT_FALSE(s.color_checker.include);
  // Grain has both flags set, blur has neither, and the input record in the next test has include
  // without enabled, so one flag can't be inferred from the other.
  EXPECT_TRUE(s.grain_options.include);
  EXPECT_TRUE(s.grain_options.enabled);
  EXPECT_TRUE(s.halation_options.include);
  EXPECT_TRUE(s.bloom_options.include);
  EXPECT_TRUE(s.vignette_options.include);
  EXPECT_TRUE(s.output.space_active);
  EXPECT_TRUE(s.export_options.enabled.developer);
  EXPECT_FALSE(s.export_options.enabled.overscan);
}

TEST(State, input_defaults_to_the_rec709_space_on_both_sides) {
  const State s;
  EXPECT_TRUE(s.input.include);
  EXPECT_FALSE(s.input.enabled);
  EXPECT_TRUE(s.input.precision_half);
  EXPECT_TRUE(s.input.space_active);
  // Looping over pointers applies the same expectations to both spaces without copying them, so
  // the two defaults cannot drift apart unnoticed in the fields checked here.
  for (const KRVS_StreamSpace* space : {&s.input.space, &s.input.default_space}) {
    EXPECT_EQ(space->id, "rec_709_g22");
    EXPECT_EQ(space->name, "Rec.709");
    EXPECT_EQ(space->type, KRVS_ColorSpace);
    EXPECT_EQ(space->expandable, 0u);
    EXPECT_EQ(space->transform_func.is_identity, 1u);
    EXPECT_EQ(space->transform_func.cs_forward_matrix, stream_matrix_transform_identity);
    EXPECT_EQ(space->transform_func.cs_params.gamma.enabled, 0u);
    EXPECT_EQ(space->transform_func.cs_params.log.enabled, 0u);
    EXPECT_EQ(space->transform_lut.is_identity, 1u);
    EXPECT_EQ(space->transform_lut.forward.enabled, 0u);
    EXPECT_EQ(space->transform_lut.forward.size, 1u);
    EXPECT_EQ(space->transform_lut.inverse.channels, 4u);
    EXPECT_EQ(space->transform_lut.inverse.data, stream_space_identity_texel);
  }
}

TEST(State, film_and_print_media_differ_only_in_compression_enabled) {
  const State s;
  // A copy, because the flag is changed below and s is const; the print side can stay a reference.
  states::FilmProfile film = s.film;
  const states::FilmProfile& media = s.print_options.print_media;
  EXPECT_TRUE(film.compression_enabled);
  EXPECT_FALSE(media.compression_enabled);
  // Removes the one intended difference. The fields that follow are compared by name, so a field
  // added to FilmProfile is covered here only once it gets its own line.
  film.compression_enabled = false;
  EXPECT_EQ(film.include, media.include);
  EXPECT_EQ(film.enabled, media.enabled);
  EXPECT_EQ(film.compensate_paper, media.compensate_paper);
  EXPECT_EQ(film.iso_index, media.iso_index);
  EXPECT_EQ(film.opacity, media.opacity);
  EXPECT_EQ(film.compression_impact, media.compression_impact);
  EXPECT_EQ(film.profile.id_hash, media.profile.id_hash);
  EXPECT_EQ(film.profile.normalize, media.profile.normalize);
}

TEST(State, copies_are_independent_and_keep_the_locked_records) {
  State a;
  // Values are changed before the copy is made, so a copy that fell back to defaults would show:
  // the amount would read 20 instead of 42, and the space id would be rec_709_g22.
  a.grain_options.amount.value = 42;
  a.overscan.scale.value = 33;
  a.film_damage.enabled = true;
  a.input.space.id = "custom_space";
  State b = a;
  EXPECT_EQ(b.grain_options.amount.value, 42);
  EXPECT_EQ(b.overscan.scale.value, 33);
  EXPECT_TRUE(b.film_damage.enabled);
  EXPECT_EQ(b.film_damage.damage_types_count(), a.film_damage.damage_types_count());
  EXPECT_EQ(b.input.space.id, "custom_space");
  // Independence is checked both ways: changing b must leave a at 42, and resetting a by
  // assignment below must leave b at 1.
  b.grain_options.amount.value = 1;
  EXPECT_EQ(a.grain_options.amount.value, 42);
  a = State{};
  EXPECT_EQ(a.grain_options.amount.value, 20);
  EXPECT_EQ(b.grain_options.amount.value, 1);
}

TEST(DefaultState, is_one_object_built_once_even_under_concurrent_first_calls) {
  // Sized up front, so each thread writes its own element with no reallocation and no lock. A slot
  // that was not written stays null and fails the comparison below.
  std::vector<const State*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    // The calls are the first ones only if nothing else in the process has used default_state()
    // earlier.
    threads.emplace_back([&seen, i] { seen[i] = &default_state(); });
  }
  for (std::thread& t : threads) {
    // Joining makes the writes to seen visible here before they are read, and destroying a thread
    // that is still joinable would terminate the program.
    t.join();
  }
  for (const State* state : seen) {
    EXPECT_EQ(state, &default_state());
  }
  EXPECT_EQ(default_state().film_damage.damage_types_count(), 3u);
  EXPECT_EQ(default_state().overscan.id, "film_gates_academy_super_35mm_137");
}

TEST(CLutFile, assignment_rehashes_the_id_while_copy_construction_keeps_the_stored_hash) {
  states::CLutFile stale;
  stale.id = "kodak-vision3-250d";
  stale.id_hash = 12345;  // stale: not the hash of the id
  stale.is_exist = true;
  stale.normalize = false;
  stale.local_path = "film/vision3.mlut";
  stale.cache_dir_path = "/cache";
  stale.storage_dir_path = "/storage/";

  const states::CLutFile copied(stale);
  EXPECT_EQ(copied.id_hash, 12345u);

  states::CLutFile assigned;
  // Kept apart from the declaration on purpose: writing the two as one statement would call the
  // copy constructor, which keeps 12345.
  assigned = stale;
  EXPECT_EQ(assigned.id_hash, fnv1a64("kodak-vision3-250d"));
  EXPECT_EQ(assigned.id, stale.id);
  EXPECT_TRUE(assigned.is_exist);
  EXPECT_FALSE(assigned.normalize);
  // The storage directory in this sample ends in a slash and the local path has none in front, and
  // the joined path must hold exactly one between them.
  EXPECT_EQ(assigned.get_path(), "/storage/film/vision3.mlut");
  EXPECT_EQ(assigned.get_cache_dir(), "/cache");

  // Assigning a reference to itself also replaces a stale hash.
  states::CLutFile& alias = stale;
  // An assignment operator that returned early on self-assignment would leave 12345 in place, and
  // one that cleared its fields before copying would lose local_path, which is checked below.
  stale = alias;
  EXPECT_EQ(stale.id_hash, fnv1a64("kodak-vision3-250d"));
  EXPECT_EQ(stale.local_path, "film/vision3.mlut");

  // A default reference stands for no profile; assigning it gives the hash of the empty id.
  EXPECT_EQ(states::CLutFile{}.id_hash, ~std::uint64_t{0});
  assigned = states::CLutFile{};
  EXPECT_EQ(assigned.id_hash, fnv1a64(""));
}

// Reads the number from cereal's Version trait, whose unspecialized form holds 0. A type whose
// registration is not visible here would therefore fail its row. The trait lives in cereal's
// detail namespace, so a library upgrade may require a change here.
template <typename T>
std::uint32_t registered_version() {
  return cereal::detail::Version<T>::version;
}

TEST(ClassVersions, registered_with_cereal_as_the_table_says) {
  // Holds what cereal registered, what class_version states, and the literal both must equal.
  // Comparing the first two only with each other would miss a change made to both together.
  struct Row {
    std::uint32_t registered;
    std::uint32_t constant;
    std::uint32_t expected;
  };
// Names the type once for both lookups, so the two columns of a row cannot refer to different
// types.
#define ROW(T, V) Row{registered_version<T>(), states::class_version<T>, V}
  const Row rows[] = {
      ROW(State, 7),
      ROW(states::Input, 8),
      ROW(states::Print, 5),
      ROW(states::Grain, 5),
      ROW(states::Output, 4),
      ROW(states::Export, 4),
      ROW(states::FilmProfile, 3),
      ROW(states::CLutFile, 3),
      ROW(states::Halation, 3),
      ROW(states::FilmDamage, 3),
      ROW(states::FalseColors, 3),
      ROW(states::PatchState, 2),
      ROW(states::Developer, 2),
      ROW(states::Expand, 2),
      ROW(states::SplitToning, 2),
      ROW(states::ColorHead, 2),
      ROW(states::Camera, 2),
      ROW(states::Bloom, 2),
      ROW(states::Vignette, 2),
      ROW(states::FilmBreath, 2),
      ROW(states::GateWeave, 2),
      ROW(states::Overscan, 2),
      ROW(states::Transform, 2),
      ROW(states::FilmCompression, 1),
      ROW(states::ClippingColors, 1),
      ROW(states::CAReduction, 1),
      ROW(states::WhiteBalance, 1),
      ROW(states::Cut, 1),
      ROW(states::Warp, 1),
      ROW(states::Translate, 1),
  };
#undef ROW
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Failures give the zero-based row index: row 0 is State and row 2 is states::Print.
    EXPECT_EQ(rows[i].registered, rows[i].expected) << "row " << i;
    EXPECT_EQ(rows[i].constant, rows[i].expected) << "row " << i;
  }
  // Records without a registration answer 0.
  EXPECT_EQ(states::class_version<states::MappedOption>, 0u);
  // Camera itself is at version 2, so a nested record does not take over the version of the record
  // around it.
  EXPECT_EQ(states::class_version<states::Camera::Exposure>, 0u);

  // The registry that the archives consult holds the same numbers.
  const auto& mapping = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
  // cereal keys this map by the type's hash code, so the lookup must build the key the same way.
  // Input stands in as a single sample, and its 8 has to change together with its table row.
  const auto found = mapping.find(std::type_index(typeid(states::Input)).hash_code());
  // Fatal on purpose, because the next line dereferences the iterator and that is undefined for
  // end().
  ASSERT_NE(found, mapping.end());
  EXPECT_EQ(found->second, 8u);
}

}  // namespace
}  // namespace korvesta
