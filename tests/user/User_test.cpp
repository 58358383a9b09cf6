/*
 * Checks how a User turns an identifier and a flags value into a container folder, LUT paths,
 * preferences and film, print and camera storages. Each test points KORVESTA_USER_LOCAL at a
 * scratch folder before it constructs the User, and the container is expected beneath that folder.
 * The getters are then compared both with fixed values and with what exists on disk.
 */
#include "korvesta/user/platform/User.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "korvesta/user/profiles/ProfileStorage.h"

#include "common/ScopedEnv.h"
#include "common/TestTmp.h"

namespace korvesta::platform {
namespace {

TEST(User, lut_folders_lie_in_the_container_and_are_not_created) {
  const std::filesystem::path base = test_scratch_dir();
  ScopedEnv env;
  env.set("KORVESTA_USER_LOCAL", base.string());
  const auto user = std::make_shared<User>("com.example.user.test", User::plugin_flags);
  const std::string container = (base / "korvesta" / "com.example.user.test").string();
  // The expected paths below are built on this container, so a mismatch ends the test here instead
  // of failing row after row.
  ASSERT_EQ(user->get_container_path(), container);

  struct Case {
    std::string got;
    std::string expected;
  };
  // Filling the table calls the getters. With true the container prefix drops out but the leading
  // slash stays, so container + get_film_luts_path(true) equals get_film_luts_path(false).
  const Case cases[] = {
      {user->get_camera_luts_path(false), container + "/LUTs/camera"},
      {user->get_camera_luts_path(true), "/LUTs/camera"},
      {user->get_camera_luts_cache_path(), container + "/LUTs/camera/cache"},
      {user->get_film_luts_path(false), container + "/LUTs/film"},
      {user->get_film_luts_path(true), "/LUTs/film"},
      {user->get_film_luts_cache_path(), container + "/LUTs/film/cache"},
      {user->get_print_luts_path(false), container + "/LUTs/print"},
      {user->get_print_luts_path(true), "/LUTs/print"},
      {user->get_print_luts_cache_path(), container + "/LUTs/print/cache"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected);
  }
  // Runs after the getters, so a folder created by one of them would show up here; checking the
  // common parent covers the cache folders too.
  EXPECT_FALSE(std::filesystem::exists(container + "/LUTs"));
}

TEST(User, plugin_flags_keep_preferences_writable_and_open_every_storage_read_only) {
  const std::filesystem::path base = test_scratch_dir();
  ScopedEnv env;
  env.set("KORVESTA_USER_LOCAL", base.string());
  const auto user = std::make_shared<User>("com.example.user.test", User::plugin_flags);
  // 12 is 4 + 8, the two storage bits that the next test also sets one at a time.
  EXPECT_EQ(user->get_flags(), 12);
  EXPECT_EQ(user->get_name(), "com.example.user.test");
  ASSERT_TRUE(user->get_film_storage());
  ASSERT_TRUE(user->get_print_storage());
  ASSERT_TRUE(user->get_camera_storage());
  EXPECT_TRUE(user->get_film_storage()->is_read_only());
  EXPECT_TRUE(user->get_print_storage()->is_read_only());
  EXPECT_TRUE(user->get_camera_storage()->is_read_only());
  EXPECT_EQ(user->get_print_storage()->get_file_name(), "print_profiles_1_4.db");
  // Read-only storages create no database.
  for (const auto& entry : std::filesystem::directory_iterator(user->get_container_path())) {
    EXPECT_NE(entry.path().extension(), ".db") << entry.path();
  }

  // A result that converts to false means the preference was stored, which the read on the next
  // line confirms.
  ASSERT_FALSE(user->set_preference(true, "seen"));
  EXPECT_EQ(user->get_preference("seen").value(), true);

  const std::shared_ptr<UserHolder> holder = user->shared_from_this();
  EXPECT_EQ(holder.get(), user.get());
}

TEST(User, storage_flags_choose_which_databases_are_writable) {
  struct Case {
    std::int32_t flags;
    bool film_read_only;
    bool camera_read_only;
  };
  // Bit 4 makes film and print read-only together, bit 8 makes camera read-only: 4 gives {true,
  // false}, 12 gives both.
  const Case cases[] = {{0, false, false}, {4, true, false}, {8, false, true}, {12, true, true}};
  for (const Case& c : cases) {
    // Each case gets its own folder; in a shared one, the databases created for flags 0 would
    // still exist when the read-only cases check for their absence.
    const std::filesystem::path base = test_scratch_dir() / std::to_string(c.flags);
    ScopedEnv env;
    env.set("KORVESTA_USER_LOCAL", base.string());
    const auto user = std::make_shared<User>("com.example.user.test", c.flags);
    EXPECT_EQ(user->get_film_storage()->is_read_only(), c.film_read_only) << c.flags;
    EXPECT_EQ(user->get_print_storage()->is_read_only(), c.film_read_only) << c.flags;
    EXPECT_EQ(user->get_camera_storage()->is_read_only(), c.camera_read_only) << c.flags;
    EXPECT_EQ(std::filesystem::exists(user->get_container_path() + "/film_profiles_1_4.db"), !c.film_read_only);
    EXPECT_EQ(std::filesystem::exists(user->get_container_path() + "/camera_profile_1_4.db"), !c.camera_read_only);
  }
}

}  // namespace
}  // namespace korvesta::platform
