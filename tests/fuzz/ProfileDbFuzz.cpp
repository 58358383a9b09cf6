// The profile databases of the per-user container on whatever file a fetcher, another version or a
// damaged disk leaves: the fuzzed bytes are the database file, opened by the real storages over
// real SQLite and read the way the plug-in's selectors and profile binding read it. No operation
// throws or hangs; a read-only storage (as the plug-in opens all three) never changes the file or
// leaves a file beside it other than SQLite's own write-ahead-log companions; a writable one (schema synchronisation, refresh, hash repair, update)
// never turns a sound database into one that fails SQLite's integrity check.
//
// Input: byte 0 picks the storage: bit 0 the camera database (else film), bit 1 the print file name
// for the film storage, bit 2 writable, bit 3 the test mode that lists unpublished profiles. Byte 1
// picks what stands at the database's path (rarely a named pipe, a link to /dev/zero or a huge
// sparse file). The rest is the file.

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "korvesta/user/profiles/ProfileStorage.h"

using namespace korvesta;
using namespace korvesta::platform;

namespace {

namespace fs = std::filesystem;

// Lists are followed this far: enough to reach every reader, bounded for hostile row counts.
constexpr std::size_t follow = 8;

// SQLite's own verdict on the file: true only for a database it reads as sound.
bool sound(const std::string& path) {
  try {
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    SQLite::Statement check(database, "PRAGMA integrity_check");
    return check.executeStep() && check.getColumn(0).getString() == "ok" && !check.executeStep();
  } catch (const std::exception&) {
    return false;
  }
}

// The LUT file that the seeds' film rows name, so that a writable storage's refresh finds it and
// stores the expansion attributes it reads from it.
constexpr const char* seed_lut_path = "/LUTs/film/fuzz-vision.xmp";
constexpr const char* seed_lut =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:Korvesta=\"http://ns.korvesta.test/lut/1.0/\">"
    "<Korvesta:mlutAttributes.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
    "<rdf:nsexpandBlendingMode>3</rdf:nsexpandBlendingMode><rdf:nsexpandImpact>0.25</rdf:nsexpandImpact>"
    "</rdf:li></rdf:Seq></Korvesta:mlutAttributes.undo></rdf:Description></rdf:RDF></x:xmpmeta>";

film::ProfileInfo written_profile() {
  film::ProfileInfo info;
  info.id = "fuzz-written-profile";
  info.caption = "Written";
  info.revision = 7;
  info.is_published = true;
  info.local_path = "/LUTs/film/fuzz-written-profile.xmp";
  return info;
}

void read_film(film::ProfileStorage& storage, bool writable) {
  const auto ids = storage.get_ids();
  for (std::size_t i = 0; i < ids.size() && i < follow; ++i) {
    if (const auto info = storage.get(ids[i], -1)) {
      (void)storage.get_index(*info);
    }
  }
  (void)storage.get("kodak-vision3-250d", -1);
  if (writable) {
    const film::ProfileInfo info = written_profile();
    (void)storage.update(info, false);
    (void)storage.get(info.id, -1);
    (void)storage.get_index(info);
  }
}

void read_camera(camera::ProfileStorage& storage) {
  const auto vendors = storage.get_vendors();
  for (std::size_t v = 0; v < vendors.size() && v < follow; ++v) {
    const auto models = storage.get_models(vendors[v].id);
    for (std::size_t m = 0; m < models.size() && m < follow; ++m) {
      const auto profiles = storage.get_profiles(vendors[v].id, models[m].id, -1);
      for (std::size_t p = 0; p < profiles.size() && p < follow; ++p) {
        (void)storage.get(profiles[p].id, -1);
      }
    }
  }
  (void)storage.get("arri-alexa-logc", -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  const fuzz::Planted kind = fuzz::planted_kind(input.byte());
  const std::string bytes(input.rest());
  const bool is_camera = (mode & 1) != 0;
  const bool writable = (mode & 4) != 0;
  if ((mode & 8) != 0) {
    ::setenv("KORVESTA_TEST_MODE_PROFILES", "", 1);
  } else {
    ::unsetenv("KORVESTA_TEST_MODE_PROFILES");
  }

  // A writable storage synchronises a file's schema once per path in a process: each input gets a
  // container of its own so that every file meets the synchronisation.
  static std::uint64_t inputs = 0;
  const std::string container = fuzz::scratch() + "/db/" + std::to_string(inputs++);
  fs::create_directories(container);
  const char* name = is_camera                ? camera::camera_database_name
                     : (mode & 2) != 0 ? print::print_database_name
                                       : film::film_database_name;
  const std::string path = container + "/" + name;
  if (!fuzz::plant(path, kind, bytes)) {
    fs::remove_all(container);
    return 0;
  }
  if (writable && !is_camera) {
    fs::create_directories(fs::path(container + seed_lut_path).parent_path());
    (void)fuzz::write_file(container + seed_lut_path, seed_lut);
  }
  const bool regular = kind == fuzz::Planted::regular;
  const bool was_sound = writable && regular && sound(path);
  const auto files_before = fuzz::file_names(container);

  if (is_camera) {
    camera::ProfileStorage storage(container, !writable);
    read_camera(storage);
  } else {
    film::ProfileStorage storage(container, name, !writable);
    read_film(storage, writable);
  }

  if (!writable && regular) {
    if (fuzz::read_file(path) != bytes) {
      fuzz::fail("a read-only storage changed the database file");
    }
    // A reader of a database in write-ahead-log mode shares SQLite's "-wal" and "-shm" files with
    // its writers; nothing else may appear.
    auto files_after = fuzz::file_names(container);
    files_after.erase(std::string(name) + "-wal");
    files_after.erase(std::string(name) + "-shm");
    if (files_after != files_before) {
      fuzz::fail("a read-only storage left a file beside the database");
    }
  }
  if (was_sound && !sound(path)) {
    fuzz::fail("a writable storage left a sound database failing its integrity check");
  }
  fs::remove_all(container);
  return 0;
}
