/*
 * Creates a user's container through the UserHolder base, then camera, film and print profile
 * storages over its folder. The path getters add fixed sub-folders to the container path, so they
 * and the storages depend on the base part being constructed first.
 */
#include "korvesta/user/platform/User.h"

#include "korvesta/user/profiles/ProfileStorage.h"

namespace korvesta::platform {

namespace {

constexpr const char* camera_luts = "/LUTs/camera";
constexpr const char* film_luts = "/LUTs/film";
constexpr const char* print_luts = "/LUTs/print";
constexpr const char* cache_folder = "/cache";

}  // namespace

User::User(const std::string& name, std::int32_t flags) : UserHolder(name, std::string(), flags) { create_storages(); }

void User::create_storages() {
  const std::int32_t flags = get_flags();
  camera_storage_ = std::make_shared<camera::ProfileStorage>(get_container_path(), (flags & camera_storage_read_only) != 0);
  // One flag, film_storages_read_only, governs both the film and the print storage; the camera
  // storage has its own.
  film_storage_ = std::make_shared<film::ProfileStorage>(get_container_path(), (flags & film_storages_read_only) != 0);
  print_storage_ = std::make_shared<print::ProfileStorage>(get_container_path(), (flags & film_storages_read_only) != 0);
}

User::~User() = default;

std::string User::get_camera_luts_path(bool relative) const {
  // The relative form keeps its leading slash: /LUTs/camera appended to a container path /a/b
  // gives the absolute form, /a/b/LUTs/camera.
  return relative ? std::string(camera_luts) : get_container_path() + camera_luts;
}

std::string User::get_camera_luts_cache_path() const { return get_container_path() + camera_luts + cache_folder; }

std::string User::get_film_luts_path(bool relative) const {
  return relative ? std::string(film_luts) : get_container_path() + film_luts;
}

std::string User::get_film_luts_cache_path() const { return get_container_path() + film_luts + cache_folder; }

std::string User::get_print_luts_path(bool relative) const {
  return relative ? std::string(print_luts) : get_container_path() + print_luts;
}

std::string User::get_print_luts_cache_path() const { return get_container_path() + print_luts + cache_folder; }

}  // namespace korvesta::platform
