/*
 * Keeps one process-wide profile source behind a mutex; a reader gets its own shared pointer, so
 * the source it holds stays alive after set_profile_source() installs another.
 */
#include "korvesta/framework/pipeline/ProfileSource.h"

#include <mutex>
#include <utility>

namespace korvesta {

namespace {

struct SourceSlot {
  std::mutex mutex;
  std::shared_ptr<ProfileSource> source;
};

SourceSlot& source_slot() {
  static SourceSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<ProfileSource> profile_source() {
  SourceSlot& slot = source_slot();
  std::lock_guard lock(slot.mutex);
  return slot.source;
}

void set_profile_source(std::shared_ptr<ProfileSource> source) {
  SourceSlot& slot = source_slot();
  std::lock_guard lock(slot.mutex);
  slot.source = std::move(source);
}

}  // namespace korvesta
