#pragma once

// The user's profile databases in the per-user container: film and print profiles
// ("film_profiles_1_4.db", "print_profiles_1_4.db") and camera profiles ("camera_profile_1_4.db").
// Every operation opens its own connection and closes it at the end. A writable storage waits up to
// 10 s for a lock another process holds; a read-only one (the plug-in's) waits a fraction of a second
// and fails with SQLite's own message, which it logs once until a later operation succeeds. A
// read-only storage opens the file read-only and never creates, synchronises or repairs anything; a
// missing file is "no profiles", logged once per process as information.
//
// KORVESTA_TEST_MODE_PROFILES, when present (even empty), lists unpublished profiles too: the film
// storage reads it at every listing, the camera storage at construction.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "korvesta/base/Error.h"
#include "korvesta/user/profiles/ProfileInfo.h"

namespace SQLite {
class Database;
}  // namespace SQLite

namespace korvesta::platform {

// The profile id hash (64-bit FNV-1a of the id's bytes) as SQLite stores it: the same bits, signed.
std::int64_t profile_hash_column(const std::string& id);

// The generation that rows written by this program carry.
inline constexpr std::int32_t profile_db_version = 1100;

namespace film {

inline constexpr const char* film_database_name = "film_profiles_1_4.db";

// One row of "profiles", one field per column in column order.
struct ProfileRow {
  std::int32_t index = 0;
  std::int32_t ordered_index = 0;
  std::int64_t updated_at = 0;
  std::string id;
  std::string caption;
  std::int64_t hash = 0;
  std::uint16_t revision = 0;
  bool is_actual = true;
  std::vector<std::uint8_t> data;
  std::int32_t db_version = 0;
  bool is_published = false;
  bool is_video_enabled = true;
  bool is_photo_enabled = true;
  std::int32_t color_type = 0;
  std::int32_t film_type = 0;
};

class ProfileStorage {
 public:
  // `container` is the per-user container folder; a writable storage checks every catalogued LUT
  // file at construction (refresh).
  ProfileStorage(const std::string& container, const std::string& file_name, bool read_only);
  ProfileStorage(const std::string& container, bool read_only) : ProfileStorage(container, film_database_name, read_only) {}
  virtual ~ProfileStorage();
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  // The newest actual revision of `id` with db_version >= `min_db_version` (callers pass -1);
  // 602 "Film profile has not been found..." when there is none, 400 on a database or decode error.
  expected<ProfileInfo> get(const std::string& id, std::int32_t min_db_version);
  // The listed ids, in listing ("id") order; empty also when the database cannot be read.
  std::vector<std::string> get_ids();
  // The descriptions of the listed rows, in listing order, read through one connection; a missing
  // database lists nothing. A database that cannot be read (locked by another process, damaged)
  // gives 400 with SQLite's message.
  expected<std::vector<ProfileInfo>> list_profiles();
  // True once for each run of failed operations (until one succeeds again): whoever tells a user
  // about the failure asks here first, so the user hears of it once.
  bool claim_failure_notice() { return !failure_noticed_.exchange(true); }
  // The listing position of the actual row of `info`'s id, or -1.
  std::int32_t get_index(const ProfileInfo& info);
  // Stores `info` as the newest revision of its id unless the stored row is actual (same or higher
  // revision, db_version 1100 and the same publication flag) and `force` is off. 604 when read-only.
  Error update(const ProfileInfo& info, bool force);

  bool is_read_only() const { return read_only_; }
  const std::string& get_file_name() const { return file_name_; }
  const std::string& get_database_path() const { return database_path_; }

 private:
  std::optional<SQLite::Database> open(bool sync);
  std::vector<ProfileRow> select_rows(SQLite::Database& database);
  expected<ProfileInfo> find(SQLite::Database& database, std::int64_t hash, std::int32_t min_db_version);
  Error update(SQLite::Database& database, const ProfileInfo& info, bool force);
  void renumber(SQLite::Database& database);
  void refresh();
  // A failed operation: logged with `what` once until an operation succeeds (`note_success`).
  void note_failure(const char* what);
  void note_success();

  bool read_only_;
  std::string container_;
  std::string file_name_;
  std::string database_path_;
  std::shared_mutex mutex_;
  std::atomic<bool> missing_logged_{false};
  std::atomic<bool> failure_logged_{false};
  std::atomic<bool> failure_noticed_{false};
};

}  // namespace film

namespace print {

inline constexpr const char* print_database_name = "print_profiles_1_4.db";

// The film storage over the print profiles' file.
class ProfileStorage : public film::ProfileStorage {
 public:
  ProfileStorage(const std::string& container, bool read_only)
      : film::ProfileStorage(container, print_database_name, read_only) {}
};

}  // namespace print

namespace camera {

inline constexpr const char* camera_database_name = "camera_profile_1_4.db";

class ProfileStorage {
 public:
  // A writable storage fills in the hashes of rows that lack one (hash 0, db_version <= 1100).
  ProfileStorage(const std::string& container, bool read_only);
  ~ProfileStorage();
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  // Published (or, in test mode, all) vendors by name; models of a vendor by name; video-enabled
  // profiles of a vendor and model by caption. Any failure, one undecodable row included, gives an
  // empty list.
  std::vector<VendorInfo> get_vendors();
  std::vector<ModelInfo> get_models(const std::string& vendor_id);
  std::vector<ProfileInfo> get_profiles(const std::string& vendor_id, const std::string& model_id,
                                        std::int32_t min_db_version);
  // The profile `id`, found by its hash or, while its hash is still 0, by the id itself;
  // 602 "Camera profile has not been found..." when there is none.
  expected<ProfileInfo> get(const std::string& id, std::int32_t min_db_version);

  bool is_read_only() const { return read_only_; }
  bool is_test_mode() const { return test_mode_; }
  const std::string& get_database_path() const { return database_path_; }

 private:
  std::optional<SQLite::Database> open();
  void repair_hashes();
  template <typename Info>
  std::vector<Info> list(const std::string& sql, const std::vector<std::string>& texts, std::int32_t min_db_version);

  bool read_only_;
  std::string container_;
  std::string database_path_;
  std::mutex mutex_;
  bool test_mode_ = false;
  std::atomic<bool> missing_logged_{false};
};

}  // namespace camera

}  // namespace korvesta::platform
