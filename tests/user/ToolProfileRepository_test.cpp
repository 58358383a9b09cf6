// cereal's JSON archive first: it sets RapidJSON's writer flags for every RapidJSON user.
#include <cereal/archives/json.hpp>

#include "korvesta/user/presets/ToolProfileRepository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "PresetDocuments.h"
#include "common/TestTmp.h"
#include "korvesta/framework/state/DefaultState.h"

namespace korvesta {
namespace {

namespace fs = std::filesystem;

using test::document;
using test::item;
using test::json;
using test::option;

// The path comes from a macro given at build time, so the ShippedPresets tests read the real
// resource files. The fixture tests further down write their own index files under a scratch
// folder instead.
const fs::path shipped_profiles = fs::path(KORVESTA_USER_RESOURCES) / "profiles";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every shipped index file of a tool: it reads with code 0, holds presets with distinct ids and
// names, names a default that it holds, and needs no correction.
template <typename List>
void expect_sound_index(const fs::path& path, const std::string& kind) {
  // One test walks many files through this helper, so the trace adds the path to each failure;
  // without it a failed check would not say which index file is meant.
  SCOPED_TRACE(path.string());
  List list;
  std::ifstream in(path, std::ios::binary);
  // An ASSERT macro returns from this function only. A file that fails here does not stop the
  // caller, which goes on to the next file and still counts the tool as seen.
  ASSERT_TRUE(in);
  const Error error = read_profile_list(list, in);
  ASSERT_EQ(error.code.value(), 0) << error.get_message();
  // A freshly built list already carries the name of its kind, so the name in the file must equal
  // that of an empty list of the same type.
  EXPECT_EQ(list.name, List().name);
  EXPECT_EQ(list.group_name, kind);
  ASSERT_FALSE(list.profiles.empty());
  std::set<std::string> ids;
  for (const auto& preset : list.profiles) {
    EXPECT_FALSE(preset.name.empty());
    EXPECT_FALSE(preset.id.empty());
    // The selector keeps this id for its own first entry and drops a preset that uses it, so a
    // shipped preset with this id could not be chosen.
    EXPECT_NE(preset.id, states::custom_preset_id);
    EXPECT_TRUE(ids.insert(preset.id).second) << "repeated id " << preset.id;
    // The loop variable is const; the copy gives the check a record it may correct while the list
    // stays as read. A result of 0 means that nothing had to be corrected.
    auto record = preset.profile;
    EXPECT_EQ(check_preset(record, path.string()), 0) << preset.id;
  }
  // Goes through the list's own lookup and not through the set above, so reading must also have
  // left that lookup usable.
  EXPECT_TRUE(list.find(list.default_id)) << "default_id " << list.default_id;
}

TEST(ShippedPresets, every_index_file_loads_with_code_zero) {
  // The keys are folder names under the profiles folder. A folder without an entry fails inside
  // the loop, and an entry without a folder fails the count at the end, so adding a tool means
  // adding both.
  const std::map<std::string, std::function<void(const fs::path&, const std::string&)>> readers{
      {"bloom", expect_sound_index<states::BloomProfileList>},
      {"film_breath", expect_sound_index<states::FilmBreathProfileList>},
      {"gate_weave", expect_sound_index<states::GateWeaveProfileList>},
      {"damage", expect_sound_index<states::FilmDamageProfileList>},
      {"grain", expect_sound_index<states::GrainProfileList>},
      {"halation", expect_sound_index<states::HalationProfileList>},
  };
  std::set<std::string> tools;
  for (const auto& folder : fs::directory_iterator(shipped_profiles)) {
    const std::string tool = folder.path().filename().string();
    const auto reader = readers.find(tool);
    // Must stop the test here, because the reader is dereferenced below and the end iterator may
    // not be.
    ASSERT_NE(reader, readers.end()) << "no preset reader for the folder " << tool;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      const std::string name = file.path().filename().string();
      ASSERT_TRUE(name.starts_with("index_") && name.ends_with(".json")) << file.path();
      // index_[<group>_]<kind>.json
      std::string stem = file.path().stem().string();
      // The kind is what follows the last underscore, so a group in the middle drops out:
      // index_cinematic_film gives film, and index_photo_dirt gives dirt. The reader then expects
      // it as the group name inside the file, which ties file name and content together.
      const std::string kind = stem.substr(stem.rfind('_') + 1);
      reader->second(file.path(), kind);
      tools.insert(tool);
    }
  }
  // Comparing sizes is enough, since a name enters the set only after it was found among the
  // readers. A tool with several index files counts once.
  EXPECT_EQ(tools.size(), readers.size()) << "every tool ships its presets";
}

TEST(ShippedPresets, grain_default_preset_is_the_default_state_record) {
  const ToolProfileRepository<states::Grain> repository(shipped_profiles.string());
  const auto list = repository.get_list(states::LookGroup::none);
  ASSERT_TRUE(list) << list.error().get_message();
  const std::string id = default_preset_id(list);
  EXPECT_EQ(id, list->default_id);
  const auto preset = selected_preset(list, id);
  ASSERT_TRUE(preset);
  // The fields are compared one at a time so that a failure names the field. The whole-record
  // comparison in the later test also covers fields that are not listed here.
  const states::Grain& got = preset->profile;
  const states::Grain& want = default_state().grain_options;
  EXPECT_EQ(got.include, want.include);
  EXPECT_EQ(got.enabled, want.enabled);
  EXPECT_EQ(got.canvas_size.width, want.canvas_size.width);
  EXPECT_EQ(got.canvas_size.height, want.canvas_size.height);
  EXPECT_EQ(got.scale, want.scale);
  EXPECT_EQ(got.amount, want.amount);
  EXPECT_EQ(got.shadows, want.shadows);
  EXPECT_EQ(got.midtones, want.midtones);
  EXPECT_EQ(got.highlights, want.highlights);
  EXPECT_EQ(got.color, want.color);
  EXPECT_EQ(got.resolution_factor, want.resolution_factor);
  EXPECT_EQ(got.cluster_size, want.cluster_size);
  EXPECT_EQ(got.rotation, want.rotation);
  EXPECT_EQ(got.is_colored, want.is_colored);
  EXPECT_EQ(got.is_clustered, want.is_clustered);
  EXPECT_EQ(got.resolution_type, want.resolution_type);
  EXPECT_EQ(got.type, want.type);

  // The shipped looks cover both film types and both grain generators.
  std::set<states::FilmType> film_types;
  std::set<states::GrainType> grain_types;
  for (const auto& look : list->profiles) {
    film_types.insert(look.profile.resolution_type);
    grain_types.insert(look.profile.type);
  }
  // A set drops repeats, so a size of 2 means that two different values occur among the looks,
  // however many looks there are.
  EXPECT_EQ(film_types.size(), 2u);
  EXPECT_EQ(grain_types.size(), 2u);
}

// A record as the State's JSON writer writes it: every field, so that two records compare whole.
template <typename T>
std::string record_json(const T& record) {
  std::ostringstream out;
  {
    // The archive writes its closing brace in its destructor, so the inner block has to end before
    // the text is taken; otherwise the JSON would be incomplete.
    cereal::JSONOutputArchive archive(out);
    archive(cereal::make_nvp("record", record));
  }
  return out.str();
}

template <typename T>
void expect_default_preset_is(const T& want, const char* tool) {
  // The tool name serves the failure trace only. The type T alone decides which folder the
  // repository reads.
  SCOPED_TRACE(tool);
  const ToolProfileRepository<T> repository(shipped_profiles.string());
  const auto list = repository.get_list(states::LookGroup::none);
  ASSERT_TRUE(list) << list.error().get_message();
  const std::string id = default_preset_id(list);
  EXPECT_EQ(id, list->default_id);
  const auto preset = selected_preset(list, id);
  ASSERT_TRUE(preset);
  // Comparing the JSON texts needs no equality operator on T, and a mismatch prints both records
  // in full.
  EXPECT_EQ(record_json(preset->profile), record_json(want));
}

TEST(ShippedPresets, each_tools_default_preset_is_its_default_state_record) {
  const State& state = default_state();
  expect_default_preset_is(state.grain_options, "grain");
  expect_default_preset_is(state.halation_options, "halation");
  expect_default_preset_is(state.bloom_options, "bloom");
  expect_default_preset_is(state.film_breath, "film breath");
  expect_default_preset_is(state.gate_weave, "gate weave");
}

class ToolProfileRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = test_scratch_dir();
    profiles_ = scratch_ / "profiles";
    // The capture has to exist before a test builds a repository, so that what is logged while
    // index files are read ends up in log.txt.
    log_ = std::make_unique<test::LogCapture>(scratch_ / "log.txt");
  }

  fs::path scratch_;
  fs::path profiles_;
  // Held by pointer so that a test can swap in a new capture halfway, as the test with one log per
  // case does.
  std::unique_ptr<test::LogCapture> log_;
};

TEST_F(ToolProfileRepositoryTest, index_files_are_named_by_folder_group_and_kind) {
  // The folder /b need not exist: the path follows from the record type and the group alone. The
  // type gives folder and kind, and LookGroup::none leaves the group part out, so index_film.json
  // stands beside index_cinematic_film.json.
  EXPECT_EQ(ToolProfileRepository<states::Grain>::index_file_path("/b", states::LookGroup::none),
            "/b/grain/index_film.json");
  EXPECT_EQ(ToolProfileRepository<states::Grain>::index_file_path("/b", states::LookGroup::cinematic),
            "/b/grain/index_cinematic_film.json");
  EXPECT_EQ(ToolProfileRepository<states::FilmDamage>::index_file_path("/b", states::LookGroup::photo),
            "/b/damage/index_photo_dirt.json");
  EXPECT_EQ(ToolProfileRepository<states::FilmBreath>::index_file_path("/b", states::LookGroup::none),
            "/b/film_breath/index_film.json");
  // The bundle path is shared by the whole process, so it is saved here and put back at the end;
  // otherwise later tests would see the changed path. The check that follows is an EXPECT, so a
  // mismatch still reaches the restoring call.
  const std::string bundle = tool_profiles_bundle_path();
  EXPECT_EQ(bundle, "/usr/OFX/Plugins/KorvestaTessavoriaGrainOpenCL_x86_64_v7.ofx.bundle");
  set_tool_profiles_bundle_path("/opt/x.ofx.bundle");
  EXPECT_EQ(tool_profiles_folder(), "/opt/x.ofx.bundle/Contents/Resources/profiles");
  set_tool_profiles_bundle_path(bundle);
}

TEST_F(ToolProfileRepositoryTest, missing_files_leave_their_groups_without_a_list) {
  // Only the file without a group is written, so one repository must hold a list for one group and
  // an error for another.
  test::write_file(profiles_ / "halation" / "index_film.json",
                   document("film", {item("A", "a", test::halation_record())}, 3).dump());
  const ToolProfileRepository<states::Halation> halation(profiles_.string());
  EXPECT_TRUE(halation.get_list(states::LookGroup::none));
  const auto cinematic = halation.get_list(states::LookGroup::cinematic);
  ASSERT_FALSE(cinematic);
  EXPECT_EQ(cinematic.error().code.value(), 602);
  // The error names the kind, film or dirt, and not the path. The full path appears in the log
  // only.
  EXPECT_TRUE(contains(cinematic.error().get_message(), "Could not find profile repository: film"));

  const ToolProfileRepository<states::FilmDamage> damage(profiles_.string());
  const auto none = damage.get_list(states::LookGroup::none);
  ASSERT_FALSE(none);
  EXPECT_TRUE(contains(none.error().get_message(), "Could not find profile repository: dirt"));

  const std::string log = log_->text();
  EXPECT_TRUE(contains(log, "INFO: Tool profile " + (profiles_ / "halation" / "index_cinematic_film.json").string() +
                                " has not been found"));
  // The test asks the damage repository for LookGroup::none only, yet the photo path is logged
  // too: the repository looks for files of groups that were not requested.
  EXPECT_TRUE(contains(log, (profiles_ / "damage" / "index_photo_dirt.json").string()));
  // An absent index file is an ordinary state and is logged as INFO; ERROR is kept for files that
  // exist but cannot be used.
  EXPECT_FALSE(contains(log, "ERROR"));
}

TEST_F(ToolProfileRepositoryTest, broken_files_are_logged_with_path_and_message) {
  // Without this field the third preset of the cinematic file fails to read, after two complete
  // ones. That separates a partly kept list from the two files that give no list at all.
  json broken = test::grain_record();
  broken.erase("shadows");
  test::write_file(profiles_ / "grain" / "index_film.json", R"({"film": {"name": "grain", )");
  test::write_file(profiles_ / "grain" / "index_cinematic_film.json",
                   document("film", {item("A", "a", test::grain_record()), item("B", "b", test::grain_record()),
                                     item("Broken", "broken", broken)},
                            3)
                       .dump());
  // The preset in this file is complete, but the list has no default_id. The whole list is then
  // refused, unlike the cinematic one, where only the presets from the failure on are lost.
  json no_default = document("film", {item("A", "a", test::grain_record())}, 3);
  no_default["film"].erase("default_id");
  test::write_file(profiles_ / "grain" / "index_photo_film.json", no_default.dump());

  const ToolProfileRepository<states::Grain> repository(profiles_.string());
  const auto none = repository.get_list(states::LookGroup::none);
  EXPECT_FALSE(none);
  EXPECT_EQ(preset_choices(none).size(), 1u) << "only custom without a list";
  EXPECT_FALSE(repository.get_list(states::LookGroup::photo));

  const auto cinematic = repository.get_list(states::LookGroup::cinematic);
  ASSERT_TRUE(cinematic);
  ASSERT_EQ(cinematic->profiles.size(), 2u);
  EXPECT_TRUE(cinematic->find("a"));
  EXPECT_TRUE(cinematic->find("b"));
  EXPECT_FALSE(cinematic->find("broken"));

  const std::string log = log_->text();
  const std::string none_path = (profiles_ / "grain" / "index_film.json").string();
  const std::string cinematic_path = (profiles_ / "grain" / "index_cinematic_film.json").string();
  const std::string photo_path = (profiles_ / "grain" / "index_photo_film.json").string();
  EXPECT_TRUE(contains(log, "ERROR : Tool profile " + none_path + " could not be read: JSON syntax error")) << log;
  // The words after "could not be read" are cereal's own exception text, so a cereal release that
  // words it differently would break this check and the one on default_id.
  EXPECT_TRUE(contains(log, "ERROR : Tool profile " + cinematic_path +
                                " could not be read: JSON Parsing failed - provided NVP (shadows) not found"))
      << log;
  EXPECT_TRUE(contains(log, cinematic_path + ": the 2 presets before the failure are kept")) << log;
  EXPECT_TRUE(contains(log, "ERROR : Tool profile " + photo_path +
                                " could not be read: JSON Parsing failed - provided NVP (default_id) not found"))
      << log;
}

TEST_F(ToolProfileRepositoryTest, hostile_files_are_refused_with_a_log_line_instead_of_crashing_or_hanging) {
  const fs::path path = profiles_ / "grain" / "index_film.json";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* logged;
  };
  // Reading /dev/zero never ends, and opening a FIFO for reading normally waits for a writer, so
  // both must be recognised by file type before any content is read. The expected text follows the
  // common start of the log line, which names the path.
  const Case cases[] = {
      // 28 bytes that crashed the full-precision number parser.
      {"crashing_number", [&] { test::write_file(path, "4440000000.041821674554e-346"); }, "could not be read: "},
      {"nested_100000_deep", [&] { test::write_file(path, std::string(100000, '[')); },
       "could not be read: JSON nests deeper than 64 levels"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "is not a regular file"},
      {"symlink_to_dev_zero", [&] { fs::create_symlink("/dev/zero", path); }, "is not a regular file"},
      {"sparse_file_over_the_cap",
       [&] {
         test::write_file(path, "{");
         // The cap is 64 times 1048576, which is 67108864 bytes, and one byte more is the smallest
         // size that must be refused. Extending the file leaves a hole, so the test needs hardly
         // any disk space.
         fs::resize_file(path, (std::uint64_t{64} << 20) + 1);
       },
       "is larger than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a FIFO or a symlink at the path. Writing to that would block
    // or go to the device, so the tree is removed first and the folder made again, which mkfifo
    // and create_symlink do not do themselves.
    fs::remove_all(profiles_);
    fs::create_directories(path.parent_path());
    c.plant();
    // Each case logs to its own file, so a line left by an earlier case cannot satisfy the checks
    // of this one. It is in place before the repository reads anything.
    log_ = std::make_unique<test::LogCapture>(scratch_ / (std::string(c.name) + ".log"));
    const ToolProfileRepository<states::Grain> repository(profiles_.string());
    EXPECT_FALSE(repository.get_list(states::LookGroup::none));
    const std::string log = log_->text();
    EXPECT_TRUE(contains(log, "ERROR : Tool profile " + path.string())) << log;
    EXPECT_TRUE(contains(log, c.logged)) << log;
  }
}

// `prefix`, `zeros` zeros, `suffix`; appended in place (GCC 12 at -O3 warns on operator+ here).
std::string with_zeros(const char* prefix, std::size_t zeros, const char* suffix) {
  std::string text(prefix);
  text.append(zeros, '0');
  text.append(suffix);
  return text;
}

TEST(PresetNumbers, numbers_that_break_full_precision_parsing_read_as_their_value) {
  struct Case {
    std::string text;
    float amount;        // when read
    const char* error;   // else the syntax error
  };
  // The long texts have plain values. 790 zeros after the point followed by 35 make 35e-792, and
  // the exponent 792 brings that back to 35. The first text is about 4.44e-337, below the smallest
  // double, so it reads as 0. In the last one, 1 with 800 zeros and the exponent -799 would be 10,
  // but it gives an error, so its amount is never compared.
  const Case cases[] = {
      {"4440000000.041821674554e-346", 0.0f, nullptr},
      {"0e-144", 0.0f, nullptr},
      {"-0e-400", 0.0f, nullptr},
      {with_zeros("0.", 790, "35e792"), 35.0f, nullptr},
      {with_zeros("35.", 1000, ""), 35.0f, nullptr},
      {"0.350000000000000000000000000000000000000001e2", 35.0f, nullptr},
      // An integer part beyond the double range is refused even where an exponent brings it back.
      {with_zeros("1", 800, "e-799"), 0.0f, "Number too big to be stored in double"},
  };
  for (const auto& c : cases) {
    // Some of the texts are over 800 characters long, so the trace shows only the beginning.
    SCOPED_TRACE(c.text.substr(0, 40));
    std::string text = document("film", {item("A", "a", test::grain_record())}, 3).dump();
    // The number is put into the finished JSON text, because a JSON object would turn it into a
    // double and write it in its own short form. The search relies on value coming first in amount
    // and being 20.0 in the test record; the assertion below stops the test if that changes.
    const std::string amount = "\"amount\":{\"value\":20.0";
    const auto at = text.find(amount);
    ASSERT_NE(at, std::string::npos) << text;
    // The search text ends in the four characters 20.0, so its length less 4 is the offset of the
    // number itself, and only the number is replaced.
    text.replace(at + amount.size() - 4, 4, c.text);
    states::GrainProfileList list;
    const Error error = test::read_text(list, text);
    if (c.error) {
      EXPECT_TRUE(contains(error.get_message(), c.error)) << error.get_message();
      continue;
    }
    ASSERT_EQ(error.code.value(), 0) << error.get_message();
    ASSERT_EQ(list.profiles.size(), 1u);
    EXPECT_FLOAT_EQ(list.profiles[0].profile.amount.value, c.amount);
  }
}

// Values a render cannot use are corrected with a log line naming the preset; a finite value
// outside its option's range stands as the preset wrote it.
TEST_F(ToolProfileRepositoryTest, unusable_values_are_corrected_with_a_log_line) {
  json grain = test::grain_record();
  // The arguments are value, minimum and maximum. Here both bounds are 30, an empty range, so the
  // range 0 to 100 takes its place while the value 30 stays.
  grain["amount"] = option(30, 30, 30);
  grain["shadows"] = option(150);
  grain["scale"] = option(100, 5, 10);
  grain["resolution_factor"] = option(-20, 5, 10);
  grain["midtones"] = option(30, 10, 50);
  grain["type"] = 7;
  grain["canvas_size"]["width"] = 0;
  test::write_file(profiles_ / "grain" / "index_film.json", document("film", {item("Odd", "odd", grain)}, 3).dump());

  json breath = test::film_breath_record();
  breath["period"] = 0;
  breath["impact"] = option(1234.5, 0, 100);  // replaced by a non-finite number below
  std::string breath_text = document("film", {item("Odd", "odd", breath)}, 2, 1, "exposure").dump();
  // JSON has no literal for NaN and the library writes null for it, so an easily found number is
  // replaced in the text. The first match is taken, so 1234.5 must not occur earlier in the
  // document.
  breath_text.replace(breath_text.find("1234.5"), 6, "NaN");
  test::write_file(profiles_ / "film_breath" / "index_film.json", breath_text);

  json halation = test::halation_record();
  halation["power"] = option(-5);
  test::write_file(profiles_ / "halation" / "index_film.json",
                   document("film", {item("Odd", "odd", halation)}, 3).dump());

  // The repository is a temporary that is gone after this statement, so the test works on its own
  // copy of the list.
  const auto grain_list = ToolProfileRepository<states::Grain>(profiles_.string()).get_list(states::LookGroup::none);
  ASSERT_TRUE(grain_list);
  const auto grain_odd = grain_list->find("odd");
  ASSERT_TRUE(grain_odd);
  const states::Grain& g = grain_odd->profile;
  EXPECT_EQ(g.amount, (states::RangedOption{30.0f, 0.0f, 100.0f}));
  EXPECT_EQ(g.shadows.value, 150.0f);
  // The preset wrote 100 with the range 5 to 10. The value stays, while the range becomes 1 to 48,
  // which still does not contain it. No log line is expected for this.
  EXPECT_EQ(g.scale.value, 100.0f);
  EXPECT_EQ(g.scale.min, 1.0f);
  EXPECT_EQ(g.scale.max, 48.0f);
  EXPECT_EQ(g.resolution_factor.value, -20.0f);
  // For this option the minimum is the larger number, 100 against 0, so code that handles ranges
  // must not take the minimum to be the lower bound.
  EXPECT_EQ(g.resolution_factor.min, 100.0f);
  EXPECT_EQ(g.resolution_factor.max, 0.0f);
  EXPECT_EQ(g.midtones, (states::RangedOption{30.0f, 10.0f, 50.0f})) << "a sound preset range stays";
  EXPECT_EQ(g.type, states::GrainType::analogue);
  EXPECT_EQ(g.canvas_size.width, 5200.0f);

  const auto breath_list =
      ToolProfileRepository<states::FilmBreath>(profiles_.string()).get_list(states::LookGroup::none);
  ASSERT_TRUE(breath_list);
  const auto breath_odd = breath_list->find("odd");
  ASSERT_TRUE(breath_odd);
  const states::FilmBreath& b = breath_odd->profile;
  EXPECT_EQ(b.period, 1);
  EXPECT_EQ(b.impact.value, 100.0f);

  const auto halation_list =
      ToolProfileRepository<states::Halation>(profiles_.string()).get_list(states::LookGroup::none);
  ASSERT_TRUE(halation_list);
  EXPECT_EQ(halation_list->find("odd").value().profile.power.value, -5.0f);

  // All three lists are read by now, so one log covers the three tools.
  const std::string log = log_->text();
  const std::string grain_where = "ERROR : Tool preset " + (profiles_ / "grain" / "index_film.json").string() +
                                  " preset \"Odd\" (odd): ";
  for (const char* line : {"option amount has the range 30 .. 30; the range 0 .. 100 is used",
                           "type is 7, not a known choice; 0 is used",
                           "canvas_size.width is 0, not a positive number; 5200 is used"}) {
    EXPECT_TRUE(contains(log, grain_where + line)) << line << "\n" << log;
  }
  // These options keep their value or range and must stay out of the log. The search covers the
  // whole log, so a mention under any of the three tools fails it.
  for (const char* option : {"option midtones", "option shadows", "option scale", "option resolution_factor",
                             "option power"}) {
    EXPECT_FALSE(contains(log, option)) << option << "\n" << log;
  }
  EXPECT_TRUE(contains(log, "preset \"Odd\" (odd): period is 0, below 1; 1 is used")) << log;
  EXPECT_TRUE(contains(log, "option impact has a value that is not a finite number; 100 is used")) << log;
}

TEST(PresetSelector, offers_custom_first_and_resolves_only_listed_presets) {
  states::GrainProfileList list;
  // Each dropped item breaks one rule: no name, no id, the reserved id, or an id already taken.
  // That leaves a and b, which with the custom entry make three choices.
  list.profiles = {{"First A", "a", {}}, {"", "nameless", {}}, {"No id", "", {}}, {"B", "b", {}},
                   {"Reserved", "custom", {}}, {"Second A", "a", {}}};
  // The items were assigned directly and not read from a file, so the lookup by id has to be built
  // by hand before a preset can be found.
  list.rebuild_index();
  const expected<states::GrainProfileList> found = list;

  const std::vector<PresetChoice> choices = preset_choices(found);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].id, "custom");
  EXPECT_EQ(choices[0].label, "Custom");
  EXPECT_EQ(choices[1].id, "a");
  EXPECT_EQ(choices[1].label, "First A") << "labelled like the item a selection resolves to";
  EXPECT_EQ(choices[2].id, "b");

  for (const char* custom : {"", "custom", "gone"}) {
    EXPECT_FALSE(selected_preset(found, custom)) << custom;
  }
  ASSERT_TRUE(selected_preset(found, "b"));
  EXPECT_EQ(selected_preset(found, "a")->name, "First A") << "the first item with an id stands for it";

  // The selector functions take the result of get_list as it is, error included, so a caller need
  // not test for a list first.
  const expected<states::GrainProfileList> missing =
      make_unexpected(Error(make_error_code(ErrorCode::not_found), "Could not find profile repository: film"));
  EXPECT_EQ(preset_choices(missing).size(), 1u);
  EXPECT_FALSE(selected_preset(missing, "a"));
  EXPECT_EQ(default_preset_id(missing), "custom");

  struct Case {
    std::string default_id;
    std::string expected;
  };
  // A listed id is used as it is. An empty default falls back to the first preset on offer, a. An
  // id that is set but not on offer gives custom and not the first preset; that includes nameless,
  // which is in the list but has no name to show.
  for (const Case& c : {Case{"b", "b"}, Case{"", "a"}, Case{"gone", "custom"}, Case{"nameless", "custom"}}) {
    states::GrainProfileList with_default = list;
    with_default.default_id = c.default_id;
    EXPECT_EQ(default_preset_id(expected<states::GrainProfileList>(with_default)), c.expected) << c.default_id;
  }
  // With no default and no preset to fall back to, custom is the result here too.
  states::GrainProfileList empty;
  EXPECT_EQ(default_preset_id(expected<states::GrainProfileList>(empty)), "custom");
}

}  // namespace
}  // namespace korvesta
