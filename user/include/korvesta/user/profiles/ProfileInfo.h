#pragma once

// The descriptions of downloaded profiles, camera vendors and camera models. The profile databases
// keep them as the MessagePack form of their JSON objects in a row's data column.
//
// Readers build a record with its defaults and take the keys through nlohmann's own conversions,
// so the field types decide what a value may be: a string field takes only a string, a bool only a
// boolean; numbers go into numeric fields with floating values truncated toward zero, and the 32-bit
// fields also take a boolean as 0 or 1 while the 64-bit fields and the enumerations do not. A
// floating value that is NaN or outside a field's range is refused like a value of the wrong type
// rather than converted. Every failure throws the JSON library's exception (out_of_range for a
// missing required key, type_error for a wrong type); the storages that call the readers catch it.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvesta::platform {

struct ProfileInfo {
  std::string id;
  std::string url;
  std::uint64_t file_size = 0;
  std::int32_t revision = 0;
  std::int64_t updated_at = 0;
  std::string local_path;
  std::string caption;
  std::string description;
  std::string author;
  std::string maintainer;
  std::string tags;
  bool is_published = false;
  bool is_photo_enabled = true;
  bool is_video_enabled = true;

  bool operator==(const ProfileInfo&) const = default;
};

namespace film {

// Stored and compared as their integer values; nothing here gives them a meaning.
enum class ColorType : std::int32_t {};
enum class FilmType : std::int32_t {};

struct ExportCounters {
  std::uint32_t count = 0;
  std::uint32_t files = 0;

  bool operator==(const ExportCounters&) const = default;
};

// A film or print profile.
struct ProfileInfo : platform::ProfileInfo {
  std::uint32_t download_count = 0;
  std::int64_t datetime = 0;
  std::uint32_t ISO_index = 0;
  // -1: not yet read from the LUT file's expansion attributes.
  std::int32_t expand_mode = -1;
  float expand_impact = 0.0f;
  ColorType color_type{};
  FilmType film_type{};
  ExportCounters exports;

  bool operator==(const ProfileInfo&) const = default;
};

// Required: "id", "author", "caption", "maintainer", "revision", "url", "file_size", "datetime";
// "exports", when present, must hold both "count" and "files". Every other key is optional.
void from_json(const nlohmann::json& json, ProfileInfo& info);
// Writes every key, so a written description always reads back.
void to_json(nlohmann::json& json, const ProfileInfo& info);

}  // namespace film

namespace camera {

struct ProfileInfo : platform::ProfileInfo {
  std::string vendor_id;
  std::string model_id;
  std::string format_id;

  bool operator==(const ProfileInfo&) const = default;
};

struct VendorInfo {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;

  bool operator==(const VendorInfo&) const = default;
};

struct ModelInfo {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;
  std::vector<std::string> formats;
  std::string vendor_id;

  bool operator==(const ModelInfo&) const = default;
};

// Every key of the camera records is optional.
void from_json(const nlohmann::json& json, ProfileInfo& info);
void from_json(const nlohmann::json& json, VendorInfo& info);
void to_json(nlohmann::json& json, const VendorInfo& info);
void from_json(const nlohmann::json& json, ModelInfo& info);
void to_json(nlohmann::json& json, const ModelInfo& info);

}  // namespace camera

}  // namespace korvesta::platform
