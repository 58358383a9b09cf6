#pragma once

// File checks, UTF-8 file and environment wrappers, Base64 and path strings.
// All strings are UTF-8; on Linux the file and environment calls take UTF-8 directly.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "korvesta/base/Error.h"

namespace korvesta {

// Access modes of file_exists.
inline constexpr int access_exists = 0;
inline constexpr int access_write = 2;
inline constexpr int access_read = 4;
inline constexpr int access_read_write = 6;

// Code 0 when `path` exists with `mode`, else file_error "File %s could not be found or has no certain permissions".
Error file_exists(const std::string& path, int mode);

// Creates the folder and every missing parent. An existing folder is success; a failure is code 400
// with the system's message.
Error create_directories(const std::string& path);

// The standard Base64 alphabet (index = value); "=" fills the last group.
inline constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Clears `out` and appends the Base64 text of `data`, with CR LF after every line_size / 4 groups
// (after every group when line_size < 4). Every line of a non-empty output ends with CR LF.
void base64_encode(const std::vector<std::uint8_t>& data, std::vector<char>& out, int line_size);

// Clears `out` and appends the decoded bytes. Characters outside the alphabet (padding, line breaks,
// blanks) are skipped; a final group of n characters gives n - 1 bytes.
void base64_decode(const std::vector<char>& text, std::vector<std::uint8_t>& out);

// The part after the last "/" or "\"; the whole string when it has neither.
std::string last_path_component(const std::string& path);

// The part before the last "." of the last path component; the whole string when that has no ".".
std::string remove_extension(const std::string& path);

}  // namespace korvesta

// UTF-8 file and environment calls. Linux takes UTF-8 paths, so these pass the strings through.
namespace utf8 {

std::string widen(const std::string& text);
std::string narrow(const std::string& text);

// The variable's value; an unset and an empty variable both give "".
std::string getenv(const std::string& name);

bool access(const std::string& path, int mode);

std::FILE* fopen(const std::string& path, const std::string& mode);

class ifstream : public std::ifstream {
 public:
  ifstream() = default;
  explicit ifstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::in)
      : std::ifstream(path, mode) {}
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::in) {
    std::ifstream::open(path, mode);
  }
};

class ofstream : public std::ofstream {
 public:
  ofstream() = default;
  explicit ofstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::out)
      : std::ofstream(path, mode) {}
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out) {
    std::ofstream::open(path, mode);
  }
};

}  // namespace utf8

namespace korvesta {
namespace utf8 = ::utf8;
}  // namespace korvesta
