#pragma once

// Shared pieces of the fuzz targets: a private scratch folder per process (with the plug-in's log
// files and the per-user container inside it), files written from fuzzed bytes, and a reader that
// takes typed values off the front of an input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvesta::fuzz {

// The process's scratch folder, made on first use under the temp dir and removed at exit. The
// plug-in log (KORVESTA_LOGFILE) and the OFX log (OFX_PLUGIN_LOGFILE) go inside it unless set, and
// so does the per-user container (KORVESTA_USER_LOCAL) unless KORVESTA_FUZZ_USER_LOCAL names a
// folder that outlives the process (scripts/fuzz.sh keeps the OpenCL binary cache there).
const std::string& scratch();

// Empties the log files once they pass a few megabytes; every target calls it per input.
void trim_logs();

// Prints `what` and aborts: how a target reports a broken promise of the code it drives.
[[noreturn]] void fail(const char* what);

// The whole file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

// The names of the entries of `folder`, sorted; empty when it cannot be listed.
std::set<std::string> file_names(const std::string& folder);

// Writes `bytes` to `path` (replacing it); false when the file cannot be written.
bool write_file(const std::string& path, std::string_view bytes);
bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// What a reader may find at a path instead of an ordinary file.
enum class Planted : std::uint8_t {
  regular,       // the bytes
  fifo,          // a named pipe nobody writes to (a reader that opens it blocking hangs)
  endless,       // a symlink to /dev/zero
  sparse_huge,   // the bytes, then a hole up to 3 GiB
};

// Most inputs give `regular`; about one in sixteen one of the others. A reader stuck on a pipe
// only returns when libFuzzer's timer interrupts it, many seconds later, so `fifo` is planted only
// with KORVESTA_FUZZ_BLOCKING_PIPES=1 (the replay of the known inputs), else `endless` instead.
Planted planted_kind(std::uint8_t selector);

// Puts `kind` at `path` (replacing what was there) with `bytes`; false when that fails.
bool plant(const std::string& path, Planted kind, std::string_view bytes);

// Typed values taken from the front of an input; past the end every value is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t remaining() const { return size_ - offset_; }

  std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  template <typename T>
  T value() {
    T result{};
    const std::size_t count = sizeof(T) < remaining() ? sizeof(T) : remaining();
    std::memcpy(&result, data_ + offset_, count);
    offset_ += count;
    return result;
  }

  // An integer in [low, high] (low <= high).
  std::uint32_t in_range(std::uint32_t low, std::uint32_t high) {
    const std::uint32_t span = high - low;
    return span == 0 ? low : low + value<std::uint32_t>() % (span + 1 == 0 ? span : span + 1);
  }

  // Bytes up to the next `separator` (dropped), or the rest.
  std::string until(char separator) {
    std::string text;
    while (offset_ < size_) {
      const char c = static_cast<char>(data_[offset_++]);
      if (c == separator) {
        break;
      }
      text.push_back(c);
    }
    return text;
  }

  std::string_view rest() {
    std::string_view text(reinterpret_cast<const char*>(data_ + offset_), remaining());
    offset_ = size_;
    return text;
  }

  std::vector<std::uint8_t> rest_bytes() {
    std::vector<std::uint8_t> bytes(data_ + offset_, data_ + size_);
    offset_ = size_;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace korvesta::fuzz
