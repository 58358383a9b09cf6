#pragma once

// Starts one sibling tool of the bundle as a separate process and waits for it to end.
//
// The tool gets an argument vector, never a command line: every argument reaches it exactly as
// given (blanks, quotes and empty values included) and no shell is involved. Its environment is the
// caller's with the variables of set_environment applied; the caller's own environment never
// changes. Only descriptors 0 to 2 are inherited, signal dispositions are the defaults and the
// signal mask is empty, whatever the host has set up for itself.
//
// A launcher is made, configured and launched by one thread and then dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvesta/base/Error.h"

namespace korvesta::platform {

class LauncherProtocol {
 public:
  // Called with the tool's process id and its status once it has ended, or with (-1, -1) when it
  // could not be started.
  using CompletionHandler = std::function<void(std::int32_t, std::int32_t)>;

  // Keeps `path` when it names a regular file this user may execute; otherwise not_found (602) with
  // an empty message, and the previous path stays.
  virtual Error set_executable(const std::string& path) = 0;
  // The tool's argv[1..], each argument as it stands.
  virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
  // Starts the tool and returns when it has ended; the completion handler runs on this thread
  // before. A start failure gives system_error (500) naming the executable and the reason.
  virtual Error launch() = 0;
  virtual void set_completion_handler(const CompletionHandler& handler) = 0;
  // -1 until a launch has ended, then its status: the exit code, 128 + the signal number for a
  // tool ended by a signal, -1 when the end could not be observed.
  virtual std::int32_t get_status() = 0;
  virtual ~LauncherProtocol() = default;
  // Sets `name` to `value` in the tool's environment only.
  virtual void set_environment(const std::string& name, const std::string& value) = 0;
};

namespace impl {
class Launcher;
}  // namespace impl

class Launcher : public LauncherProtocol {
 public:
  Launcher();
  ~Launcher() override;

  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  Error set_executable(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch() override;
  void set_completion_handler(const CompletionHandler& handler) override;
  std::int32_t get_status() override;
  void set_environment(const std::string& name, const std::string& value) override;

 private:
  std::unique_ptr<impl::Launcher> impl_;
};

// A private file handed to a sibling tool: the file and the fresh folder made for it alone. While
// any copy of it lives, this process holds an advisory lock (flock) on the folder, which tells
// remove_stale_export_folders of other processes that the folder is in use.
struct PrivateExportFile {
  std::string folder;
  std::string path;
  std::shared_ptr<const int> hold;
};

// Makes a new folder (0700) "korvesta-export-XXXXXX" under temp_dir(), locks it and makes in it the
// new file `file_name` (0600) holding `content`. `file_name` must be a plain file name. Nothing is
// left behind on failure (file_error).
expected<PrivateExportFile> create_private_export_file(const std::string& file_name, std::string_view content);

// Removes the export folders that hosts killed during a launch left in `temp_folder`: only folders
// named as create_private_export_file names them, owned by this user, last changed at least
// `min_age` ago, that no process holds locked, and that hold nothing but files and symlinks (which
// are removed, never followed). Answers how many were removed; what could not be read is skipped.
std::size_t remove_stale_export_folders(const std::string& temp_folder, std::chrono::seconds min_age);

// Creates `folder`/`file_name` exclusively (0600), never through a symlink, and writes `content`.
// Answers the file's path; on failure nothing is left at the name that was not there before.
expected<std::string> create_private_file(const std::string& folder, const std::string& file_name,
                                          std::string_view content);

// Removes the file and its folder; both may already be gone.
Error remove_private_export_file(const PrivateExportFile& file);

}  // namespace korvesta::platform
