/*
 * Loads tool presets from JSON index files, one optional file per look group, and hands them out
 * per record type. The repository constructor builds each path, reads the file under a size limit
 * and passes the text to read_profile_list, which checks syntax and depth before cereal fills the
 * list through ListIn, ItemIn and RecordIn. A failed file is logged and does not stop the other
 * groups. The bundle path is shared state behind a mutex, and it is consulted once per record
 * type, when get_profile_repository first runs for that type.
 */
#include "korvesta/user/presets/ToolProfileRepository.h"

#include <array>
#include <exception>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

// cereal's JSON archive first: it makes RapidJSON's assertions throw, which every RapidJSON user of
// the program must see alike.
#include "PresetRecords.h"

#include <rapidjson/error/en.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "korvesta/base/Log.h"
#include "korvesta/base/Platform.h"

namespace korvesta {

namespace {

using cereal::make_nvp;
using presets::Archive;
using presets::RecordIn;

// One preset: "name", "id" and the record under "profile". A versioned type: the first item of a
// document carries "cereal_class_version".
template <typename Item>
struct ItemIn {
  Item& item;
  // The version here belongs to the item wrapper and is ignored; the one that selects a record's
  // keys arrives separately in RecordIn.
  void load(Archive& archive, std::uint32_t const) {
    archive(make_nvp("name", item.name), make_nvp("id", item.id),
            make_nvp("profile", RecordIn<decltype(item.profile)>{item.profile}));
  }
};

// The list object. Items are appended only once read completely, so after a failure the list holds
// exactly the presets before the failing one.
template <typename List>
struct ListIn {
  List& list;
  void load(Archive& archive, std::uint32_t const) {
    archive(make_nvp("revision", list.revision), make_nvp("name", list.name),
            make_nvp("group_name", list.group_name), make_nvp("default_id", list.default_id));
    // The array is entered by hand so that items can be read one at a time; letting cereal load
    // the vector would resize it first and leave default items behind after a failure.
    archive.setNextName("profiles");
    archive.startNode();
    cereal::size_type count = 0;
    archive.loadSize(count);
    list.profiles.clear();
    list.profiles.reserve(static_cast<std::size_t>(count));
    for (cereal::size_type i = 0; i < count; ++i) {
      // A new item on each pass keeps values of the previous preset from showing through where a
      // record's version skips a key.
      typename List::item_type item;
      archive(ItemIn<typename List::item_type>{item});
      list.profiles.push_back(std::move(item));
    }
    archive.finishNode();
  }
};

// Group names in file names, by group: none has none.
constexpr std::array<std::pair<states::LookGroup, const char*>, 3> look_groups{{
    {states::LookGroup::none, ""},
    {states::LookGroup::cinematic, "cinematic"},
    {states::LookGroup::photo, "photo"},
}};

constexpr const char* default_bundle_path = "/usr/OFX/Plugins/KorvestaTessavoriaGrainOpenCL_x86_64_v7.ofx.bundle";

// A function-local static is constructed on first use, so the path can be set or read even while
// other units' globals are being initialised.
std::mutex& bundle_path_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to the shared string: hold bundle_path_mutex for as long as it is used.
std::string& bundle_path() {
  static std::string path = default_bundle_path;
  return path;
}

// Index files hold a few thousand presets of a few hundred bytes each.
constexpr std::uint64_t max_index_file_size = 64u << 20;
// A document nests about six levels; the parser recurses once per level.
constexpr unsigned max_index_depth = 64;

// Checks the syntax and the nesting depth before the archive (which recurses freely) sees the text.
struct DepthCheck : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthCheck> {
  unsigned depth = 0;
  bool too_deep = false;
  bool open() {
    // The 64th nested level still passes; the 65th makes depth 65, and returning false stops the
    // reader before it recurses further.
    too_deep = ++depth > max_index_depth;
    return !too_deep;
  }
  bool StartObject() { return open(); }
  bool StartArray() { return open(); }
  bool EndObject(rapidjson::SizeType) { return --depth, true; }
  bool EndArray(rapidjson::SizeType) { return --depth, true; }
};

void check_syntax(const std::string& text) {
  rapidjson::Reader reader;
  rapidjson::MemoryStream bytes(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
  DepthCheck check;
  // NaN and Inf are accepted here because the archive's flags in PresetRecords.h accept them; a
  // stricter check would reject files the archive can read.
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseNanAndInfFlag>(stream, check);
  // Tested before IsError, since a stop requested by the handler is also reported as a parse
  // error, only with a vaguer message.
  if (check.too_deep) {
    throw std::runtime_error("JSON nests deeper than " + std::to_string(max_index_depth) + " levels at offset " +
                             std::to_string(result.Offset()));
  }
  // The archive reports a syntax error only as a failed type assertion; say where the text breaks.
  if (result.IsError()) {
    throw std::runtime_error(std::string("JSON syntax error at offset ") + std::to_string(result.Offset()) + ": " +
                             rapidjson::GetParseError_En(result.Code()));
  }
}

}  // namespace

// The list must arrive with its default group_name, which is the document's root key. Standard
// exceptions come back as an Error; after a syntax or depth error the list's contents are still
// those passed in, while a later failure can leave it partly filled.
template <typename List>
Error read_profile_list(List& list, std::istream& in) {
  Error result;
  try {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check_syntax(text);
    std::istringstream stream(text);
    Archive archive(stream);
    // Copied because ListIn overwrites list.group_name while the archive is still working under
    // this key.
    const std::string root = list.group_name;
    archive(make_nvp(root.c_str(), ListIn<List>{list}));
  } catch (const std::exception& exception) {
    result = Error(make_error_code(ErrorCode::exception), exception.what());
  }
  // Also runs after a failure, because the caller may keep the presets read so far.
  list.rebuild_index();
  return result;
}

template <typename T>
ToolProfileRepository<T>::ToolProfileRepository(const std::string& profiles_folder) {
  for (const auto& [group, group_name] : look_groups) {
    const std::string path = index_file_path(profiles_folder, group);
    try {
      platform::RegularFileRules rules;
      rules.max_size = max_index_file_size;
      rules.follow_symlink = true;
      const auto bytes = platform::read_regular_file(path, rules);
      if (!bytes) {
        if (bytes.error().code == make_error_code(ErrorCode::not_found)) {
          plugin_log_info("Tool profile %s has not been found", path.c_str());
        } else {
          plugin_log_error(true, "Tool profile %s could not be read: %s", path.c_str(),
                           bytes.error().get_message().c_str());
        }
        continue;
      }
      std::istringstream in(std::string(bytes->begin(), bytes->end()));
      list_type list;
      if (const Error error = read_profile_list(list, in)) {
        plugin_log_error(true, "Tool profile %s could not be read: %s", path.c_str(), error.get_message().c_str());
        // A failure in the third preset leaves two, which are kept; a failure before the first is
        // complete leaves the group out. An empty "profiles" array read without error is still
        // stored, as an empty list.
        if (list.profiles.empty()) {
          continue;
        }
        plugin_log_error(true, "Tool profile %s: the %zu presets before the failure are kept", path.c_str(),
                         list.profiles.size());
      }
      if (const std::vector<std::string> dropped = list.drop_repeated_ids(); !dropped.empty()) {
        std::string ids;
        for (const std::string& id : dropped) {
          ids += (ids.empty() ? "\"" : ", \"") + id + "\"";
        }
        plugin_log_error(true, "Tool profile %s: presets repeating an earlier preset's id are dropped: %s",
                         path.c_str(), ids.c_str());
      }
      // Runs after repeated ids are dropped, so only kept presets are checked. An exception here
      // reaches the catch below, and the group is not stored.
      for (auto& item : list.profiles) {
        check_preset(item.profile, path + " preset \"" + item.name + "\" (" + item.id + ")");
      }
      lists_.emplace(group, std::move(list));
    } catch (const std::exception& exception) {
      plugin_log_error(true, "Tool profile %s could not be read: %s", path.c_str(), exception.what());
    }
  }
}

// The result holds its own copy of the list, so changing it leaves the repository untouched. The
// error text names the tool's group_name, not the look group asked for.
template <typename T>
expected<typename ToolProfileRepository<T>::list_type> ToolProfileRepository<T>::get_list(
    states::LookGroup group) const {
  const auto found = lists_.find(group);
  if (found == lists_.end()) {
    return make_unexpected(Error(make_error_code(ErrorCode::not_found),
                                 error_message("Could not find profile repository: %s", list_type().group_name.c_str())));
  }
  return found->second;
}

// A default list supplies the folder and file names: photo gives
// <name>/index_photo_<group_name>.json, none gives <name>/index_<group_name>.json. A group absent
// from look_groups gets the same path as none.
template <typename T>
std::string ToolProfileRepository<T>::index_file_path(const std::string& profiles_folder, states::LookGroup group) {
  const list_type fresh;
  std::string path = profiles_folder + "/" + fresh.name + "/index_";
  for (const auto& [known, group_name] : look_groups) {
    if (known == group && group != states::LookGroup::none) {
      path += std::string(group_name) + "_";
    }
  }
  return path + fresh.group_name + ".json";
}

// Call this before the first get_profile_repository of a record type; a repository already built
// keeps the presets of the old path.
void set_tool_profiles_bundle_path(const std::string& path) {
  std::lock_guard lock(bundle_path_mutex());
  bundle_path() = path;
}

// Returns a copy made under the lock, so a later change of path cannot alter it in the caller's
// hands.
std::string tool_profiles_bundle_path() {
  std::lock_guard lock(bundle_path_mutex());
  return bundle_path();
}

std::string tool_profiles_folder() { return tool_profiles_bundle_path() + "/Contents/Resources/profiles"; }

// One repository per record type, built on the first call; concurrent first callers wait for that
// construction, and later calls do no file access.
template <typename T>
const ToolProfileRepository<T>& get_profile_repository() {
  static const ToolProfileRepository<T> repository(tool_profiles_folder());
  return repository;
}

// The template bodies are defined in this source file, so a new record type needs its own line
// below, or other units using it fail to link.
#define KORVESTA_INSTANTIATE_TOOL_PRESETS(RECORD)                                                       \
  template class ToolProfileRepository<RECORD>;                                                         \
  template Error read_profile_list<ProfileListOf<RECORD>>(ProfileListOf<RECORD>&, std::istream&); \
  template const ToolProfileRepository<RECORD>& get_profile_repository<RECORD>();
KORVESTA_INSTANTIATE_TOOL_PRESETS(states::Bloom)
KORVESTA_INSTANTIATE_TOOL_PRESETS(states::FilmBreath)
KORVESTA_INSTANTIATE_TOOL_PRESETS(states::GateWeave)
KORVESTA_INSTANTIATE_TOOL_PRESETS(states::FilmDamage)
KORVESTA_INSTANTIATE_TOOL_PRESETS(states::Grain)
KORVESTA_INSTANTIATE_TOOL_PRESETS(states::Halation)
#undef KORVESTA_INSTANTIATE_TOOL_PRESETS

}  // namespace korvesta
