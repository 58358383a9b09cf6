#pragma once

// Linux meanings of the plug-in's platform folders and file creation rules.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "korvesta/base/Error.h"

namespace korvesta::platform {

inline constexpr char path_separator = '/';

// The value of an environment variable; empty when unset.
std::string getenv(const char* name);

// TMPDIR when set and not empty, else "/tmp".
std::string temp_dir();

// The user's data folder: XDG_DATA_HOME when set and not empty, else $HOME/.local/share
// (the home folder of the user database when HOME is unset).
std::string user_data_dir();

// Opens `path` for appending without following a symlink at its last component, creating it with
// owner-only permissions. Only a regular file is accepted. Returns the descriptor, or -1.
int open_private_append(const std::string& path);

// Creates every missing folder of `path` owner-only (0700); folders that exist are left as they are.
// Answers 0, or the errno of the failure.
int create_private_folders(const std::string& path);

// Writes `data` to a temporary file with owner-only permissions next to `path`, then renames it over
// `path`, so readers see either the old or the whole new content. The temporary, named `path` + "." and
// six characters, is locked (flock) until it is renamed, so a cleanup never takes a live writer's file.
Error write_private_file_atomically(const std::string& path, std::string_view data);

// What read_regular_file accepts before it reads a file whole.
struct RegularFileRules {
  // Larger files are refused unread.
  std::uint64_t max_size = 0;
  // A symlink at the file's own name is followed (its target must still be a regular file).
  bool follow_symlink = false;
  // The first `header_size` bytes (fewer when the file is shorter) are read alone and handed to
  // `check_header` with the file's size; the rest is read only when it answers true.
  std::size_t header_size = 0;
  std::function<bool(std::string_view header, std::uint64_t file_size)> check_header;
};

// The bytes of the regular file at `path`. The open never blocks on a FIFO; a FIFO, device or folder,
// a file over the size cap and a file whose header is refused are never read further. Answers
// not_found for a missing file, file_error when the path cannot be opened or is not a regular file,
// data_error for a file over the cap, with a refused header or that could not be read whole.
expected<std::vector<unsigned char>> read_regular_file(const std::string& path, const RegularFileRules& rules);

}  // namespace korvesta::platform
