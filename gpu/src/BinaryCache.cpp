#include "BinaryCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "korvesta/framework/common/Hash.h"
#include "korvesta/framework/common/Log.h"
#include "korvesta/framework/common/Platform.h"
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
  return folder;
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
  // An entry whose mark is still there was being loaded when a process died: the runtime may have
  // crashed on it, so it never reaches the runtime again.
  if (::access(loading_mark_path(path).c_str(), F_OK) == 0) {
    plugin_log_error(true, "OpenCL binary cache file %s was being loaded when a process ended; rebuilding it",
                     path.c_str());
    ::unlink(path.c_str());
    ::unlink(loading_mark_path(path).c_str());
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

std::string loading_mark_path(const std::string& path) { return path + ".loading"; }

bool mark_loading(const std::string& path) {
  return !platform::write_private_file_atomically(loading_mark_path(path), std::string_view());
}

void clear_loading_mark(const std::string& path) { ::unlink(loading_mark_path(path).c_str()); }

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
