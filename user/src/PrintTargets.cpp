/*
 * Builds the ordered list of print targets: three built-ins that need no LUT file, plus profiles
 * added from film ProfileInfo records. One process-wide list sits behind a mutex; readers take a
 * copy and writers swap in a whole list, so a reader searches its own copy without the lock.
 * Position matters, because State::bind_print_profile uses the first entry when printing is off.
 */
#include "korvesta/user/PrintTargets.h"

#include <utility>

#include "korvesta/base/File.h"
#include "korvesta/base/Hash.h"
#include "korvesta/user/presets/ToolProfileRepository.h"

namespace korvesta {

namespace {

PrintTarget builtin(const char* id, const char* caption, bool compensate_paper, bool normalize, bool cineon) {
  PrintTarget target;
  target.id = id;
  target.caption = caption;
  target.no_lut = true;
  target.compensate_paper = compensate_paper;
  target.normalize = normalize;
  target.cineon_print_space = cineon;
  return target;
}

}  // namespace

void PrintTargetList::reload() {
  targets_.clear();
  const PrintTarget builtins[] = {
      builtin("linear", "Linear", false, true, false),
      builtin("cineon:film-log", "Cineon Film Log", true, false, true),
      builtin("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false),
  };
  for (PrintTarget target : builtins) {
    target.id_hash = fnv1a64(target.id);
    if (target.no_lut || target.lut_file.empty()) {
      targets_.push_back(std::move(target));
      continue;
    }
    target.lut_file = tool_profiles_bundle_path() + "/Contents/Resources/mlut/" + target.lut_file;
    if (!file_exists(target.lut_file, access_read)) {
      targets_.push_back(std::move(target));
    }
  }
}

void PrintTargetList::add(const platform::film::ProfileInfo& profile) {
  PrintTarget target;
  target.id = profile.id;
  target.caption = profile.caption;
  target.lut_file = profile.local_path;
  target.id_hash = fnv1a64(profile.id);
  target.no_lut = false;
  target.compensate_paper = true;
  target.normalize = false;
  target.has_target_white = true;
  target.cineon_print_space = false;
  target.in_container = true;
  if (targets_.empty()) {
    targets_.push_back(std::move(target));
  } else {
    // New profiles go just before the last entry, so after reload the glossy paper stays last:
    // adding A, then B, gives linear, film-log, A, B, endura-glossy.
    targets_.insert(targets_.end() - 1, std::move(target));
  }
}

// The result points into targets_, so it must not be used after the list is changed or destroyed.
// With duplicate ids the earliest entry wins.
const PrintTarget* PrintTargetList::find(const std::string& id) const {
  for (const PrintTarget& target : targets_) {
    if (target.id == id) {
      return &target;
    }
  }
  return nullptr;
}

SharedPrintTargets::SharedPrintTargets() { list_.reload(); }

PrintTargetList SharedPrintTargets::copy() const {
  std::lock_guard lock(mutex_);
  return list_;
}

void SharedPrintTargets::replace(PrintTargetList list) {
  std::lock_guard lock(mutex_);
  list_ = std::move(list);
}

SharedPrintTargets& print_targets() {
  static SharedPrintTargets targets;
  return targets;
}

}  // namespace korvesta
