/*
 * Checks the SQLite storages behind film, print and camera profiles. Film rows are mostly written
 * through update(), while rows in unusual states, and all camera rows, are inserted with plain
 * SQL. The tests then ask the storages for listings, single profiles and positions, or read the
 * tables directly to see what was really stored. They cover filtering and order, replacing of
 * revisions, refresh and schema synchronisation on opening a writable storage, read-only use,
 * damaged or endless databases, and use from several threads. Each test works in its own scratch
 * folder, so a storage opened later in the same test meets the rows written earlier.
 */
#include "korvesta/user/profiles/ProfileStorage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/ScopedEnv.h"
#include "common/LogLines.h"
#include "common/TestTmp.h"
#include "korvesta/base/Log.h"
#include "korvesta/user/profiles/MessagePack.h"
#include "support/XmpFixtures.h"

namespace korvesta::platform {
namespace {

namespace fs = std::filesystem;

// The local path names a file that most tests never create. That does no harm while the storage
// that wrote the row is in use, but a writable storage opened later takes such a row out of the
// listing.
film::ProfileInfo film_info(const std::string& id, std::int32_t revision = 1, bool published = true) {
  film::ProfileInfo info;
  info.id = id;
  info.caption = "Caption " + id;
  info.revision = revision;
  info.is_published = published;
  info.local_path = "/LUTs/film/" + id + ".mlut";
  return info;
}

// Counts over the whole log, so the tests compare a count taken before a step with one taken after
// it.
int count_log_lines(const std::string& needle) { return count_lines_containing(plugin_log_path(), needle); }

std::vector<std::uint8_t> packed(const nlohmann::json& json) { return encode_msgpack(json); }

// Rows as the file holds them: id, revision, ordered_index, db_version, is_actual; by "index".
struct StoredRow {
  std::string id;
  int revision;
  int ordered_index;
  int db_version;
  int is_actual;
  bool operator==(const StoredRow&) const = default;
};

std::vector<StoredRow> stored_rows(const std::string& path) {
  // A separate read-only connection sees what has been committed to the file, not what a storage
  // object may hold in memory.
  SQLite::Database database(path, SQLite::OPEN_READONLY);
  // Sorting by id lets the tests use back() for the row with the greatest id, and lets them
  // compare ordered_index with the position in the result.
  SQLite::Statement query(database,
                          "SELECT id, revision, ordered_index, db_version, is_actual FROM profiles ORDER BY id, revision");
  std::vector<StoredRow> rows;
  while (query.executeStep()) {
    rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt(), query.getColumn(2).getInt(),
                    query.getColumn(3).getInt(), query.getColumn(4).getInt()});
  }
  return rows;
}

// Writes a row the way an older fetcher would, with every column given.
void insert_film_row(const std::string& path, const film::ProfileInfo& info, int db_version, int is_actual = 1) {
  SQLite::Database database(path, SQLite::OPEN_READWRITE);
  SQLite::Statement insert(database,
                           "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, "
                           "data, db_version, is_published, is_video_enabled, is_photo_enabled, color_type, film_type) "
                           "VALUES (0, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0)");
  const auto bytes = packed(nlohmann::json(info));
  insert.bind(1, info.id);
  insert.bind(2, info.caption);
  insert.bind(3, profile_hash_column(info.id));
  insert.bind(4, info.revision);
  insert.bind(5, is_actual);
  insert.bind(6, bytes.data(), static_cast<int>(bytes.size()));
  insert.bind(7, db_version);
  insert.bind(8, info.is_published ? 1 : 0);
  insert.bind(9, info.is_video_enabled ? 1 : 0);
  insert.exec();
}

TEST(FilmProfileStorage, listing_shows_published_video_rows_in_id_order_and_test_mode_counts_when_present) {
  const fs::path dir = test_scratch_dir();
  ScopedEnv env;
  // Clears the variable first, so a value set in the environment of the test run cannot change the
  // result.
  env.set("KORVESTA_TEST_MODE_PROFILES", std::nullopt);
  film::ProfileStorage storage(dir.string(), false);
  film::ProfileInfo no_video = film_info("c-no-video");
  no_video.is_video_enabled = false;
  // The rows are stored in the reverse of id order, so a listing in order of insertion would fail.
  for (const film::ProfileInfo& info :
       {film_info("d-published"), no_video, film_info("b-unpublished", 1, false), film_info("a-published")}) {
    ASSERT_FALSE(storage.update(info, false));
  }

  struct Case {
    std::optional<std::string> test_mode;
    std::vector<std::string> ids;
  };
  // Being set is what counts, not the value: an empty string turns test mode on just as "1" does.
  // Test mode adds the unpublished row but still leaves out the one without video.
  const Case cases[] = {
      {std::nullopt, {"a-published", "d-published"}},
      {"", {"a-published", "b-unpublished", "d-published"}},
      {"1", {"a-published", "b-unpublished", "d-published"}},
  };
  for (const Case& c : cases) {
    ScopedEnv mode;
    mode.set("KORVESTA_TEST_MODE_PROFILES", c.test_mode);
    // The storage was built before the variable changed, and still each case gets its own result.
    // The film storage therefore looks at the variable after construction, unlike the camera
    // storage further down.
    EXPECT_EQ(storage.get_ids(), c.ids) << c.test_mode.value_or("<unset>");
  }
  // Not listed, still found by id.
  const auto found = storage.get("c-no-video", -1);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->id, "c-no-video");
  // Position 1 means that only "a-published" is counted before it. The unpublished and the
  // no-video rows sort in between but take no number here.
  EXPECT_EQ(storage.get_index(film_info("d-published")), 1);
  EXPECT_EQ(storage.get_index(film_info("nowhere")), -1);
  const auto missing = storage.get("nowhere", -1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code.value(), 602);
  EXPECT_EQ(missing.error().message, "Film profile has not been found...");
}

TEST(FilmProfileStorage, get_answers_the_newest_actual_revision) {
  const fs::path dir = test_scratch_dir();
  film::ProfileStorage storage(dir.string(), false);
  film::ProfileInfo old_one = film_info("film", 3);
  old_one.author = "old";
  ASSERT_FALSE(storage.update(old_one, false));
  film::ProfileInfo newer = film_info("film", 7);
  newer.author = "newer";
  // Inserted with SQL because update() would replace revision 3 instead of leaving both rows. The
  // file then holds revisions 3, 7 and 9 of one id, with 9 marked as not actual, and 7 is the
  // answer.
  insert_film_row(storage.get_database_path(), newer, profile_db_version);
  film::ProfileInfo demoted = film_info("film", 9);
  demoted.author = "demoted";
  // The highest revision is the demoted one, so a lookup that sorts by revision and ignores
  // is_actual would return the wrong author.
  insert_film_row(storage.get_database_path(), demoted, profile_db_version, 0);
  const auto found = storage.get("film", -1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->author, "newer");
}

TEST(FilmProfileStorage, update_writes_only_what_is_not_actual_and_renumbers_the_listing) {
  const fs::path dir = test_scratch_dir();
  film::ProfileStorage storage(dir.string(), false);
  const std::string path = storage.get_database_path();
  ASSERT_FALSE(storage.update(film_info("b", 2), false));
  ASSERT_FALSE(storage.update(film_info("c", 1), false));

  // Same revision, flag and generation: nothing written.
  const int actual_before = count_log_lines("profile b is actual");
  ASSERT_FALSE(storage.update(film_info("b", 2), false));
  EXPECT_EQ(count_log_lines("profile b is actual"), actual_before + 1);
  // In order: id, revision, position, generation and actual flag. Positions start at 0 and follow
  // the ids, so "b" is 0 and "c" is 1 until "a" arrives below and moves both up by one.
  EXPECT_EQ(stored_rows(path), (std::vector<StoredRow>{{"b", 2, 0, 1100, 1}, {"c", 1, 1, 1100, 1}}));

  // A higher revision replaces the row; a new id renumbers the listing.
  ASSERT_FALSE(storage.update(film_info("b", 5), false));
  ASSERT_FALSE(storage.update(film_info("a", 1), false));
  EXPECT_EQ(stored_rows(path),
            (std::vector<StoredRow>{{"a", 1, 0, 1100, 1}, {"b", 5, 1, 1100, 1}, {"c", 1, 2, 1100, 1}}));

  // An old generation is rewritten at the same revision.
  insert_film_row(path, film_info("d", 4), 0);
  ASSERT_FALSE(storage.update(film_info("d", 4), false));
  EXPECT_EQ(stored_rows(path).back(), (StoredRow{"d", 4, 3, 1100, 1}));

  // A changed publication flag is a write too (and an unpublished row leaves the listing).
  ASSERT_FALSE(storage.update(film_info("c", 1, false), false));
  EXPECT_EQ(storage.get_ids(), (std::vector<std::string>{"a", "b", "d"}));

  // The revision column keeps the low 16 bits.
  ASSERT_FALSE(storage.update(film_info("e", 70000), false));
  // 70000 - 65536 = 4464. The full number is kept in the packed data, which is why get() still
  // answers 70000. Code that compares revisions through the column sees the shortened value.
  EXPECT_EQ(stored_rows(path).back().revision, 4464);
  EXPECT_EQ(storage.get("e", -1)->revision, 70000);
}

TEST(FilmProfileStorage, refresh_demotes_rows_without_a_lut_file_and_fills_the_expand_mode) {
  const fs::path dir = test_scratch_dir();
  fs::create_directories(dir / "LUTs" / "film");
  {
    // This storage is closed before the LUT file is written. The refresh under test belongs to the
    // storages opened afterwards, which find a file for "present" and none for "gone".
    film::ProfileStorage storage(dir.string(), false);
    ASSERT_FALSE(storage.update(film_info("present"), false));
    ASSERT_FALSE(storage.update(film_info("gone"), false));
  }
  test::write_xmp_file((dir / "LUTs/film/present.mlut").string(),
                       {"mlut", {{"nsid", "present"}, {"nsexpandBlendingMode", "3"}, {"nsexpandImpact", "0.25"}}, {}});
  // film_info() leaves expand_mode at its default of -1, so the 3 can only come from the LUT file.
  // The storage opened next has to give the same answer, so a second refresh must not spoil the
  // first.
  ASSERT_EQ(film::ProfileStorage(dir.string(), false).get("present", -1)->expand_mode, 3);

  film::ProfileStorage storage(dir.string(), false);
  EXPECT_EQ(storage.get_ids(), std::vector<std::string>{"present"});
  // The row is not merely hidden from the listing: get() answers 602, as for an id that was never
  // stored.
  const auto gone = storage.get("gone", -1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code.value(), 602);
  const auto present = storage.get("present", -1);
  ASSERT_TRUE(present);
  EXPECT_EQ(present->expand_mode, 3);
  EXPECT_FLOAT_EQ(present->expand_impact, 0.25f);
  // "gone" sorts before "present", so position 0 shows that the demoted row no longer takes up a
  // number.
  EXPECT_EQ(storage.get_index(film_info("present")), 0);
}

TEST(FilmProfileStorage, read_only_storage_refuses_updates_and_leaves_a_missing_file_missing) {
  const fs::path dir = test_scratch_dir();
  const int missing_before = count_log_lines("no profile database");
  // The print storage is used here on purpose or not at all differently from the film one: it
  // takes the same record type and answers with the same codes.
  print::ProfileStorage storage(dir.string(), true);
  const Error refused = storage.update(film_info("x"), false);
  EXPECT_EQ(refused.code.value(), 604);
  EXPECT_EQ(refused.message, "Profile db is read only");
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(storage.get_ids().empty());
    // A missing file counts as an empty storage and gives the ordinary "not found" code 602. The
    // file without tables further down gives 400, because there the query itself fails.
    EXPECT_EQ(storage.get("x", -1).error().code.value(), 602);
    EXPECT_EQ(storage.get_index(film_info("x")), -1);
  }
  // Reading must not create the database as a side effect, and the folder has to stay empty as
  // well.
  EXPECT_FALSE(fs::exists(storage.get_database_path()));
  EXPECT_TRUE(fs::is_empty(dir));
  // Logged once for the storage, not at every call.
  EXPECT_EQ(count_log_lines("no profile database"), missing_before + 1);

  // Over a file without tables: empty list, 400, -1; the file keeps no tables.
  { SQLite::Database(storage.get_database_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("VACUUM"); }
  // A new storage object, since the first one has already noted that the file is missing and
  // logged it.
  print::ProfileStorage bare(dir.string(), true);
  EXPECT_TRUE(bare.get_ids().empty());
  EXPECT_EQ(bare.get("x", -1).error().code.value(), 400);
  EXPECT_EQ(bare.get_index(film_info("x")), -1);
  SQLite::Database check(storage.get_database_path(), SQLite::OPEN_READONLY);
  EXPECT_FALSE(check.tableExists("profiles"));
}

// Old schemas a writable storage meets: each keeps its row through the synchronisation.
TEST(FilmProfileStorage, schema_sync_keeps_rows_of_old_tables) {
  struct Case {
    const char* name;
    const char* create;
    const char* insert;
  };
  // Every insert statement has the same two placeholders, first the hash and then the packed data,
  // so one piece of code can fill all four. They differ in the caption: the second table stores
  // NULL in it and the fourth has no such column, and both must end up with a caption column that
  // is NOT NULL. "index" is quoted because it is an SQL keyword.
  const Case cases[] = {
      {"surplus column",
       "CREATE TABLE profiles (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, ordered_index INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL, id TEXT NOT NULL, caption TEXT NOT NULL, hash INTEGER NOT NULL, "
       "revision INTEGER NOT NULL, is_actual INTEGER NOT NULL DEFAULT 1, data BLOB NOT NULL, "
       "db_version INTEGER NOT NULL DEFAULT 0, is_published INTEGER NOT NULL DEFAULT 0, "
       "is_video_enabled INTEGER NOT NULL DEFAULT 1, is_photo_enabled INTEGER NOT NULL DEFAULT 1, "
       "color_type INTEGER NOT NULL DEFAULT 0, film_type INTEGER NOT NULL DEFAULT 0, legacy TEXT)",
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, data, db_version, "
       "is_published, legacy) VALUES (0, 1, 'kept', 'Kept', ?, 1, ?, 1100, 1, 'x')"},
      {"nullable column now NOT NULL",
       "CREATE TABLE profiles (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, ordered_index INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL, id TEXT NOT NULL, caption TEXT, hash INTEGER NOT NULL, "
       "revision INTEGER NOT NULL, is_actual INTEGER NOT NULL DEFAULT 1, data BLOB NOT NULL, "
       "db_version INTEGER NOT NULL DEFAULT 0, is_published INTEGER NOT NULL DEFAULT 0, "
       "is_video_enabled INTEGER NOT NULL DEFAULT 1, is_photo_enabled INTEGER NOT NULL DEFAULT 1, "
       "color_type INTEGER NOT NULL DEFAULT 0, film_type INTEGER NOT NULL DEFAULT 0)",
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, data, db_version, "
       "is_published) VALUES (0, 1, 'kept', NULL, ?, 1, ?, 1100, 1)"},
      {"missing column with a default",
       "CREATE TABLE profiles (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, ordered_index INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL, id TEXT NOT NULL, caption TEXT NOT NULL, hash INTEGER NOT NULL, "
       "revision INTEGER NOT NULL, is_actual INTEGER NOT NULL DEFAULT 1, data BLOB NOT NULL, "
       "db_version INTEGER NOT NULL DEFAULT 0, is_published INTEGER NOT NULL DEFAULT 0, "
       "is_video_enabled INTEGER NOT NULL DEFAULT 1, is_photo_enabled INTEGER NOT NULL DEFAULT 1)",
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, data, db_version, "
       "is_published) VALUES (0, 1, 'kept', 'Kept', ?, 1, ?, 1100, 1)"},
      {"missing NOT NULL column without a default",
       "CREATE TABLE profiles (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, ordered_index INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL, id TEXT NOT NULL, hash INTEGER NOT NULL, "
       "revision INTEGER NOT NULL, is_actual INTEGER NOT NULL DEFAULT 1, data BLOB NOT NULL, "
       "db_version INTEGER NOT NULL DEFAULT 0, is_published INTEGER NOT NULL DEFAULT 0, "
       "is_video_enabled INTEGER NOT NULL DEFAULT 1, is_photo_enabled INTEGER NOT NULL DEFAULT 1, "
       "color_type INTEGER NOT NULL DEFAULT 0, film_type INTEGER NOT NULL DEFAULT 0)",
       "INSERT INTO profiles (ordered_index, updated_at, id, hash, revision, data, db_version, "
       "is_published) VALUES (0, 1, 'kept', ?, 1, ?, 1100, 1)"},
  };
  const fs::path root = test_scratch_dir();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, because the database has a fixed name inside the folder.
    const fs::path dir = root / std::to_string(n++);
    fs::create_directories(dir);
    film::ProfileInfo kept = film_info("kept");
    kept.local_path.clear();  // the container itself: refresh keeps the row actual
    {
      SQLite::Database database((dir / film::film_database_name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      database.exec(c.create);
      SQLite::Statement insert(database, c.insert);
      const auto bytes = packed(nlohmann::json(kept));
      insert.bind(1, profile_hash_column("kept"));
      insert.bind(2, bytes.data(), static_cast<int>(bytes.size()));
      insert.exec();
    }
    // Opening the storage as writable is what brings the old table up to date. No other call is
    // needed before the row can be listed.
    film::ProfileStorage storage(dir.string(), false);
    EXPECT_EQ(storage.get_ids(), std::vector<std::string>{"kept"});
    ASSERT_TRUE(storage.get("kept", -1));

    SQLite::Database database(storage.get_database_path(), SQLite::OPEN_READONLY);
    // Reads the resulting table's columns in their order. "notnull" has to be quoted, as NOTNULL
    // is an operator in SQLite.
    SQLite::Statement columns(database, "SELECT name, \"notnull\" FROM pragma_table_info('profiles')");
    std::vector<std::string> names;
    while (columns.executeStep()) {
      names.push_back(columns.getColumn(0).getString());
      EXPECT_EQ(columns.getColumn(1).getInt(), 1) << names.back();
    }
    // Compares names and order, so the surplus `legacy` column must be gone and an added column
    // must sit in its regular place instead of at the end.
    EXPECT_EQ(names, (std::vector<std::string>{"index", "ordered_index", "updated_at", "id", "caption", "hash",
                                                "revision", "is_actual", "data", "db_version", "is_published",
                                                "is_video_enabled", "is_photo_enabled", "color_type", "film_type"}));
    EXPECT_TRUE(database.tableExists("time_keys"));
    EXPECT_TRUE(database.tableExists("instance"));
    // SQLite names its automatic indexes sqlite_autoindex_..., so this pattern leaves them out and
    // counts the named ones.
    SQLite::Statement index(database, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
    ASSERT_TRUE(index.executeStep());
    EXPECT_EQ(index.getColumn(0).getInt(), 8);
  }
}

TEST(FilmProfileStorage, a_failed_schema_sync_is_logged_once_and_not_retried) {
  const fs::path dir = test_scratch_dir();
  // 4096 bytes without the SQLite file header: the file opens, but the first real access fails.
  std::ofstream(dir / film::film_database_name, std::ios::binary) << std::string(4096, 'x');
  const int tries_before = count_log_lines("sync schema: " + (dir / film::film_database_name).string());
  const int errors_before = count_log_lines("ProfileStorage sync schema error");
  // Three separate storage objects over one path, yet a single try and a single error line. The
  // failure is therefore remembered beyond the object that met it.
  for (int i = 0; i < 3; ++i) {
    film::ProfileStorage storage(dir.string(), false);
    EXPECT_TRUE(storage.get_ids().empty());
  }
  EXPECT_EQ(count_log_lines("sync schema: " + (dir / film::film_database_name).string()), tries_before + 1);
  EXPECT_EQ(count_log_lines("ProfileStorage sync schema error"), errors_before + 1);
}

// SQL that never finishes: every row of an endless recursion, sorted or counted.
constexpr const char* endless_rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)";

// A file whose schema asks for endless work (a view over an endless recursion, a trigger that runs
// one) has that statement interrupted: the storages answer as over a broken file and the host's
// thread gets on.
TEST(FilmProfileStorage, endless_views_and_triggers_are_interrupted_and_answer_as_database_errors) {
  {
    SCOPED_TRACE("read-only over an endless view");
    const fs::path dir = test_scratch_dir();
    {
      SQLite::Database database((dir / film::film_database_name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      // The view has the columns of the real table, so queries over it compile and the failure
      // comes from their running time. Its ids are p1, p2 and so on, so a search for "absent"
      // never meets a match that could end it early.
      database.exec(std::string("CREATE VIEW profiles AS ") + endless_rows +
                    " SELECT x AS \"index\", 0 AS ordered_index, 0 AS updated_at, 'p' || x AS id, '' AS caption, "
                    "x AS hash, 0 AS revision, 1 AS is_actual, x'' AS data, 0 AS db_version, 1 AS is_published, "
                    "1 AS is_video_enabled, 1 AS is_photo_enabled, 0 AS color_type, 0 AS film_type FROM c");
    }
    film::ProfileStorage storage(dir.string(), true);
    EXPECT_TRUE(storage.get_ids().empty());
    EXPECT_EQ(storage.get("absent", -1).error().code.value(), 400);
    EXPECT_EQ(storage.get_index(film_info("absent")), -1);
  }
  {
    SCOPED_TRACE("writable with an endless trigger on updates");
    const fs::path dir = test_scratch_dir();
    std::string path;
    {
      film::ProfileStorage storage(dir.string(), false);
      ASSERT_FALSE(storage.update(film_info("kept"), false));
      path = storage.get_database_path();
    }
    // Taken before the trigger exists, to be compared after the failed update.
    const auto rows = stored_rows(path);
    // The trigger fires only when a stored row is updated. The row "kept" is there so that the
    // storage has one to update.
    SQLite::Database(path, SQLite::OPEN_READWRITE)
        .exec(std::string("CREATE TRIGGER endless AFTER UPDATE ON profiles BEGIN SELECT count(*) FROM (") +
              endless_rows + " SELECT x FROM c); END");
    film::ProfileStorage storage(dir.string(), false);
    EXPECT_EQ(storage.update(film_info("added", 2), false).code.value(), 400);
    // The interrupted update must leave nothing half done: no "added" row and no changed position,
    // revision or flag on "kept".
    EXPECT_EQ(stored_rows(path), rows);
  }
}

TEST(FilmProfileStorage, eight_threads_share_one_storage_and_two_storages_share_one_file) {
  const fs::path dir = test_scratch_dir();
  // Both storages are opened while the file holds no rows. The profiles written below have no LUT
  // file, so a writable storage opened later would take them out of the listing.
  film::ProfileStorage first(dir.string(), false);
  film::ProfileStorage second(dir.string(), false);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Odd thread numbers use the second storage and even ones the first. Four threads thus share
      // each object, and both objects write to the same file.
      film::ProfileStorage& storage = t % 2 ? second : first;
      for (int i = 0; i < 5; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns on the chained concatenation.
        std::string id = "t";
        id += std::to_string(t);
        id += '-';
        id += std::to_string(i);
        // update() gives an error value that is true on failure, and get() gives a result that is
        // false on failure. Each thread must be able to read back its own row at once, whatever
        // the others are writing.
        if (storage.update(film_info(id), false) || !storage.get(id, -1)) {
          ++failures;
        }
        // The thread has just stored a published row itself, so an empty listing here means that
        // the query failed.
        if (storage.get_ids().empty()) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  const std::vector<std::string> ids = first.get_ids();
  // Eight threads times five ids. The list is read through the first storage, so it must also see
  // the twenty rows written through the second.
  ASSERT_EQ(ids.size(), 40u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  const auto rows = stored_rows(first.get_database_path());
  std::vector<int> positions;
  for (const StoredRow& row : rows) {
    positions.push_back(row.ordered_index);
  }
  for (int i = 0; i < 40; ++i) {
    // The rows come sorted by id, so row i has to carry position i. Two writers that renumber over
    // each other would leave a gap or a duplicate.
    EXPECT_EQ(positions[static_cast<std::size_t>(i)], i);
  }
}

// Camera rows are written by another tool; the tests write them with SQL into a file whose schema a
// writable storage made.
struct CameraRow {
  std::string id;
  std::string caption;
  std::int64_t hash;
  int published;
  int video;
  int db_version;
  std::string vendor;
  std::string model;
};

// With `data` left null, the blob is packed from the row's own fields. A caller that passes bytes
// gets them stored unchanged, which is how a row that cannot be decoded is made. The hash comes
// from the row as well, so a test can store 0 instead of the hash of the id.
void insert_camera_profile(const std::string& path, const CameraRow& row, const std::vector<std::uint8_t>* data = nullptr) {
  nlohmann::json json = {{"id", row.id}, {"caption", row.caption}, {"vendor_id", row.vendor}, {"model_id", row.model}};
  const auto bytes = data ? *data : packed(json);
  SQLite::Database database(path, SQLite::OPEN_READWRITE);
  SQLite::Statement insert(database,
                           "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, db_version, "
                           "vendor_id, model_id, format_id, revision, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)");
  insert.bind(1, row.id);
  insert.bind(2, row.hash);
  insert.bind(3, row.caption);
  insert.bind(4, row.published);
  insert.bind(5, row.video);
  insert.bind(6, row.db_version);
  insert.bind(7, row.vendor);
  insert.bind(8, row.model);
  insert.bind(9, row.id + "-format");
  insert.bind(10, bytes.data(), static_cast<int>(bytes.size()));
  insert.exec();
}

// Serves both name tables. The vendor argument is ignored for "vendors", which has no such column.
void insert_named(const std::string& path, const char* table, const std::string& id, const std::string& name,
                  const std::string& vendor, int published) {
  SQLite::Database database(path, SQLite::OPEN_READWRITE);
  const bool with_vendor = std::string(table) != "vendors";
  nlohmann::json json = {{"id", id}, {"name", name}};
  if (with_vendor) {
    json["vendor_id"] = vendor;
  }
  const auto bytes = packed(json);
  SQLite::Statement insert(database, with_vendor ? "INSERT INTO models (id, name, vendor_id, is_published, data) VALUES (?, ?, ?, ?, ?)"
                                                 : "INSERT INTO vendors (id, name, is_published, data) VALUES (?, ?, ?, ?)");
  // A running number, because the vendor placeholder shifts the ones after it: `published` is
  // number 3 for vendors and number 4 for models.
  int i = 1;
  insert.bind(i++, id);
  insert.bind(i++, name);
  if (with_vendor) {
    insert.bind(i++, vendor);
  }
  insert.bind(i++, published);
  insert.bind(i++, bytes.data(), static_cast<int>(bytes.size()));
  insert.exec();
}

std::vector<std::string> ids_of(const auto& list) {
  std::vector<std::string> ids;
  for (const auto& item : list) {
    ids.push_back(item.id);
  }
  return ids;
}

TEST(CameraProfileStorage, listings_order_by_name_and_caption_and_test_mode_is_read_at_construction) {
  const fs::path dir = test_scratch_dir();
  ScopedEnv env;
  env.set("KORVESTA_TEST_MODE_PROFILES", std::nullopt);
  // The temporary storage is opened only to create the file and its tables, and it is closed again
  // before the inserts.
  const std::string path = camera::ProfileStorage(dir.string(), false).get_database_path();
  insert_named(path, "vendors", "v2", "Zeta", "", 1);
  insert_named(path, "vendors", "v1", "Alpha", "", 1);
  insert_named(path, "vendors", "v3", "Hidden", "", 0);
  insert_named(path, "models", "m2", "Second", "v1", 1);
  insert_named(path, "models", "m1", "First", "v1", 1);
  insert_named(path, "models", "m3", "Other vendor", "v2", 1);
  insert_camera_profile(path, {"p-b", "B caption", profile_hash_column("p-b"), 1, 1, 1100, "v1", "m1"});
  insert_camera_profile(path, {"p-a", "A caption", profile_hash_column("p-a"), 1, 1, 1100, "v1", "m1"});
  insert_camera_profile(path, {"p-novideo", "C caption", profile_hash_column("p-novideo"), 1, 0, 1100, "v1", "m1"});
  insert_camera_profile(path, {"p-unpub", "D caption", profile_hash_column("p-unpub"), 0, 1, 1100, "v1", "m1"});

  camera::ProfileStorage storage(dir.string(), true);
  // `storage` has already read the variable when it was built, so it keeps hiding unpublished
  // rows, while `testing` below, built after this line, shows them.
  env.set("KORVESTA_TEST_MODE_PROFILES", "");  // too late for `storage`
  EXPECT_EQ(ids_of(storage.get_vendors()), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(ids_of(storage.get_models("v1")), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(ids_of(storage.get_profiles("v1", "m1", -1)), (std::vector<std::string>{"p-a", "p-b"}));
  // Being left out of the listing for lack of video does not hide a profile from a lookup by id.
  // Being unpublished does, as the next check shows.
  EXPECT_EQ(storage.get("p-novideo", -1)->id, "p-novideo");
  EXPECT_EQ(storage.get("p-unpub", -1).error().code.value(), 602);
  EXPECT_EQ(storage.get("none", -1).error().message, "Camera profile has not been found...");

  camera::ProfileStorage testing(dir.string(), true);
  EXPECT_TRUE(testing.is_test_mode());
  // The order is by name: Alpha, Hidden, Zeta. Ordered by id it would be v1, v2, v3, so this check
  // tells the two apart.
  EXPECT_EQ(ids_of(testing.get_vendors()), (std::vector<std::string>{"v1", "v3", "v2"}));
  EXPECT_EQ(ids_of(testing.get_profiles("v1", "m1", -1)), (std::vector<std::string>{"p-a", "p-b", "p-unpub"}));

  // One undecodable row empties the whole list.
  const std::vector<std::uint8_t> broken = {0xc1};
  insert_camera_profile(path, {"p-bad", "E caption", profile_hash_column("p-bad"), 1, 1, 1100, "v1", "m1"}, &broken);
  // `storage` listed two profiles before the insert. It now reads the new row too and gives up the
  // whole answer, not just that row.
  EXPECT_TRUE(storage.get_profiles("v1", "m1", -1).empty());
  // The row exists but cannot be decoded, so the code is 400 and not the 602 of an unknown id.
  EXPECT_EQ(storage.get("p-bad", -1).error().code.value(), 400);
}

TEST(CameraProfileStorage, unhashed_rows_are_found_read_only_and_repaired_up_to_generation_1100_when_writable) {
  const fs::path dir = test_scratch_dir();
  const std::string path = camera::ProfileStorage(dir.string(), false).get_database_path();
  // Both rows have a hash of 0. They differ in generation, 1100 and 1101, which lie on either side
  // of the limit for the repair.
  insert_camera_profile(path, {"old", "Old", 0, 1, 1, 1100, "v", "m1"});
  insert_camera_profile(path, {"newer", "Newer", 0, 1, 1, 1101, "v", "m2"});
  const auto hash_of = [&](const std::string& id) {
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(database, "SELECT hash FROM profiles WHERE id = ?");
    query.bind(1, id);
    // EXPECT and not ASSERT, because a fatal assertion may only stand in a function that returns
    // void, and this lambda returns the hash.
    EXPECT_TRUE(query.executeStep());
    return query.getColumn(0).getInt64();
  };

  camera::ProfileStorage read_only(dir.string(), true);
  // A lookup by hash alone would miss this row, so get() must also find rows whose hash was never
  // filled in. The read-only storage leaves the stored 0 alone.
  EXPECT_EQ(read_only.get("old", -1)->id, "old");
  EXPECT_EQ(hash_of("old"), 0);

  camera::ProfileStorage writable(dir.string(), false);
  // Nothing has been called on the writable storage yet, so the repair happens while it is being
  // opened.
  EXPECT_EQ(hash_of("old"), profile_hash_column("old"));
  EXPECT_EQ(hash_of("newer"), 0);
  // The row of the later generation keeps its 0 and must still be found.
  EXPECT_EQ(writable.get("newer", -1)->id, "newer");
}

TEST(CameraProfileStorage, endless_views_are_interrupted_and_answer_as_database_errors) {
  const fs::path dir = test_scratch_dir();
  {
    SQLite::Database database((dir / camera::camera_database_name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The data is an empty MessagePack map, which decodes without trouble. An empty vendor list
    // therefore comes from the interrupted query and not from a bad row.
    database.exec(std::string("CREATE VIEW vendors AS ") + endless_rows +
                  " SELECT 'v' || x AS id, 'V' || x AS name, 1 AS is_published, x'80' AS data FROM c");
    database.exec(std::string("CREATE VIEW profiles AS ") + endless_rows +
                  " SELECT 'p' || x AS id, 0 AS hash, 1 AS is_published, 0 AS db_version, x'80' AS data FROM c");
  }
  camera::ProfileStorage storage(dir.string(), true);
  EXPECT_TRUE(storage.get_vendors().empty());
  EXPECT_EQ(storage.get("absent", -1).error().code.value(), 400);
}

TEST(CameraProfileStorage, read_only_storage_over_a_missing_or_bare_file_lists_nothing) {
  const fs::path dir = test_scratch_dir();
  camera::ProfileStorage missing(dir.string(), true);
  EXPECT_TRUE(missing.get_vendors().empty());
  // The same split as for the print storage: a missing file means "not found", while a file
  // without tables is a database error. In both cases the listings stay empty.
  EXPECT_EQ(missing.get("x", -1).error().code.value(), 602);
  EXPECT_TRUE(fs::is_empty(dir));
  { SQLite::Database(missing.get_database_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("VACUUM"); }
  camera::ProfileStorage bare(dir.string(), true);
  EXPECT_TRUE(bare.get_models("v").empty());
  EXPECT_EQ(bare.get("x", -1).error().code.value(), 400);
}

}  // namespace
}  // namespace korvesta::platform
