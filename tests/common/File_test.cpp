/*
 * Tests the Base64 coder, the path helpers, the file checks and the UTF-8 file wrappers. The
 * Base64 tests go through the local encode() and decode(), which hand in output buffers that
 * already hold data. The tests that touch the disk work inside the directory from
 * test_scratch_dir().
 */
#include "korvesta/base/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TestTmp.h"

namespace korvesta {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The buffer starts with old content, so the comparison fails if base64_encode appends instead of
// replacing.
std::string encode(const std::vector<std::uint8_t>& data, int line_size) {
  std::vector<char> out{'s', 't', 'a', 'l', 'e'};
  base64_encode(data, out, line_size);
  return {out.begin(), out.end()};
}

// As in encode(), the bytes already in the buffer must be gone from the result.
std::vector<std::uint8_t> decode(const std::string& text) {
  std::vector<std::uint8_t> out{1, 2, 3};
  base64_decode(std::vector<char>(text.begin(), text.end()), out);
  return out;
}

// Returns the length of each line without its CR LF.
std::vector<std::size_t> line_lengths(const std::string& text) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // Without this stop, npos + 2 would wrap round to 1 and the scan would start again near the
    // beginning, without end.
    if (end == std::string::npos) {
      break;
    }
    lengths.push_back(end - start);
    start = end + 2;
  }
  return lengths;
}

TEST(Base64, encodes_known_texts_with_fill_and_line_breaks) {
  struct Case {
    std::string input;
    int line_size;
    std::string expected;
  };
  // The line size is rounded down to whole groups of four characters, with one group as the
  // minimum: 11 acts as 8, while 3 and 0 act as 4. Even a short last line ends with CR LF, but
  // empty input gives no line at all.
  const Case cases[] = {
      {"", 76, ""},
      {"f", 76, "Zg==\r\n"},
      {"fo", 76, "Zm8=\r\n"},
      {"foo", 76, "Zm9v\r\n"},
      {"foobar", 76, "Zm9vYmFy\r\n"},
      {"foobar", 8, "Zm9vYmFy\r\n"},
      {"foobar", 4, "Zm9v\r\nYmFy\r\n"},
      {"foobar", 3, "Zm9v\r\nYmFy\r\n"},
      {"fooba", 0, "Zm9v\r\nYmE=\r\n"},
      {"foobarx", 8, "Zm9vYmFy\r\neA==\r\n"},
      {"foobarx", 11, "Zm9vYmFy\r\neA==\r\n"},
      {std::string("\xff\xfe\x00", 3), 76, "//4A\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(bytes_of(c.input), c.line_size), c.expected) << c.input << " / " << c.line_size;
  }
}

TEST(Base64, line_lengths_follow_line_size) {
  struct Case {
    std::size_t input_length;
    int line_size;
    std::vector<std::size_t> lines;
  };
  // Three bytes make four characters, and a started group is filled up. So 57 bytes fill a line of
  // 76 exactly, 58 bytes need 80 characters and leave 4 for a second line, and 60 bytes at size 66
  // break after 64.
  const Case cases[] = {
      {57, 76, {76}},
      {114, 76, {76, 76}},
      {58, 76, {76, 4}},
      {56, 76, {76}},
      {60, 64, {64, 16}},
      {60, 66, {64, 16}},
      {3, 3, {4}},
      {10, 3, {4, 4, 4, 4}},
      {10, 1, {4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> data(c.input_length, 0x5a);
    EXPECT_EQ(line_lengths(encode(data, c.line_size)), c.lines) << c.input_length << " / " << c.line_size;
  }
}

TEST(Base64, decode_skips_everything_outside_the_alphabet) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Fill characters are skipped like any other foreign character and do not end the text, so
  // "Zm=9v" still gives "foo". A single character left over holds only 6 bits and yields no byte,
  // as in "Z" and "Zm9vY".
  const Case cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {" Zm 9v\tYm\nFy ", "foobar"},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Z", ""},
      {"", ""},
      {"Zm=9v", "foo"},
      {"Zm9v{|}~\x7f\xff\x80*,-.Ym Fy", "foobar"},
      {"Zm9vY", "foo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.text), bytes_of(c.expected)) << c.text;
  }
}

TEST(Base64, round_trips_every_byte_value_at_every_length) {
  // The fixed seed makes each run use the same data, so a failure can be repeated.
  std::mt19937 engine(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const int line_size : {0, 4, 76}) {
    // Lengths 0 to 79 cover all three remainders of a group and both sides of the 57 bytes that
    // fill a 76-character line.
    for (std::size_t length = 0; length < 80; ++length) {
      std::vector<std::uint8_t> data(length);
      for (auto& value : data) {
        value = static_cast<std::uint8_t>(byte(engine));
      }
      std::vector<char> text;
      base64_encode(data, text, line_size);
      std::vector<std::uint8_t> back;
      base64_decode(text, back);
      EXPECT_EQ(back, data) << length << " / " << line_size;
    }
  }
  // Random data may miss a value, so each of the 256 byte values is also sent through once.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) {
    all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  std::vector<char> text;
  base64_encode(all, text, 76);
  std::vector<std::uint8_t> back;
  base64_decode(text, back);
  EXPECT_EQ(back, all);
}

TEST(Paths, last_component_and_extension_with_both_separators) {
  struct Case {
    std::string path;
    std::string last;
    std::string without_extension;
  };
  // Only the last dot after the last separator starts an extension: "archive.tar.gz" loses ".gz",
  // while the dot in the folder "v1.2" is left alone. A path that ends in a separator has an empty
  // last component.
  const Case cases[] = {
      {"C:\\profiles\\mlut\\film.xmp", "film.xmp", "C:\\profiles\\mlut\\film"},
      {"/usr/share/mlut/film.xmp", "film.xmp", "/usr/share/mlut/film"},
      {"/mixed\\dir/sub\\name.tar.gz", "name.tar.gz", "/mixed\\dir/sub\\name.tar"},
      {"plain", "plain", "plain"},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar"},
      {"/data/v1.2/readme", "readme", "/data/v1.2/readme"},
      {"C:\\v1.2\\readme", "readme", "C:\\v1.2\\readme"},
      {"/folder/", "", "/folder/"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(last_path_component(c.path), c.last) << c.path;
    EXPECT_EQ(remove_extension(c.path), c.without_extension) << c.path;
  }
  EXPECT_EQ(remove_extension(last_path_component("/a.b/c/film.kvpreset")), "film");
}

TEST(FileChecks, file_exists_reports_missing_paths_with_their_name) {
  const auto dir = test_scratch_dir();
  const std::string missing = (dir / "missing.db").string();
  const Error error = file_exists(missing, access_exists);
  EXPECT_TRUE(error);
  EXPECT_EQ(error.code.value(), 605);
  EXPECT_EQ(error.get_message(),
            "Korvesta error: File " + missing + " could not be found or has no certain permissions");

  const std::string present = (dir / "present.db").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is checked.
  std::ofstream(present) << "x";
  EXPECT_FALSE(file_exists(present, access_read));
  EXPECT_FALSE(file_exists(present, access_read_write));
  // A directory passes the check too, not just a regular file.
  EXPECT_FALSE(file_exists(dir.string(), access_read_write));
}

TEST(FileChecks, create_directories_builds_chains_and_accepts_existing) {
  const auto dir = test_scratch_dir();
  const std::string chain = (dir / "a" / "b" / "opencl_cache").string();
  EXPECT_FALSE(create_directories(chain));
  EXPECT_TRUE(std::filesystem::is_directory(chain));
  const Error again = create_directories(chain);
  EXPECT_FALSE(again);
  EXPECT_EQ(again.code.value(), 0);

  // A regular file in the middle of the path makes the creation fail. The error then carries the
  // exception code, 400, and a message without the framework's prefix.
  const std::string file = (dir / "blocker").string();
  std::ofstream(file) << "x";
  const Error blocked = create_directories(file + "/inside");
  EXPECT_TRUE(blocked);
  EXPECT_EQ(blocked.code.value(), 400);
  EXPECT_FALSE(blocked.message.empty());
  EXPECT_EQ(blocked.message.find("Korvesta error: "), std::string::npos);
}

TEST(Utf8, wrappers_pass_utf8_through) {
  const auto dir = test_scratch_dir();
  // The literal is split because a hex escape takes in every hex digit that follows; joined up,
  // the "e" would become part of \x9f.
  const std::string name = (dir / "Gr\xc3\xb6\xc3\x9f" "e.txt").string();
  EXPECT_EQ(utf8::widen(name), name);
  EXPECT_EQ(utf8::narrow(name), name);
  {
    // The inner scope closes the stream, so the text is written out before the file is read back.
    utf8::ofstream out(name);
    out << "grain";
  }
  EXPECT_TRUE(utf8::access(name, access_read));
  utf8::ifstream in(name);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "grain");
  std::FILE* file = utf8::fopen(name, "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // The folder "nope" does not exist, so the open fails and must give a null pointer.
  EXPECT_EQ(utf8::fopen((dir / "nope" / "x").string(), "rb"), nullptr);
}

}  // namespace
}  // namespace korvesta
