#pragma once

// The on-disk program-binary cache: folder checks, file names and validated reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvesta::opencl::binary_cache {

// The cache folder to use now, or nothing when it is missing and cannot be made private, is not a
// real folder (a symlink), belongs to another user or is writable by group or others.
std::optional<std::string> usable_folder();

// The payload of a cache file when it is a regular file under the size cap whose header, size and
// checksum are sound; the header is checked before the payload is read. A file that exists but is
// unsound, and a file with a loading mark that no live process holds (its loader ended while the
// runtime had it), is deleted (and `rejected` set).
std::optional<std::vector<unsigned char>> read(const std::string& path, bool& rejected);

// The mark held while an entry is handed to the runtime: a crash inside the runtime cannot be
// caught, so the mark outlives the process and the next one discards the entry. Each loader has a
// mark of its own, <entry>.loading.<pid>-<n>, that appears already locked (flock) and stays locked
// until it is removed; the lock ends with the process, which is how a reader tells a live loader
// (the entry is sound) from one that died. A mark that cannot be made is false (the entry is then not
// handed over).
class LoadingMark {
 public:
  LoadingMark() = default;
  explicit LoadingMark(const std::string& entry_path);
  LoadingMark(LoadingMark&& other) noexcept;
  LoadingMark& operator=(LoadingMark&& other) noexcept;
  LoadingMark(const LoadingMark&) = delete;
  LoadingMark& operator=(const LoadingMark&) = delete;
  ~LoadingMark();  // removes the mark
  explicit operator bool() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};
// Held by a builder process while it builds an entry, so that builders of several processes never
// build one entry at once: <entry>.building, locked (flock) until the lock is dropped, which removes
// it. Waits for a builder of another process that holds it; the entry may then exist.
class BuildLock {
 public:
  explicit BuildLock(const std::string& entry_path);
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;
  ~BuildLock();
  explicit operator bool() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The name every loading mark of an entry starts with.
std::string loading_mark_prefix(const std::string& path);

// Removes the temporaries (<name>.XXXXXX) that writers killed mid-write left in the folder: those last
// changed more than `min_age_seconds` ago whose lock no live writer holds. Answers how many went.
int remove_stale_temporaries(const std::string& folder, long min_age_seconds);
// What a temporary must be older than to count as stale.
inline constexpr long stale_temporary_age_seconds = 300;

// Writes header and payload under a temporary name and renames it into place.
bool write(const std::string& path, const std::vector<unsigned char>& payload);

// The file's bytes for a payload (header + payload); exposed for tests of damaged files.
std::vector<unsigned char> encode(const std::vector<unsigned char>& payload);

}  // namespace korvesta::opencl::binary_cache
