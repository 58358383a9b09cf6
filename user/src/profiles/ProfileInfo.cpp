/*
 * Turns film and camera catalogue records into JSON and back, through from_json and to_json
 * functions that nlohmann::json picks by the argument's type. Each reader insists on an object,
 * fills a fresh local value key by key and moves it into the caller's variable last, so a throw
 * halfway leaves that variable as it was. The key helpers check floating numbers against the
 * field's range before the library converts them. Failures leave as json exceptions for the caller
 * to catch.
 */
#include "korvesta/user/profiles/ProfileInfo.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace korvesta::platform {
namespace {

using json = nlohmann::json;

// Gives the type whose range check_float_fits must test: T itself, or the underlying integer when
// T is an enum. The enum case is a separate specialisation because std::underlying_type_t does not
// compile for other types.
template <typename T>
struct arithmetic_of {
  using type = T;
};
template <typename T>
  requires std::is_enum_v<T>
struct arithmetic_of<T> {
  using type = std::underlying_type_t<T>;
};

// The library converts a floating value into an integer or a narrower float with a plain cast,
// which is undefined for NaN and for values outside the target's range. Refuse those instead.
template <typename T>
void check_float_fits(const json& value) {
  using Target = typename arithmetic_of<T>::type;
  // Strings and containers get an empty check. A double field takes a JSON float unchanged, and
  // for a bool field the library itself throws on a number.
  if constexpr (std::is_arithmetic_v<Target> && !std::is_same_v<Target, bool> && !std::is_same_v<Target, double>) {
    if (!value.is_number_float()) {
      return;
    }
    const double number = value.get<double>();
    bool fits = std::isfinite(number);
    if (fits && std::is_floating_point_v<Target>) {
      fits = std::fabs(number) <= static_cast<double>(std::numeric_limits<Target>::max());
    } else if (fits) {
      // Integers hold (-2^digits, 2^digits) for unsigned types from 0; the truncated value must lie inside.
      const double truncated = std::trunc(number);
      // digits leaves out the sign bit, so the limit is 2^31 for std::int32_t and 65536 for
      // std::uint16_t. For the first, 2147483647.9 truncates to 2147483647 and passes while
      // 2147483648.0 is refused; for the second, -0.5 truncates to zero and passes while -1.0 is
      // refused. A power of two is exact in a double, which the maximum of a 64-bit integer is
      // not.
      const double limit = std::ldexp(1.0, std::numeric_limits<Target>::digits);
      fits = truncated < limit && (std::is_signed_v<Target> ? truncated >= -limit : truncated >= 0.0);
    }
    if (!fits) {
      throw json::type_error::create(302, "type must be number in the field's range, but is " + value.dump(), &value);
    }
  }
}

template <typename T>
void take(const json& object, const char* key, T& field) {
  // at() throws when the key is missing, which is what makes a key read through take() mandatory.
  const json& value = object.at(key);
  check_float_fits<T>(value);
  value.get_to(field);
}

// An absent key leaves the field with the value it already had, here the default of the reader's
// fresh local. A key that is present with null does not count as absent: the null goes to get_to
// like any other value.
template <typename T>
void take_if_present(const json& object, const char* key, T& field) {
  const auto found = object.find(key);
  if (found != object.end()) {
    check_float_fits<T>(*found);
    found->get_to(field);
  }
}

// Needed because find() on an array, string or number simply reports no match, so a reader whose
// keys are all optional would turn such a value into defaults.
void require_object(const json& value) {
  if (!value.is_object()) {
    throw json::type_error::create(302, std::string("type must be object, but is ") + value.type_name(), &value);
  }
}

}  // namespace

namespace film {

void from_json(const json& json_object, ProfileInfo& info) {
  require_object(json_object);
  ProfileInfo read;
  take(json_object, "id", read.id);
  take(json_object, "author", read.author);
  take(json_object, "caption", read.caption);
  take(json_object, "maintainer", read.maintainer);
  take(json_object, "revision", read.revision);
  take(json_object, "url", read.url);
  take(json_object, "file_size", read.file_size);
  take_if_present(json_object, "download_count", read.download_count);
  if (const auto exports = json_object.find("exports"); exports != json_object.end()) {
    // Counters come as a pair: an object without one of them is as broken as a missing key.
    take(*exports, "count", read.exports.count);
    take(*exports, "files", read.exports.files);
  }
  take_if_present(json_object, "updated_at", read.updated_at);
  take(json_object, "datetime", read.datetime);
  take_if_present(json_object, "description", read.description);
  take_if_present(json_object, "tags", read.tags);
  take_if_present(json_object, "local_path", read.local_path);
  take_if_present(json_object, "is_published", read.is_published);
  take_if_present(json_object, "is_photo_enabled", read.is_photo_enabled);
  take_if_present(json_object, "is_video_enabled", read.is_video_enabled);
  take_if_present(json_object, "ISO_index", read.ISO_index);
  take_if_present(json_object, "expand_mode", read.expand_mode);
  take_if_present(json_object, "expand_impact", read.expand_impact);
  take_if_present(json_object, "color_type", read.color_type);
  take_if_present(json_object, "film_type", read.film_type);
  info = std::move(read);
}

// Writes every key that the film reader knows, defaults included, so the mandatory ones are there
// when ProfileStorage reads a stored blob back. A key added to one of the two functions has to be
// added to the other, or its value is lost on the way through the database.
void to_json(json& json_object, const ProfileInfo& info) {
  json_object = json::object();
  json_object["id"] = info.id;
  json_object["author"] = info.author;
  json_object["caption"] = info.caption;
  json_object["url"] = info.url;
  json_object["local_path"] = info.local_path;
  json_object["maintainer"] = info.maintainer;
  json_object["revision"] = info.revision;
  json_object["file_size"] = info.file_size;
  json_object["download_count"] = info.download_count;
  json_object["exports"] = {{"count", info.exports.count}, {"files", info.exports.files}};
  json_object["updated_at"] = info.updated_at;
  json_object["datetime"] = info.datetime;
  json_object["description"] = info.description;
  json_object["tags"] = info.tags;
  json_object["ISO_index"] = info.ISO_index;
  json_object["expand_mode"] = info.expand_mode;
  json_object["expand_impact"] = info.expand_impact;
  json_object["is_published"] = info.is_published;
  json_object["is_video_enabled"] = info.is_video_enabled;
  json_object["is_photo_enabled"] = info.is_photo_enabled;
  json_object["color_type"] = static_cast<std::int32_t>(info.color_type);
  json_object["film_type"] = static_cast<std::int32_t>(info.film_type);
}

}  // namespace film

namespace camera {

// All keys are optional here, unlike in the film reader: {} yields a default ProfileInfo, but a
// present key of the wrong type still throws.
void from_json(const json& json_object, ProfileInfo& info) {
  require_object(json_object);
  ProfileInfo read;
  take_if_present(json_object, "id", read.id);
  take_if_present(json_object, "caption", read.caption);
  take_if_present(json_object, "description", read.description);
  take_if_present(json_object, "url", read.url);
  take_if_present(json_object, "revision", read.revision);
  take_if_present(json_object, "file_size", read.file_size);
  take_if_present(json_object, "updated_at", read.updated_at);
  take_if_present(json_object, "local_path", read.local_path);
  take_if_present(json_object, "is_photo_enabled", read.is_photo_enabled);
  take_if_present(json_object, "is_published", read.is_published);
  take_if_present(json_object, "is_video_enabled", read.is_video_enabled);
  take_if_present(json_object, "vendor_id", read.vendor_id);
  take_if_present(json_object, "model_id", read.model_id);
  take_if_present(json_object, "format_id", read.format_id);
  take_if_present(json_object, "author", read.author);
  take_if_present(json_object, "maintainer", read.maintainer);
  take_if_present(json_object, "tags", read.tags);
  info = std::move(read);
}

void from_json(const json& json_object, VendorInfo& info) {
  require_object(json_object);
  VendorInfo read;
  take_if_present(json_object, "id", read.id);
  take_if_present(json_object, "name", read.name);
  take_if_present(json_object, "caption", read.caption);
  take_if_present(json_object, "description", read.description);
  info = std::move(read);
}

// Each inner pair starts with a string, which is how the library decides to build an object and
// not an array of arrays.
void to_json(json& json_object, const VendorInfo& info) {
  json_object = {{"id", info.id}, {"name", info.name}, {"caption", info.caption}, {"description", info.description}};
}

void from_json(const json& json_object, ModelInfo& info) {
  require_object(json_object);
  ModelInfo read;
  take_if_present(json_object, "id", read.id);
  take_if_present(json_object, "name", read.name);
  take_if_present(json_object, "caption", read.caption);
  take_if_present(json_object, "description", read.description);
  take_if_present(json_object, "formats", read.formats);
  take_if_present(json_object, "vendor_id", read.vendor_id);
  info = std::move(read);
}

void to_json(json& json_object, const ModelInfo& info) {
  json_object = {{"id", info.id},           {"name", info.name},       {"caption", info.caption},
                 {"description", info.description}, {"formats", info.formats}, {"vendor_id", info.vendor_id}};
}

}  // namespace camera

}  // namespace korvesta::platform
