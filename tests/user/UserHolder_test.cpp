/*
 * Tests a holder that keeps preferences by key in one MessagePack map, stored as preferences.json
 * in a container folder. The fixture points the base folder at a scratch directory through the
 * environment, which has to happen before a holder is built. Tests work from both sides: through
 * the holder's calls, and by reading or replacing the file's bytes directly, which works because
 * the holder goes back to the file for its answers. Failures come back as values, with code 604
 * for the document and 605 for the container. An Error that tests false means success, so
 * ASSERT_FALSE around a write asserts that it worked.
 */
#include "korvesta/user/platform/UserHolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ScopedEnv.h"
#include "common/TestTmp.h"

namespace korvesta::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* container_name = "com.example.preferences.test";

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // This iterator takes raw bytes, while the formatted one would skip those that look like white
  // space. A file that cannot be opened gives an empty vector and no failure.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type and keeps the permission bits together with set-user-id,
  // set-group-id and sticky, so an unexpected special bit fails the comparison too.
  return info.st_mode & 07777;
}

// What a text-mode copy does to a binary file: every CR LF becomes CR CR LF.
Bytes with_doubled_carriage_returns(const Bytes& bytes) {
  Bytes out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The bounds test comes before the look at the next byte, so a CR at the very end is copied
    // unchanged. A lone CR or LF stays single as well.
    if (bytes[i] == 0x0D && i + 1 < bytes.size() && bytes[i + 1] == 0x0A) {
      out.push_back(0x0D);
    }
    out.push_back(bytes[i]);
  }
  return out;
}

class UserHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = test_scratch_dir();
    base_ = scratch_ / "local";
    env_.set("KORVESTA_USER_LOCAL", base_.string());
  }

  fs::path container() const { return base_ / "korvesta" / container_name; }
  fs::path preferences() const { return container() / "preferences.json"; }

  std::shared_ptr<UserHolder> make(std::int32_t flags = 0) const {
    // The empty second argument means that there is no legacy container to copy from, and flags of
    // 0 give a holder that may write.
    return std::make_shared<UserHolder>(container_name, std::string(), flags);
  }

  fs::path scratch_;
  fs::path base_;
  ScopedEnv env_;
};

TEST_F(UserHolderTest, container_lies_under_the_base_folder_and_is_created_owner_only) {
  const auto holder = make();
  EXPECT_EQ(holder->get_name(), container_name);
  EXPECT_EQ(holder->get_container_path(), container().string());
  EXPECT_EQ(holder->get_preferences_path(), preferences().string());
  ASSERT_TRUE(fs::is_directory(container()));
  EXPECT_EQ(mode_of(container()), 0700u);
  EXPECT_EQ(mode_of(base_ / "korvesta"), 0700u);
  // The base folder did not exist before either, so all three levels are created by the holder and
  // must be closed to other users.
  EXPECT_EQ(mode_of(base_), 0700u);
  EXPECT_FALSE(fs::exists(preferences())) << "building the holder writes no preferences";
}

TEST_F(UserHolderTest, base_folder_follows_the_environment_in_order) {
  struct Case {
    std::optional<std::string> user_local;
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::string expected;
  };
  const std::string root = scratch_.string();
  const std::vector<Case> cases{
      {root + "/a", root + "/xdg", root + "/home", root + "/a"},
      // Taken as it is: a trailing separator stays.
      {root + "/a/", std::nullopt, std::nullopt, root + "/a/"},
      {std::string(), root + "/xdg", root + "/home", root + "/xdg"},
      {std::nullopt, std::string(), root + "/home", root + "/home/.local/share"},
      {std::nullopt, std::nullopt, root + "/home", root + "/home/.local/share"},
  };
  for (const Case& c : cases) {
    // Lives for one round. The fixture has already set the first variable, so rows without a value
    // have to clear it here, or the later choices would never be reached. An empty string counts
    // as not set, as the third and fourth rows show.
    ScopedEnv env;
    env.set("KORVESTA_USER_LOCAL", c.user_local);
    env.set("XDG_DATA_HOME", c.data_home);
    env.set("HOME", c.home);
    EXPECT_EQ(container_base_folder(), c.expected);
    const auto holder = make();
    // The rest is appended as plain text, so a base ending in a separator gives a doubled one: /a/
    // becomes /a//korvesta/.
    EXPECT_EQ(holder->get_container_path(), c.expected + "/korvesta/" + container_name);
    EXPECT_TRUE(fs::is_directory(holder->get_container_path()));
  }
}

TEST_F(UserHolderTest, preferences_round_trip_through_a_private_messagepack_file) {
  const auto holder = make();
  // Neither the file nor the key exists yet. That is a success with a null value, so callers tell
  // a missing preference from a failed read by the error alone.
  const expected<nlohmann::json> fresh = holder->get_preference("missing");
  ASSERT_TRUE(fresh) << fresh.error().get_message();
  EXPECT_TRUE(fresh->is_null());
  EXPECT_FALSE(holder->check_preferences());

  ASSERT_FALSE(holder->set_preference(nlohmann::json{{"width", 3840}, {"name", "grain"}}, "window"));
  ASSERT_FALSE(holder->set_preference(7, "count"));
  ASSERT_FALSE(holder->set_preference(8, "count"));

  // Decoded with the library and not through the holder, so the format on disk is checked
  // independently. The second write to count must have replaced the first and left window alone.
  const nlohmann::json on_disk = nlohmann::json::from_msgpack(read_bytes(preferences()));
  EXPECT_EQ(on_disk, (nlohmann::json{{"window", {{"width", 3840}, {"name", "grain"}}}, {"count", 8}}));
  EXPECT_EQ(mode_of(preferences()), 0600u);
  EXPECT_EQ(holder->get_preference("count").value(), 8);
  EXPECT_EQ(holder->get_preference("window").value()["width"], 3840);

  // Another holder of the same container reads what the first wrote: nothing is cached.
  EXPECT_EQ(make()->get_preference("count").value(), 8);
}

TEST_F(UserHolderTest, decodable_file_is_never_repaired) {
  const auto holder = make();
  // A value holding CR CR LF is valid MessagePack; decoding it must not change a byte.
  ASSERT_FALSE(holder->set_preference("line\r\r\nend", "text"));
  const Bytes before = read_bytes(preferences());
  EXPECT_EQ(holder->get_preference("text").value(), "line\r\r\nend");
  EXPECT_EQ(read_bytes(preferences()), before);
}

TEST_F(UserHolderTest, file_with_doubled_carriage_returns_is_repaired_after_strict_decoding_fails) {
  // The text has 13 bytes, and the extra CR makes it 14 while the stored length still says 13. The
  // decoder stops one byte early and finds the letter d where the next key should start, so
  // decoding fails.
  const nlohmann::json document{{"text", "first\r\nsecond"}, {"value", 5}};
  const Bytes good = nlohmann::json::to_msgpack(document);
  const Bytes damaged = with_doubled_carriage_returns(good);
  ASSERT_NE(damaged, good);
  EXPECT_TRUE(nlohmann::json::from_msgpack(damaged, true, false).is_discarded()) << "strict decoding fails";

  const auto holder = make();
  write_bytes(preferences(), damaged);
  const expected<nlohmann::json> text = holder->get_preference("text");
  ASSERT_TRUE(text) << text.error().get_message();
  EXPECT_EQ(*text, "first\r\nsecond");
  EXPECT_EQ(read_bytes(preferences()), good) << "the repaired bytes replace the file";
  // The damaged file was created by an ordinary stream, with whatever mode the umask allows, so
  // the private mode must come from the repair.
  EXPECT_EQ(mode_of(preferences()), 0600u);
}

TEST_F(UserHolderTest, read_only_holder_reads_a_damaged_file_without_writing_it) {
  const nlohmann::json document{{"text", "a\r\nb"}};
  const Bytes damaged = with_doubled_carriage_returns(nlohmann::json::to_msgpack(document));
  // Built only for its side effect: it creates the container folder, which a read-only holder
  // would not do.
  make();
  write_bytes(preferences(), damaged);
  const auto write_time = fs::last_write_time(preferences());

  const auto holder = make(UserHolder::preferences_read_only);
  // The repair happens in memory here, so the value is correct although the bytes on disk stay
  // damaged.
  EXPECT_EQ(holder->get_preference("text").value(), "a\r\nb");
  EXPECT_FALSE(holder->check_preferences());
  const Error refused = holder->set_preference(1, "other");
  EXPECT_EQ(refused.code.value(), 604);
  EXPECT_EQ(refused.get_message(), "Preference db is read only");

  EXPECT_EQ(read_bytes(preferences()), damaged);
  EXPECT_EQ(fs::last_write_time(preferences()), write_time);
  EXPECT_EQ(fs::directory_iterator(container())->path(), preferences()) << "no temporary file was left either";
}

TEST_F(UserHolderTest, undecodable_file_gives_data_error_and_stays_untouched) {
  const Bytes valid = nlohmann::json::to_msgpack(nlohmann::json{{"key", "value"}});
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"truncated", Bytes(valid.begin(), valid.end() - 2)},
      {"trailing garbage", [&] {
         Bytes bytes = valid;
         bytes.push_back(0xC1);
         return bytes;
       }()},
      // The repair is tried and does not help.
      {"carriage returns in a truncated file", Bytes{0x82, 0xA1, 'k', 0x0D, 0x0D, 0x0A}},
      {"reserved type byte", Bytes{0xC1}},
      // One-element arrays 10,000 deep: the decoder would recurse once per level.
      {"arrays nested 10000 deep", [] {
         Bytes bytes(10000, 0x91);
         bytes.push_back(0xC0);
         return bytes;
       }()},
      {"map of 16-bit arrays nested 100 deep", [] {
         Bytes bytes{0x81, 0xA1, 'k'};
         // Each round adds one level, so with the map around them there are 101. The arrays use a
         // longer header than in the case above, so a depth check has to know both forms.
         for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), {0xDC, 0x00, 0x01});
         bytes.push_back(0xC0);
         return bytes;
       }()},
  };
  const auto holder = make();
  // One holder serves all the cases, since each call reads the file anew.
  for (const auto& [name, bytes] : cases) {
    write_bytes(preferences(), bytes);
    const expected<nlohmann::json> got = holder->get_preference("key");
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().code.value(), 604) << name;
    EXPECT_FALSE(got.error().message.empty()) << name;
    // A write has to decode the existing document first to keep its other keys. If that fails it
    // must refuse, or it would replace data that might still be recovered.
    EXPECT_EQ(holder->set_preference(1, "key").code.value(), 604) << name;
    EXPECT_EQ(holder->check_preferences().code.value(), 604) << name;
    EXPECT_EQ(read_bytes(preferences()), bytes) << name;
  }
}

TEST_F(UserHolderTest, values_nested_below_the_depth_limit_read_back) {
  const auto holder = make();
  nlohmann::json value = "inner";
  for (int i = 0; i < 62; ++i) value = nlohmann::json::array({value, i});
  ASSERT_FALSE(holder->set_preference(value, "deep"));
  EXPECT_EQ(holder->get_preference("deep").value(), value) << "the map and 62 arrays: 63 levels";
}

TEST_F(UserHolderTest, oversized_file_is_a_data_error_and_stays_unread) {
  const auto holder = make();
  ASSERT_FALSE(holder->set_preference(1, "key"));
  // Sparse: 3 GiB that take no disk, and would take 3 GiB of memory if read whole.
  fs::resize_file(preferences(), std::uint64_t{3} << 30);
  const expected<nlohmann::json> got = holder->get_preference("key");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code.value(), 604);
  EXPECT_NE(got.error().get_message().find("is larger than"), std::string::npos) << got.error().get_message();
  EXPECT_EQ(holder->set_preference(2, "key").code.value(), 604);
  EXPECT_EQ(fs::file_size(preferences()), std::uint64_t{3} << 30) << "the file is left as it is";
}

TEST_F(UserHolderTest, fifo_at_the_preferences_path_reads_as_no_document_without_blocking) {
  const auto holder = make();
  ASSERT_EQ(::mkfifo(preferences().c_str(), 0600), 0);
  // A FIFO counts as no document, like a missing file, so the result is null and not an error.
  EXPECT_TRUE(holder->get_preference("key").value().is_null());
  EXPECT_FALSE(holder->check_preferences());
}

TEST_F(UserHolderTest, document_that_is_not_a_map_reads_null_and_refuses_writes) {
  const auto holder = make();
  const Bytes array = nlohmann::json::to_msgpack(nlohmann::json::array({1, 2, 3}));
  write_bytes(preferences(), array);
  const expected<nlohmann::json> got = holder->get_preference("key");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_null());
  // The array is valid MessagePack but has no place for a key. Reading finds nothing, while
  // writing is refused, since it would have to throw the array away.
  EXPECT_EQ(holder->set_preference(1, "key").code.value(), 604);
  EXPECT_EQ(read_bytes(preferences()), array);
}

TEST_F(UserHolderTest, symlink_at_the_preferences_path_is_replaced_not_followed) {
  const auto holder = make();
  const fs::path target = scratch_ / "elsewhere.bin";
  write_bytes(target, Bytes{'k', 'e', 'e', 'p'});
  fs::create_symlink(target, preferences());

  EXPECT_TRUE(holder->get_preference("key").value().is_null()) << "a symlink is not read";
  // Opening the path for writing would follow the link and overwrite the target. The write must
  // put a new file in place of the link, which the unchanged target bytes confirm.
  ASSERT_FALSE(holder->set_preference("value", "key"));
  EXPECT_FALSE(fs::is_symlink(preferences()));
  EXPECT_EQ(read_bytes(target), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(holder->get_preference("key").value(), "value");
}

TEST_F(UserHolderTest, container_that_others_may_write_is_not_used) {
  const auto holder = make();
  // The folder was private when the holder was built, so the refusal shows that its mode is
  // checked again at each of these calls.
  fs::permissions(container(), fs::perms::all);
  const expected<nlohmann::json> got = holder->get_preference("key");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code.value(), 605);
  EXPECT_EQ(holder->set_preference(1, "key").code.value(), 605);
  EXPECT_FALSE(fs::exists(preferences()));
  fs::permissions(container(), fs::perms::owner_all);
}

TEST_F(UserHolderTest, removed_container_is_created_again_unless_read_only) {
  const auto writable = make();
  // Both holders are built while the folder exists, so its removal is something they meet in a
  // later call and not in the constructor.
  const auto read_only = make(UserHolder::preferences_read_only);
  fs::remove_all(container());

  const expected<nlohmann::json> refused = read_only->get_preference("key");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code.value(), 605);
  EXPECT_NE(refused.error().get_message().find("could not be created"), std::string::npos);
  EXPECT_FALSE(fs::exists(container()));

  ASSERT_FALSE(writable->set_preference(2, "key"));
  EXPECT_EQ(mode_of(container()), 0700u);
  // The same read-only holder that failed before works again once the folder is back, so an
  // earlier error is not remembered.
  EXPECT_EQ(read_only->get_preference("key").value(), 2);
}

TEST_F(UserHolderTest, legacy_preferences_are_copied_only_into_a_container_without_any) {
  // The legacy name is resolved directly under the base folder, not under the korvesta folder that
  // holds the current container.
  const fs::path legacy = base_ / "legacy.container";
  fs::create_directories(legacy);
  const Bytes legacy_bytes = nlohmann::json::to_msgpack(nlohmann::json{{"from", "legacy"}});
  write_bytes(legacy / "preferences.json", legacy_bytes);

  const auto migrated = std::make_shared<UserHolder>(container_name, "legacy.container", 0);
  EXPECT_EQ(migrated->get_preference("from").value(), "legacy");
  EXPECT_EQ(read_bytes(legacy / "preferences.json"), legacy_bytes) << "the legacy file stays";

  ASSERT_FALSE(migrated->set_preference("new", "from"));
  // The container now has preferences of its own, so a second copy would bring back the old value
  // and lose the new one.
  const auto again = std::make_shared<UserHolder>(container_name, "legacy.container", 0);
  EXPECT_EQ(again->get_preference("from").value(), "new");
}

TEST_F(UserHolderTest, undecodable_legacy_preferences_are_left_behind_without_escaping_the_constructor) {
  const fs::path legacy = base_ / "legacy.container";
  fs::create_directories(legacy);
  // The same bytes as in the earlier case where removing the doubled CR does not help, so nothing
  // can be copied and the new container starts without a file.
  const Bytes damaged{0x82, 0xA1, 'k', 0x0D, 0x0D, 0x0A};
  write_bytes(legacy / "preferences.json", damaged);
  std::shared_ptr<UserHolder> holder;
  ASSERT_NO_THROW(holder = std::make_shared<UserHolder>(container_name, "legacy.container", 0));
  EXPECT_FALSE(fs::exists(preferences()));
  EXPECT_EQ(read_bytes(legacy / "preferences.json"), damaged);
  EXPECT_TRUE(holder->get_preference("k").value().is_null());
}

}  // namespace
}  // namespace korvesta::platform
