/*
 * Checks how a State resolves profile ids into LUT file references for film, print and camera. The
 * fixture builds a user inside a scratch folder, fills its film storage through update(), its
 * camera database through SQL and the shared print target list through replace(). Each test then
 * calls a bind method on a default state and looks at the id, hash, paths, flags and error code
 * left behind. The print target list is shared by the whole process, so it is restored after every
 * fixture test. The last test needs no user and covers the path and hash rules of the LUT
 * reference itself.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/ScopedEnv.h"
#include "common/TestTmp.h"
#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/user/PrintTargets.h"
#include "korvesta/user/platform/User.h"
#include "korvesta/user/profiles/MessagePack.h"
#include "korvesta/user/profiles/ProfileStorage.h"

namespace korvesta {
namespace {

namespace fs = std::filesystem;

// A user with writable storages holding film profiles "present" (LUT file on disk) and "no-file",
// print profile "paper" (no LUT file) and camera profile "cam" (LUT file on disk).
class ProfileBinding : public ::testing::Test {
 protected:
  // The order matters: the environment variable is set before the User is made, so the user's
  // container is resolved with it in place, and the folders are created under that container
  // before files are written into them.
  void SetUp() override {
    env_.set("KORVESTA_USER_LOCAL", test_scratch_dir().string());
    user_ = std::make_shared<platform::User>("com.example.binding", 0);
    container_ = user_->get_container_path();
    fs::create_directories(container_ + "/LUTs/film");
    fs::create_directories(container_ + "/LUTs/camera");
    // The content is no real LUT. The tests here look at whether the file exists and do not load
    // it.
    std::ofstream(container_ + "/LUTs/film/present.mlut") << "lut";
    std::ofstream(container_ + "/LUTs/camera/cam.clut") << "lut";
    for (const char* id : {"present", "no-file"}) {
      platform::film::ProfileInfo info;
      info.id = id;
      info.caption = id;
      info.is_published = true;
      info.local_path = std::string("/LUTs/film/") + id + ".mlut";
      ASSERT_FALSE(user_->get_film_storage()->update(info, false));
    }
    platform::film::ProfileInfo paper;
    paper.id = "paper";
    paper.caption = "Paper";
    paper.local_path = "/LUTs/print/paper.mlut";
    PrintTargetList targets;
    // reload() has to come before add(): on a list that already holds the builtins, "paper" goes
    // in before the last one, and "linear" stays the first target, which the print-off cases
    // depend on.
    targets.reload();
    targets.add(paper);
    print_targets().replace(targets);

    // OPEN_CREATE is left out, so this throws unless the camera storage has already made the file.
    // The insert below needs its tables as well.
    SQLite::Database database(user_->get_camera_storage()->get_database_path(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(database,
                             "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, vendor_id, "
                             "model_id, format_id, revision, data) VALUES ('cam', ?, 'Cam', 1, 1, 'v', 'm', 'f', 1, ?)");
    // The local path travels in the packed data, not in a column of its own, so the binding has to
    // decode the blob to find the file.
    const auto bytes = platform::encode_msgpack({{"id", "cam"}, {"local_path", "/LUTs/camera/cam.clut"}});
    insert.bind(1, platform::profile_hash_column("cam"));
    insert.bind(2, bytes.data(), static_cast<int>(bytes.size()));
    insert.exec();
  }
  // Without this, "paper" would stay in the process-wide list and show up in tests that expect the
  // builtins alone.
  void TearDown() override {
    PrintTargetList fresh;
    fresh.reload();
    print_targets().replace(fresh);
  }

  ScopedEnv env_;
  std::shared_ptr<platform::User> user_;
  std::string container_;
};

TEST_F(ProfileBinding, film_and_camera_references_follow_their_storages) {
  struct Case {
    const char* name;
    const char* id;
    int code;
    std::string local_path;
    bool is_exist;
  };
  const Case film_cases[] = {
      {"stored with its file", "present", 0, "/LUTs/film/present.mlut", true},
      {"stored, file missing", "no-file", 0, "/LUTs/film/no-file.mlut", false},
      // The previous profile's file must not stay under the new id.
      {"not stored", "unknown", 602, "", false},
  };
  for (const Case& c : film_cases) {
    SCOPED_TRACE(c.name);
    State state = default_state();
    // Binding "present" first leaves a real path and is_exist true in the state, so a path that is
    // not reset by the second bind is noticed.
    ASSERT_FALSE(state.bind_film_profile("present", user_));
    const Error error = state.bind_film_profile(c.id, user_);
    EXPECT_EQ(error.code.value(), c.code);
    EXPECT_EQ(state.film.profile.id, c.id);
    EXPECT_EQ(state.film.profile.id_hash, fnv1a64(c.id));
    EXPECT_EQ(state.film.profile.local_path, c.local_path);
    EXPECT_EQ(state.film.profile.is_exist, c.is_exist);
    // The two folders are expected even for the unknown id: a failed lookup empties the local path
    // but still fills in where storage and cache lie.
    EXPECT_EQ(state.film.profile.storage_dir_path, container_);
    EXPECT_EQ(state.film.profile.cache_dir_path, user_->get_film_luts_cache_path());
  }

  State camera = default_state();
  // Not the camera space: only the id changes.
  const states::CLutFile before = camera.input.camera.profile;
  ASSERT_FALSE(camera.bind_camera_profile("cam", user_, nullptr));
  EXPECT_EQ(camera.input.camera.profile.id, "cam");
  EXPECT_EQ(camera.input.camera.profile.local_path, before.local_path);
  EXPECT_EQ(camera.input.camera.profile.storage_dir_path, before.storage_dir_path);

  camera.input.space.type = KRVS_Camera;
  // Both flags start at the opposite of what the bind must leave, so the checks below fail if it
  // does not touch them.
  camera.input.camera.enabled = false;
  camera.film.compression_enabled = true;
  ASSERT_FALSE(camera.bind_camera_profile("cam", user_, nullptr));
  EXPECT_EQ(camera.input.camera.profile.get_path(), container_ + "/LUTs/camera/cam.clut");
  EXPECT_TRUE(camera.input.camera.profile.is_exist);
  EXPECT_TRUE(camera.input.camera.enabled);
  EXPECT_FALSE(camera.film.compression_enabled);
  // A failed lookup must also drop the file bound just before. Otherwise the state would name
  // "other" and still point to the LUT of "cam".
  EXPECT_EQ(camera.bind_camera_profile("other", user_, nullptr).code.value(), 602);
  EXPECT_TRUE(camera.input.camera.profile.local_path.empty());
  EXPECT_FALSE(camera.input.camera.profile.is_exist);
}

TEST_F(ProfileBinding, print_targets_set_the_print_media_and_its_flags) {
  struct Case {
    const char* name;
    bool print_enabled;
    const char* id;
    bool compensate_paper, normalize, cineon;
    std::string path;
    bool is_exist;
  };
  // The incoming media reference carries a file and is_exist true, to show what each case changes.
  const Case cases[] = {
      {"print off, unknown id: first target's flags", false, "nowhere", false, true, false, "/old/file", true},
      {"print off, cineon id: still the first target", false, "cineon:film-log", false, true, false, "/old/file", true},
      {"builtin keeps only its id", true, "cineon:film-log", true, false, true, "", false},
      {"stored profile, file not tested", true, "paper", true, false, false, container_ + "/LUTs/print/paper.mlut", true},
      {"unknown id: no file, flags unchanged", true, "nowhere", true, true, true, "/old/file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = default_state();
    state.print_options.enabled = c.print_enabled;
    // All three flags start true, so a flag that comes out false was written by the bind. The
    // unknown id leaves them all true.
    state.film.compensate_paper = true;
    state.film.profile.normalize = true;
    state.print_options.cineon_print_space = true;
    state.print_options.print_media.profile.local_path = "/old/file";
    state.print_options.print_media.profile.is_exist = true;
    // Success is expected in every case, the unknown print id included. A film or camera id that
    // is not found gives 602 instead.
    ASSERT_FALSE(state.bind_print_profile(c.id, user_));
    const states::CLutFile& media = state.print_options.print_media.profile;
    EXPECT_EQ(media.id, c.id);
    EXPECT_EQ(media.id_hash, fnv1a64(c.id));
    EXPECT_EQ(state.film.compensate_paper, c.compensate_paper);
    EXPECT_EQ(state.film.profile.normalize, c.normalize);
    EXPECT_EQ(state.print_options.cineon_print_space, c.cineon);
    // For "paper" the path is the container followed by the local path, and is_exist is true
    // although the fixture writes no such file. With print off the old path stays as it was.
    EXPECT_EQ(media.get_path(), c.path);
    EXPECT_EQ(media.is_exist, c.is_exist);
  }
}

TEST_F(ProfileBinding, bind_profiles_stops_at_the_first_failure) {
  State state = default_state();
  state.film.profile.id = "unknown";
  state.print_options.print_media.profile.id = "paper";
  state.input.space.type = KRVS_Camera;
  state.input.camera.profile.id = "cam";
  // The film profile is bound first, and its error has to end the call: the print and camera
  // references must look untouched, although "paper" and "cam" could both be found.
  EXPECT_EQ(state.bind_profiles(user_, nullptr).code.value(), 602);
  EXPECT_FALSE(state.print_options.print_media.profile.is_exist);
  EXPECT_TRUE(state.input.camera.profile.local_path.empty());

  state.film.profile.id = "present";
  ASSERT_FALSE(state.bind_profiles(user_, nullptr));
  EXPECT_TRUE(state.film.profile.is_exist);
  EXPECT_TRUE(state.print_options.print_media.profile.is_exist);
  EXPECT_TRUE(state.input.camera.profile.is_exist);
}

TEST(CLutFile, paths_join_without_a_separator_and_setters_keep_the_hash_of_the_id) {
  states::CLutFile file;
  file.set_storage_dir("/container");
  file.set("id", "/LUTs/film/x.mlut");
  EXPECT_EQ(file.get_path(), "/container/LUTs/film/x.mlut");
  EXPECT_EQ(file.id_hash, fnv1a64("id"));
  // The parts are joined as plain strings, so "/a" and "b" give "/ab". A local path therefore has
  // to bring its own leading slash.
  file.set_storage_dir("/a");
  file.set("id", "b");
  EXPECT_EQ(file.get_path(), "/ab");
  file.set_storage_dir("");
  EXPECT_EQ(file.get_path(), "b");
  platform::ProfileInfo info;
  info.id = "other";
  info.local_path = "/p";
  file.set_profile(info);
  EXPECT_EQ(file.get_id(), "other");
  EXPECT_EQ(file.id_hash, fnv1a64("other"));
  EXPECT_EQ(file.local_path, "/p");
}

}  // namespace
}  // namespace korvesta
