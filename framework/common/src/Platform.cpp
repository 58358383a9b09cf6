/*
 * Small POSIX helpers for finding folders and for creating, replacing and reading files. Files and
 * folders created here are open to their owner only. Most failures come back as values: -1 or an
 * errno number from the low-level calls, an Error or an unexpected result from those that read or
 * replace a whole file. Descriptors are closed on each error path; only open_private_append leaves
 * its caller one to close.
 */
#include "korvesta/framework/common/Platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvesta::platform {

// An unset variable and an empty one both give an empty string, so callers test just for empty.
std::string getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string temp_dir() {
  std::string dir = getenv("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

std::string user_data_dir() {
  std::string dir = getenv("XDG_DATA_HOME");
  if (!dir.empty()) {
    return dir;
  }
  std::string home = getenv("HOME");
  if (home.empty()) {
    std::vector<char> buffer(16384);
    // The strings of entry live in buffer, so pw_dir has to be copied into home before the buffer
    // goes out of scope.
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
      home = found->pw_dir;
    }
  }
  return home + "/.local/share";
}

int open_private_append(const std::string& path) {
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; only regular files are kept.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) {
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Blocking mode is restored once the file is known to be regular, as the flag was needed for the
  // open alone.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

namespace {

Error system_failure(const char* what, const std::string& path, int error_number) {
  return Error(make_error_code(ErrorCode::file_error),
               error_message("%s %s: %s", what, path.c_str(), std::strerror(error_number)));
}

}  // namespace

// Creates the parents first: "/a/b" tries "/a", then "/a/b", and the empty part before the leading
// slash is skipped. A folder that exists keeps its mode. Returns 0 or the errno of the step that
// failed.
int create_private_folders(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      slash = path.size();
    }
    const std::string partial = path.substr(0, slash);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
    start = slash + 1;
  }
  return 0;
}

Error write_private_file_atomically(const std::string& path, std::string_view data) {
  // The temporary file sits next to the target because rename cannot cross file systems. Readers
  // of path see either the old content or the new, not a half-written file.
  std::string temp_path = path + ".XXXXXX";
  std::vector<char> name(temp_path.begin(), temp_path.end());
  name.push_back('\0');
  // mkstemp creates the file exclusively with mode 0600.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return system_failure("Could not create", temp_path, errno);
  }
  temp_path.assign(name.data());
  const char* cursor = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Saved first, because close and unlink may overwrite errno.
      const int error_number = errno;
      ::close(fd);
      ::unlink(temp_path.c_str());
      return system_failure("Could not write", temp_path, error_number);
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
  // close can still report a failed write, so the target is replaced only after it succeeds.
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temp_path.c_str());
    return system_failure("Could not write", temp_path, error_number);
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp_path.c_str());
    return system_failure("Could not replace", path, error_number);
  }
  return {};
}

expected<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return make_unexpected(Error(make_error_code(ErrorCode::not_found),
                                 error_message("Could not open %s: %s", path.c_str(), std::strerror(errno))));
  }
  struct stat info{};
  // The size is checked before the string is allocated, so max_bytes also limits the memory used.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    ::close(fd);
    return make_unexpected(Error(make_error_code(ErrorCode::data_error),
                                 error_message("%s is not a regular file of at most %llu bytes", path.c_str(),
                                               static_cast<unsigned long long>(max_bytes))));
  }
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error_number = errno;
      ::close(fd);
      return make_unexpected(system_failure("Could not read", path, error_number));
    }
    if (got == 0) {
      // The file shrank while it was read: keep what is there.
      content.resize(filled);
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return content;
}

}  // namespace korvesta::platform
