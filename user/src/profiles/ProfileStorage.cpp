/*
 * Keeps film and camera profiles in SQLite files, with the full description of a record as a
 * MessagePack blob beside the columns used for searching. A call takes the storage's mutex, opens
 * a fresh connection, runs its query and decodes blobs through the from_json functions. Single
 * profiles are looked up by a hash of their id. A writable storage also creates the file, updates
 * its schema and repairs derived columns during construction, while a read-only one treats a
 * missing file as an empty catalogue. Database exceptions come back to callers as an Error, an
 * empty list or -1.
 */
#include "korvesta/user/profiles/ProfileStorage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <bit>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>

#include "korvesta/base/File.h"
#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/user/profiles/LutXmpFile.h"
#include "korvesta/user/profiles/MessagePack.h"
#include "korvesta/user/profiles/Schema.h"

namespace korvesta::platform {

namespace {

// How long a statement waits for a lock held by another connection (a fetcher writing the file). A
// writable storage (the fetcher's own) waits for the other writer; a read-only one answers the
// plug-in, whose lists must not hold a host's thread, and gives up soon.
constexpr int busy_timeout_ms = 10000;
constexpr int read_only_busy_timeout_ms = 200;

constexpr const char* container_missing = "storage container dir is not created";
constexpr const char* no_database = "no profile database";

// The work one statement of a connection may do, in SQLite's virtual-machine steps. A query of these
// catalogues needs a small fraction of it; a file whose schema asks for more (a view or trigger
// that recurses without end, say) has the statement interrupted, which the caller reports as a
// database error, instead of holding the host's thread.
constexpr int work_steps_per_check = 1000;
// At 1000 steps per check the budget is about 20 million steps per statement; check number 20001
// is the one that interrupts.
constexpr std::uint64_t work_checks_per_statement = 20000;

// Each operation uses its connection on the calling thread only, so one count per thread serves.
thread_local std::uint64_t work_checks = 0;

int count_work(void*) { return ++work_checks > work_checks_per_statement ? 1 : 0; }

// Every statement (and every trigger program it runs) starts with a fresh count.
int restart_work(unsigned, void*, void*, void*) {
  work_checks = 0;
  return 0;
}

// Both hooks belong to one connection, so open_database has to call this for each new one, before
// the first statement runs on it.
void bound_work(SQLite::Database& database) {
  sqlite3* handle = database.getHandle();
  ::sqlite3_progress_handler(handle, work_steps_per_check, count_work, nullptr);
  ::sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, restart_work, nullptr);
}

// A user who has downloaded nothing yet has no databases: normal, told once per container folder and
// process as information, whichever storage finds it first.
void log_missing_database(const std::string& container, const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> told;
  std::lock_guard lock(mutex);
  if (told.insert(container).second) {
    plugin_log_info(" **** ProfileStorage: %s %s (no profiles downloaded yet)", no_database, path.c_str());
  }
}

// A fresh connection. A read-only storage never creates the file: a missing one holds no profiles
// and answers empty, logged once per storage at most (see log_missing_database).
std::optional<SQLite::Database> open_database(const std::string& container, const std::string& path, bool read_only,
                                              std::atomic<bool>& missing_logged) {
  // Stays empty only for a read-only storage whose file is missing. For a writable storage a
  // failed open throws instead, which is why refresh, update and repair_hashes use the result
  // without testing it.
  std::optional<SQLite::Database> database;
  if (!read_only) {
    database.emplace(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busy_timeout_ms);
  } else if (!std::filesystem::exists(path)) {
    if (!missing_logged.exchange(true)) {
      log_missing_database(container, path);
    }
    return std::nullopt;
  } else {
    database.emplace(path, SQLite::OPEN_READONLY, read_only_busy_timeout_ms);
  }
  bound_work(*database);
  return database;
}

// Only the presence counts: a variable set to 0 switches the mode on as well.
bool env_present(const char* name) { return std::getenv(name) != nullptr; }

db::Column integer(const char* name, std::optional<std::string> default_value = std::nullopt) {
  return {name, "INTEGER", true, std::move(default_value), false, false};
}
db::Column text(const char* name) { return {name, "TEXT", true, std::nullopt, false, false}; }
db::Column blob(const char* name) { return {name, "BLOB", true, std::nullopt, false, false}; }
db::Column row_key(const char* name) { return {name, "INTEGER", true, std::nullopt, true, true}; }
db::Column text_key(const char* name) { return {name, "TEXT", true, std::nullopt, true, false}; }

const db::Schema& film_schema() {
  static const db::Schema schema{
      {{"profiles",
        {row_key("index"), integer("ordered_index"), integer("updated_at"), text("id"), text("caption"),
         integer("hash"), integer("revision"), integer("is_actual", "1"), blob("data"), integer("db_version", "0"),
         integer("is_published", "0"), integer("is_video_enabled", "1"), integer("is_photo_enabled", "1"),
         integer("color_type", "0"), integer("film_type", "0")}},
       {"time_keys",
        {row_key("index"), integer("instance_id"), integer("updated_at"), integer("hash"), integer("time")}},
       {"instance", {row_key("index"), integer("instance_id"), integer("updated_at"), integer("hash")}}},
      {{"idx_profiles_table_id", "profiles", {"id", "revision"}, true},
       {"idx_profiles_table_ordered_index", "profiles", {"ordered_index"}, false},
       {"idx_profiles_table_hash", "profiles", {"hash"}, false},
       {"idx_profiles_table_db_version", "profiles", {"db_version"}, false},
       {"idx_profiles_actual", "profiles", {"hash", "is_actual", "db_version"}, false},
       {"idx_time_keys_time", "time_keys", {"instance_id", "time"}, false},
       {"idx_instance", "instance", {"index"}, false},
       {"idx_instance_hash", "instance", {"hash"}, false}}};
  return schema;
}

// The camera tables' "updated_at" default is the clock when the schema is built; the
// synchronisation compares only whether a default exists.
const db::Schema& camera_schema() {
  static const db::Schema schema = [] {
    const std::string now = std::to_string(static_cast<std::int64_t>(std::time(nullptr)));
    db::Schema s;
    s.tables = {
        {"vendors", {text_key("id"), text("name"), integer("is_published", "0"), integer("updated_at", now), blob("data")}},
        {"models",
         {text_key("id"), text("name"), text("vendor_id"), integer("is_published", "0"), integer("updated_at", now),
          blob("data")}},
        {"formats",
         {text_key("id"), text("name"), text("vendor_id"), integer("is_published", "0"), integer("updated_at", now),
          blob("data")}},
        {"profiles",
         {text_key("id"), integer("hash", "0"), text("caption"), integer("is_published", "0"),
          integer("is_video_enabled", "0"), integer("is_photo_enabled", "0"), integer("db_version", "0"),
          integer("updated_at", now), text("vendor_id"), text("model_id"), text("format_id"), integer("revision"),
          blob("data")}}};
    s.indexes = {{"idx_vendor_name", "vendors", {"name"}, false},
                 {"idx_model_name", "models", {"name"}, false},
                 {"idx_model_vendor_id", "models", {"vendor_id"}, false},
                 {"idx_format_name", "formats", {"name"}, false},
                 {"idx_format_vendor_id", "formats", {"vendor_id"}, false},
                 {"idx_profile_id", "profiles", {"vendor_id", "model_id", "format_id"}, true},
                 {"idx_profile_caption", "profiles", {"caption"}, false},
                 {"idx_profiles_table_hash", "profiles", {"hash"}, false}};
    return s;
  }();
  return schema;
}

// Copies the bytes, because SQLite's pointer is valid only until the statement is stepped, reset
// or finalised. An empty blob comes as a null pointer with length 0 and gives an empty vector.
std::vector<std::uint8_t> blob_of(const SQLite::Column& column) {
  const auto* bytes = static_cast<const std::uint8_t*>(column.getBlob());
  return std::vector<std::uint8_t>(bytes, bytes + column.getBytes());
}

// Throws when from_json for Info refuses the content, for instance a film profile without its id.
// The callers decide whether that costs one row or the whole answer.
template <typename Info>
Info decode_info(const std::vector<std::uint8_t>& bytes) {
  return decode_msgpack(bytes).get<Info>();
}

void bind_blob(SQLite::Statement& statement, int index, const std::vector<std::uint8_t>& bytes) {
  statement.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

// Columns are fetched by name, so the query has to select all of them, but their order in the file
// does not matter. The revision is cut to 16 bits: a stored -1 reads back as 65535.
film::ProfileRow read_film_row(SQLite::Statement& query) {
  film::ProfileRow row;
  row.index = query.getColumn("index").getInt();
  row.ordered_index = query.getColumn("ordered_index").getInt();
  row.updated_at = query.getColumn("updated_at").getInt64();
  row.id = query.getColumn("id").getString();
  row.caption = query.getColumn("caption").getString();
  row.hash = query.getColumn("hash").getInt64();
  row.revision = static_cast<std::uint16_t>(query.getColumn("revision").getInt64());
  row.is_actual = query.getColumn("is_actual").getInt() != 0;
  row.data = blob_of(query.getColumn("data"));
  row.db_version = query.getColumn("db_version").getInt();
  row.is_published = query.getColumn("is_published").getInt() != 0;
  row.is_video_enabled = query.getColumn("is_video_enabled").getInt() != 0;
  row.is_photo_enabled = query.getColumn("is_photo_enabled").getInt() != 0;
  row.color_type = query.getColumn("color_type").getInt();
  row.film_type = query.getColumn("film_type").getInt();
  return row;
}

}  // namespace

// SQLite integers are signed, so the 64 bits are kept and only reinterpreted: a hash with all bits
// set becomes -1. Both the stored column and the lookups use this function; a change to it would
// leave existing rows unfindable.
std::int64_t profile_hash_column(const std::string& id) { return std::bit_cast<std::int64_t>(fnv1a64(id)); }

namespace film {

// refresh() does not lock by itself, so mutex_ is taken here for it. Errors are logged and
// swallowed, so the object exists even if its database cannot be opened, and each later call tries
// again.
ProfileStorage::ProfileStorage(const std::string& container, const std::string& file_name, bool read_only)
    : read_only_(read_only), container_(container), file_name_(file_name), database_path_(container + "/" + file_name) {
  try {
    // A true result from file_exists stands for failure here, not for presence; each test of it in
    // these storages reads that way.
    if (file_exists(container_, access_read)) {
      plugin_log_error(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", file_name_.c_str(), container_missing,
                       container_.c_str(), __FILE__, __LINE__);
    }
    if (!read_only_) {
      std::unique_lock lock(mutex_);
      refresh();
    }
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** ProfileStorage[%s] Error: %s %s:%i", file_name_.c_str(), e.what(), __FILE__, __LINE__);
  }
}

ProfileStorage::~ProfileStorage() = default;

// The schema is synchronised only with sync set, which update() and the first pass of refresh()
// ask for. Reading calls pass false: on a writable storage the constructor has already been
// through refresh().
std::optional<SQLite::Database> ProfileStorage::open(bool sync) {
  auto database = open_database(container_, database_path_, read_only_, missing_logged_);
  if (database && !read_only_ && sync) {
    db::sync_schema_once(*database, database_path_, film_schema(), "ProfileStorage");
  }
  return database;
}

// Defines which profiles the lists show, and renumber() counts the same rows. Binding 1 to the
// placeholder makes the published test true for each row, so the test mode adds unpublished
// profiles while the other conditions still hold. The variable is read on each call.
std::vector<ProfileRow> ProfileStorage::select_rows(SQLite::Database& database) {
  SQLite::Statement query(database,
                          "SELECT * FROM \"profiles\" WHERE \"is_actual\" = 1 AND \"db_version\" >= -1 AND "
                          "\"is_video_enabled\" = 1 AND (\"is_published\" = 1 OR ?) ORDER BY \"id\" ASC");
  query.bind(1, env_present("KORVESTA_TEST_MODE_PROFILES") ? 1 : 0);
  std::vector<ProfileRow> rows;
  while (query.executeStep()) {
    rows.push_back(read_film_row(query));
  }
  return rows;
}

// Takes the newest actual revision: with 3 and 5 both marked actual, 5 is returned. Neither
// is_published nor is_video_enabled is tested, so get() can return a profile that get_ids() leaves
// out. Data that does not decode throws, so callers need a catch.
expected<ProfileInfo> ProfileStorage::find(SQLite::Database& database, std::int64_t hash, std::int32_t min_db_version) {
  SQLite::Statement query(database,
                          "SELECT \"data\" FROM \"profiles\" WHERE \"hash\" = ? AND \"is_actual\" = 1 AND "
                          "\"db_version\" >= ? ORDER BY \"revision\" DESC LIMIT 1");
  query.bind(1, hash);
  query.bind(2, min_db_version);
  if (!query.executeStep()) {
    return make_unexpected(Error(ErrorCode::not_found, "Film profile has not been found..."));
  }
  return decode_info<ProfileInfo>(blob_of(query.getColumn(0)));
}

expected<ProfileInfo> ProfileStorage::get(const std::string& id, std::int32_t min_db_version) {
  const std::int64_t hash = profile_hash_column(id);
  std::unique_lock lock(mutex_);
  try {
    auto database = open(false);
    if (!database) {
      return make_unexpected(Error(ErrorCode::not_found, "Film profile has not been found..."));
    }
    auto found = find(*database, hash, min_db_version);
    note_success();
    return found;
  } catch (const std::exception& e) {
    note_failure(e.what());
    return make_unexpected(Error(ErrorCode::exception, e.what()));
  } catch (...) {
    note_failure("unknown");
    return make_unexpected(Error(ErrorCode::exception, "unknown"));
  }
}

// Blobs are not decoded here, so an id can appear whose profile list_profiles() leaves out. On
// failure the list is empty, which looks the same as having no profiles.
std::vector<std::string> ProfileStorage::get_ids() {
  std::unique_lock lock(mutex_);
  std::vector<std::string> ids;
  try {
    if (auto database = open(false)) {
      for (const ProfileRow& row : select_rows(*database)) {
        ids.push_back(row.id);
      }
    }
    note_success();
  } catch (const std::exception& e) {
    note_failure(e.what());
  } catch (...) {
    note_failure("unknown");
  }
  return ids;
}

expected<std::vector<ProfileInfo>> ProfileStorage::list_profiles() {
  std::unique_lock lock(mutex_);
  try {
    std::vector<ProfileInfo> profiles;
    if (auto database = open(false)) {
      for (const ProfileRow& row : select_rows(*database)) {
        // A row whose description does not decode is left out, as a lookup of its id would fail.
        try {
          profiles.push_back(decode_info<ProfileInfo>(row.data));
        } catch (const std::exception& e) {
          plugin_log_error(true, " **** ProfileStorage[%s] Error: profile %s: %s", file_name_.c_str(),
                           row.id.c_str(), e.what());
        }
      }
    }
    note_success();
    return profiles;
  } catch (const std::exception& e) {
    note_failure(e.what());
    return make_unexpected(Error(ErrorCode::exception, e.what()));
  } catch (...) {
    note_failure("unknown");
    return make_unexpected(Error(ErrorCode::exception, "unknown"));
  }
}

// Logs only the first failure of a run, since a broken database would otherwise add a line on each
// call. Fail, fail, success, fail gives two lines, because note_success() clears the flag.
void ProfileStorage::note_failure(const char* what) {
  if (!failure_logged_.exchange(true)) {
    plugin_log_error(true, " **** ProfileStorage[%s] Error: %s %s", file_name_.c_str(), what, database_path_.c_str());
  }
}

void ProfileStorage::note_success() {
  failure_logged_.store(false);
  failure_noticed_.store(false);
}

// Answers -1 alike for a missing file, an unknown profile and a database error, and does not log
// the error. Otherwise the number is the stored column, which renumber() maintains.
std::int32_t ProfileStorage::get_index(const ProfileInfo& info) {
  std::unique_lock lock(mutex_);
  try {
    auto database = open(false);
    if (!database) {
      return -1;
    }
    SQLite::Statement query(*database,
                            "SELECT \"ordered_index\" FROM \"profiles\" WHERE \"hash\" = ? AND \"is_actual\" = 1");
    query.bind(1, profile_hash_column(info.id));
    return query.executeStep() ? query.getColumn(0).getInt() : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

// Gives the rows of select_rows() the numbers 0, 1, 2 and so on in id order: with a, b and d
// stored, adding c moves d from 2 to 3. Rows outside that selection are not touched. Callers
// supply the transaction, so other connections do not see half a numbering.
void ProfileStorage::renumber(SQLite::Database& database) {
  SQLite::Statement write(database, "UPDATE \"profiles\" SET \"ordered_index\" = ? WHERE \"index\" = ?");
  std::int32_t position = 0;
  for (const ProfileRow& row : select_rows(database)) {
    write.bind(1, position++);
    write.bind(2, row.index);
    write.exec();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    write.reset();
  }
}

// Works inside the caller's transaction and lock, and refresh() calls it too, so it must not take
// either itself. The returned Error is empty both for a write and for a skipped one; failures
// leave as exceptions.
Error ProfileStorage::update(SQLite::Database& database, const ProfileInfo& info, bool force) {
  const std::int64_t hash = profile_hash_column(info.id);
  SQLite::Statement existing(database,
                             "SELECT \"revision\", \"db_version\", \"is_published\" FROM \"profiles\" WHERE "
                             "\"hash\" = ? AND \"is_actual\" = 1 ORDER BY \"revision\" DESC LIMIT 1");
  existing.bind(1, hash);
  bool write_needed = true;
  if (existing.executeStep()) {
    const auto revision = static_cast<std::uint16_t>(existing.getColumn(0).getInt64());
    // The same revision is written again when the row has an older db_version or another published
    // state. With revision 3 stored by the current version in the same state, an incoming 3 or 2
    // is skipped and 4 is written; force overrides this.
    write_needed = revision < info.revision || existing.getColumn(1).getInt() < profile_db_version ||
                   (existing.getColumn(2).getInt() != 0) != info.is_published || force;
  }
  existing.reset();
  if (!write_needed) {
    plugin_log_info(" **** ProfileStorage[%s] profile %s is actual", file_name_.c_str(), info.id.c_str());
    return Error();
  }
  const std::vector<std::uint8_t> bytes = encode_msgpack(nlohmann::json(info));
  // Removes the rows that the new one replaces, including those no longer actual: an incoming
  // revision 4 deletes 2 and 4 and leaves 5.
  SQLite::Statement erase(database, "DELETE FROM \"profiles\" WHERE \"id\" = ? AND \"revision\" <= ?");
  erase.bind(1, info.id);
  erase.bind(2, info.revision);
  erase.exec();
  // ordered_index and is_actual are literals in VALUES, so placeholder 1 is updated_at. The 0
  // holds until renumber() below assigns positions to the listed rows.
  SQLite::Statement insert(database,
                           "INSERT INTO \"profiles\" (\"ordered_index\", \"updated_at\", \"id\", \"caption\", \"hash\", "
                           "\"revision\", \"is_actual\", \"data\", \"db_version\", \"is_published\", "
                           "\"is_video_enabled\", \"is_photo_enabled\", \"color_type\", \"film_type\") "
                           "VALUES (0, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, static_cast<std::int64_t>(std::time(nullptr)));
  insert.bind(2, info.id);
  insert.bind(3, info.caption);
  insert.bind(4, hash);
  // Passing through 16 unsigned bits keeps the column non-negative, so ORDER BY revision ranks
  // 65535 above 1 instead of seeing it as -1.
  insert.bind(5, static_cast<std::int32_t>(static_cast<std::uint16_t>(info.revision)));
  bind_blob(insert, 6, bytes);
  insert.bind(7, profile_db_version);
  insert.bind(8, info.is_published ? 1 : 0);
  insert.bind(9, info.is_video_enabled ? 1 : 0);
  insert.bind(10, info.is_photo_enabled ? 1 : 0);
  insert.bind(11, static_cast<std::int32_t>(info.color_type));
  insert.bind(12, static_cast<std::int32_t>(info.film_type));
  insert.exec();
  renumber(database);
  plugin_log_info(" **** ProfileStorage[%s] profile %s is updated", file_name_.c_str(), info.id.c_str());
  return Error();
}

Error ProfileStorage::update(const ProfileInfo& info, bool force) {
  if (read_only_) {
    return Error(ErrorCode::data_error, "Profile db is read only");
  }
  std::unique_lock lock(mutex_);
  try {
    auto database = open(true);
    // IMMEDIATE takes the write lock before the stored revision is read, so no other connection
    // can change it between the check and the insert.
    SQLite::Transaction transaction(*database, SQLite::TransactionBehavior::IMMEDIATE);
    Error result = update(*database, info, force);
    // An exception skips the commit, and the transaction's destructor then rolls back, so the
    // delete never takes effect without its insert.
    transaction.commit();
    return result;
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** ProfileStorage[%s] Error: %s %s:%i", file_name_.c_str(), e.what(), __FILE__, __LINE__);
    return Error(ErrorCode::exception, e.what());
  } catch (...) {
    plugin_log_error(true, " **** ProfileStorage[%s] Error: %s", file_name_.c_str(), "unknown");
    return Error(ErrorCode::exception, "unknown");
  }
}

// First marks each row by whether its profile file is there and fills in expand settings that are
// still unset, then numbers the listed rows anew, as the marks decide which rows are listed. The
// caller must hold mutex_.
void ProfileStorage::refresh() {
  // Each pass runs in its own transaction; a failing pass is logged and rolled back, and does not
  // stop the next one.
  const auto run_pass = [this](const auto& pass) {
    try {
      pass();
    } catch (const SQLite::Exception& e) {
      plugin_log_error(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", file_name_.c_str(), e.what(),
                       database_path_.c_str(), __FILE__, __LINE__);
    } catch (const std::exception& e) {
      plugin_log_error(true, " **** ProfileStorage[%s] Error: %s: %s:%i", file_name_.c_str(), e.what(), __FILE__,
                       __LINE__);
    }
  };
  bool rows_found = true;
  run_pass([&] {
    auto database = open(true);
    SQLite::Transaction transaction(*database, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<ProfileRow> rows;
    {
      SQLite::Statement query(*database, "SELECT * FROM \"profiles\" ORDER BY \"id\" ASC");
      while (query.executeStep()) {
        rows.push_back(read_film_row(query));
      }
    }
    rows_found = !rows.empty();
    SQLite::Statement write(*database, "UPDATE \"profiles\" SET \"is_actual\" = ? WHERE \"index\" = ?");
    for (ProfileRow& row : rows) {
      // find() sees actual rows only, so a profile with none gets no description and stays marked
      // 0 even if its file has come back; update() revives it by inserting a new row.
      auto description = find(*database, row.hash, -1);
      // The two parts are joined without a separator, so local_path has to start with one: /data
      // and /a.xmp give /data/a.xmp. An empty local_path leaves the folder itself, which is why it
      // is excluded before a file is loaded below.
      const std::string path = description ? container_ + description->local_path : std::string();
      row.is_actual = description && !file_exists(path, access_read);
      write.bind(1, row.is_actual ? 1 : 0);
      write.bind(2, row.index);
      write.exec();
      write.reset();
      if (description && !description->local_path.empty() && row.is_actual && description->expand_mode < 0) {
        if (auto file = MLutXmpFile::load_description(path)) {
          description->expand_mode = file->get_expand_blending_mode();
          description->expand_impact = file->get_expand_impact();
          // force is needed because the revision and published state come from the stored
          // description itself and would normally count as up to date. The result can be dropped
          // because failures throw.
          static_cast<void>(update(*database, *description, true));
        }
      }
    }
    transaction.commit();
  });
  if (!rows_found) {
    return;
  }
  run_pass([&] {
    auto database = open(false);
    SQLite::Transaction transaction(*database, SQLite::TransactionBehavior::IMMEDIATE);
    renumber(*database);
    transaction.commit();
  });
}

}  // namespace film

namespace camera {

// The test mode is read once and kept for the life of the object, while the film storage looks at
// the variable on each query. repair_hashes() runs without mutex_, which holds only because no
// other thread can use the object during construction.
ProfileStorage::ProfileStorage(const std::string& container, bool read_only)
    : read_only_(read_only),
      container_(container),
      database_path_(container + "/" + camera_database_name),
      test_mode_(env_present("KORVESTA_TEST_MODE_PROFILES")) {
  if (file_exists(container_, access_read)) {
    plugin_log_error(true, " **** camera::ProfileStorage Error: %s %s %s:%i", container_missing, container_.c_str(),
                     __FILE__, __LINE__);
  }
  if (!read_only_) {
    repair_hashes();
  }
}

ProfileStorage::~ProfileStorage() = default;

std::optional<SQLite::Database> ProfileStorage::open() {
  auto database = open_database(container_, database_path_, read_only_, missing_logged_);
  if (database && !read_only_) {
    db::sync_schema_once(*database, database_path_, camera_schema(), "camera::ProfileStorage");
  }
  return database;
}

// Fills the hash column for rows that still hold 0, so that get() finds them by hash. A failure is
// only logged: those rows keep 0 and get() falls back to their id.
void ProfileStorage::repair_hashes() {
  try {
    auto database = open();
    std::vector<std::string> ids;
    {
      SQLite::Statement query(*database,
                              "SELECT \"id\" FROM \"profiles\" WHERE \"hash\" = 0 AND \"db_version\" <= ? "
                              "ORDER BY \"caption\" ASC");
      query.bind(1, profile_db_version);
      while (query.executeStep()) {
        ids.push_back(query.getColumn(0).getString());
      }
    }
    SQLite::Transaction transaction(*database, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement write(*database, "UPDATE \"profiles\" SET \"hash\" = ? WHERE \"id\" = ?");
    for (const std::string& id : ids) {
      write.bind(1, profile_hash_column(id));
      write.bind(2, id);
      write.exec();
      write.reset();
    }
    transaction.commit();
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** camera::ProfileStorage Error: %s %s %s:%i", e.what(), database_path_.c_str(),
                     __FILE__, __LINE__);
  } catch (...) {
    plugin_log_error(true, " **** camera::ProfileStorage Error: %s", "unknown");
  }
}

// Runs the catalogue queries below and decodes their first column. The SQL has to keep one order
// of placeholders: the test mode flag, then the texts in turn, then min_db_version if it is used.
// A missing file, a database error and no matches all give an empty list.
template <typename Info>
std::vector<Info> ProfileStorage::list(const std::string& sql, const std::vector<std::string>& texts,
                                       std::int32_t min_db_version) {
  std::lock_guard lock(mutex_);
  try {
    auto database = open();
    if (!database) {
      return {};
    }
    SQLite::Statement query(*database, sql);
    int index = 1;
    query.bind(index++, test_mode_ ? 1 : 0);
    for (const std::string& value : texts) {
      query.bind(index++, value);
    }
    // True only if a placeholder is left over. get_vendors has 1 against an index of 2, so its
    // min_db_version is ignored; get_profiles has 4 and the index stands at 4 after the flag and
    // two texts, so it is bound.
    if (query.getBindParameterCount() >= index) {
      query.bind(index, min_db_version);
    }
    std::vector<Info> result;
    while (query.executeStep()) {
      result.push_back(decode_info<Info>(blob_of(query.getColumn(0))));
    }
    return result;
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** camera::ProfileStorage Error: %s %s:%i", e.what(), __FILE__, __LINE__);
  } catch (...) {
    plugin_log_error(true, " **** camera::ProfileStorage Error: %s", "unknown");
  }
  return {};
}

std::vector<VendorInfo> ProfileStorage::get_vendors() {
  return list<VendorInfo>("SELECT \"data\" FROM \"vendors\" WHERE (\"is_published\" = 1 OR ?) ORDER BY \"name\" ASC",
                          {}, -1);
}

std::vector<ModelInfo> ProfileStorage::get_models(const std::string& vendor_id) {
  return list<ModelInfo>(
      "SELECT \"data\" FROM \"models\" WHERE (\"is_published\" = 1 OR ?) AND \"vendor_id\" = ? ORDER BY \"name\" ASC",
      {vendor_id}, -1);
}

// The format is not part of the filter, so one model can yield profiles for several formats. Rows
// with video switched off are left out.
std::vector<ProfileInfo> ProfileStorage::get_profiles(const std::string& vendor_id, const std::string& model_id,
                                                      std::int32_t min_db_version) {
  return list<ProfileInfo>(
      "SELECT \"data\" FROM \"profiles\" WHERE (\"is_published\" = 1 OR ?) AND \"vendor_id\" = ? AND \"model_id\" = ? "
      "AND \"is_video_enabled\" = 1 AND \"db_version\" >= ? ORDER BY \"caption\" ASC",
      {vendor_id, model_id}, min_db_version);
}

// Unlike the lists, this tells a missing profile from a database failure through its error code.
// is_video_enabled is not tested, so a profile that get_profiles() omits can be found here.
expected<ProfileInfo> ProfileStorage::get(const std::string& id, std::int32_t min_db_version) {
  std::lock_guard lock(mutex_);
  try {
    auto database = open();
    if (!database) {
      return make_unexpected(Error(ErrorCode::not_found, "Camera profile has not been found..."));
    }
    // A row whose hash has not been filled in yet (hash 0) is found by its id.
    SQLite::Statement query(*database,
                            "SELECT \"data\" FROM \"profiles\" WHERE (\"hash\" = ? OR (\"hash\" = 0 AND \"id\" = ?)) "
                            "AND (\"is_published\" = 1 OR ?) AND \"db_version\" >= ?");
    query.bind(1, profile_hash_column(id));
    query.bind(2, id);
    query.bind(3, test_mode_ ? 1 : 0);
    query.bind(4, min_db_version);
    if (!query.executeStep()) {
      return make_unexpected(Error(ErrorCode::not_found, "Camera profile has not been found..."));
    }
    return decode_info<ProfileInfo>(blob_of(query.getColumn(0)));
  } catch (const std::exception& e) {
    return make_unexpected(Error(ErrorCode::exception, e.what()));
  } catch (...) {
    plugin_log_error(true, " **** camera::ProfileStorage Error: %s", "unknown");
    return make_unexpected(Error(ErrorCode::exception, "unknown"));
  }
}

}  // namespace camera

}  // namespace korvesta::platform
