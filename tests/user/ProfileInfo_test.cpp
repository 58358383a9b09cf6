/*
 * Checks how profile descriptions are read from and written to JSON, and how MessagePack bytes are
 * decoded. The film reader is driven by a table: each case edits a fresh minimal description, and
 * read_film() gives back either a filled record or the text of the error. Further tests send
 * records through encode_msgpack() and decode_msgpack() to see that no field is lost and that NaN
 * is refused. The camera, vendor and model readers get a shorter check, and the decoder is tested
 * against malformed and deeply nested input.
 */
#include "korvesta/user/profiles/ProfileInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "korvesta/user/profiles/MessagePack.h"

namespace korvesta::platform {
namespace {

using json = nlohmann::json;

// Holds exactly the eight keys a film description cannot do without. Each has a case in the table
// that erases it and expects an error, so a new required key belongs here and in the table.
json minimal_film() {
  return json::parse(R"({"id":"kodak-vision3-250d","author":"a","caption":"Vision","maintainer":"m",
                         "revision":2,"url":"u","file_size":10,"datetime":5})");
}

// What reading a film description gives: the error message, or empty with the record checked.
std::string read_film(const json& object, film::ProfileInfo& info) {
  try {
    // get() builds a complete record before the assignment, so `info` keeps its old value when the
    // reader throws.
    info = object.get<film::ProfileInfo>();
    return {};
  } catch (const json::exception& error) {
    return error.what();
  }
}

// Exactly one of `error` and `check` is used. Error cases leave `check` empty, and calling an
// empty std::function would throw, so the loop calls it only when `error` is nullptr.
struct FilmCase {
  const char* name;
  std::function<void(json&)> edit;
  const char* error;  // substring of the message; nullptr: reads
  std::function<void(const film::ProfileInfo&)> check;
};

TEST(ProfileInfo, film_reader_table) {
  // Conversion is not equally lenient for all fields. A boolean is taken as 1 for revision and
  // expand_impact but refused for datetime, file_size and film_type, and the number 1 is refused
  // for is_published. Fractions are cut off, so 3.9 gives 3, while values outside a field's type
  // are errors: 2^63 is one more than a signed 64-bit integer can hold.
  const FilmCase cases[] = {
      {"minimal", [](json&) {}, nullptr,
       [](const film::ProfileInfo& info) {
         EXPECT_EQ(info.id, "kodak-vision3-250d");
         EXPECT_EQ(info.local_path, "");
         EXPECT_EQ(info.expand_mode, -1);
         EXPECT_EQ(info.updated_at, 0);
         EXPECT_FALSE(info.is_published);
         EXPECT_TRUE(info.is_photo_enabled);
         EXPECT_TRUE(info.is_video_enabled);
       }},
      {"revision 3.9 truncates", [](json& j) { j["revision"] = 3.9; }, nullptr,
       [](const film::ProfileInfo& info) { EXPECT_EQ(info.revision, 3); }},
      {"revision true is 1", [](json& j) { j["revision"] = true; }, nullptr,
       [](const film::ProfileInfo& info) { EXPECT_EQ(info.revision, 1); }},
      {"expand_impact true is 1", [](json& j) { j["expand_impact"] = true; }, nullptr,
       [](const film::ProfileInfo& info) { EXPECT_EQ(info.expand_impact, 1.0f); }},
      {"exports both counters", [](json& j) { j["exports"] = {{"count", 3}, {"files", 4}}; }, nullptr,
       [](const film::ProfileInfo& info) {
         EXPECT_EQ(info.exports.count, 3u);
         EXPECT_EQ(info.exports.files, 4u);
       }},
      {"missing datetime", [](json& j) { j.erase("datetime"); }, "key 'datetime' not found", {}},
      {"missing id", [](json& j) { j.erase("id"); }, "key 'id' not found", {}},
      {"missing author", [](json& j) { j.erase("author"); }, "key 'author' not found", {}},
      {"missing caption", [](json& j) { j.erase("caption"); }, "key 'caption' not found", {}},
      {"missing maintainer", [](json& j) { j.erase("maintainer"); }, "key 'maintainer' not found", {}},
      {"missing revision", [](json& j) { j.erase("revision"); }, "key 'revision' not found", {}},
      {"missing url", [](json& j) { j.erase("url"); }, "key 'url' not found", {}},
      {"missing file_size", [](json& j) { j.erase("file_size"); }, "key 'file_size' not found", {}},
      {"exports without files", [](json& j) { j["exports"] = {{"count", 1}}; }, "key 'files' not found", {}},
      {"exports without count", [](json& j) { j["exports"] = {{"files", 1}}; }, "key 'count' not found", {}},
      {"is_published 1", [](json& j) { j["is_published"] = 1; }, "type must be boolean, but is number", {}},
      {"datetime true", [](json& j) { j["datetime"] = true; }, "type must be number, but is boolean", {}},
      {"file_size true", [](json& j) { j["file_size"] = true; }, "type must be number, but is boolean", {}},
      {"film_type true", [](json& j) { j["film_type"] = true; }, "type must be number, but is boolean", {}},
      {"tags array", [](json& j) { j["tags"] = json::array({"a"}); }, "type must be string, but is array", {}},
      {"caption number", [](json& j) { j["caption"] = 4; }, "type must be string, but is number", {}},
      {"revision beyond int32", [](json& j) { j["revision"] = 3e10; }, "in the field's range", {}},
      {"file_size negative float", [](json& j) { j["file_size"] = -1.5; }, "in the field's range", {}},
      {"datetime 2^63", [](json& j) { j["datetime"] = 9223372036854775808.0; }, "in the field's range", {}},
      {"expand_impact beyond float", [](json& j) { j["expand_impact"] = 1e300; }, "in the field's range", {}},
      {"not an object", [](json& j) { j = json::array(); }, "type must be object, but is array", {}},
  };
  for (const FilmCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for every case, since an edit may erase keys or replace the whole document.
    json object = minimal_film();
    c.edit(object);
    film::ProfileInfo info;
    const std::string error = read_film(object, info);
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      // Stops the test on an unexpected error, because `info` would then hold defaults and the
      // checks would report misleading differences.
      ASSERT_EQ(error, "");
      c.check(info);
    }
  }
}

TEST(ProfileInfo, nan_from_message_pack_is_refused_for_every_numeric_field_kind) {
  // JSON text cannot carry NaN, MessagePack can.
  for (const char* key : {"revision", "file_size", "datetime", "expand_impact", "film_type"}) {
    SCOPED_TRACE(key);
    json object = minimal_film();
    object[key] = std::numeric_limits<double>::quiet_NaN();
    const json decoded = decode_msgpack(encode_msgpack(object));
    film::ProfileInfo info;
    EXPECT_NE(read_film(decoded, info).find("in the field's range"), std::string::npos);
  }
}

TEST(ProfileInfo, written_film_description_reads_back_equal_through_message_pack) {
  film::ProfileInfo info;
  info.id = "kodak-vision3-250d";
  info.url = "https://example.invalid/f.xmp";
  // Values are picked to differ from the defaults and to strain the types: 2^40 does not fit in 32
  // bits, and the download count of 4000000000 fits in 32 bits only when unsigned. A field that
  // was dropped or narrowed on the way makes the final comparison fail.
  info.file_size = 1ull << 40;
  info.revision = -7;
  info.updated_at = -100;
  info.local_path = "LUTs/film/k.xmp";
  info.caption = "Vision3 250D";
  info.description = "d";
  info.author = "a";
  info.maintainer = "m";
  info.tags = "t1,t2";
  info.is_published = true;
  info.is_photo_enabled = false;
  info.is_video_enabled = false;
  info.download_count = 4000000000u;
  info.datetime = 1700000000;
  info.ISO_index = 250;
  info.expand_mode = 3;
  info.expand_impact = 0.25f;
  info.color_type = film::ColorType{2};
  info.film_type = film::FilmType{-1};
  info.exports = {5, 6};

  const json written = info;
  // One key for each of the 22 members set above, with the two export counters nested under a
  // single key. A new written field changes this number.
  EXPECT_EQ(written.size(), 22u);
  const auto bytes = encode_msgpack(written);
  EXPECT_EQ(decode_msgpack(bytes).get<film::ProfileInfo>(), info);
}

TEST(ProfileInfo, camera_vendor_and_model_readers) {
  // Unlike the film reader, the camera reader has no required keys: an empty object gives the
  // default record.
  const auto empty = json::object().get<camera::ProfileInfo>();
  EXPECT_EQ(empty, camera::ProfileInfo{});
  EXPECT_FALSE(empty.is_published);
  EXPECT_TRUE(empty.is_photo_enabled);
  EXPECT_TRUE(empty.is_video_enabled);

  const auto camera = json::parse(R"({"id":"c","vendor_id":"v","model_id":"m","format_id":"f","revision":true})")
                          .get<camera::ProfileInfo>();
  EXPECT_EQ(camera.vendor_id, "v");
  EXPECT_EQ(camera.format_id, "f");
  EXPECT_EQ(camera.revision, 1);

  camera::ModelInfo model{"id", "n", "c", "d", {"ProRes", "RAW"}, "v"};
  // Parentheses matter here: json{model} would go through the initializer-list constructor and
  // could wrap the object in an array.
  EXPECT_EQ(json(model).get<camera::ModelInfo>(), model);
  camera::VendorInfo vendor{"id", "n", "c", "d"};
  EXPECT_EQ(json(vendor).get<camera::VendorInfo>(), vendor);

  // `formats` has to be an array, and its elements have to be strings. Neither a bare string nor a
  // number inside the array is converted.
  EXPECT_THROW(json::parse(R"({"formats":"ProRes"})").get<camera::ModelInfo>(), json::type_error);
  EXPECT_THROW(json::parse(R"({"formats":[1]})").get<camera::ModelInfo>(), json::type_error);
}

TEST(MessagePack, decoding_is_strict_and_bounded) {
  const auto one = encode_msgpack(json{{"a", 1}});
  EXPECT_EQ(decode_msgpack(one), (json{{"a", 1}}));

  auto trailing = one;
  // The extra byte is a valid MessagePack value (nil) on its own, so the error comes from data
  // left over after the first value.
  trailing.push_back(0xc0);
  EXPECT_THROW(decode_msgpack(trailing), json::parse_error);
  // The first byte announces an array of two elements, but only one follows.
  EXPECT_THROW(decode_msgpack(std::vector<std::uint8_t>{0x92, 0x01}), json::parse_error);
  EXPECT_THROW(decode_msgpack(std::vector<std::uint8_t>{}), json::parse_error);

  // A million nested one-element arrays would overflow the decoder's stack.
  std::vector<std::uint8_t> deep(1000000, 0x91);
  deep.push_back(0x01);
  EXPECT_THROW(decode_msgpack(deep), json::parse_error);

  // Probes the limit from both sides: exactly msgpack_max_depth nested arrays decode, and one more
  // wrapped around them is refused.
  std::vector<std::uint8_t> allowed(msgpack_max_depth, 0x91);
  allowed.push_back(0x01);
  EXPECT_NO_THROW(decode_msgpack(allowed));
  allowed.insert(allowed.begin(), 0x91);
  EXPECT_THROW(decode_msgpack(allowed), json::parse_error);
}

}  // namespace
}  // namespace korvesta::platform
