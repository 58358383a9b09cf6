/*
 * Pins down the JSON document that write_state_json produces from a State. One test walks the
 * parsed document against a table of expected keys, others compare the raw text with a golden file
 * or with fragments, and another feeds written tool objects through the preset list readers and
 * writes the result again. The last two cover streams that refuse the output and the binding of
 * profiles against a user. Most tests go through the fixture's write(), which passes no user, so
 * stored references appear unaltered. The builder of the value-form State and the golden file
 * belong together: a changed value there needs a matching change in the file, which two tests
 * read.
 */
#include "korvesta/user/StateJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ScopedEnv.h"
#include "common/TestTmp.h"
#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/user/platform/User.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace korvesta {
namespace {

using json = nlohmann::ordered_json;

// The user object the plug-in passes, in a container under the test's scratch folder.
class StateJson : public ::testing::Test {
 protected:
  // The variable has to be set before the User is constructed, because the container is meant to
  // land in this test's scratch folder and the constructor is given only a name and flags.
  void SetUp() override {
    scratch_ = test_scratch_dir();
    env_.set("KORVESTA_USER_LOCAL", (scratch_ / "user").string());
    user_ = std::make_shared<platform::User>("com.example.state.json", platform::User::plugin_flags);
  }

  // Written without a user, so the document shows the references as the State holds them; the
  // binding's part is shown by its own test.
  std::string write(const State& state) {
    // The check is EXPECT and not ASSERT because gtest's fatal assertions need a void function.
    // After a failed write the caller still receives whatever text reached the buffer and carries
    // on with it.
    std::ostringstream out;
    const Error error = write_state_json(state, out, nullptr);
    EXPECT_FALSE(error) << error.get_message();
    return out.str();
  }

  // Root of all files the tests create. SetUp derives the container location from it, and the
  // tests put their own output files beside that.
  std::filesystem::path scratch_;
  // Members are destroyed in reverse order of declaration, so the fixture lets go of user_ before
  // the environment override ends.
  ScopedEnv env_;
  std::shared_ptr<platform::User> user_;
};

// --- key sequences ---

// Every object of the document, by path, with its keys in document order. A key marked '*' holds an
// option object ("value", "min", "max"); the first element of an array is "name[0]", the others
// "name[n]".
struct KeyRow {
  // Member names joined by '/', without a leading slash; the root object is the empty string.
  const char* path;
  // Separated by spaces. A dot is part of the name: "space.type" is one flat key, not a "type"
  // inside a "space" object.
  const char* keys;
};

// Shared by the camera, film and print media profiles. None of the three carries a class version,
// so one list fits them all.
constexpr const char* profile_keys =
    "id is_exist normalize id_hash local_path cache_dir_path storage_dir_path path_hash cache_dir_hash "
    "storage_dir_hash";
// Keys of the second and later damage types. The "[0]" row of the table repeats this list behind a
// class version, so a new patch field has to be added in both places.
constexpr const char* patch_keys =
    "enabled id name amount* opacity* scale* size_balance* negative_balance* chromaticity*";

// The class version appears only in the first object of a type within the document. That is why
// "expand/blacks" lists it and "expand/whites" does not, and why "film" has it while the
// like-shaped "print_media" lacks it. Moving an object in the document can therefore move the
// version key from one row to another. Option objects have no rows; the '*' on their key stands
// for them.
const std::vector<KeyRow>& key_table() {
  static const std::vector<KeyRow> rows = {
      {"", "state"},
      {"state",
       "cereal_class_version enabled input film expand print_options grain_options bloom_options halation_options "
       "vignette_options film_breath gate_weave output export_options film_compression film_damage overscan"},
      {"state/input",
       "cereal_class_version enabled space.type space.id space.name space.expandable "
       "space.transform_func.is_identity space.transform_lut.is_identity camera ca_reduction wb precision_half "
       "space_active developer"},
      {"state/input/camera", "cereal_class_version enabled profile exposure"},
      {"state/input/camera/profile", profile_keys},
      {"state/input/camera/exposure", "cereal_class_version enabled compensation min max delim"},
      {"state/input/ca_reduction", "cereal_class_version enabled basic_size amount* details*"},
      {"state/input/wb", "cereal_class_version temperature* tint*"},
      {"state/input/developer",
       "cereal_class_version enabled contrast* midtone_point* color_contrast* color_boost*"},
      {"state/film",
       "cereal_class_version enabled iso_index compression_impact* compression_enabled profile compensate_paper"},
      {"state/film/profile", profile_keys},
      {"state/expand",
       "cereal_class_version enabled auto_enabled blacks whites value.mode value.impact clipping"},
      {"state/expand/blacks", "cereal_class_version value min max"},
      {"state/expand/whites", "value min max"},
      {"state/expand/clipping", "low high"},
      {"state/print_options",
       "cereal_class_version enabled print_density exposure tonal_contrast* color_density* saturation* "
       "print_film_emulation print_model color_head cineon_print_space print_media toning"},
      {"state/print_options/color_head",
       "cereal_class_version enabled yellow* magenta* cyan* preserve_exposure* blending preserve_density "
       "colors_gang"},
      {"state/print_options/color_head/blending", "cereal_class_version mode opacity*"},
      {"state/print_options/print_media",
       "enabled iso_index compression_impact* compression_enabled profile compensate_paper"},
      {"state/print_options/print_media/profile", profile_keys},
      {"state/print_options/toning", "cereal_class_version enabled shadows* midtones* highlights*"},
      {"state/grain_options",
       "cereal_class_version scale* enabled canvas_size amount* shadows* midtones* highlights* color* "
       "cluster_size rotation is_colored is_clustered resolution_factor* resolution_type type"},
      {"state/grain_options/canvas_size", "width height"},
      {"state/bloom_options",
       "cereal_class_version enabled mask_view basic_size lights_mask_level* edges_mask bloom falloff* "
       "saturation* impact*"},
      {"state/bloom_options/mask_view", "mode level"},
      {"state/bloom_options/edges_mask", "edge_radius edge_width edge_strength details_radius*"},
      {"state/bloom_options/bloom", "thresholds diffusion_amount* brightness_amplify* inverse_mask"},
      {"state/bloom_options/bloom/thresholds", "upper_value min max"},
      {"state/bloom_options/bloom/inverse_mask", "edge_radius"},
      {"state/halation_options",
       "cereal_class_version enabled basic_size mask_view exposure local_diffusion* hue* power* "
       "blue_compensation* global_diffusion* opacity* smoothness*"},
      {"state/halation_options/mask_view", "mode level"},
      {"state/halation_options/exposure", "threshold* low* high*"},
      {"state/vignette_options",
       "cereal_class_version enabled mask_view gradient exposure* position ratio* opacity*"},
      {"state/vignette_options/mask_view", "mode level"},
      {"state/vignette_options/gradient", "value0* value1*"},
      {"state/vignette_options/position", "coord in_progress"},
      {"state/vignette_options/position/coord", "value0 value1"},
      {"state/film_breath", "cereal_class_version enabled period length exposure contrast color impact*"},
      {"state/film_breath/exposure", "cereal_class_version impact*"},
      {"state/film_breath/contrast", "impact*"},
      {"state/film_breath/color", "impact*"},
      {"state/gate_weave",
       "cereal_class_version enabled auto_zoom period length scale translate_x translate_y angle "
       "translate_curve_x translate_curve_y rotate impact*"},
      {"state/gate_weave/translate_curve_x", "impact*"},
      {"state/gate_weave/translate_curve_y", "impact*"},
      {"state/gate_weave/rotate", "impact*"},
      {"state/output", "cereal_class_version false_colors opacity* space_active clipping_colors"},
      {"state/output/false_colors", "cereal_class_version enabled scale_enabled"},
      {"state/output/clipping_colors", "cereal_class_version enabled"},
      {"state/export_options",
       "cereal_class_version options.resolution enabled.grain enabled.bloom enabled.halation enabled.vignette "
       "enabled.auto_expand enabled.film_breath enabled.gate_weave enabled.camera_profile enabled.film_damage "
       "enabled.film_compression enabled.developer enabled.overscan"},
      {"state/film_compression", "cereal_class_version enabled impact* white_point range* color_density*"},
      {"state/film_compression/white_point", "value min max"},
      {"state/film_damage",
       "cereal_class_version enabled opacity* chromaticity* total_amount* period length period_jitter "
       "damage_types amount_jitter freeze"},
      {"state/film_damage/damage_types[0]", "cereal_class_version enabled id name amount* opacity* scale* "
                                            "size_balance* negative_balance* chromaticity*"},
      {"state/film_damage/damage_types[n]", patch_keys},
      {"state/overscan",
       "cereal_class_version enabled id gate_shape_id scale* gate_defocus* exposure static_gate perforation_mode "
       "flip lens_zoom* offset_x* offset_y* film_orientation"},
  };
  return rows;
}

// Splits at any run of whitespace and yields no empty words, so callers may look at back() of each
// word. Where a key list is built from adjacent string literals, a space must remain at the seam
// or two keys merge into one.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Checks the object at `path` and everything below it against the table; records the visited rows.
void check_keys(const json& object, const std::string& path, const std::map<std::string, std::string>& table,
                std::set<std::string>& visited) {
  // The fatal assertion leaves only this call. An unknown object is reported and its children are
  // skipped, while the caller goes on with the siblings.
  const auto row = table.find(path);
  ASSERT_NE(row, table.end()) << "an object the table does not know: " << path;
  visited.insert(path);
  std::vector<std::string> expected;
  std::set<std::string> options;
  for (std::string key : words(row->second)) {
    // The marker is stripped before the name is stored, so "amount*" is expected in the document
    // as "amount" and is also remembered as an option.
    if (key.back() == '*') {
      key.pop_back();
      options.insert(key);
    }
    expected.push_back(key);
  }
  // The json alias is the ordered variant, whose items() follows the document. With the default
  // json type the keys would come out sorted and the order could not be checked.
  std::vector<std::string> got;
  for (const auto& [key, value] : object.items()) {
    got.push_back(key);
  }
  // Comparing whole vectors catches a missing key, an extra key and a swapped pair in one check.
  EXPECT_EQ(got, expected) << "keys of " << (path.empty() ? "the root" : path);

  // The root adds no slash, so its child is looked up as "state" and one level further down as
  // "state/input".
  const std::string prefix = path.empty() ? "" : path + "/";
  for (const auto& [key, value] : object.items()) {
    // Tested before the general object case: an option is an object too, and the recursion would
    // fail for want of a row in the table.
    if (options.contains(key)) {
      ASSERT_TRUE(value.is_object()) << prefix << key;
      std::vector<std::string> option_keys;
      for (const auto& [name, number] : value.items()) {
        option_keys.push_back(name);
        // The parser reports a float only if the token has a fraction or an exponent, so 50.0
        // passes and 50 does not. This holds the writer to float notation even for whole values.
        EXPECT_TRUE(number.is_number_float()) << prefix << key << "/" << name;
      }
      EXPECT_EQ(option_keys, (std::vector<std::string>{"value", "min", "max"})) << prefix << key;
    } else if (value.is_object()) {
      check_keys(value, prefix + key, table, visited);
    } else if (value.is_array()) {
      // Every element is treated as an object with a row. In a list of three damage types the
      // first is looked up as "[0]" and the other two share "[n]". An empty array is visited
      // without any lookup, so its rows stay unvisited.
      for (std::size_t i = 0; i < value.size(); ++i) {
        check_keys(value[i], prefix + key + (i == 0 ? "[0]" : "[n]"), table, visited);
      }
    }
  }
}

// Works in both directions: the walk reports objects that have no row, and the closing loop
// reports rows that no object reached.
TEST_F(StateJson, every_object_holds_its_keys_in_document_order) {
  const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> map;
    for (const KeyRow& row : key_table()) {
      // emplace keeps the first entry when a path occurs twice, so a repeated row would be
      // ignored, not merged.
      map.emplace(row.path, row.keys);
    }
    return map;
  }();
  // The default damage list has three types: the first carries the patch-state version, the
  // others do not.
  const State state;
  // With fewer than two damage types the "[n]" row would have no object to match, and the loop at
  // the end would report it as absent from the document.
  ASSERT_GE(state.film_damage.damage_types_count(), 2u);
  const json document = json::parse(write(state));
  std::set<std::string> visited;
  check_keys(document, "", table, visited);
  for (const KeyRow& row : key_table()) {
    EXPECT_TRUE(visited.contains(row.path)) << "not in the document: " << row.path;
  }
}

// --- the forms of values ---

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as stored, which a byte comparison needs. A file that cannot be
  // opened yields an empty string and no error, so a missing golden file shows up as a difference.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder comes from a macro defined by the build. Both the value-form test and the good-file
// case of the failure test compare against this file.
const std::filesystem::path golden_path = std::filesystem::path(KORVESTA_STATE_TEST_DATA) / "state_forms.json";

// A State chosen to show every value form: the largest 64-bit hash, empty paths, escaped and UTF-8
// path bytes, floats that do not have a short binary form, large and tiny exponents, negative zero,
// a camera input with an expandable value of 2 and flags of "not 0", several damage types.
State forms_state() {
  // Starts from a default State, so fields not set below appear in the golden document with their
  // defaults; changing a default changes that document as well.
  State state;
  state.input.enabled = true;
  state.input.space.type = KRVS_Camera;
  state.input.space.id = "camera_log_c";
  state.input.space.name = "Camera \"Log\" C";
  state.input.space.expandable = 2;
  state.input.space.transform_func.is_identity = 0;
  state.input.space.transform_lut.is_identity = 7;
  state.input.camera.profile.id = "camera-a";
  // Filled in by hand because write() passes no user and so nothing is bound. Together with the
  // film profile's untouched hash it puts an ordinary and an extreme 64-bit value into the
  // document.
  state.input.camera.profile.id_hash = fnv1a64("camera-a");
  state.input.camera.profile.is_exist = true;
  state.input.camera.profile.local_path = "/camera/a.mlut";
  state.input.camera.profile.cache_dir_path = "/cache/camera";
  state.input.camera.profile.storage_dir_path = "/storage";
  // id_hash stays all ones: the profile was never bound.
  state.film.profile.id = "film-250d";
  // In memory the path holds single backslashes, two quotes, a tab and the UTF-8 bytes of "été". A
  // \x escape swallows every hex digit after it; here a 't' and a '/' end the two sequences, and a
  // letter from a to f in their place would change the bytes.
  state.film.profile.local_path = "C:\\LUTs\\\"film\"\t\xc3\xa9t\xc3\xa9/250d.mlut";
  // The nearest float to 0.1 is about 0.10000000149, so the document shows the long digits of the
  // stored value and not "0.1".
  state.film.iso_index = 0.1f;
  state.print_options.exposure = -0.8f;
  state.print_options.print_density = 720.0f;
  state.grain_options.cluster_size = 1e-7f;
  state.halation_options.basic_size = 1e21f;
  // Compares equal to 0.0f, so only the written sign, or signbit after reading, tells the two
  // apart.
  state.gate_weave.angle = -0.0f;
  state.vignette_options.position.coord = {0.25f, -0.5f};
  state.expand.value.mode = states::ExpandColorMode::luma;
  state.print_options.print_model = KRVS_ContrastPrintModel;
  state.overscan.perforation_mode = states::PerforationMode::off;
  // Sibling fields hold values of their own, so that a field written from its neighbour shows.
  state.input.ca_reduction.amount.value = 41.0f;
  state.input.ca_reduction.details.value = 57.0f;
  state.input.wb.temperature.value = -12.0f;
  state.input.wb.tint.value = 7.0f;
  state.input.developer.contrast.value = 11.0f;
  state.input.developer.midtone_point.value = -23.0f;
  state.input.developer.color_boost.value = 31.0f;
  state.input.developer.color_contrast.value = 87.0f;
  state.film.profile.cache_dir_path = "/cache/film";
  state.film.profile.storage_dir_path = "/storage/film";
  state.expand.value.impact = 0.625f;
  state.expand.clipping.high = 0.995f;
  state.print_options.tonal_contrast.value = 13.0f;
  state.print_options.color_density.value = -17.0f;
  state.print_options.color_head.yellow.value = 5.0f;
  state.print_options.color_head.magenta.value = -9.0f;
  state.print_options.color_head.cyan.value = 14.0f;
  state.print_options.print_media.profile.local_path = "/print/a.mlut";
  state.print_options.print_media.profile.cache_dir_path = "/cache/print";
  state.print_options.print_media.profile.storage_dir_path = "/storage/print";
  state.print_options.toning.shadows.value = 21.0f;
  state.print_options.toning.midtones.value = -33.0f;
  state.print_options.toning.highlights.value = 45.0f;
  state.grain_options.shadows.value = 44.0f;
  state.grain_options.midtones.value = 72.0f;
  state.grain_options.highlights.value = 56.0f;
  state.grain_options.color.value = 61.0f;
  state.grain_options.resolution_factor.value = 68.0f;
  state.grain_options.resolution_type = states::FilmType::positive;
  state.bloom_options.lights_mask_level.value = 96.0f;
  state.bloom_options.saturation.value = 88.0f;
  state.halation_options.local_diffusion.value = 12.0f;
  state.halation_options.global_diffusion.value = 19.0f;
  state.halation_options.blue_compensation.value = 3.0f;
  state.halation_options.smoothness.value = 6.0f;
  state.halation_options.exposure.threshold.value = 77.0f;
  state.halation_options.exposure.high.value = 83.0f;
  state.gate_weave.translate_x = 0.125f;
  state.gate_weave.translate_y = -0.375f;
  state.film_damage.opacity.value = 97.0f;
  state.film_damage.chromaticity.value = 91.0f;
  // dust is a copy, so the edits below reach the State only through the set_damage_type call that
  // follows them.
  states::PatchState dust = state.film_damage.get_damage_types().front();
  dust.opacity.value = 93.0f;
  dust.chromaticity.value = 84.0f;
  dust.scale.value = 38.0f;
  dust.size_balance.value = 62.0f;
  state.film_damage.set_damage_type(dust);
  state.overscan.scale.value = 20.0f;
  state.overscan.gate_defocus.value = 3.0f;
  state.overscan.offset_x.value = 15.0f;
  state.overscan.offset_y.value = -35.0f;
  state.overscan.exposure = 0.375f;
  return state;
}

TEST_F(StateJson, golden_document_shows_every_value_form_byte_for_byte) {
  const State state = forms_state();
  // The all-ones hash is 18446744073709551615, beyond the signed 64-bit range and beyond what a
  // double holds exactly. The golden text covers that case only while the default stays at this
  // value, hence the check up front.
  ASSERT_EQ(state.film.profile.id_hash, std::numeric_limits<std::uint64_t>::max());
  // Three entries give the array a first, a middle and a last element.
  ASSERT_GE(state.film_damage.damage_types_count(), 3u);
  const std::string text = write(state);
  const std::string golden = read_file(golden_path);
  // A plain comparison keeps the failure message short: it names two files to diff and does not
  // print both documents.
  if (text != golden) {
    const std::filesystem::path actual = scratch_ / "state_forms.json";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the failure message refers to it.
    std::ofstream(actual, std::ios::binary) << text;
    ADD_FAILURE() << "the written document differs from " << golden_path << "; it is in " << actual;
  }
  // Every float reads back as the value stored. The digits are Grisu2's: the last of 17 digits need
  // not be the closest decimal (0.001 is written ...4514, 1e21 as ...8774), but it names the same double.
  const json document = json::parse(text)["state"];
  // A place in the document paired with the float that was put into the State. The pointers are
  // relative to the "state" object, not to the root.
  struct Number {
    json::json_pointer pointer;
    float stored;
  };
  const Number numbers[] = {
      {json::json_pointer("/film/iso_index"), 0.1f},
      {json::json_pointer("/print_options/exposure"), -0.8f},
      {json::json_pointer("/print_options/print_density"), 720.0f},
      {json::json_pointer("/expand/clipping/low"), 0.001f},
      {json::json_pointer("/grain_options/cluster_size"), 1e-7f},
      {json::json_pointer("/halation_options/basic_size"), 1e21f},
      {json::json_pointer("/gate_weave/angle"), -0.0f},
  };
  for (const Number& number : numbers) {
    const double read = document.at(number.pointer).get<double>();
    // Widening a float to double is exact, so plain equality is the right test. Had the writer
    // shortened 0.1f to "0.1", the parsed double would differ from the widened float and this
    // would fail.
    EXPECT_EQ(read, static_cast<double>(number.stored)) << number.pointer.to_string();
    // Needed beside the equality check, since -0.0 == 0.0 is true and a lost sign would go
    // unnoticed.
    EXPECT_EQ(std::signbit(read), std::signbit(number.stored)) << number.pointer.to_string();
  }
  // The first-occurrence rule belongs to one document: a second document has every version again.
  EXPECT_EQ(write(state), text);
  // The caller's State is read, not bound or changed.
  EXPECT_EQ(state.film.profile.id_hash, std::numeric_limits<std::uint64_t>::max());
}

// Works on the raw text throughout: NaN and Infinity are not JSON, and the parser used by the
// other tests would reject the document.
TEST_F(StateJson, nan_and_infinities_are_written_as_bare_tokens_and_an_empty_damage_list_as_brackets) {
  State state;
  state.film.iso_index = std::numeric_limits<float>::quiet_NaN();
  state.print_options.exposure = std::numeric_limits<float>::infinity();
  state.gate_weave.angle = -std::numeric_limits<float>::infinity();
  // Emptying the list also removes the only patch states of the document, which the version count
  // at the end relies on.
  state.film_damage.damage_types.clear();
  const std::string text = write(state);

  struct Case {
    const char* fragment;
  };
  // Each fragment starts at a line break and includes the indentation, twelve spaces for the third
  // level at four per level, so layout is checked along with the token. The last one also shows
  // that an empty array stays on one line and that the next key follows directly.
  const Case present[] = {
      {"\n            \"iso_index\": NaN,\n"},
      {"\n            \"exposure\": Infinity,\n"},
      {"\n            \"angle\": -Infinity,\n"},
      {"\n            \"damage_types\": [],\n            \"amount_jitter\": true,\n"},
  };
  for (const Case& c : present) {
    EXPECT_NE(text.find(c.fragment), std::string::npos) << c.fragment;
  }
  // No patch state is written, so no patch-state version either: 29 versioned types, one of them
  // absent.
  std::size_t versions = 0;
  // Searching on from at + 1 moves past the match just counted; starting again at the same
  // position would find it forever.
  for (std::size_t at = text.find("\"cereal_class_version\""); at != std::string::npos;
       at = text.find("\"cereal_class_version\"", at + 1)) {
    ++versions;
  }
  // The key table has 29 rows with a class version, one of them "damage_types[0]". With the list
  // empty that one drops out, which leaves 28.
  EXPECT_EQ(versions, 28u);
}

// --- writer and preset readers agree ---

template <typename Option>
void set(Option& option, float value, float min, float max) {
  // Stores the three numbers unchecked, so keeping min <= value <= max is up to the caller.
  option.value = value;
  option.min = min;
  option.max = max;
}

// Every field of the six preset tools away from its default. Grain's size and film resolution keep
// their default ranges: a preset brings only their values.
State preset_tools_state() {
  // A field the readers miss keeps its default in the State read back, and the comparison shows it
  // only because the value here differs from that default. A field added to one of these tools
  // should therefore get a non-default value here.
  State state;
  states::Grain& grain = state.grain_options;
  grain.enabled = false;
  grain.canvas_size = {4000.0f, 2000.0f};
  grain.scale.value = 7.0f;
  set(grain.amount, 33.0f, 1.0f, 90.0f);
  set(grain.shadows, 40.0f, 2.0f, 95.0f);
  set(grain.midtones, 60.0f, 3.0f, 97.0f);
  set(grain.highlights, 45.0f, 4.0f, 98.0f);
  set(grain.color, 25.0f, 5.0f, 99.0f);
  grain.cluster_size = 2.5f;
  grain.rotation = 0.5f;
  grain.is_colored = false;
  grain.is_clustered = false;
  grain.resolution_factor.value = 40.0f;
  grain.resolution_type = states::FilmType::positive;
  grain.type = states::GrainType::noise;

  states::Bloom& bloom = state.bloom_options;
  bloom.enabled = true;
  bloom.basic_size = 900.0f;
  bloom.mask_view = {true, 0.5f};
  set(bloom.lights_mask_level, 70.0f, 1.0f, 99.0f);
  bloom.edges_mask.edge_radius = 3.0f;
  bloom.edges_mask.edge_width = 2.0f;
  bloom.edges_mask.edge_strength = 1.5f;
  set(bloom.edges_mask.details_radius, 20.0f, 1.0f, 90.0f);
  // The order is upper_value, min, max, so 60 is the value and 5 to 95 its range.
  bloom.bloom.thresholds = {60.0f, 5.0f, 95.0f};
  set(bloom.bloom.diffusion_amount, 30.0f, 2.0f, 98.0f);
  set(bloom.bloom.brightness_amplify, 40.0f, 3.0f, 97.0f);
  bloom.bloom.inverse_mask.edge_radius = 16.0f;
  set(bloom.falloff, 10.0f, 1.0f, 80.0f);
  set(bloom.saturation, 90.0f, 2.0f, 99.0f);
  set(bloom.impact, 50.0f, 3.0f, 95.0f);

  states::Halation& halation = state.halation_options;
  halation.enabled = true;
  halation.basic_size = 800.0f;
  halation.mask_view = {true, 0.25f};
  set(halation.exposure.threshold, 70.0f, 1.0f, 99.0f);
  set(halation.exposure.low, 10.0f, 2.0f, 98.0f);
  set(halation.exposure.high, 60.0f, 3.0f, 97.0f);
  set(halation.local_diffusion, 25.0f, 1.0f, 90.0f);
  set(halation.hue, 30.0f, 2.0f, 91.0f);
  set(halation.power, 20.0f, 3.0f, 92.0f);
  set(halation.blue_compensation, 10.0f, 4.0f, 93.0f);
  set(halation.global_diffusion, 35.0f, 5.0f, 94.0f);
  set(halation.opacity, 60.0f, 6.0f, 95.0f);
  set(halation.smoothness, 45.0f, 7.0f, 96.0f);

  states::FilmBreath& breath = state.film_breath;
  breath.enabled = true;
  breath.period = 5;
  breath.length = 12;
  set(breath.exposure.impact, 20.0f, 1.0f, 90.0f);
  set(breath.contrast.impact, 30.0f, 2.0f, 91.0f);
  set(breath.color.impact, 40.0f, 3.0f, 92.0f);
  set(breath.impact, 80.0f, 4.0f, 93.0f);

  states::GateWeave& weave = state.gate_weave;
  weave.enabled = true;
  weave.auto_zoom = false;
  weave.period = 4;
  weave.length = 10;
  weave.scale = 1.5f;
  weave.translate_x = 0.25f;
  weave.translate_y = -0.125f;
  weave.angle = 0.75f;
  set(weave.translate_curve_x.impact, 15.0f, 1.0f, 90.0f);
  set(weave.translate_curve_y.impact, 25.0f, 2.0f, 91.0f);
  set(weave.rotate.impact, 35.0f, 3.0f, 92.0f);
  set(weave.impact, 70.0f, 4.0f, 93.0f);

  states::FilmDamage& damage = state.film_damage;
  damage.enabled = true;
  set(damage.opacity, 80.0f, 1.0f, 99.0f);
  set(damage.chromaticity, 70.0f, 2.0f, 98.0f);
  set(damage.total_amount, 10.0f, -40.0f, 40.0f);
  damage.period = 2;
  damage.length = 60;
  // On: the reader turns a missing switch off, so only "on" shows that it was read.
  damage.period_jitter = true;
  damage.amount_jitter = false;
  damage.freeze = true;
  // Grows by one per damage type, so no two entries share their numbers: the first gets amount 11
  // with minimum 1, the second amount 12 with minimum 2. A reader that mixed up entries would be
  // noticed.
  float step = 1.0f;
  for (states::PatchState& patch : damage.damage_types) {
    // Toggled, not set to a fixed value, so the switch differs from its default in every entry
    // whichever way that default stands.
    patch.enabled = !patch.enabled;
    // Only the display name changes; the id stays as the default list has it.
    patch.name += " (written)";
    set(patch.amount, 10.0f + step, step, 120.0f);
    set(patch.opacity, 20.0f + step, step, 90.0f);
    set(patch.scale, 30.0f + step, step, 91.0f);
    set(patch.size_balance, 40.0f + step, step, 92.0f);
    set(patch.negative_balance, 50.0f + step, step, 93.0f);
    set(patch.chromaticity, 60.0f + step, step, 94.0f);
    step += 1.0f;
  }
  return state;
}

// The tool object of a written document as the one "profile" of a preset list; `nested` names a
// member whose first occurrence in the list document carries the class version that the State
// document wrote earlier (the gate weave's first time curve follows the film breath's there).
template <typename List>
List read_back(const json& record, std::uint32_t list_version, const char* nested = nullptr) {
  // A copy, because the version may have to be added to it while the caller's document is still
  // needed for the final comparison.
  json profile = record;
  if (nested != nullptr) {
    // The ordered object appends a new key, so the version ends up behind the members already
    // present and not in front of them as in a written document.
    profile[nested]["cereal_class_version"] = 0;
  }
  List list;
  const json item{{"cereal_class_version", list_version}, {"name", "Written"}, {"id", "written"},
                  {"profile", profile}};
  // The group name serves both as the root key and as a member of the list object, and one version
  // number is used for the list and for its single item. json::array states outright that
  // "profiles" is an array, where a bare brace list would leave the choice to the library.
  const json document{{list.group_name,
                       {{"cereal_class_version", list_version},
                        {"revision", 1},
                        {"name", list.name},
                        {"group_name", list.group_name},
                        {"default_id", ""},
                        {"profiles", json::array({item})}}}};
  // dump() without an indent gives compact text, so the reader sees the written keys and values
  // but not the writer's layout.
  std::istringstream in(document.dump());
  const Error error = read_profile_list(list, in);
  EXPECT_FALSE(error) << error.get_message();
  // Not fatal, as the function returns a value. Callers take the entry with at(0), which throws on
  // an empty list and fails the test without reading past the end.
  EXPECT_EQ(list.profiles.size(), 1u);
  return list;
}

TEST_F(StateJson, preset_readers_read_every_written_field_of_the_six_tools) {
  const State written = preset_tools_state();
  const json document = json::parse(write(written))["state"];

  // Starts from defaults and receives only the six tool objects. The remaining sections differ
  // from nothing that is compared, as the final loop looks at these tools alone.
  State read;
  read.grain_options = read_back<states::GrainProfileList>(document["grain_options"], 1).profiles.at(0).profile;
  read.bloom_options = read_back<states::BloomProfileList>(document["bloom_options"], 1).profiles.at(0).profile;
  read.halation_options =
      read_back<states::HalationProfileList>(document["halation_options"], 1).profiles.at(0).profile;
  read.film_breath = read_back<states::FilmBreathProfileList>(document["film_breath"], 1).profiles.at(0).profile;
  read.gate_weave =
      read_back<states::GateWeaveProfileList>(document["gate_weave"], 1, "translate_curve_x").profiles.at(0).profile;
  read.film_damage = read_back<states::FilmDamageProfileList>(document["film_damage"], 3).profiles.at(0).profile;

  // The values read agree with the values written, field by field...
  EXPECT_EQ(read.grain_options.scale.value, 7.0f);
  EXPECT_EQ(read.grain_options.type, states::GrainType::noise);
  EXPECT_EQ(read.bloom_options.bloom.thresholds.min, 5.0f);
  // Compares the whole option, range included, whereas the scale check above looks at the value
  // only.
  EXPECT_EQ(read.halation_options.smoothness, written.halation_options.smoothness);
  EXPECT_EQ(read.gate_weave.translate_y, -0.125f);
  EXPECT_EQ(read.film_damage.get_damage_types(), written.film_damage.get_damage_types());
  EXPECT_TRUE(read.film_damage.freeze);
  EXPECT_TRUE(read.film_damage.period_jitter);

  // ... and, for every written field at once, the records read write the same objects again.
  const json again = json::parse(write(read))["state"];
  // Text comparison also covers key order and the placing of class versions, and a mismatch prints
  // as readable lines. It complements the spot checks above, which would still hold if many other
  // fields were lost.
  for (const char* tool :
       {"grain_options", "bloom_options", "halation_options", "film_breath", "gate_weave", "film_damage"}) {
    EXPECT_EQ(again[tool].dump(2), document[tool].dump(2)) << tool;
  }
}

// --- failures ---

TEST_F(StateJson, a_stream_that_does_not_take_the_document_is_a_file_error) {
  const State state = forms_state();
  // The parent folder is not created, and ofstream does not create folders, so the stream starts
  // out failed.
  const std::filesystem::path missing = scratch_ / "no such folder" / "state.kvpreset";

  std::ofstream unopened(missing, std::ios::binary);
  std::ostringstream bad;
  // Set before the call, so the stream refuses output from the first byte; the check after the
  // loop confirms that its buffer stayed empty.
  bad.setstate(std::ios_base::badbit);
  // No space left: the flush fails.
  std::ofstream full("/dev/full", std::ios::binary);
  // The same, from a stream that reports failures by throwing.
  std::ofstream full_throwing("/dev/full", std::ios::binary);
  // exceptions() looks at the current state at once and throws if a masked bit is already set.
  // This line therefore relies on /dev/full having opened; the device accepts the open and reports
  // the lack of space when data is written.
  full_throwing.exceptions(std::ios_base::badbit | std::ios_base::failbit);

  struct Case {
    const char* name;
    // A reference, since streams cannot be copied; the streams above have to outlive the table.
    std::ostream& out;
  };
  const Case cases[] = {
      {"file in a missing folder", unopened},
      {"stream with badbit", bad},
      {"full device", full},
      {"full device, throwing stream", full_throwing},
  };
  for (const Case& c : cases) {
    const Error error = write_state_json(state, c.out, user_);
    // All four cases must give the same code. For the throwing stream this also means that the
    // exception is turned into a returned Error and does not leave write_state_json.
    EXPECT_EQ(error.code.value(), 605) << c.name;
    EXPECT_NE(error.get_message().find("could not be written"), std::string::npos) << c.name;
  }
  EXPECT_TRUE(bad.str().empty());

  // A good file gets exactly the golden text.
  const std::filesystem::path good = scratch_ / "state.kvpreset";
  {
    // The inner block closes the file before it is read back below; until then the end of the text
    // could still sit in the stream's buffer.
    std::ofstream out(good, std::ios::binary);
    const Error error = write_state_json(state, out, nullptr);
    EXPECT_FALSE(error) << error.get_message();
  }
  EXPECT_EQ(read_file(good), read_file(golden_path));
}

// Plants a path and an exists flag that do not belong to the profile id, then checks that the
// document drops them while the State passed in keeps them.
TEST_F(StateJson, the_written_copy_is_bound_against_the_user_and_the_state_is_not) {
  State state = default_state();
  state.film.profile.id = "not-stored";
  state.film.profile.local_path = "/LUTs/film/previous.mlut";
  state.film.profile.is_exist = true;
  state.print_options.print_media.profile.id = "cineon:film-log";
  std::ostringstream out;
  // An id that storage does not hold is no failure: the document is still written, with the
  // profile marked as not existing.
  ASSERT_FALSE(write_state_json(state, out, user_));
  const json document = json::parse(out.str());
  const json& film = document["state"]["film"];
  EXPECT_EQ(film["profile"]["id"], "not-stored");
  // Not in the (empty, read-only) film storage: the previous file is not kept under the new id.
  EXPECT_EQ(film["profile"]["local_path"], "");
  EXPECT_EQ(film["profile"]["is_exist"], false);
  // The storage and cache folders are filled in from the user even though the profile itself was
  // not found.
  EXPECT_EQ(film["profile"]["storage_dir_path"], user_->get_container_path());
  EXPECT_EQ(film["profile"]["cache_dir_path"], user_->get_film_luts_cache_path());
  // The binding stopped at the film profile: the print flags are the State's own.
  EXPECT_EQ(document["state"]["print_options"]["cineon_print_space"], state.print_options.cineon_print_space);
  // The planted path is still there after the write, so the binding worked on a copy.
  EXPECT_EQ(state.film.profile.local_path, "/LUTs/film/previous.mlut");
  // Read-only storages create no database in the container.
  for (const auto& entry : std::filesystem::directory_iterator(user_->get_container_path())) {
    EXPECT_NE(entry.path().extension(), ".db") << entry.path();
  }
}

}  // namespace
}  // namespace korvesta
