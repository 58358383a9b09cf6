/*
 * Loads camera and film LUT files into profiles for an OpenCL command queue and keeps them for
 * reuse. A request checks the path, then under the mutex builds a key, looks for an entry and, on
 * a miss, loads the file, builds the profile and stores it. Two process-wide ProfileCache objects,
 * one for each profile type, serve CacheSource, which adapts them to the ProfileSource interface.
 * A failed load is logged and returned as null, and nothing is stored for it. Entries stay until
 * clear runs.
 */
#include "korvesta/user/ProfileCache.h"

#include <filesystem>
#include <utility>

#include "korvesta/base/Log.h"
#include "korvesta/framework/pipeline/CameraProfileLut.h"
#include "korvesta/framework/pipeline/FilmProfileLuts.h"
#include "korvesta/user/profiles/LutXmpFile.h"

namespace korvesta {

namespace {

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A reference without a profile file names only its storage folder: nothing to load and nothing
// wrong, so nothing is logged (a render asks at every frame).
bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Holds no state, so sources made separately share the same two caches.
class CacheSource : public ProfileSource {
 public:
  std::shared_ptr<CameraProfile> get_camera_profile(cl_command_queue command_queue, const std::string& lut_path,
                                                    const std::string& cache_dir, const KRVS_StreamSpace& space,
                                                    std::int32_t space_mode) override {
    return camera_profile_cache().get_camera_profile(command_queue, lut_path, cache_dir, space, space_mode);
  }
  std::shared_ptr<FilmProfile> get_film_profile(cl_command_queue command_queue, const std::string& lut_path,
                                                const std::string& cache_dir, const KRVS_StreamSpace& space,
                                                std::int32_t space_mode) override {
    return film_profile_cache().get_film_profile(command_queue, lut_path, cache_dir, space, space_mode);
  }
};

}  // namespace

ProfileCache::~ProfileCache() { clear(); }

// A null queue is accepted and gives a key with a null context; only a failed query on a real
// queue returns false. The key has neither a file time stamp nor cache_dir, so a file rewritten
// under the same path is served from the old entry until clear.
bool ProfileCache::make_key(cl_command_queue queue, const std::string& path, const KRVS_StreamSpace& space,
                            std::int32_t kind, Key& key) {
  cl_context context = nullptr;
  if (queue && clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS) {
    return false;
  }
  key = Key(path, static_cast<std::int32_t>(space.type), space.id, kind, queue, context);
  return true;
}

// Call with mutex_ held and after a lookup that found nothing, since emplace leaves an existing
// entry as it is.
void ProfileCache::store(const Key& key, std::shared_ptr<void> profile) {
  Entry entry;
  entry.profile = std::move(profile);
  entry.context = std::get<cl_context>(key);
  if (entry.context) {
    // The key compares contexts by handle. Retaining the context keeps that handle from being
    // freed and given to a new context while the entry exists.
    clRetainContext(entry.context);
  }
  entries_.emplace(key, std::move(entry));
}

std::shared_ptr<CameraProfile> ProfileCache::get_camera_profile(cl_command_queue command_queue,
                                                                const std::string& file_path,
                                                                const std::string& cache_dir,
                                                                const KRVS_StreamSpace& space, std::int32_t kind) {
  if (file_path.empty()) {
    return nullptr;
  }
  if (is_folder(file_path)) {
    return nullptr;
  }
  if (!is_regular_file(file_path)) {
    plugin_log_error(true, " **********  Camera Profile Cache error: file %s not found", file_path.c_str());
    return nullptr;
  }
  // Held through the load, so threads asking for the same profile build it once; requests for
  // other keys of this cache wait meanwhile too.
  std::lock_guard lock(mutex_);
  Key key;
  if (!make_key(command_queue, file_path, space, kind, key)) {
    plugin_log_error(true, " **********  Camera Profile Cache error: %s", "command queue has no context");
    return nullptr;
  }
  if (const auto found = entries_.find(key); found != entries_.end()) {
    // Entries are stored without their type and the key doesn't record it, so this cast is valid
    // only while one ProfileCache object serves a single profile type.
    return std::static_pointer_cast<CameraProfile>(found->second.profile);
  }
  auto file = CLutXmpFile::load(file_path, cache_dir, false);
  if (!file) {
    plugin_log_error(true, " **********  Camera Profile Cache error: %s", file.error().get_message().c_str());
    return nullptr;
  }
  auto profile = std::make_shared<CameraProfile>(command_queue, space, kind, false);
  if (Error error = profile->load(file->get_payload())) {
    // Not kept: the next request reads the file again.
    plugin_log_error(true, " **********  Camera Profile Cache error: %s", error.get_message().c_str());
    return nullptr;
  }
  store(key, profile);
  return profile;
}

// Takes the same steps as get_camera_profile, with the same locking and key. The path checks run
// before the lookup: once a file is deleted, its cached profile is no longer returned.
std::shared_ptr<FilmProfile> ProfileCache::get_film_profile(cl_command_queue command_queue,
                                                            const std::string& file_path, const std::string& cache_dir,
                                                            const KRVS_StreamSpace& space, std::int32_t kind) {
  if (file_path.empty()) {
    return nullptr;
  }
  if (is_folder(file_path)) {
    return nullptr;
  }
  if (!is_regular_file(file_path)) {
    plugin_log_error(true, " **********  Film Profile Cache error: file %s not found", file_path.c_str());
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  Key key;
  if (!make_key(command_queue, file_path, space, kind, key)) {
    plugin_log_error(true, " **********  Film Profile Cache error: %s", "command queue has no context");
    return nullptr;
  }
  if (const auto found = entries_.find(key); found != entries_.end()) {
    return std::static_pointer_cast<FilmProfile>(found->second.profile);
  }
  auto file = MLutXmpFile::load(file_path, cache_dir, false);
  if (!file) {
    plugin_log_error(true, " **********  Film Profile Cache error: %s", file.error().get_message().c_str());
    return nullptr;
  }
  plugin_log_info(" **********  Film Profile Cache load: %s: %s from cache dir: %s", file->get_id().c_str(),
                  file_path.c_str(), cache_dir.c_str());
  auto profile = std::make_shared<FilmProfile>(command_queue, 2, space, kind, false);
  if (Error error = profile->load(file->get_payloads())) {
    plugin_log_error(true, " **********  Film Profile Cache error: %s", error.get_message().c_str());
    return nullptr;
  }
  store(key, profile);
  return profile;
}

void ProfileCache::clear() {
  std::map<Key, Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and destroyed after it, so freeing the profiles doesn't block
    // other requests. Callers that still hold a profile keep it alive.
    dropped.swap(entries_);
  }
  for (auto& [key, entry] : dropped) {
    // Profile first: if this was its last owner, it is destroyed while the context is still
    // retained.
    entry.profile.reset();
    if (entry.context) {
      clReleaseContext(entry.context);
    }
  }
}

std::size_t ProfileCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ProfileCache& camera_profile_cache() {
  static ProfileCache cache;
  return cache;
}

ProfileCache& film_profile_cache() {
  static ProfileCache cache;
  return cache;
}

void clear_profile_caches() {
  camera_profile_cache().clear();
  film_profile_cache().clear();
}

std::shared_ptr<ProfileSource> make_profile_cache_source() { return std::make_shared<CacheSource>(); }

}  // namespace korvesta
