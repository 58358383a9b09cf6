#include "korvesta/framework/common/Platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScopedEnv.h"
#include "TestTmp.h"
#include "korvesta/framework/common/File.h"

namespace korvesta::platform {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(Platform, folders_follow_environment_with_fallbacks) {
  ScopedEnv env;
  env.set("TMPDIR", "/scratch");
  EXPECT_EQ(temp_dir(), "/scratch");
  env.set("TMPDIR", "");
  EXPECT_EQ(temp_dir(), "/tmp");
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(temp_dir(), "/tmp");

  env.set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(user_data_dir(), "/data");
  env.set("XDG_DATA_HOME", "");
  env.set("HOME", "/home/grain");
  EXPECT_EQ(user_data_dir(), "/home/grain/.local/share");

  env.set("KORVESTA_SOME_UNSET_NAME", std::nullopt);
  EXPECT_EQ(utf8::getenv("KORVESTA_SOME_UNSET_NAME"), "");
  env.set("KORVESTA_SOME_UNSET_NAME", "");
  EXPECT_EQ(utf8::getenv("KORVESTA_SOME_UNSET_NAME"), "");
}

TEST(Platform, atomic_write_replaces_content_owner_only) {
  const auto dir = test_scratch_dir();
  const auto path = dir / "export.kvpreset";
  { std::ofstream(path) << "old content that is longer"; }
  ASSERT_FALSE(write_private_file_atomically(path.string(), "new"));
  EXPECT_EQ(read_all(path), "new");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++entries;
  }
  EXPECT_EQ(entries, 1U) << "no temporary file is left behind";

  const Error failed = write_private_file_atomically((dir / "no" / "such" / "x").string(), "data");
  EXPECT_TRUE(failed);
  EXPECT_EQ(failed.code.value(), 605);
}

TEST(Platform, atomic_write_replaces_a_symlink_instead_of_writing_through_it) {
  const auto dir = test_scratch_dir();
  const auto target = dir / "target";
  { std::ofstream(target) << "keep"; }
  const auto link = dir / "cache.bin";
  std::filesystem::create_symlink(target, link);
  ASSERT_FALSE(write_private_file_atomically(link.string(), "binary"));
  EXPECT_EQ(read_all(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_all(link), "binary");
}

TEST(Platform, private_append_refuses_symlinks_and_non_files) {
  const auto dir = test_scratch_dir();
  const auto target = dir / "target";
  { std::ofstream(target) << "keep"; }
  std::filesystem::create_symlink(target, dir / "link");
  EXPECT_EQ(open_private_append((dir / "link").string()), -1);
  EXPECT_EQ(open_private_append(dir.string()), -1);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(open_private_append((dir / "fifo").string()), -1);
  const int fd = open_private_append((dir / "log").string());
  ASSERT_GE(fd, 0);
  ::close(fd);
}

}  // namespace
}  // namespace korvesta::platform
