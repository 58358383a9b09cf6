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

// The payload of a cache file when its header, size and checksum are sound. A file that exists
// but is unsound is deleted (and `rejected` set).
std::optional<std::vector<unsigned char>> read(const std::string& path, bool& rejected);

// Writes header and payload under a temporary name and renames it into place.
bool write(const std::string& path, const std::vector<unsigned char>& payload);

// The file's bytes for a payload (header + payload); exposed for tests of damaged files.
std::vector<unsigned char> encode(const std::vector<unsigned char>& payload);

}  // namespace korvesta::opencl::binary_cache
