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
// unsound, and a file whose loading mark a previous process left behind, is deleted (and
// `rejected` set).
std::optional<std::vector<unsigned char>> read(const std::string& path, bool& rejected);

// The mark set while an entry is handed to the runtime: a crash inside the runtime cannot be
// caught, so the mark outlives the process and the next one discards the entry. mark_loading
// answers false when the mark could not be written (the entry is then not handed over).
std::string loading_mark_path(const std::string& path);
bool mark_loading(const std::string& path);
void clear_loading_mark(const std::string& path);

// Writes header and payload under a temporary name and renames it into place.
bool write(const std::string& path, const std::vector<unsigned char>& payload);

// The file's bytes for a payload (header + payload); exposed for tests of damaged files.
std::vector<unsigned char> encode(const std::vector<unsigned char>& payload);

}  // namespace korvesta::opencl::binary_cache
