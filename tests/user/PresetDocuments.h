/*
 * Builds preset index documents as JSON values, turns them into text and feeds them to the profile
 * list reader. The record builders each return a full record, which a test changes or cuts down
 * before it goes through item() and then document(). Class versions are put in at that last step,
 * so edits to a record come first. read() dumps the document and passes it to read_text(), which
 * returns the reader's Error and leaves the list for the test to look into. The file helpers and
 * LogCapture stand apart from this path and work on disk.
 */
#pragma once

// Preset index documents for the repository tests: default tool records in their file form, and the
// list around them with "cereal_class_version" where a written document has it (the list, the first
// item and the first record).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvesta/base/Log.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace korvesta::test {

using json = nlohmann::ordered_json;

// The arguments are doubles, so option(20) is dumped as value 20.0 with the range 0.0 to 100.0.
// The range is not checked or sorted: option(75, 100, 0) keeps min 100 and max 0, as the grain
// record needs it.
inline json option(double value, double min = 0, double max = 100) {
  return json{{"value", value}, {"min", min}, {"max", max}};
}

inline json grain_record() {
  return json{{"scale", option(1, 1, 48)},
              {"enabled", true},
              {"canvas_size", {{"width", 5200}, {"height", 3100}}},
              {"amount", option(20)},
              {"shadows", option(50)},
              {"midtones", option(75)},
              {"highlights", option(50)},
              {"color", option(50)},
              {"cluster_size", 1.6},
              {"rotation", 1.0},
              {"is_colored", true},
              {"is_clustered", true},
              {"resolution_factor", option(75, 100, 0)},
              {"resolution_type", 0},
              {"type", 0}};
}

inline json halation_record() {
  return json{{"enabled", false},
              {"basic_size", 1080},
              {"mask_view", {{"mode", false}, {"level", 1.0}}},
              {"exposure", {{"threshold", option(80)}, {"low", option(0)}, {"high", option(80)}}},
              {"local_diffusion", option(15)},
              {"hue", option(50)},
              {"power", option(40)},
              {"blue_compensation", option(0)},
              {"global_diffusion", option(15)},
              {"opacity", option(80)},
              {"smoothness", option(0)}};
}

inline json bloom_record() {
  return json{{"enabled", false},
              {"mask_view", {{"mode", false}, {"level", 1.0}}},
              {"basic_size", 1080},
              {"lights_mask_level", option(100)},
              {"edges_mask", {{"edge_radius", 5}, {"edge_width", 4}, {"edge_strength", 2}, {"details_radius", option(50)}}},
              {"bloom",
               {{"thresholds", {{"upper_value", 80}, {"min", 0}, {"max", 100}}},
                {"diffusion_amount", option(70)},
                {"brightness_amplify", option(50)},
                {"inverse_mask", {{"edge_radius", 32}}}}},
              {"falloff", option(30)},
              {"saturation", option(100)},
              {"impact", option(60)}};
}

inline json curve(double impact) { return json{{"impact", option(impact)}}; }

inline json film_breath_record() {
  return json{{"enabled", false},     {"period", 3},          {"length", 24},      {"exposure", curve(10)},
              {"contrast", curve(10)}, {"color", curve(10)}, {"impact", option(100)}};
}

// The period has to stay an integer here: the reader refuses 3.0 for it, while scale is accepted
// as 1.0 or as 2.
inline json gate_weave_record() {
  return json{{"enabled", false},         {"auto_zoom", true},
              {"period", 3},              {"length", 24},
              {"scale", 1.0},             {"translate_x", 0.0},
              {"translate_y", 0.0},       {"angle", 0.0},
              {"translate_curve_x", curve(10)}, {"translate_curve_y", curve(10)},
              {"rotate", curve(5)},       {"impact", option(100)}};
}

inline json damage_type(const std::string& id, const std::string& name, double amount) {
  return json{{"enabled", true},
              {"id", id},
              {"name", name},
              {"amount", option(amount, 0, 128)},
              {"opacity", option(100)},
              {"scale", option(50)},
              {"size_balance", option(50)},
              {"negative_balance", option(0)},
              {"chromaticity", option(100)}};
}

// The inner braces become a JSON array because their elements are objects, not pairs of key and
// value. The order dust, hairs, scratches matters to tests that swap or index the types by
// position.
inline json film_damage_record() {
  return json{{"enabled", false},
              {"opacity", option(100)},
              {"chromaticity", option(100)},
              {"total_amount", option(0, -50, 50)},
              {"period", 1},
              {"length", 120},
              {"damage_types",
               {damage_type("dust", "Dust", 4), damage_type("hairs", "Hairs", 4), damage_type("scratches", "Scratches", 2)}},
              {"amount_jitter", true},
              {"freeze", false},
              {"period_jitter", true}};
}

inline json item(const std::string& name, const std::string& id, json record) {
  return json{{"name", name}, {"id", id}, {"profile", std::move(record)}};
}

// Adds the class versions a written document carries: the list, the first item and its record.
// The first time curve and the first damage type carry theirs inside the record already when the
// caller wants them; `first_nested` names such a member of the first record ("exposure",
// "translate_curve_x", or "damage_types" for its first element).
inline json document(const std::string& kind, std::vector<json> items, std::uint32_t record_version,
                     std::uint32_t list_version = 1, const std::string& first_nested = {}) {
  // front() needs an element, so a document without items carries the list's version alone.
  if (!items.empty()) {
    // A reference into the vector: these changes must be made before the items are moved into the
    // document below.
    json& first = items.front();
    first["cereal_class_version"] = list_version;
    first["profile"]["cereal_class_version"] = record_version;
    if (first_nested == "damage_types") {
      // The record must already hold a damage_types array with an element, since operator[] would
      // add a missing member instead of failing.
      first["profile"]["damage_types"][0]["cereal_class_version"] = 2;
    } else if (!first_nested.empty()) {
      // The name has to match a member of the record; a misspelt one would be added as a new
      // object that holds nothing but the version.
      first["profile"][first_nested]["cereal_class_version"] = 0;
    }
  }
  // `kind` serves twice, as the single top-level key and as the group name. Items after the first
  // go in as they came, without versions.
  return json{{kind,
               {{"cereal_class_version", list_version},
                {"name", "test"},
                {"group_name", kind},
                {"revision", 1},
                {"default_id", ""},
                {"profiles", std::move(items)}}}};
}

template <typename List>
Error read_text(List& list, const std::string& text) {
  std::istringstream in(text);
  return read_profile_list(list, in);
}

// Going through text keeps the difference between 3 and 3.0, which the reader's type checks depend
// on.
template <typename List>
Error read(List& list, const json& doc) {
  return read_text(list, doc.dump());
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once. Binary mode keeps line ends as given.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sends the plug-in log of one test to its own file.
class LogCapture {
 public:
  // The parameter has been moved from by the time the body runs, so the body must use path_.
  explicit LogCapture(std::filesystem::path path) : path_(std::move(path)) {
    detail::reset_plugin_log_for_testing(path_.string());
  }
  // Goes back to the standard log path, not to whichever path was set before, so captures should
  // not be nested.
  ~LogCapture() { detail::reset_plugin_log_for_testing(plugin_log_path()); }
  // A copy would reset the log on its own destruction while the first capture was still in use.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return read_file(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace korvesta::test
