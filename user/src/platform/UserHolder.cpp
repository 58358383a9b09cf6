#include "korvesta/user/platform/UserHolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "korvesta/base/File.h"
#include "korvesta/base/Log.h"
#include "korvesta/base/Platform.h"
#include "korvesta/user/profiles/MessagePack.h"

namespace korvesta::platform {

namespace {

constexpr const char* preferences_file_name = "preferences.json";
// Between the base folder and the container name.
constexpr const char* containers_folder = "/korvesta/";

// One lock for every preferences file of the process, so no read-modify-write of a file
// interleaves with another.
std::mutex& preferences_mutex() {
  static std::mutex mutex;
  return mutex;
}

Error file_failure(ErrorCode code, std::string message) {
  return Error(make_error_code(code), std::move(message));
}

enum class FolderState { missing, private_folder, foreign };

// A container is used only when it is a folder of this user that neither group nor others may
// write: the preferences file is replaced by renaming inside it.
FolderState folder_state(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return FolderState::missing;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return FolderState::foreign;
  }
  return FolderState::private_folder;
}

// Ensures the container exists (creating it unless read-only) and is private.
Error check_container(const std::string& container, bool read_only) {
  FolderState state = folder_state(container);
  if (state == FolderState::missing) {
    if (read_only) {
      return file_failure(ErrorCode::file_error, error_message("dir %s could not be created", container.c_str()));
    }
    if (const int failure = create_private_folders(container); failure != 0) {
      return file_failure(ErrorCode::file_error, error_message("dir %s could not be created: %s", container.c_str(),
                                                               std::strerror(failure)));
    }
    state = folder_state(container);
  }
  if (state != FolderState::private_folder) {
    return file_failure(ErrorCode::file_error,
                        error_message("dir %s is not a private folder of this user", container.c_str()));
  }
  return {};
}

// Preferences hold a map of small values; a larger file is not one this program wrote.
constexpr std::uint64_t max_preferences_size = 16u << 20;
// The preference values nest a few levels; the decoder recurses once per level.
constexpr std::size_t max_preferences_depth = 64;

// The file's bytes; empty when it is missing, not a regular file or unreadable (all of which mean
// the null document). A symlink at the file's own name is not followed. A file over the cap is a
// data error and stays unread.
expected<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
  RegularFileRules rules;
  rules.max_size = max_preferences_size;
  expected<std::vector<std::uint8_t>> bytes = read_regular_file(path, rules);
  if (!bytes && bytes.error().code != make_error_code(ErrorCode::data_error)) {
    return std::vector<std::uint8_t>();
  }
  return bytes;
}

// Decodes strictly; the decoder stops at nesting beyond the limit, before it can recurse further.
nlohmann::json decode(const std::vector<std::uint8_t>& bytes) { return decode_msgpack(bytes, max_preferences_depth); }

// Files that went through a text-mode copy on Windows may carry CR CR LF where the encoder wrote
// CR LF. Replaces every non-overlapping 0D 0D 0A by 0D 0A; answers whether anything changed.
bool repair_line_ends(std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> repaired;
  repaired.reserve(bytes.size());
  bool changed = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (i + 2 < bytes.size() && bytes[i] == 0x0D && bytes[i + 1] == 0x0D && bytes[i + 2] == 0x0A) {
      repaired.push_back(0x0D);
      repaired.push_back(0x0A);
      i += 3;
      changed = true;
    } else {
      repaired.push_back(bytes[i]);
      ++i;
    }
  }
  if (changed) {
    bytes.swap(repaired);
  }
  return changed;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string container_base_folder() {
  std::string base = utf8::getenv("KORVESTA_USER_LOCAL");
  if (!base.empty()) {
    return base;
  }
  return user_data_dir();
}

std::string container_folder(const std::string& name) { return container_base_folder() + containers_folder + name; }

namespace posix {

// The Linux container: folder, paths and the preferences file.
class UserHolder {
 public:
  UserHolder(const std::string& name, const std::string& legacy_name, bool read_only)
      : name_(name), read_only_(read_only), base_folder_(container_base_folder()) {
    init_container(legacy_name);
  }
  virtual ~UserHolder() = default;

  virtual std::string get_name() const { return name_; }
  virtual std::string get_container_path() const { return container_path_; }
  virtual std::string get_preferences_path() const { return preferences_path_; }

  virtual expected<nlohmann::json> get_preference(const std::string& key) const {
    std::lock_guard lock(preferences_mutex());
    try {
      expected<nlohmann::json> document = read_preferences(preferences_path_);
      if (!document) {
        return document;
      }
      if (document->is_object()) {
        const auto found = document->find(key);
        if (found != document->end()) {
          return *found;
        }
      }
      return nlohmann::json();
    } catch (const std::exception& exception) {
      return make_unexpected(file_failure(ErrorCode::data_error, exception.what()));
    }
  }

  virtual Error set_preference(const nlohmann::json& value, const std::string& key) {
    std::lock_guard lock(preferences_mutex());
    try {
      expected<nlohmann::json> document = read_preferences(preferences_path_);
      if (!document) {
        return document.error();
      }
      if (!document->is_null() && !document->is_object()) {
        return file_failure(ErrorCode::data_error,
                            error_message("preferences %s do not hold a map", preferences_path_.c_str()));
      }
      (*document)[key] = value;
      const std::vector<std::uint8_t> bytes = nlohmann::json::to_msgpack(*document);
      if (read_only_) {
        return {};
      }
      if (const Error written = write_private_file_atomically(preferences_path_, as_text(bytes))) {
        plugin_log_error(true, "%s", written.get_message().c_str());
        return file_failure(ErrorCode::not_found,
                            error_message("file %s could not be opened or found", preferences_path_.c_str()));
      }
      return {};
    } catch (const std::exception& exception) {
      return file_failure(ErrorCode::data_error, exception.what());
    }
  }

  virtual Error check_preferences() const {
    std::lock_guard lock(preferences_mutex());
    try {
      const expected<nlohmann::json> document = read_preferences(preferences_path_);
      return document ? Error() : document.error();
    } catch (const std::exception& exception) {
      return file_failure(ErrorCode::data_error, exception.what());
    }
  }

 private:
  void init_container(const std::string& legacy_name) {
    container_path_ = base_folder_ + containers_folder + name_;
    preferences_path_ = container_path_ + "/" + preferences_file_name;
    plugin_log_info("UserWin container initialized: preference path: %s", preferences_path_.c_str());

    std::lock_guard lock(preferences_mutex());
    if (const int failure = create_private_folders(container_path_); failure != 0) {
      plugin_log_error(true, "UserWin container storage %s could not be created: %s", container_path_.c_str(),
                       std::strerror(failure));
    } else if (folder_state(container_path_) == FolderState::foreign) {
      plugin_log_error(true, "UserWin container storage %s is not a private folder of this user",
                       container_path_.c_str());
    }
    if (!legacy_name.empty()) {
      migrate(legacy_name);
    }
  }

  // Copies the legacy container's preferences into a container that has none; the legacy file stays.
  void migrate(const std::string& legacy_name) {
    if (!file_exists(preferences_path_, access_read)) {
      return;
    }
    const std::string legacy_path = base_folder_ + "/" + legacy_name + "/" + preferences_file_name;
    if (file_exists(legacy_path, access_read)) {
      return;
    }
    try {
      const expected<nlohmann::json> document = read_preferences(legacy_path);
      if (!document) {
        plugin_log_error(true, "UserWin container read preferences error: %s", document.error().get_message().c_str());
        return;
      }
      const std::vector<std::uint8_t> bytes = nlohmann::json::to_msgpack(*document);
      if (const Error written = write_private_file_atomically(preferences_path_, as_text(bytes))) {
        plugin_log_error(true, "%s", written.get_message().c_str());
      }
    } catch (const std::exception& exception) {
      plugin_log_error(true, "UserWin container read preferences error: %s", exception.what());
    }
  }

  // Reads and decodes the document at `path`. A missing, unreadable or empty file is the null
  // document. Bytes that fail strict decoding are decoded again with CR CR LF repaired; when that
  // succeeds the repaired bytes replace the file, except in read-only mode. When both decodings fail
  // the first decoder exception is thrown (the callers turn it into data_error).
  expected<nlohmann::json> read_preferences(const std::string& path) const {
    if (const Error folder = check_container(container_path_, read_only_)) {
      return make_unexpected(folder);
    }
    expected<std::vector<std::uint8_t>> read = read_file_bytes(path);
    if (!read) {
      return make_unexpected(read.error());
    }
    std::vector<std::uint8_t>& bytes = *read;
    if (bytes.empty()) {
      return nlohmann::json();
    }
    std::exception_ptr strict_failure;
    try {
      return decode(bytes);
    } catch (const std::exception&) {
      strict_failure = std::current_exception();
    }
    std::vector<std::uint8_t> repaired = bytes;
    if (!repair_line_ends(repaired)) {
      std::rethrow_exception(strict_failure);
    }
    nlohmann::json document;
    try {
      document = decode(repaired);
    } catch (const std::exception&) {
      std::rethrow_exception(strict_failure);
    }
    if (!read_only_) {
      if (const Error written = write_private_file_atomically(path, as_text(repaired))) {
        plugin_log_info("file %s could not be opened or found", path.c_str());
      } else {
        plugin_log_info("Preferences %s: CR CR LF line ends repaired", path.c_str());
      }
    }
    return document;
  }

  std::string name_;
  bool read_only_;
  std::string base_folder_;
  std::string container_path_;
  std::string preferences_path_;
};

}  // namespace posix

namespace impl {

class UserHolder : public posix::UserHolder {
 public:
  using posix::UserHolder::UserHolder;
};

}  // namespace impl

UserHolder::UserHolder(const std::string& name, const std::string& legacy_name, std::int32_t flags)
    : flags_(flags),
      impl_(std::make_shared<impl::UserHolder>(name, legacy_name, (flags & preferences_read_only) != 0)) {}

UserHolder::~UserHolder() = default;

std::string UserHolder::get_name() const { return impl_->get_name(); }

std::string UserHolder::get_container_path() const { return impl_->get_container_path(); }

std::string UserHolder::get_preferences_path() const { return impl_->get_preferences_path(); }

expected<nlohmann::json> UserHolder::get_preference(const std::string& key) const {
  return impl_->get_preference(key);
}

Error UserHolder::set_preference(const nlohmann::json& value, const std::string& key) {
  if ((flags_ & preferences_read_only) != 0) {
    return file_failure(ErrorCode::data_error, "Preference db is read only");
  }
  return impl_->set_preference(value, key);
}

Error UserHolder::check_preferences() const { return impl_->check_preferences(); }

}  // namespace korvesta::platform
