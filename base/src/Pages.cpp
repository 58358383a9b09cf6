#include "korvesta/base/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <deque>
#include <mutex>

namespace korvesta::pages {

namespace {

struct Range {
  void* data;
  std::size_t length;
};

// Address ranges whose pages went back to the system, oldest first.
class KeptRanges {
 public:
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
  // Never destroyed: a holder may let go during exit, after static destructors have run.
  static auto* ranges = new KeptRanges;
  return *ranges;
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
  void* data = kept_ranges().take(rounded);
  if (data == nullptr) {
    data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
      return {};
    }
  }
  try {
    return std::shared_ptr<void>(data, [rounded](void* mapped) { kept_ranges().keep(mapped, rounded); });
  } catch (...) {
    // The shared pointer's constructor has already handed the range back.
    return {};
  }
}

}  // namespace korvesta::pages
