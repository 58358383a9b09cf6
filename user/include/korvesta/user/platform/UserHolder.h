#pragma once

// The per-user container: the folder that holds everything of one user of one plug-in (profile
// databases, LUT folders, the OpenCL binary cache, "preferences.json"), and the preferences file.
//
// The container is the base folder (KORVESTA_USER_LOCAL when set and not empty, else the user's
// data folder: XDG_DATA_HOME, else $HOME/.local/share) followed by "/korvesta/" and the container
// name. Missing folders are created owner-only (0700).
//
// "preferences.json" holds a MessagePack document (a map from keys to values), whatever its
// extension says. Nothing is cached: every operation reads the whole file, every write replaces it
// atomically with an owner-only file. All operations on preferences files of the process are
// serialised by one mutex, and none of them throws.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "korvesta/base/Error.h"
#include "korvesta/base/Platform.h"

namespace korvesta::platform {

namespace impl {
class UserHolder;
}  // namespace impl

class UserHolder : public std::enable_shared_from_this<UserHolder> {
 public:
  // Flag bit: preferences are only read, never written (not even repaired on disk).
  static constexpr std::int32_t preferences_read_only = 2;

  // Finds and creates the container `name`. With a non-empty `legacy_name`, a container without a
  // preferences file takes a copy of base folder + "/" + legacy_name + "/preferences.json".
  UserHolder(const std::string& name, const std::string& legacy_name, std::int32_t flags);
  virtual ~UserHolder();

  UserHolder(const UserHolder&) = delete;
  UserHolder& operator=(const UserHolder&) = delete;

  virtual std::string get_name() const;
  // The container folder, without a trailing separator.
  virtual std::string get_container_path() const;
  virtual std::string get_preferences_path() const;
  // The value stored under `key`; null when the file is missing or empty, when the document is not
  // a map or has no such key. A file that cannot be decoded gives data_error (604).
  virtual expected<nlohmann::json> get_preference(const std::string& key) const;
  // Stores `value` under `key` and replaces the file. Refused with data_error (604) "Preference db is
  // read only" in read-only mode; a file that cannot be decoded, or whose document is neither null
  // nor a map, gives data_error (604) and stays untouched.
  virtual Error set_preference(const nlohmann::json& value, const std::string& key);
  // Code 0 when the preferences file can be read (a missing file can), else the read's error.
  virtual Error check_preferences() const;

  std::int32_t get_flags() const { return flags_; }

 private:
  std::int32_t flags_;
  std::shared_ptr<impl::UserHolder> impl_;
};

// The base folder of every container: KORVESTA_USER_LOCAL when set and not empty (taken as it is),
// else the user's data folder.
std::string container_base_folder();

// The folder of the container `name`: the base folder followed by "/korvesta/" and the name.
std::string container_folder(const std::string& name);

}  // namespace korvesta::platform
