#pragma once

// The process-wide caches of loaded profile LUT files: camera profiles and film (and print-film)
// profiles, one entry per (file path, stream space type and id, kind, command queue, the queue's
// context). An entry retains the queue's context, so a freed queue whose handle comes back on
// another context never reaches this one's textures. Only a profile that loaded is kept: a missing,
// unreadable or failing file is asked again at the next request. Entries live until clear().

#include <CL/cl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/framework/pipeline/ProfileSource.h"

namespace korvesta {

class ProfileCache {
 public:
  ProfileCache() = default;
  ~ProfileCache();
  ProfileCache(const ProfileCache&) = delete;
  ProfileCache& operator=(const ProfileCache&) = delete;

  // Null for an empty path, a path that is not a regular file, a file that does not read or a
  // profile that does not load; each but the empty path is logged.
  std::shared_ptr<CameraProfile> get_camera_profile(cl_command_queue command_queue, const std::string& file_path,
                                                    const std::string& cache_dir, const KRVS_StreamSpace& space,
                                                    std::int32_t kind);
  std::shared_ptr<FilmProfile> get_film_profile(cl_command_queue command_queue, const std::string& file_path,
                                                const std::string& cache_dir, const KRVS_StreamSpace& space,
                                                std::int32_t kind);
  void clear();
  std::size_t size() const;

 private:
  using Key = std::tuple<std::string, std::int32_t, std::string, std::int32_t, cl_command_queue, cl_context>;
  struct Entry {
    std::shared_ptr<void> profile;
    cl_context context = nullptr;  // retained
  };
  static bool make_key(cl_command_queue queue, const std::string& path, const KRVS_StreamSpace& space,
                       std::int32_t kind, Key& key);
  void store(const Key& key, std::shared_ptr<void> profile);

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
};

ProfileCache& camera_profile_cache();
ProfileCache& film_profile_cache();
// Clears the camera cache, then the film cache.
void clear_profile_caches();

// The profile source over the two caches, for set_profile_source.
std::shared_ptr<ProfileSource> make_profile_cache_source();

}  // namespace korvesta
