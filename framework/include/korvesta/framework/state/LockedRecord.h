#pragma once

// A record whose members are guarded by a recursive lock of its own: the contexts, the time-curve
// holder and the passes copy such records at different times, also from several threads.

#include <mutex>
#include <utility>

namespace korvesta::states::detail {

// `Values` holds every member of the record but its lock.
template <typename Values>
struct LockedRecord : Values {
  LockedRecord() = default;
  // The source's members, copied under the source's lock; the new record has a lock of its own.
  LockedRecord(const LockedRecord& other) : Values(other.values()) {}
  // Takes a snapshot of the source under its lock, then stores it under this record's lock, so two
  // records assigned to each other at once cannot deadlock. Self-assignment changes nothing.
  LockedRecord& operator=(const LockedRecord& other) {
    if (this == &other) {
      return *this;
    }
    Values snapshot = other.values();
    std::lock_guard guard(lock);
    static_cast<Values&>(*this) = std::move(snapshot);
    return *this;
  }
  ~LockedRecord() = default;

  // A consistent copy of the members, taken under the lock.
  Values values() const {
    std::lock_guard guard(lock);
    return static_cast<const Values&>(*this);
  }

  // Guards the members; recursive, so a holder may call the record's operations again.
  mutable std::recursive_mutex lock;
};

}  // namespace korvesta::states::detail
