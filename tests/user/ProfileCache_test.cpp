/*
 * Checks the cache that turns LUT files into loaded profiles for a given OpenCL queue and stream
 * space. The tests write small profile files into a scratch folder, request them, and compare the
 * returned handles, the number of cached entries and the load or error lines in the plugin log.
 * Successful loads are kept and shared, while failures give null and are tried again at the next
 * request. The last test goes through the process-wide source and clears the shared caches when it
 * is done.
 */
#include "korvesta/user/ProfileCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/LogLines.h"
#include "common/TestTmp.h"
#include "korvesta/base/Log.h"
#include "korvesta/framework/pipeline/CameraProfileLut.h"
#include "korvesta/framework/pipeline/FilmProfileLuts.h"
#include "support/GpuTest.h"
#include "support/LookProfiles.h"
#include "support/XmpFixtures.h"

namespace korvesta {
namespace {

namespace fs = std::filesystem;

// The count covers the whole log, including lines from earlier tests, so callers take it before
// and after a step and compare the difference.
int count_log_lines(const std::string& needle) { return count_lines_containing(plugin_log_path(), needle); }

// A second queue on the test queue's context and device.
class SecondQueue {
 public:
  SecondQueue() {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    // These queries hand out the context and device without adding a reference, so neither is
    // released here. The new queue keeps its own hold on the context.
    clGetCommandQueueInfo(test::gpu_queue(), CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
    clGetCommandQueueInfo(test::gpu_queue(), CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    cl_int status = CL_SUCCESS;
    // The status is not looked at. A failed creation leaves queue_ null, and the test that uses
    // this class asserts on get() before going on.
    queue_ = clCreateCommandQueueWithProperties(context, device, nullptr, &status);
  }
  ~SecondQueue() {
    if (queue_) {
      clReleaseCommandQueue(queue_);
    }
  }
  cl_command_queue get() const { return queue_; }

 private:
  cl_command_queue queue_ = nullptr;
};

KRVS_StreamSpace space(const std::string& id) {
  KRVS_StreamSpace s;
  s.id = id;
  return s;
}

TEST(ProfileCache, film_profiles_load_once_per_file_space_and_queue) {
  const fs::path dir = test_scratch_dir();
  const std::string file = (dir / "neg.mlut").string();
  test::write_xmp_file(file, {"mlut", {{"nsid", "cache-neg"}}, {test::flat_lut_png({64, 0, 0})}});
  const std::string loads = "Film Profile Cache load: cache-neg";
  ProfileCache cache;
  SecondQueue second;
  ASSERT_TRUE(second.get());

  const int before = count_log_lines(loads);
  // File, space id and queue together identify an entry. The same request again must return the
  // same handle and add no load line.
  const auto first = cache.get_film_profile(test::gpu_queue(), file, "", space("rec_709_g22"), 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.get_film_profile(test::gpu_queue(), file, "", space("rec_709_g22"), 2), first);
  EXPECT_EQ(count_log_lines(loads), before + 1);

  const auto other_space = cache.get_film_profile(test::gpu_queue(), file, "", space("other"), 2);
  const auto other_queue = cache.get_film_profile(second.get(), file, "", space("rec_709_g22"), 2);
  ASSERT_TRUE(other_space);
  ASSERT_TRUE(other_queue);
  EXPECT_NE(other_space, first);
  EXPECT_NE(other_queue, first);
  // One load for the first request and one each for the other space and the other queue make
  // three. The repeated request adds none, and the three entries agree with that.
  EXPECT_EQ(count_log_lines(loads), before + 3);
  EXPECT_EQ(cache.size(), 3u);

  // After a clear the file is read again.
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  const auto again = cache.get_film_profile(test::gpu_queue(), file, "", space("rec_709_g22"), 2);
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  // The fourth load line shows that clear() dropped the entry, since the same request was answered
  // without a load earlier.
  EXPECT_EQ(count_log_lines(loads), before + 4);
}

TEST(ProfileCache, missing_broken_and_folder_paths_give_null_and_are_not_kept) {
  const fs::path dir = test_scratch_dir();
  ProfileCache cache;
  const std::string later = (dir / "later.mlut").string();
  const std::string broken_film = (dir / "broken.mlut").string();
  const std::string broken_camera = (dir / "broken.clut").string();
  // Reads, but the payload is no image.
  test::write_xmp_file(broken_film, {"mlut", {{"nsid", "broken"}}, {{1, 2, 3}}});
  test::write_xmp_file(broken_camera, {"clut", {{"nsid", "broken"}}, {{1, 2, 3}}});

  struct Case {
    const char* name;
    std::string path;
    bool camera;
    // A folder is what a reference without a profile names at every frame: nothing to tell.
    bool logged;
  };
  const Case cases[] = {
      {"empty path", "", false, false},
      {"missing film file", later, false, true},
      {"missing camera file", later, true, true},
      {"folder (a binding without a local path)", dir.string() + "/", false, false},
      {"folder for the camera cache", dir.string(), true, false},
      {"film file that does not load", broken_film, false, true},
      {"camera file that does not load", broken_camera, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int errors_before = count_log_lines("Profile Cache error");
    // Two rounds, because a failure that was stored would show up as an entry in the size check
    // after the loop.
    for (int round = 0; round < 2; ++round) {
      if (c.camera) {
        EXPECT_FALSE(cache.get_camera_profile(test::gpu_queue(), c.path, "", space("rec_709_g22"), 2));
      } else {
        EXPECT_FALSE(cache.get_film_profile(test::gpu_queue(), c.path, "", space("rec_709_g22"), 2));
      }
    }
    // Compares whether the error count rose at all, not by how much, so one line or two for the
    // two rounds both pass.
    EXPECT_EQ(count_log_lines("Profile Cache error") > errors_before, c.logged);
  }
  EXPECT_EQ(cache.size(), 0u);

  // A file that appears later (a download) is loaded at the next request.
  test::write_xmp_file(later, {"mlut", {{"nsid", "later"}}, {test::flat_lut_png({0, 64, 0})}});
  // This path already failed twice in the table above. It loads now only because no null was kept
  // for it.
  EXPECT_TRUE(cache.get_film_profile(test::gpu_queue(), later, "", space("rec_709_g22"), 2));
  const std::string camera_file = (dir / "cam.clut").string();
  test::write_xmp_file(camera_file, {"clut", {{"nsid", "cam"}}, {test::identity_lut_png()}});
  const auto camera = cache.get_camera_profile(test::gpu_queue(), camera_file, "", space("rec_709_g22"), 2);
  ASSERT_TRUE(camera);
  EXPECT_EQ(cache.get_camera_profile(test::gpu_queue(), camera_file, "", space("rec_709_g22"), 2), camera);
  // One film and one camera profile: both kinds count towards the size of the same cache object,
  // and the failures add nothing.
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ProfileCache, the_process_source_answers_through_the_shared_caches) {
  const fs::path dir = test_scratch_dir();
  const std::string file = (dir / "shared.mlut").string();
  test::write_xmp_file(file, {"mlut", {{"nsid", "shared"}}, {test::flat_lut_png({64, 0, 0})}});
  const auto source = make_profile_cache_source();
  const auto profile = source->get_film_profile(test::gpu_queue(), file, "", space("rec_709_g22"), 2);
  ASSERT_TRUE(profile);
  // Equal handles show that the source has no cache of its own but fills and reads the shared film
  // cache.
  EXPECT_EQ(film_profile_cache().get_film_profile(test::gpu_queue(), file, "", space("rec_709_g22"), 2), profile);
  clear_profile_caches();
  EXPECT_EQ(film_profile_cache().size(), 0u);
}

}  // namespace
}  // namespace korvesta
