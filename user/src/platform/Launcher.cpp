#include "korvesta/user/platform/Launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "korvesta/base/Log.h"
#include "korvesta/base/Platform.h"
#include "korvesta/base/Spawn.h"

extern char** environ;

namespace korvesta::platform {

namespace {

Error failure(ErrorCode code, std::string message) { return Error(make_error_code(code), std::move(message)); }

// Empty when `path` names a program this process may run; otherwise what is wrong with it, on one
// line with the path.
std::string executable_problem(const std::string& path) {
  if (path.empty()) {
    return "no program path given";
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return path + " cannot be used: " + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    return path + " is a folder, not a program";
  }
  if (!S_ISREG(info.st_mode)) {
    return path + " is not a regular file";
  }
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return path + " is not executable: " + std::strerror(errno);
  }
  return {};
}

// Null-terminated pointer array over `strings`, which must outlive it.
std::vector<char*> pointers_of(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& text : strings) {
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

// The caller's environment with `changes` applied; a changed variable appears once.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& change : changes) {
      replaced = replaced || change.first == name;
    }
    if (!replaced) {
      out.emplace_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    out.push_back(name + "=" + value);
  }
  return out;
}

}  // namespace

namespace posix {

// The Linux launcher: posix_spawn with an argument vector, then waitpid.
class Launcher : public LauncherProtocol {
 public:
  Launcher() = default;
  ~Launcher() override = default;

  Error set_executable(const std::string& path) override {
    if (std::string problem = executable_problem(path); !problem.empty()) {
      return failure(ErrorCode::not_found, std::move(problem));
    }
    executable_ = path;
    return {};
  }

  void set_arguments(const std::vector<std::string>& arguments) override { arguments_ = arguments; }

  Error launch() override {
    std::vector<std::string> argv{executable_};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    std::vector<std::string> envp = child_environment(environment_);
    std::vector<char*> argv_pointers = pointers_of(argv);
    std::vector<char*> envp_pointers = pointers_of(envp);

    pid_t pid = -1;
    int result = ENOENT;
    if (!executable_.empty()) {
      SpawnSetup setup;
      result = setup.prepare();
      if (result == 0) {
        result = ::posix_spawn(&pid, executable_.c_str(), setup.actions(), setup.attributes(), argv_pointers.data(),
                               envp_pointers.data());
      }
    }
    if (result != 0) {
      if (handler_) {
        handler_(-1, -1);
      }
      return failure(ErrorCode::system_error,
                     error_message("posix_spawn failed for %s: %s", executable_.c_str(), std::strerror(result)));
    }

    plugin_log_info("Started %s (process %d)", executable_.c_str(), static_cast<int>(pid));
    int wait_status = 0;
    pid_t waited = -1;
    do {
      waited = ::waitpid(pid, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    std::int32_t status = -1;
    if (waited == pid) {
      status = exit_status_of(wait_status);
    } else {
      // ECHILD when the host ignores SIGCHLD: the kernel has already reaped the tool.
      plugin_log_error(true, "Could not wait for %s (process %d): %s", executable_.c_str(), static_cast<int>(pid),
                       std::strerror(errno));
    }
    status_.store(status);
    if (handler_) {
      handler_(static_cast<std::int32_t>(pid), status);
    }
    return {};
  }

  void set_completion_handler(const CompletionHandler& handler) override { handler_ = handler; }

  std::int32_t get_status() override { return status_.load(); }

  void set_environment(const std::string& name, const std::string& value) override {
    for (auto& change : environment_) {
      if (change.first == name) {
        change.second = value;
        return;
      }
    }
    environment_.emplace_back(name, value);
  }

 private:
  std::string executable_;
  std::vector<std::string> arguments_;
  std::vector<std::pair<std::string, std::string>> environment_;
  // Read by get_status while launch waits, possibly from another thread; no lock is held meanwhile.
  std::atomic<std::int32_t> status_{-1};
  CompletionHandler handler_;
};

}  // namespace posix

namespace impl {

class Launcher : public posix::Launcher {
 public:
  using posix::Launcher::Launcher;
};

}  // namespace impl

Launcher::Launcher() : impl_(std::make_unique<impl::Launcher>()) {}

Launcher::~Launcher() = default;

Error Launcher::set_executable(const std::string& path) { return impl_->set_executable(path); }

void Launcher::set_arguments(const std::vector<std::string>& arguments) { impl_->set_arguments(arguments); }

Error Launcher::launch() { return impl_->launch(); }

void Launcher::set_completion_handler(const CompletionHandler& handler) { impl_->set_completion_handler(handler); }

std::int32_t Launcher::get_status() { return impl_->get_status(); }

void Launcher::set_environment(const std::string& name, const std::string& value) {
  impl_->set_environment(name, value);
}

namespace {

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

expected<std::string> create_private_file(const std::string& folder, const std::string& file_name,
                                          std::string_view content) {
  if (!is_plain_file_name(file_name)) {
    return make_unexpected(
        failure(ErrorCode::file_error, error_message("%s is not a plain file name", file_name.c_str())));
  }
  const std::string path = folder + path_separator + file_name;
  // O_EXCL never follows a symlink at the name and never reuses a file that is already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    return make_unexpected(
        failure(ErrorCode::file_error, error_message("Could not create %s: %s", path.c_str(), std::strerror(errno))));
  }
  int error_number = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
  const char* cursor = content.data();
  std::size_t left = content.size();
  while (error_number == 0 && left > 0) {
    const ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno != EINTR) {
        error_number = errno;
      }
      continue;
    }
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0 && error_number == 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    ::unlink(path.c_str());
    return make_unexpected(failure(ErrorCode::file_error,
                                   error_message("Could not write %s: %s", path.c_str(), std::strerror(error_number))));
  }
  return path;
}

namespace {

constexpr std::string_view export_folder_prefix = "korvesta-export-";
// mkdtemp replaces the pattern's six X by letters and digits.
constexpr std::size_t export_folder_suffix = 6;

bool is_export_folder_name(std::string_view name) {
  if (name.size() != export_folder_prefix.size() + export_folder_suffix || !name.starts_with(export_folder_prefix)) {
    return false;
  }
  for (const char c : name.substr(export_folder_prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// An open descriptor, closed with its last copy.
std::shared_ptr<const int> hold_descriptor(int fd) {
  return std::shared_ptr<const int>(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
}

}  // namespace

expected<PrivateExportFile> create_private_export_file(const std::string& file_name, std::string_view content) {
  std::string pattern = temp_dir() + path_separator + std::string(export_folder_prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes a new folder with a unique name, owner-only.
  if (::mkdtemp(name.data()) == nullptr) {
    return make_unexpected(failure(ErrorCode::file_error,
                                   error_message("Could not create a folder %s: %s", pattern.c_str(),
                                                 std::strerror(errno))));
  }
  PrivateExportFile file;
  file.folder.assign(name.data());
  // Held for as long as the file is in use (the launch waits on the tool meanwhile): a process that
  // cleans up left folders sees the lock and leaves this one alone. Without the lock the export still
  // works; the folder is only a day younger than any cleanup.
  const int lock_fd = ::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock_fd >= 0) {
    file.hold = hold_descriptor(lock_fd);
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      plugin_log_error(true, "Could not lock %s: %s", file.folder.c_str(), std::strerror(errno));
    }
  }
  expected<std::string> path = create_private_file(file.folder, file_name, content);
  if (!path) {
    ::rmdir(file.folder.c_str());
    return make_unexpected(path.error());
  }
  file.path = std::move(*path);
  return file;
}

namespace {

// Removes the entries of the open, locked folder `folder_fd`; false (and the folder left as it is
// from there on) when it holds something other than files and symlinks or an entry resists.
bool empty_export_folder(int folder_fd) {
  const int list_fd = ::dup(folder_fd);
  if (list_fd < 0) {
    return false;
  }
  DIR* listing = ::fdopendir(list_fd);
  if (listing == nullptr) {
    ::close(list_fd);
    return false;
  }
  bool emptied = true;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name(entry->d_name);
    if (entry_name != "." && entry_name != "..") {
      names.emplace_back(entry_name);
    }
  }
  ::closedir(listing);
  for (const std::string& entry_name : names) {
    struct stat info {};
    if (::fstatat(folder_fd, entry_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) ||
        ::unlinkat(folder_fd, entry_name.c_str(), 0) != 0) {
      emptied = false;
    }
  }
  return emptied;
}

}  // namespace

std::size_t remove_stale_export_folders(const std::string& temp_folder, std::chrono::seconds min_age) {
  const int parent_fd = ::open(temp_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) {
    return 0;
  }
  std::vector<std::string> candidates;
  if (const int list_fd = ::dup(parent_fd); list_fd >= 0) {
    if (DIR* listing = ::fdopendir(list_fd)) {
      while (const dirent* entry = ::readdir(listing)) {
        if (is_export_folder_name(entry->d_name)) {
          candidates.emplace_back(entry->d_name);
        }
      }
      ::closedir(listing);
    } else {
      ::close(list_fd);
    }
  }
  const std::time_t oldest_kept = std::time(nullptr) - static_cast<std::time_t>(min_age.count());
  std::size_t removed = 0;
  for (const std::string& folder_name : candidates) {
    // O_NOFOLLOW: a symlink at the name is never entered; everything below goes through this
    // descriptor, so the name swapped meanwhile changes nothing.
    const int folder_fd = ::openat(parent_fd, folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) {
      continue;
    }
    struct stat info {};
    const bool stale = ::fstat(folder_fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
                       info.st_mtime <= oldest_kept;
    // A live launch holds its folder locked; a killed host's lock went with it.
    if (stale && ::flock(folder_fd, LOCK_EX | LOCK_NB) == 0 && empty_export_folder(folder_fd)) {
      struct stat again {};
      // Still the folder that was emptied (not a replacement made under the same name meanwhile).
      if (::fstatat(parent_fd, folder_name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == info.st_ino &&
          again.st_dev == info.st_dev && ::unlinkat(parent_fd, folder_name.c_str(), AT_REMOVEDIR) == 0) {
        plugin_log_info("Removed the export folder %s%c%s that an ended process left", temp_folder.c_str(),
                        path_separator, folder_name.c_str());
        ++removed;
      }
    }
    ::close(folder_fd);
  }
  ::close(parent_fd);
  return removed;
}

Error remove_private_export_file(const PrivateExportFile& file) {
  if (!file.path.empty() && ::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
    return failure(ErrorCode::file_error,
                   error_message("Could not remove %s: %s", file.path.c_str(), std::strerror(errno)));
  }
  if (!file.folder.empty() && ::rmdir(file.folder.c_str()) != 0 && errno != ENOENT) {
    return failure(ErrorCode::file_error,
                   error_message("Could not remove %s: %s", file.folder.c_str(), std::strerror(errno)));
  }
  return {};
}

}  // namespace korvesta::platform
