/*
 * Holds helpers for file checks, folder creation, Base64 and path text, and thin wrappers over
 * system calls in utf8. The file helpers report through Error, where a default-made value stands
 * for success. Encoding turns three bytes into four characters, and decoding reverses that with a
 * table made at compile time from the same alphabet. The path helpers work on text alone and do
 * not touch the disk.
 */
#include "korvesta/base/File.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace korvesta {

// `mode` goes unchanged to access(), so it takes F_OK or a mix of R_OK, W_OK and X_OK.
Error file_exists(const std::string& path, int mode) {
  if (utf8::access(path, mode)) {
    return {};
  }
  return Error(make_error_code(ErrorCode::file_error),
               error_message("File %s could not be found or has no certain permissions", path.c_str()));
}

Error create_directories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(utf8::widen(path)), error);
  // A folder that already exists sets no error, so repeated calls succeed.
  if (error) {
    return Error(make_error_code(ErrorCode::exception), error.message());
  }
  return {};
}

namespace {

constexpr char base64_fill = '=';

// Decoding table for the characters '+' (43) to 'z' (122); -1 marks characters outside the alphabet.
constexpr int base64_first = '+';
constexpr int base64_last = 'z';
// Inverts base64_alphabet: the character at position v gets the entry v. Indexes are character
// codes minus 43, so 'A' (65) sits at index 22.
constexpr std::array<int, base64_last - base64_first + 1> make_decode_table() {
  std::array<int, base64_last - base64_first + 1> table{};
  for (int& entry : table) {
    entry = -1;
  }
  for (int value = 0; value < 64; ++value) {
    table[static_cast<std::size_t>(base64_alphabet[static_cast<std::size_t>(value)] - base64_first)] = value;
  }
  return table;
}
constexpr auto base64_decode_table = make_decode_table();

int base64_value(char c) {
  const int code = static_cast<unsigned char>(c);
  // Keeps the index below inside the table. '=' passes this test but its entry is -1, so padding
  // counts as outside the alphabet.
  if (code < base64_first || code > base64_last) {
    return -1;
  }
  return base64_decode_table[static_cast<std::size_t>(code - base64_first)];
}

std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

void base64_encode(const std::vector<std::uint8_t>& data, std::vector<char>& out, int line_size) {
  out.clear();
  const int groups_per_line = line_size / 4;
  int groups_on_line = 0;
  const std::size_t size = data.size();
  // An upper bound for every line_size: four characters and one CR LF per started group. Four
  // bytes reserve 8 + 4 = 12.
  out.reserve((size + 2) / 3 * 4 + (size / 3 + 1) * 2);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    const unsigned b0 = data[i];
    // Bytes missing from the last group count as zero. A lone 0x4D (77) becomes the values 19 and
    // 16, then two fill characters.
    const unsigned b1 = left > 1 ? data[i + 1] : 0U;
    const unsigned b2 = left > 2 ? data[i + 2] : 0U;
    out.push_back(base64_alphabet[b0 >> 2]);
    out.push_back(base64_alphabet[((b0 & 3U) << 4) | (b1 >> 4)]);
    out.push_back(left > 1 ? base64_alphabet[((b1 & 15U) << 2) | (b2 >> 6)] : base64_fill);
    out.push_back(left > 2 ? base64_alphabet[b2 & 63U] : base64_fill);
    // A line_size below 4 gives zero groups per line: every group then ends its own line.
    if (++groups_on_line >= groups_per_line) {
      out.push_back('\r');
      out.push_back('\n');
      groups_on_line = 0;
    }
  }
  // Every line ends with CR LF, the last one too.
  if (groups_on_line > 0) {
    out.push_back('\r');
    out.push_back('\n');
  }
}

void base64_decode(const std::vector<char>& text, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 2);
  std::array<unsigned, 4> values{};
  std::size_t count = 0;
  // n characters carry n - 1 whole bytes: 19 and 16 give (19 << 2) | (16 >> 4) = 77, and the spare
  // low bits are dropped.
  auto flush = [&](std::size_t n) {
    const unsigned a = values[0];
    const unsigned b = n > 1 ? values[1] : 0U;
    const unsigned c = n > 2 ? values[2] : 0U;
    const unsigned d = n > 3 ? values[3] : 0U;
    const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>((a << 2) | (b >> 4)),
                                            static_cast<std::uint8_t>(((b & 15U) << 4) | (c >> 2)),
                                            static_cast<std::uint8_t>(((c & 3U) << 6) | d)};
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n - 1));
  };
  for (const char c : text) {
    const int value = base64_value(c);
    // Line breaks, padding and foreign characters are skipped without an error.
    if (value < 0) {
      continue;
    }
    values[count++] = static_cast<unsigned>(value);
    if (count == 4) {
      flush(4);
      count = 0;
    }
  }
  // A single leftover character holds 6 bits, less than a byte, and is dropped.
  if (count > 1) {
    flush(count);
  }
}

std::string last_path_component(const std::string& path) {
  const std::size_t separator = last_separator(path);
  // A path that ends in a separator gives an empty string.
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string remove_extension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) {
    return path;
  }
  const std::size_t separator = last_separator(path);
  // A dot in a folder name is not an extension.
  if (separator != std::string::npos && separator > dot) {
    return path;
  }
  return path.substr(0, dot);
}

}  // namespace korvesta

namespace utf8 {

std::string widen(const std::string& text) { return text; }

std::string narrow(const std::string& text) { return text; }

std::string getenv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

bool access(const std::string& path, int mode) { return ::access(path.c_str(), mode) == 0; }

std::FILE* fopen(const std::string& path, const std::string& mode) {
  return std::fopen(path.c_str(), mode.c_str());
}

}  // namespace utf8
