// Reading tool records from preset index documents: version gates, key lookup, type errors and the
// film damage type list.

#include <gtest/gtest.h>

#include <string>

#include "PresetDocuments.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace korvesta {
namespace {

using test::document;
using test::item;
using test::json;
using test::option;

// Each key counts from a certain record version on: resolution_factor and resolution_type from 2,
// type from 3. Below its gate a key is ignored even when the document has it, and the field keeps
// the value shown in the table. So version 2 takes 40 and positive from the record but stays
// analogue.
TEST(GrainPresetRecord, version_gates_the_resolution_and_type_keys) {
  struct Case {
    std::uint32_t version;
    float resolution_factor;
    states::FilmType resolution_type;
    states::GrainType type;
  };
  const Case cases[] = {
      {1, 75.0f, states::FilmType::negative, states::GrainType::analogue},
      {2, 40.0f, states::FilmType::positive, states::GrainType::analogue},
      {3, 40.0f, states::FilmType::positive, states::GrainType::noise},
      // Versions above the last gate read like it.
      {5, 40.0f, states::FilmType::positive, states::GrainType::noise},
  };
  // The three gated keys get values that differ from what version 1 yields (40 against 75, and 1
  // for both enumerations), so a key read too early or skipped too late shows up.
  json record = test::grain_record();
  record["resolution_factor"] = option(40, 100, 0);
  record["resolution_type"] = 1;
  record["type"] = 1;
  for (const Case& c : cases) {
    // A new list for each version, so that no value from the case before can satisfy the checks.
    states::GrainProfileList list;
    const Error error = test::read(list, document("film", {item("A", "a", record)}, c.version));
    // An Error is true on failure. The assertion ends the test here, before at(0) would throw on a
    // list without items.
    ASSERT_FALSE(error) << c.version << ": " << error.get_message();
    const states::Grain& grain = list.profiles.at(0).profile;
    EXPECT_EQ(grain.resolution_factor.value, c.resolution_factor) << c.version;
    EXPECT_EQ(grain.resolution_type, c.resolution_type) << c.version;
    EXPECT_EQ(grain.type, c.type) << c.version;
  }

  // Version 1 asks for none of the gated keys.
  json old = test::grain_record();
  old.erase("resolution_factor");
  old.erase("resolution_type");
  old.erase("type");
  states::GrainProfileList list;
  EXPECT_FALSE(test::read(list, document("film", {item("A", "a", old)}, 1)));
  // The same record with version 2 now fails. All three keys are absent, but the read stops at the
  // first one it asks for, so the message names resolution_factor only.
  const Error missing = test::read(list, document("film", {item("A", "a", old)}, 2));
  EXPECT_EQ(missing.code.value(), 400);
  EXPECT_EQ(missing.message, "JSON Parsing failed - provided NVP (resolution_factor) not found");
}

// For scale and resolution_factor just the value is taken from the document: scale is written as 7
// in 5 to 10 and comes back as 7 in the default range. For amount the written range of 10 to 50 is
// kept.
TEST(GrainPresetRecord, size_and_resolution_ranges_come_from_the_defaults_other_ranges_from_the_file) {
  json record = test::grain_record();
  record["scale"] = option(7, 5, 10);
  record["resolution_factor"] = option(30, 20, 40);
  record["amount"] = option(30, 10, 50);
  states::GrainProfileList list;
  ASSERT_FALSE(test::read(list, document("film", {item("A", "a", record)}, 3)));
  const states::Grain& grain = list.profiles.at(0).profile;
  const states::Grain& defaults = default_state().grain_options;
  // Comparing whole options covers the output range too, which the document does not state.
  EXPECT_EQ(grain.scale, (states::MappedOption{7.0f, defaults.scale.min, defaults.scale.max, defaults.scale.out_min,
                                               defaults.scale.out_max}));
  EXPECT_EQ(grain.resolution_factor,
            (states::MappedOption{30.0f, defaults.resolution_factor.min, defaults.resolution_factor.max,
                                  defaults.resolution_factor.out_min, defaults.resolution_factor.out_max}));
  EXPECT_EQ(grain.amount, (states::RangedOption{30.0f, 10.0f, 50.0f}));
  // The record has no include key, and the field is still true after the read.
  EXPECT_TRUE(grain.include);
}

TEST(HalationPresetRecord, smoothness_is_read_from_version_two) {
  json record = test::halation_record();
  record["smoothness"] = option(60);
  // The record says 60 throughout. Version 1 leaves smoothness at 0 despite the key, version 2
  // reads it, and version 3 shows that the gate is a lower bound and not an exact match.
  for (const auto& [version, smoothness] : {std::pair{1u, 0.0f}, std::pair{2u, 60.0f}, std::pair{3u, 60.0f}}) {
    states::HalationProfileList list;
    ASSERT_FALSE(test::read(list, document("film", {item("A", "a", record)}, version)));
    EXPECT_EQ(list.profiles.at(0).profile.smoothness.value, smoothness) << version;
    // The kernel range is never in a file.
    EXPECT_EQ(list.profiles.at(0).profile.power.out_min, -0.5f);
  }
}

TEST(FilmDamagePresetRecord, version_gates_the_jitter_and_freeze_switches) {
  json record = test::film_damage_record();
  // Both switches are the opposite of what a closed gate leaves behind (amount_jitter true, freeze
  // false). Version 2 therefore reads amount_jitter as false but still has freeze off, and version
  // 3 reads both.
  record["amount_jitter"] = false;
  record["freeze"] = true;
  struct Case {
    std::uint32_t version;
    bool amount_jitter;
    bool freeze;
  };
  for (const Case& c : {Case{1, true, false}, Case{2, false, false}, Case{3, false, true}}) {
    states::FilmDamageProfileList list;
    const Error error = test::read(list, document("dirt", {item("A", "a", record)}, c.version, 3, "damage_types"));
    ASSERT_FALSE(error) << c.version << ": " << error.get_message();
    EXPECT_EQ(list.profiles.at(0).profile.amount_jitter, c.amount_jitter) << c.version;
    EXPECT_EQ(list.profiles.at(0).profile.freeze, c.freeze) << c.version;
  }

  // Once its gate is open the key is required: version 2 without amount_jitter is an error, not a
  // fall back to true.
  json without = test::film_damage_record();
  without.erase("amount_jitter");
  states::FilmDamageProfileList list;
  EXPECT_EQ(test::read(list, document("dirt", {item("A", "a", without)}, 2, 3, "damage_types")).message,
            "JSON Parsing failed - provided NVP (amount_jitter) not found");
}

// Unlike amount_jitter, period_jitter may be missing even at version 3 and then reads as false. If
// the key is there, it must be a JSON boolean: the number 1 is refused, not converted.
TEST(FilmDamagePresetRecord, missing_period_jitter_reads_as_off) {
  json record = test::film_damage_record();
  record.erase("period_jitter");
  states::FilmDamageProfileList list;
  ASSERT_FALSE(test::read(list, document("dirt", {item("A", "a", record)}, 3, 3, "damage_types")));
  EXPECT_FALSE(list.profiles.at(0).profile.period_jitter);

  record["period_jitter"] = 1;
  EXPECT_EQ(test::read(list, document("dirt", {item("A", "a", record)}, 3, 3, "damage_types")).message,
            "rapidjson internal assertion failure: IsBool()");
}

TEST(FilmDamagePresetRecord, damage_type_list_takes_the_array_length_and_built_in_types_keep_their_own_fields) {
  // Two types are fewer than the three built-in ones and four are more, so the list can neither be
  // padded to the default length nor cut to it.
  json two = test::film_damage_record();
  two["damage_types"] = json::array({test::damage_type("dust", "Dust", 9), test::damage_type("hairs", "Hairs", 3)});
  json four = test::film_damage_record();
  four["damage_types"].push_back(test::damage_type("extra", "Extra", 11));
  json scratches_first = test::film_damage_record();
  // Dust and scratches change places while hairs stays in the middle, so position and id disagree
  // at both ends of the array.
  std::swap(scratches_first["damage_types"][0], scratches_first["damage_types"][2]);

  states::FilmDamageProfileList list;
  // All three records share one document. Only the first item and its first damage type get class
  // versions, so Four and Swapped are also read without any of their own.
  ASSERT_FALSE(test::read(list, document("dirt", {item("Two", "two", two), item("Four", "four", four),
                                                  item("Swapped", "swapped", scratches_first)},
                                         3, 3, "damage_types")));
  const std::vector<states::PatchState> defaults = default_state().film_damage.get_damage_types();
  // Guards defaults[2] below, which stands for the Scratches type.
  ASSERT_EQ(defaults.size(), 3u);

  const auto& two_types = list.profiles.at(0).profile.damage_types;
  ASSERT_EQ(two_types.size(), 2u);
  EXPECT_EQ(two_types[0].amount.value, 9.0f);

  const auto& four_types = list.profiles.at(1).profile.damage_types;
  ASSERT_EQ(four_types.size(), 4u);
  EXPECT_EQ(four_types[3].id, "extra");
  EXPECT_EQ(four_types[3].amount.value, 11.0f);
  // "extra" is no built-in id, so what the document leaves out comes from a plain PatchState.
  EXPECT_EQ(four_types[3].reference_width, states::PatchState{}.reference_width);

  // Scratches listed first take the file's values and the Scratches type's own kernel ranges and
  // switches, not those of the type at their position (Dust); Dust, now last, keeps Dust's.
  const auto& swapped = list.profiles.at(2).profile.damage_types;
  const states::PatchState& first = swapped.at(0);
  EXPECT_EQ(first.id, "scratches");
  EXPECT_EQ(first.amount.value, 2.0f);
  EXPECT_EQ(first.scale.out_max, defaults[2].scale.out_max);
  // The fixed number stands beside the comparison with the default because Dust has 2.0 here: 1.0
  // proves that the type was matched by id and not by position.
  EXPECT_EQ(first.scale.out_max, 1.0f);
  EXPECT_EQ(first.random_rotation, defaults[2].random_rotation);
  EXPECT_FALSE(first.random_rotation);
  EXPECT_FALSE(first.random_perspective);
  const states::PatchState& last = swapped.at(2);
  EXPECT_EQ(last.id, "dust");
  EXPECT_EQ(last.scale.out_max, 2.0f);
  EXPECT_TRUE(last.random_rotation);
}

TEST(PresetDocument, class_versions_stand_only_in_the_first_objects_of_each_type) {
  // The documents built by test::document carry versions in the first item and record only.
  states::FilmBreathProfileList breath;
  // Both items hold several time curves, yet the version stands only in the exposure curve of the
  // first. The later curves and item B must read without one.
  const json curves = document("film", {item("A", "a", test::film_breath_record()), item("B", "b", test::film_breath_record())},
                               2, 1, "exposure");
  const Error read = test::read(breath, curves);
  ASSERT_FALSE(read) << read.get_message();
  EXPECT_EQ(breath.profiles.size(), 2u);

  struct Case {
    const char* name;
    json doc;
  };
  // Each json assignment copies the whole document, so every variant lacks exactly one version and
  // the others stay in place.
  json no_item_version = curves;
  no_item_version["film"]["profiles"][0].erase("cereal_class_version");
  json no_record_version = curves;
  no_record_version["film"]["profiles"][0]["profile"].erase("cereal_class_version");
  json no_curve_version = curves;
  no_curve_version["film"]["profiles"][0]["profile"]["exposure"].erase("cereal_class_version");
  json no_list_version = curves;
  no_list_version["film"].erase("cereal_class_version");
  // The four variants give the same message, so the name printed on failure is what tells them
  // apart.
  for (const Case& c : {Case{"item", no_item_version}, Case{"record", no_record_version},
                        Case{"time curve", no_curve_version}, Case{"list", no_list_version}}) {
    states::FilmBreathProfileList list;
    EXPECT_EQ(test::read(list, c.doc).message, "JSON Parsing failed - provided NVP (cereal_class_version) not found")
        << c.name;
  }
}

TEST(PresetDocument, keys_are_found_in_any_order_and_unknown_keys_are_ignored) {
  json record = test::bloom_record();
  // The document says false while the check below expects true, which shows that the key is passed
  // over even when it is present.
  record["include"] = false;
  record["impact"] = option(61);
  // nlohmann::json keeps its keys sorted: every object of the document is reordered.
  const nlohmann::json sorted = nlohmann::json::parse(document("film", {item("A", "a", record)}, 2).dump());
  nlohmann::json with_extra = sorted;
  with_extra["film"]["comment"] = "not read";
  // The braces make an array of two numbers, so an unknown key is skipped whatever kind of value
  // it holds, also deep inside a record.
  with_extra["film"]["profiles"][0]["profile"]["bloom"]["extra"] = {1, 2};

  states::BloomProfileList list;
  const Error error = test::read_text(list, with_extra.dump());
  ASSERT_FALSE(error) << error.get_message();
  const states::Bloom& bloom = list.profiles.at(0).profile;
  EXPECT_TRUE(bloom.include) << "include is not read from a file";
  EXPECT_EQ(bloom.impact.value, 61.0f);
  EXPECT_EQ(bloom.bloom.inverse_mask.edge_radius, 32.0f);
  EXPECT_EQ(bloom.edges_mask.details_radius.out_max, 1.0f);
}

// Bloom has no gated keys: versions 0, 1 and 2 must give the same falloff. Its range of 2 to 90
// comes from the document, the output range of 0 to 1 does not.
TEST(PresetDocument, bloom_reads_the_same_record_whatever_version_it_states) {
  json record = test::bloom_record();
  record["falloff"] = option(12, 2, 90);
  std::vector<states::Bloom> read;
  for (const std::uint32_t version : {0u, 1u, 2u}) {
    states::BloomProfileList list;
    ASSERT_FALSE(test::read(list, document("film", {item("A", "a", record)}, version)));
    read.push_back(list.profiles.at(0).profile);
  }
  for (const states::Bloom& bloom : read) {
    EXPECT_EQ(bloom.falloff, (states::MappedOption{12.0f, 2.0f, 90.0f, 0.0f, 1.0f}));
  }
}

TEST(PresetDocument, wrong_value_types_end_the_read_with_the_readers_message) {
  struct Case {
    const char* key;
    json value;
    const char* message;
  };
  // Each case puts a value of the wrong JSON type under a key the record already has. The message
  // names the check that failed, not the key, so the key is printed with the expectation.
  const Case bloom_cases[] = {
      {"enabled", 1, "rapidjson internal assertion failure: IsBool()"},
      {"basic_size", "large", "rapidjson internal assertion failure: IsNumber()"},
      {"mask_view", 3, "rapidjson internal assertion failure: IsObject()"},
  };
  for (const Case& c : bloom_cases) {
    json record = test::bloom_record();
    record[c.key] = c.value;
    states::BloomProfileList list;
    const Error error = test::read(list, document("film", {item("A", "a", record)}, 2));
    EXPECT_EQ(error.code.value(), 400) << c.key;
    EXPECT_EQ(error.message, c.message) << c.key;
  }
  json weave = test::gate_weave_record();
  // 3.0 keeps its decimal point in the dumped text and is therefore no integer to the reader,
  // although the value is whole.
  weave["period"] = 3.0;
  weave["scale"] = 2;
  states::GateWeaveProfileList list;
  EXPECT_EQ(test::read(list, document("film", {item("A", "a", weave)}, 2, 1, "translate_curve_x")).message,
            "rapidjson internal assertion failure: data_.f.flags & kIntFlag");
  // With period an integer again the read succeeds, and scale still holds the integer 2. The rule
  // works one way: integers pass as numbers, but 3.0 does not pass as an integer.
  weave["period"] = 3;
  ASSERT_FALSE(test::read(list, document("film", {item("A", "a", weave)}, 2, 1, "translate_curve_x")));
  EXPECT_EQ(list.profiles.at(0).profile.scale, 2.0f) << "an integer reads where a number is asked for";
}

// The third of four items lacks a required key. A and B were complete by then and stay usable; the
// broken item is not kept half filled, and D is never reached although it is valid.
TEST(PresetDocument, failed_read_keeps_the_complete_items_and_indexes_only_them) {
  json broken = test::grain_record();
  broken.erase("amount");
  states::GrainProfileList list;
  const Error error = test::read(
      list, document("film", {item("A", "a", test::grain_record()), item("B", "b", test::grain_record()),
                              item("Broken", "broken", broken), item("D", "d", test::grain_record())},
                     3));
  EXPECT_EQ(error.code.value(), 400);
  EXPECT_EQ(error.message, "JSON Parsing failed - provided NVP (amount) not found");
  ASSERT_EQ(list.profiles.size(), 2u);
  // Lookup by id has to work after a failed read too, so the index must cover the items that were
  // kept.
  EXPECT_TRUE(list.find("a"));
  EXPECT_TRUE(list.find("b"));
  EXPECT_FALSE(list.find("broken"));
  EXPECT_FALSE(list.find("d"));

  states::GrainProfileList syntax;
  // The text breaks off after a comma, before any profiles, so there is nothing to keep.
  const Error syntax_error = test::read_text(syntax, R"({"film": {"name": "grain",)");
  EXPECT_EQ(syntax_error.code.value(), 400);
  // Only the start of the message is compared, since an offset follows it.
  EXPECT_NE(syntax_error.message.find("JSON syntax error at offset"), std::string::npos) << syntax_error.message;
  EXPECT_TRUE(syntax.profiles.empty());
}

// A repeated id is no read error. The amounts differ, 33 in the first item and 20 in the second,
// so the check on 33 shows whose profile was returned.
TEST(PresetDocument, repeated_id_finds_the_first_item) {
  json first = test::grain_record();
  first["amount"] = option(33);
  states::GrainProfileList list;
  ASSERT_FALSE(test::read(list, document("film", {item("First", "same", first),
                                                  item("Second", "same", test::grain_record())},
                                         3)));
  const auto found = list.find("same");
  // Must hold before found is dereferenced below.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "First");
  EXPECT_EQ(found->profile.amount.value, 33.0f);
  // An unknown id gives code 602 with an empty message, in contrast to the 400 and text of a
  // failed read.
  const Error missing = list.find("other").error();
  EXPECT_EQ(missing.code.value(), 602);
  EXPECT_TRUE(missing.message.empty());
}

}  // namespace
}  // namespace korvesta
