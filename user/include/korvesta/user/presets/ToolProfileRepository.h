#pragma once

// Tool preset repositories: the ready-made presets of bloom, film breath, gate weave, film damage,
// grain and halation, shipped in the bundle as JSON index files (read with cereal), one folder per
// tool and one file per look group:
//   <bundle>/Contents/Resources/profiles/<folder>/index_[<group>_]<kind>.json
// ("grain/index_film.json", "grain/index_cinematic_film.json", "damage/index_dirt.json", ...).
//
// Each tool has one process-wide repository, built on first use and only read afterwards; every
// lookup hands out a copy. A missing file leaves its group without a list (INFO line); a file that
// fails to read is logged as an ERROR with its path and the reader's message and keeps only the
// presets read completely before the failure. Where several presets of a file share an id, the
// first one stands for it everywhere and the later ones are dropped, with one ERROR line per file. Preset values that no pass can use (an option with
// min equal to max, a value outside its option's range, a non-finite number, a period below one)
// are corrected on load, each with an ERROR line.
//
// Preset selectors offer "custom" first; an empty, "custom" or unknown selector value means that
// the tool's own parameters apply (see preset_choices and selected_preset).

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvesta/base/Error.h"
#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/Constants.h"
#include "korvesta/framework/state/State.h"

namespace korvesta::states {

// Folder words (preset folder, default list name) and kind words (file stem, root key).
inline constexpr char BloomProfileName[] = "bloom";
inline constexpr char BloomProfileGroup[] = "film";
inline constexpr char FilmBreathProfileName[] = "film_breath";
inline constexpr char FilmBreathProfileGroup[] = "film";
inline constexpr char GateWeaveProfileName[] = "gate_weave";
inline constexpr char GateWeaveProfileGroup[] = "film";
inline constexpr char FilmDamageProfileName[] = "damage";
inline constexpr char FilmDamageProfileGroup[] = "dirt";
inline constexpr char GrainProfileName[] = "grain";
inline constexpr char GrainProfileGroup[] = "film";
inline constexpr char HalationProfileName[] = "halation";
inline constexpr char HalationProfileGroup[] = "film";

namespace detail {

// One preset: the selector label, the selector value and the tool's record.
template <typename T>
struct ProfileItem {
  std::string name;
  std::string id;
  T profile{};
};

// One index file's presets.
template <typename Item, const char* Name, const char* Group>
class ProfileList {
 public:
  using item_type = Item;

  std::int32_t revision = 1;
  std::string name = Name;
  std::string group_name = Group;
  // The preset a selector starts with; empty for the first listed preset.
  std::string default_id;
  std::vector<Item> profiles;

  // A copy of the item with `id` (the first one when two share it), or not_found with an empty
  // message.
  expected<Item> find(std::string_view id) const {
    const auto found = index_.find(fnv1a64(id));
    if (found == index_.end() || found->second >= profiles.size() || profiles[found->second].id != id) {
      return make_unexpected(Error(make_error_code(ErrorCode::not_found)));
    }
    return profiles[found->second];
  }

  // Maps every item's id hash to its position, the first item's where ids repeat; run after
  // `profiles` changed.
  void rebuild_index() {
    index_.clear();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      index_.emplace(fnv1a64(profiles[i].id), i);
    }
  }

  // Removes every item whose non-empty id an earlier item already has, so that the label, the
  // values and the render of an id all come from its first item; answers the removed ids in list
  // order, each once. Rebuilds the index.
  std::vector<std::string> drop_repeated_ids() {
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> reported;
    std::vector<std::string> dropped;
    std::vector<Item> kept;
    kept.reserve(profiles.size());
    for (Item& item : profiles) {
      if (!item.id.empty() && !seen.insert(item.id).second) {
        if (reported.insert(item.id).second) {
          dropped.push_back(item.id);
        }
        continue;
      }
      kept.push_back(std::move(item));
    }
    profiles = std::move(kept);
    rebuild_index();
    return dropped;
  }

 private:
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

}  // namespace detail

using BloomProfileList = detail::ProfileList<detail::ProfileItem<Bloom>, BloomProfileName, BloomProfileGroup>;
using FilmBreathProfileList =
    detail::ProfileList<detail::ProfileItem<FilmBreath>, FilmBreathProfileName, FilmBreathProfileGroup>;
using GateWeaveProfileList =
    detail::ProfileList<detail::ProfileItem<GateWeave>, GateWeaveProfileName, GateWeaveProfileGroup>;
using FilmDamageProfileList =
    detail::ProfileList<detail::ProfileItem<FilmDamage>, FilmDamageProfileName, FilmDamageProfileGroup>;
using GrainProfileList = detail::ProfileList<detail::ProfileItem<Grain>, GrainProfileName, GrainProfileGroup>;
using HalationProfileList =
    detail::ProfileList<detail::ProfileItem<Halation>, HalationProfileName, HalationProfileGroup>;

}  // namespace korvesta::states

namespace korvesta {

// The preset list type of a tool record.
template <typename T>
struct ToolPreset;
template <>
struct ToolPreset<states::Bloom> {
  using list_type = states::BloomProfileList;
};
template <>
struct ToolPreset<states::FilmBreath> {
  using list_type = states::FilmBreathProfileList;
};
template <>
struct ToolPreset<states::GateWeave> {
  using list_type = states::GateWeaveProfileList;
};
template <>
struct ToolPreset<states::FilmDamage> {
  using list_type = states::FilmDamageProfileList;
};
template <>
struct ToolPreset<states::Grain> {
  using list_type = states::GrainProfileList;
};
template <>
struct ToolPreset<states::Halation> {
  using list_type = states::HalationProfileList;
};

template <typename T>
using ProfileListOf = typename ToolPreset<T>::list_type;

// Reads an index document into `list`, under the root key of the list's `group_name`. Code 0 on
// success, else code 400 with the reader's message; then `list.profiles` holds the items read
// completely before the failure. The id index is rebuilt either way. Values are not checked here.
template <typename List>
Error read_profile_list(List& list, std::istream& in);

// Corrects the values of a preset record that no pass can use, writing one ERROR line naming
// `where` per correction; answers the number of corrections.
int check_preset(states::Bloom& record, const std::string& where);
int check_preset(states::FilmBreath& record, const std::string& where);
int check_preset(states::GateWeave& record, const std::string& where);
int check_preset(states::FilmDamage& record, const std::string& where);
int check_preset(states::Grain& record, const std::string& where);
int check_preset(states::Halation& record, const std::string& where);

template <typename T>
class ToolProfileRepository {
 public:
  using list_type = ProfileListOf<T>;

  // Reads the tool's index files of the groups none, cinematic and photo from `profiles_folder`
  // (a bundle's "Contents/Resources/profiles").
  explicit ToolProfileRepository(const std::string& profiles_folder);

  // A copy of the group's list, or not_found "Could not find profile repository: <kind>".
  expected<list_type> get_list(states::LookGroup group) const;

  // <profiles_folder>/<folder>/index_[<group>_]<kind>.json
  static std::string index_file_path(const std::string& profiles_folder, states::LookGroup group);

 private:
  std::map<states::LookGroup, list_type> lists_;
};

// The bundle folder the process-wide repositories read from. The plug-in sets it (from its own
// module's location) before a context first asks for presets; until then it is
// "/usr/OFX/Plugins/KorvestaTessavoriaGrainOpenCL_x86_64_v7.ofx.bundle".
void set_tool_profiles_bundle_path(const std::string& bundle_path);
std::string tool_profiles_bundle_path();
// The bundle folder followed by "/Contents/Resources/profiles".
std::string tool_profiles_folder();

// The tool's process-wide repository over tool_profiles_folder(), built by the first call.
template <typename T>
const ToolProfileRepository<T>& get_profile_repository();

// One option of a preset selector.
struct PresetChoice {
  std::string id;
  std::string label;
};

// The options of a preset selector: "custom" ("Custom") first, then every item with a non-empty id
// and name in list order, each id once with the label of the item `find` answers for it (its first). Items that
// use the id "custom" are left out. Without a list only "custom" is offered.
template <typename List>
std::vector<PresetChoice> preset_choices(const expected<List>& list) {
  std::vector<PresetChoice> choices{
      {std::string(states::custom_preset_id), std::string(states::custom_preset_label)}};
  if (!list) {
    return choices;
  }
  std::unordered_set<std::string_view> listed;
  for (const auto& item : list->profiles) {
    if (item.id.empty() || item.name.empty() || item.id == states::custom_preset_id) {
      continue;
    }
    if (listed.insert(item.id).second) {
      const auto resolved = list->find(item.id);
      choices.push_back({item.id, resolved && !resolved->name.empty() ? resolved->name : item.name});
    }
  }
  return choices;
}

// The selector's starting value: `default_id` when the list resolves it, the first offered preset
// when `default_id` is empty, else "custom".
template <typename List>
std::string default_preset_id(const expected<List>& list) {
  const std::vector<PresetChoice> choices = preset_choices(list);
  if (list && !list->default_id.empty()) {
    for (const PresetChoice& choice : choices) {
      if (choice.id == list->default_id) {
        return choice.id;
      }
    }
    return std::string(states::custom_preset_id);
  }
  return choices.size() > 1 ? choices[1].id : choices[0].id;
}

// The preset a selector value names; empty for "custom", an empty value, an unknown id or a missing
// list, all of which mean that the tool's own parameters apply.
template <typename List>
std::optional<typename List::item_type> selected_preset(const expected<List>& list, std::string_view id) {
  if (!list || id.empty() || id == states::custom_preset_id) {
    return std::nullopt;
  }
  expected<typename List::item_type> item = list->find(id);
  if (!item) {
    return std::nullopt;
  }
  return std::move(*item);
}

extern template class ToolProfileRepository<states::Bloom>;
extern template class ToolProfileRepository<states::FilmBreath>;
extern template class ToolProfileRepository<states::GateWeave>;
extern template class ToolProfileRepository<states::FilmDamage>;
extern template class ToolProfileRepository<states::Grain>;
extern template class ToolProfileRepository<states::Halation>;

}  // namespace korvesta

// Class versions of the preset item and list types (written by a cereal output archive).
#define KORVESTA_REGISTER_PRESET_VERSIONS(RECORD, LIST, VERSION)                  \
  CEREAL_CLASS_VERSION(::korvesta::states::detail::ProfileItem<RECORD>, VERSION) \
  CEREAL_CLASS_VERSION(LIST, VERSION)
KORVESTA_REGISTER_PRESET_VERSIONS(::korvesta::states::Bloom, ::korvesta::states::BloomProfileList,
                                  ::korvesta::states::tool_preset_class_version)
KORVESTA_REGISTER_PRESET_VERSIONS(::korvesta::states::FilmBreath, ::korvesta::states::FilmBreathProfileList,
                                  ::korvesta::states::tool_preset_class_version)
KORVESTA_REGISTER_PRESET_VERSIONS(::korvesta::states::GateWeave, ::korvesta::states::GateWeaveProfileList,
                                  ::korvesta::states::tool_preset_class_version)
KORVESTA_REGISTER_PRESET_VERSIONS(::korvesta::states::FilmDamage, ::korvesta::states::FilmDamageProfileList,
                                  ::korvesta::states::film_damage_preset_class_version)
KORVESTA_REGISTER_PRESET_VERSIONS(::korvesta::states::Grain, ::korvesta::states::GrainProfileList,
                                  ::korvesta::states::tool_preset_class_version)
KORVESTA_REGISTER_PRESET_VERSIONS(::korvesta::states::Halation, ::korvesta::states::HalationProfileList,
                                  ::korvesta::states::tool_preset_class_version)
#undef KORVESTA_REGISTER_PRESET_VERSIONS
