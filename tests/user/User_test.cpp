#include "korvesta/user/platform/User.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  ASSERT_EQ(user->get_container_path(), container);

  struct Case {
    std::string got;
    std::string expected;
  };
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
  EXPECT_FALSE(std::filesystem::exists(container + "/LUTs"));
}

TEST(User, plugin_flags_keep_preferences_writable_and_hold_no_storages_yet) {
  const std::filesystem::path base = test_scratch_dir();
  ScopedEnv env;
  env.set("KORVESTA_USER_LOCAL", base.string());
  const auto user = std::make_shared<User>("com.example.user.test", User::plugin_flags);
  EXPECT_EQ(user->get_flags(), 12);
  EXPECT_EQ(user->get_name(), "com.example.user.test");
  EXPECT_FALSE(user->get_film_storage());
  EXPECT_FALSE(user->get_print_storage());
  EXPECT_FALSE(user->get_camera_storage());

  ASSERT_FALSE(user->set_preference(true, "seen"));
  EXPECT_EQ(user->get_preference("seen").value(), true);

  const std::shared_ptr<UserHolder> holder = user->shared_from_this();
  EXPECT_EQ(holder.get(), user.get());
}

}  // namespace
}  // namespace korvesta::platform
