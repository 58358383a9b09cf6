#pragma once

// Linux meanings of the plug-in's platform folders and file creation rules.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvesta/framework/common/Error.h"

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
// `path`, so readers see either the old or the whole new content.
Error write_private_file_atomically(const std::string& path, std::string_view data);

// Reads the whole of `path` when it is a regular file of at most `max_bytes` bytes. The size is taken
// from the open descriptor before anything is read, and the open does not block on a FIFO, so a
// device, a pipe or a huge sparse file planted at the path costs nothing. A missing or unreadable
// file is not_found (602); a file that is not regular or too large is data_error (604); a failed read
// is file_error (605).
expected<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace korvesta::platform
