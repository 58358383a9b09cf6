/*
 * Tests the environment lookups and file helpers against real files, links and FIFOs in a scratch
 * folder. The two kinds of result read in opposite ways: an Error from
 * write_private_file_atomically is true on failure, while the result of read_regular_file is true
 * on success. open_private_append instead returns a descriptor, or -1 when it refuses the path.
 */
#include "korvesta/base/Platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScopedEnv.h"
#include "TestTmp.h"
#include "korvesta/base/File.h"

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
  // XDG_DATA_HOME decides while it holds a value, so it is emptied here to reach the fallback
  // under HOME.
  env.set("XDG_DATA_HOME", "");
  env.set("HOME", "/home/grain");
  EXPECT_EQ(user_data_dir(), "/home/grain/.local/share");

  env.set("KORVESTA_SOME_UNSET_NAME", std::nullopt);
  // Unset and empty both come back as an empty string, so a caller cannot tell them apart.
  EXPECT_EQ(utf8::getenv("KORVESTA_SOME_UNSET_NAME"), "");
  env.set("KORVESTA_SOME_UNSET_NAME", "");
  EXPECT_EQ(utf8::getenv("KORVESTA_SOME_UNSET_NAME"), "");
}

TEST(Platform, atomic_write_replaces_content_owner_only) {
  const auto dir = test_scratch_dir();
  const auto path = dir / "export.kvpreset";
  { std::ofstream(path) << "old content that is longer"; }
  // False means success here. The old content is longer than the new, so a write in place without
  // truncation would leave a tail.
  ASSERT_FALSE(write_private_file_atomically(path.string(), "new"));
  EXPECT_EQ(read_all(path), "new");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The old file was made by ofstream with the default permissions, so 0600 shows that the
  // replacement does not take over its mode.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++entries;
  }
  // The scratch folder starts empty, so the one entry is the export itself.
  EXPECT_EQ(entries, 1U) << "no temporary file is left behind";

  // The parent folders do not exist and are not created for the caller; the write fails with 605.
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
  // The directory entry itself is replaced: the link becomes a regular file and its former target
  // keeps its bytes.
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
  // Nothing reads from this FIFO, so an open for writing that waited for a reader would hang the
  // test here.
  EXPECT_EQ(open_private_append((dir / "fifo").string()), -1);
  // The caller owns the returned descriptor and has to close it.
  const int fd = open_private_append((dir / "log").string());
  ASSERT_GE(fd, 0);
  ::close(fd);
}

TEST(Platform, regular_file_read_refuses_what_is_no_small_regular_file_before_reading_it) {
  const auto dir = test_scratch_dir();
  { std::ofstream(dir / "sound") << "HEAD and the rest"; }
  std::filesystem::create_symlink(dir / "sound", dir / "link");
  // /dev/zero has no end, so reading it until end of file would never finish. It must be refused
  // even when links are followed.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A sparse file far over the cap costs no disk; reading it whole would cost its size in memory.
  { std::ofstream(dir / "huge"); }
  std::filesystem::resize_file(dir / "huge", std::uint64_t{1} << 32);

  std::string header_seen;
  std::uint64_t size_seen = 0;
  RegularFileRules rules;
  rules.max_size = 64;
  rules.header_size = 4;
  // The lambda writes to the two locals by reference, and the rule sets copied from this one below
  // write to the same two. The header view is copied into a string so that it can be checked after
  // the call.
  rules.check_header = [&](std::string_view header, std::uint64_t size) {
    header_seen = header;
    size_seen = size;
    return header == "HEAD";
  };
  RegularFileRules following = rules;
  following.follow_symlink = true;
  RegularFileRules small = rules;
  small.max_size = 16;
  { std::ofstream(dir / "other") << "BODY and the rest"; }

  struct Case {
    const char* name;
    // The rows refer to the rule sets above, so those must outlive the table and stay unchanged
    // while it runs.
    const RegularFileRules& rules;
    int code;  // 0: read whole
  };
  // The link is refused under the plain rules and read under the following ones. Code 604 covers
  // both a size over the cap ("huge") and a header the callback rejects ("other").
  const Case cases[] = {
      {"sound", rules, 0},
      {"missing", rules, 602},
      {"fifo", rules, 605},
      {"link", rules, 605},
      {"link", following, 0},
      {"zero", following, 605},
      {"huge", rules, 604},
      {"other", rules, 604},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.rules.follow_symlink ? " followed" : ""));
    const auto got = read_regular_file((dir / c.name).string(), c.rules);
    if (c.code == 0) {
      ASSERT_TRUE(got) << got.error().get_message();
      EXPECT_EQ(std::string(got->begin(), got->end()), "HEAD and the rest");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code.value(), c.code) << got.error().get_message();
      EXPECT_NE(got.error().get_message().find((dir / c.name).string()), std::string::npos);
    }
  }
  // These values come from the last row, "other": the first 4 bytes, as header_size asks, and the
  // full size of 17 bytes. Reordering the table would change them.
  EXPECT_EQ(header_seen, "BODY") << "the header alone is handed over";
  EXPECT_EQ(size_seen, 17u);
  EXPECT_FALSE(read_regular_file((dir / "sound").string(), small)) << "17 bytes are over a cap of 16";
}

}  // namespace
}  // namespace korvesta::platform
