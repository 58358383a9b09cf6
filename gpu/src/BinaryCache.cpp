#include "BinaryCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>

#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/base/Platform.h"
#include "korvesta/gpu/Program.h"

namespace korvesta {

namespace {

std::mutex& folder_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& configured_folder() {
  static std::string folder;
  return folder;
}

// Until the load action names the container's folder, binaries stay in the user's own data folder,
// never in a shared temporary folder where another user could plant or read them.
std::string default_folder() { return platform::user_data_dir() + "/korvesta/opencl_cache"; }

}  // namespace

std::string opencl_cache_dir() {
  std::lock_guard lock(folder_mutex());
  return configured_folder().empty() ? default_folder() : configured_folder();
}

void set_opencl_cache_dir(const std::string& folder) {
  std::lock_guard lock(folder_mutex());
  configured_folder() = folder;
}

namespace opencl::binary_cache {

namespace {

// File layout: magic, payload size, payload FNV-1a, payload. The size and checksum let a truncated
// or damaged file be refused before a driver sees it (some drivers abort on a bad binary).
constexpr char magic[8] = {'K', 'R', 'V', 'S', 'C', 'L', 'B', '1'};
constexpr std::size_t header_size = sizeof(magic) + 2 * sizeof(std::uint64_t);
// Far above any program binary a driver makes; a larger file is damage, not a program.
constexpr std::uint64_t max_file_size = 256ull << 20;

std::uint64_t checksum(const unsigned char* data, std::size_t size) {
  return fnv1a64(std::string_view(reinterpret_cast<const char*>(data), size));
}

void put_u64(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
}

std::uint64_t get_u64(const unsigned char* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | in[i];
  }
  return value;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  return names;
}

// True when nobody holds the file's lock and the name still leads to the file that was opened; the
// lock is then held by `fd` until it is closed.
bool take_unheld_lock(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// A loading mark of the entry that no live loader holds.
bool has_dead_loading_mark(const std::string& path, std::vector<std::string>& dead_marks) {
  const std::string folder = folder_of(path);
  const std::string prefix = base_name(loading_mark_prefix(path));
  for (const std::string& name : folder_names(folder)) {
    // <entry>.loading (an unlocked mark) or <entry>.loading.<pid>-<n>; temporaries of marks (one more
    // "." and six characters) are left to the stale-temporary cleanup.
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        (name.size() > prefix.size() && (name[prefix.size()] != '.' ||
                                         name.find('.', prefix.size() + 1) != std::string::npos))) {
      continue;
    }
    const std::string mark = folder + "/" + name;
    const int fd = ::open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      continue;  // removed by its loader meanwhile
    }
    if (take_unheld_lock(fd, mark)) {
      dead_marks.push_back(mark);
    }
    ::close(fd);
  }
  return !dead_marks.empty();
}

bool is_temporary_name(const std::string& name) {
  constexpr std::size_t suffix = 6;
  if (name.size() <= suffix + 1 || name[name.size() - suffix - 1] != '.') {
    return false;
  }
  for (std::size_t i = name.size() - suffix; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      return false;
    }
  }
  return true;
}

// Folders whose stale temporaries this process already removed.
std::set<std::string>& swept_folders() {
  static std::set<std::string> folders;
  return folders;
}

}  // namespace

std::optional<std::string> usable_folder() {
  const std::string folder = opencl_cache_dir();
  if (folder.empty()) {
    return std::nullopt;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || platform::create_private_folders(folder) != 0 || ::lstat(folder.c_str(), &info) != 0) {
      plugin_log_error(true, "OpenCL binary cache folder %s could not be created", folder.c_str());
      return std::nullopt;
    }
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    plugin_log_error(true, "OpenCL binary cache folder %s is not a private folder of this user; cache unused",
                     folder.c_str());
    return std::nullopt;
  }
  {
    std::lock_guard lock(folder_mutex());
    if (!swept_folders().insert(folder).second) {
      return folder;
    }
  }
  remove_stale_temporaries(folder, stale_temporary_age_seconds);
  return folder;
}

int remove_stale_temporaries(const std::string& folder, long min_age_seconds) {
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : folder_names(folder)) {
    if (!is_temporary_name(name)) {
      continue;
    }
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      continue;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        now - info.st_mtime > min_age_seconds && take_unheld_lock(fd, path) && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  if (removed > 0) {
    plugin_log_info("OpenCL binary cache: removed %d temporary file(s) that interrupted writes left in %s", removed,
                    folder.c_str());
  }
  return removed;
}

std::vector<unsigned char> encode(const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> out(magic, magic + sizeof(magic));
  out.reserve(header_size + payload.size());
  put_u64(out, payload.size());
  put_u64(out, checksum(payload.data(), payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<std::vector<unsigned char>> read(const std::string& path, bool& rejected) {
  rejected = false;
  // An entry with a mark that no live process holds was being loaded when its process died: the
  // runtime may have crashed on it, so it never reaches the runtime again. A live loader's mark means
  // nothing about the entry.
  if (std::vector<std::string> dead_marks; has_dead_loading_mark(path, dead_marks)) {
    plugin_log_error(true, "OpenCL binary cache file %s was being loaded when a process ended; rebuilding it",
                     path.c_str());
    ::unlink(path.c_str());
    for (const std::string& mark : dead_marks) {
      ::unlink(mark.c_str());
    }
    rejected = true;
    return std::nullopt;
  }
  platform::RegularFileRules rules;
  rules.max_size = max_file_size;
  rules.header_size = header_size;
  rules.check_header = [](std::string_view header, std::uint64_t file_size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
    return header.size() == header_size && std::memcmp(bytes, magic, sizeof(magic)) == 0 &&
           get_u64(bytes + sizeof(magic)) == file_size - header_size;
  };
  auto bytes = platform::read_regular_file(path, rules);
  if (!bytes && bytes.error().code == make_error_code(ErrorCode::not_found)) {
    return std::nullopt;
  }
  if (bytes && get_u64(bytes->data() + sizeof(magic) + 8) != checksum(bytes->data() + header_size,
                                                                      bytes->size() - header_size)) {
    bytes = make_unexpected(Error(make_error_code(ErrorCode::data_error), path + " fails its checksum"));
  }
  if (!bytes) {
    plugin_log_error(true, "OpenCL binary cache file %s is damaged (%s); rebuilding it", path.c_str(),
                     bytes.error().get_message().c_str());
    ::unlink(path.c_str());
    rejected = true;
    return std::nullopt;
  }
  return std::vector<unsigned char>(bytes->begin() + header_size, bytes->end());
}

std::string loading_mark_prefix(const std::string& path) { return path + ".loading"; }

LoadingMark::LoadingMark(const std::string& entry_path) {
  static std::atomic<unsigned> counter{0};
  const std::string mark = loading_mark_prefix(entry_path) + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  std::string temp = mark + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  // Locked before it gets its name: no reader ever sees this mark unheld while its loader lives.
  if (::flock(fd, LOCK_EX) != 0 || ::rename(temp.c_str(), mark.c_str()) != 0) {
    ::unlink(temp.c_str());
    ::close(fd);
    return;
  }
  fd_ = fd;
  path_ = mark;
}

LoadingMark::LoadingMark(LoadingMark&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

LoadingMark& LoadingMark::operator=(LoadingMark&& other) noexcept {
  if (this != &other) {
    this->~LoadingMark();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

LoadingMark::~LoadingMark() {
  if (fd_ >= 0) {
    // Unlinked while still locked: a reader that opened it meanwhile finds the name gone.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
}

BuildLock::BuildLock(const std::string& entry_path) : path_(entry_path + ".building") {
  // A lock taken on a name another builder removed meanwhile guards nothing: open the name again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      return;
    }
    int locked = -1;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat opened {};
    struct stat named {};
    if (locked == 0 && ::fstat(fd, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

BuildLock::~BuildLock() {
  if (fd_ >= 0) {
    // Removed while still locked: a builder waiting on it opens the name again and finds the entry.
    ::unlink(path_.c_str());
    ::close(fd_);
  }
}

bool write(const std::string& path, const std::vector<unsigned char>& payload) {
  const auto bytes = encode(payload);
  const Error error = platform::write_private_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (error) {
    plugin_log_error(true, "OpenCL binary cache file not written: %s", error.get_message().c_str());
    return false;
  }
  return true;
}

}  // namespace opencl::binary_cache

}  // namespace korvesta
