#include "korvesta/base/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

namespace korvesta::pages {

namespace {

struct Range {
  void* data;
  std::size_t length;
};

// Whether the kept ranges are yet to be made, exist, or are gone: constant-initialised and trivially
// destroyed, so a holder that lets go during exit, after the ranges' own destruction, still reads it.
enum RangesState : int { ranges_unmade, ranges_alive, ranges_gone };
std::atomic<int> ranges_state{ranges_unmade};

// Address ranges whose pages went back to the system, oldest first. Unmapped when the library is
// unloaded or the process ends.
class KeptRanges {
 public:
  KeptRanges() { ranges_state.store(ranges_alive); }
  KeptRanges(const KeptRanges&) = delete;
  KeptRanges& operator=(const KeptRanges&) = delete;
  ~KeptRanges() {
    ranges_state.store(ranges_gone);
    std::lock_guard lock(mutex_);
    for (const Range& range : ranges_) {
      ::munmap(range.data, range.length);
    }
  }

  void* take(std::size_t length) {
    std::lock_guard lock(mutex_);
    for (auto range = ranges_.begin(); range != ranges_.end(); ++range) {
      if (range->length == length) {
        void* data = range->data;
        total_ -= length;
        ranges_.erase(range);
        return data;
      }
    }
    return nullptr;
  }

  void keep(void* data, std::size_t length) {
    // The pages go back now; the range reads as zeros until it is reused.
    ::madvise(data, length, MADV_DONTNEED);
    std::lock_guard lock(mutex_);
    ranges_.push_back({data, length});
    total_ += length;
    while ((total_ > kept_ranges_length || ranges_.size() > kept_ranges_count) && !ranges_.empty()) {
      ::munmap(ranges_.front().data, ranges_.front().length);
      total_ -= ranges_.front().length;
      ranges_.pop_front();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<Range> ranges_;
  std::size_t total_ = 0;
};

KeptRanges& kept_ranges() {
  static KeptRanges ranges;
  return ranges;
}

// Hands a range back: kept for reuse, or unmapped once the kept ranges are gone.
void let_go(void* data, std::size_t length) {
  if (ranges_state.load() == ranges_alive) {
    kept_ranges().keep(data, length);
  } else {
    ::munmap(data, length);
  }
}

std::size_t page_rounded(std::uint64_t length) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return static_cast<std::size_t>((length + page - 1) / page * page);
}

}  // namespace

std::shared_ptr<void> map(std::uint64_t length) {
  if (length < own_pages_length || length > kept_ranges_length) {
    return {};
  }
  const std::size_t rounded = page_rounded(length);
  void* data = ranges_state.load() == ranges_gone ? nullptr : kept_ranges().take(rounded);
  if (data == nullptr) {
    data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
      return {};
    }
  }
  try {
    return std::shared_ptr<void>(data, [rounded](void* mapped) { let_go(mapped, rounded); });
  } catch (...) {
    // The shared pointer's constructor has already handed the range back.
    return {};
  }
}

}  // namespace korvesta::pages
