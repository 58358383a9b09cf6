#pragma once

// Caches of GPU objects kept per OpenCL context. A host may hand over a new command queue for every
// render, so entries are keyed by the queue's context, never by the queue handle: renders on the
// queues of one context share them, and a freed and reused queue handle cannot reach another
// context's entries. Each cache keeps the contexts it holds entries for alive (retained), keeps
// entries for at most `max_contexts` contexts (the least recently used one goes first), and drops a
// context's entries when the last instance that renders on that context goes (ContextUser).

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <utility>

namespace korvesta::context_cache {

inline constexpr std::size_t max_contexts = 4;

// The queue's context, or null when the queue does not answer.
cl_context context_of(cl_command_queue queue);

// A context handle retained for the holder's life.
class Retained {
 public:
  Retained() = default;
  explicit Retained(cl_context context);
  Retained(const Retained& other);
  Retained& operator=(const Retained& other);
  ~Retained();
  cl_context get() const { return context_; }

 private:
  cl_context context_ = nullptr;
};

// How many instances render on `context` now. A cache never pushes out the entries of a context in
// use when it must not (the program caches: kernels of kept filters point into them).
std::size_t users(cl_context context);

// Called with a context when its last user goes; registered by each cache for its life.
using Dropper = std::function<void(cl_context context)>;
std::uint64_t add_dropper(Dropper dropper);
void remove_dropper(std::uint64_t id);

// One instance's use of a context: use() counts the instance as a user of the queue's context (the
// context of its last render), the destructor stops counting it. When a context loses its last user
// every cache drops that context's entries.
class ContextUser {
 public:
  ContextUser() = default;
  ContextUser(const ContextUser&) = delete;
  ContextUser& operator=(const ContextUser&) = delete;
  ~ContextUser();
  void use(cl_command_queue queue);

 private:
  std::mutex mutex_;
  cl_context context_ = nullptr;
};

// The entries of a cache for each context, most recently used last; the caller locks.
template <typename Entries>
class PerContext {
 public:
  // The entries of `context`, made when missing (pushing out the least recently used context past
  // max_contexts, skipping contexts in use when `keep_used`); null for a null context.
  Entries* at(cl_context context, bool keep_used = false) {
    if (context == nullptr) return nullptr;
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->context.get() == context) {
        slots_.splice(slots_.end(), slots_, it);
        return &slots_.back().entries;
      }
    }
    for (auto it = slots_.begin(); slots_.size() >= max_contexts && it != slots_.end();) {
      if (keep_used && users(it->context.get()) > 0) {
        ++it;
      } else {
        it = slots_.erase(it);
      }
    }
    slots_.emplace_back(context);
    return &slots_.back().entries;
  }
  // The entries of `context` when there are, without making them.
  Entries* find(cl_context context) {
    for (auto& slot : slots_) {
      if (slot.context.get() == context) return &slot.entries;
    }
    return nullptr;
  }
  void drop(cl_context context) {
    slots_.remove_if([&](const Slot& slot) { return slot.context.get() == context; });
  }
  void clear() { slots_.clear(); }
  std::size_t contexts() const { return slots_.size(); }
  template <typename Visit>
  void for_each(Visit visit) {
    for (auto& slot : slots_) visit(slot.entries);
  }
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const auto& slot : slots_) visit(slot.entries);
  }

 private:
  struct Slot {
    explicit Slot(cl_context c) : context(c) {}
    // Declared first: the entries go before the context is released.
    Retained context;
    Entries entries;
  };
  std::list<Slot> slots_;
};

// Registers `drop` (called with the cache's lock not held) for the registrant's life.
class DropRegistration {
 public:
  explicit DropRegistration(Dropper drop) : id_(add_dropper(std::move(drop))) {}
  DropRegistration(const DropRegistration&) = delete;
  DropRegistration& operator=(const DropRegistration&) = delete;
  ~DropRegistration() { remove_dropper(id_); }

 private:
  std::uint64_t id_;
};

}  // namespace korvesta::context_cache
