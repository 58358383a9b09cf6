#pragma once

// The print targets: the media the film look is printed onto, in display order. Three built-in
// conversions need no LUT file; the user's stored print profiles stand between "cineon:film-log"
// and "kodak:endura-glossy:paper".
//
// The process-wide list is shared by every instance: a rebuild makes a new list and swaps it in,
// readers take a copy, both under one mutex, so a reader never sees a list half rebuilt.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "korvesta/user/profiles/ProfileInfo.h"

namespace korvesta {

struct PrintTarget {
  std::string id;
  std::string caption;
  // Empty for the built-ins; for a stored print profile its local path, relative to the container.
  std::string lut_file;
  std::uint64_t id_hash = 0;  // fnv1a64 of id
  bool no_lut = false;
  bool compensate_paper = false;
  bool normalize = false;
  bool has_target_white = false;
  bool cineon_print_space = false;
  bool in_container = true;
};

class PrintTargetList {
 public:
  // Empties the list and adds the built-in targets (a built-in with a file only when the file lies
  // under the bundle's "Contents/Resources/mlut/").
  void reload();
  // Adds a stored print profile before the last entry (appends to an empty list).
  void add(const platform::film::ProfileInfo& profile);

  const std::vector<PrintTarget>& targets() const { return targets_; }
  bool empty() const { return targets_.empty(); }
  std::size_t size() const { return targets_.size(); }
  const PrintTarget& operator[](std::size_t index) const { return targets_[index]; }
  // The first target with `id`, or null.
  const PrintTarget* find(const std::string& id) const;

 private:
  std::vector<PrintTarget> targets_;
};

class SharedPrintTargets {
 public:
  SharedPrintTargets();
  PrintTargetList copy() const;
  void replace(PrintTargetList list);

 private:
  mutable std::mutex mutex_;
  PrintTargetList list_;
};

// The process-wide list; built with the three built-ins on first use.
SharedPrintTargets& print_targets();

}  // namespace korvesta
