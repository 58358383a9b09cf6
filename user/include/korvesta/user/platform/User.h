#pragma once

// The plug-in's user object: the per-user container with the user's three profile storages and
// the folders of the profile LUT files and their caches. One per process, shared by the factory,
// every instance and every context.

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/user/platform/UserHolder.h"

namespace korvesta::platform {

namespace film {
class ProfileStorage;
}  // namespace film
namespace print {
class ProfileStorage;
}  // namespace print
namespace camera {
class ProfileStorage;
}  // namespace camera

class User : public UserHolder {
 public:
  // Flag bits besides UserHolder::preferences_read_only.
  static constexpr std::int32_t film_storages_read_only = 4;  // film and print databases
  static constexpr std::int32_t camera_storage_read_only = 8;
  // What the plug-in's factory passes: every database read-only, preferences writable.
  static constexpr std::int32_t plugin_flags = film_storages_read_only | camera_storage_read_only;

  // The container `name` (the plug-in identifier), created when missing. Build it with make_shared.
  User(const std::string& name, std::int32_t flags);
  ~User() override;

  // The storages the user holds, created with the user: camera read-only with flag 8, film and
  // print read-only with flag 4.
  const std::shared_ptr<camera::ProfileStorage>& get_camera_storage() const { return camera_storage_; }
  const std::shared_ptr<film::ProfileStorage>& get_film_storage() const { return film_storage_; }
  const std::shared_ptr<print::ProfileStorage>& get_print_storage() const { return print_storage_; }

  // The LUT folders: container path + "/LUTs/camera" (only "/LUTs/camera" with `relative`), and
  // likewise "film" and "print"; the cache folders add "/cache". Nothing is created.
  virtual std::string get_camera_luts_path(bool relative) const;
  virtual std::string get_camera_luts_cache_path() const;
  virtual std::string get_film_luts_path(bool relative) const;
  virtual std::string get_film_luts_cache_path() const;
  virtual std::string get_print_luts_path(bool relative) const;
  virtual std::string get_print_luts_cache_path() const;

 private:
  void create_storages();

  std::shared_ptr<film::ProfileStorage> film_storage_;
  std::shared_ptr<print::ProfileStorage> print_storage_;
  std::shared_ptr<camera::ProfileStorage> camera_storage_;
};

}  // namespace korvesta::platform
