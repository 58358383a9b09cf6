/*
 * Answers where temporary and user data live, and opens, reads, creates and replaces files.
 * Appending and reading accept regular files only, judged on the open descriptor, and new files
 * and folders are made for their owner alone. Failures come back in three forms: -1 from
 * open_private_append, an errno value from create_private_folders, and an Error from the functions
 * that read or replace whole files. Where cleanup follows a failed call, errno is saved first,
 * because close and unlink may overwrite it.
 */
#include "korvesta/base/Platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvesta::platform {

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
    // getpwuid_r puts the entry's strings in this buffer, so pw_dir is copied into `home` before
    // the buffer goes. It also returns 0 when the user has no entry, which is why `found` is
    // tested too.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
      home = found->pw_dir;
    }
  }
  return home + "/.local/share";
}

// The caller owns the returned descriptor. O_NOFOLLOW turns down a symbolic link as the last path
// component, and the mode applies only to a file created here; an existing one keeps its
// permissions.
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
  // Only the open needed non-blocking mode, so it is cleared for the writes that follow.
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

// Reads up to `size` bytes at `out`; answers the count read, or -1 with errno set.
ssize_t read_fully(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, out + done, size - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    // End of file: the count comes back short, and callers compare it with what they asked for.
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Closes its descriptor on every way out of the scope. Copying is deleted because two owners would
// close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Reads in two parts so that check_header can turn a file down before the rest is read. The size
// is taken once from fstat: a file that shrinks meanwhile is refused, and bytes added later are
// not read.
expected<std::vector<unsigned char>> read_regular_file(const std::string& path, const RegularFileRules& rules) {
  auto refused = [&path](ErrorCode code, const char* why) {
    return make_unexpected(Error(make_error_code(code), error_message("%s %s", path.c_str(), why)));
  };
  // O_NONBLOCK keeps a FIFO at the path from blocking the open; regular files ignore it.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (rules.follow_symlink ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) {
    const int error_number = errno;
    // A missing file gets its own code, so callers can tell it from one that exists but cannot be
    // opened.
    if (error_number == ENOENT) {
      return make_unexpected(Error(make_error_code(ErrorCode::not_found), error_message("%s is missing", path.c_str())));
    }
    return make_unexpected(system_failure("Could not open", path, error_number));
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return refused(ErrorCode::file_error, "is not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Tested before the buffer is made, so an oversized file costs no memory.
  if (size > rules.max_size) {
    return refused(ErrorCode::data_error, ("is larger than " + std::to_string(rules.max_size) + " bytes").c_str());
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  // A file shorter than header_size is passed to check_header with all the bytes it has, so the
  // check must expect a short view.
  const std::size_t header = std::min<std::size_t>(rules.header_size, bytes.size());
  const ssize_t header_read = read_fully(fd.get(), bytes.data(), header);
  if (header_read != static_cast<ssize_t>(header)) {
    return refused(ErrorCode::data_error, "could not be read whole");
  }
  if (rules.check_header &&
      !rules.check_header(std::string_view(reinterpret_cast<const char*>(bytes.data()), header), size)) {
    return refused(ErrorCode::data_error, "does not start with a sound header");
  }
  const ssize_t rest = read_fully(fd.get(), bytes.data() + header, bytes.size() - header);
  if (rest != static_cast<ssize_t>(bytes.size() - header)) {
    return refused(ErrorCode::data_error, "could not be read whole");
  }
  return bytes;
}

// Returns 0, or the errno of the first mkdir that fails. For "/a/b" it skips the empty piece
// before the leading slash, then tries "/a" and "/a/b". Folders that already exist keep their
// mode.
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

// Fills a temporary file beside `path`, then renames it over the target, so a reader opens either
// the old content or the new, not a half-written file. Sharing the folder keeps both names on one
// file system, as rename requires.
Error write_private_file_atomically(const std::string& path, std::string_view data) {
  std::string temp_path = path + ".XXXXXX";
  // mkostemp replaces the six X in place, so it needs a writable, zero-terminated copy; the real
  // name is read back from it.
  std::vector<char> name(temp_path.begin(), temp_path.end());
  name.push_back('\0');
  // mkstemp creates the file exclusively with mode 0600.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return system_failure("Could not create", temp_path, errno);
  }
  temp_path.assign(name.data());
  // Held until the file is renamed and closed: a folder's cleanup tells a live writer's temporary from
  // one that a killed process left.
  ::flock(fd, LOCK_EX);
  const char* cursor = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error_number = errno;
      ::close(fd);
      ::unlink(temp_path.c_str());
      return system_failure("Could not write", temp_path, error_number);
    }
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
  // Some file systems report a failed write only at close, so this is checked before the rename
  // can replace the old file.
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

}  // namespace korvesta::platform
