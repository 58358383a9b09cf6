/*
 * Counts the users of each OpenCL context and calls the registered droppers when the last one
 * leaves. ContextUser::use moves a user to the context of a queue, and its destructor gives that
 * context up. One registry mutex guards both the counts and the droppers. Retained holds an OpenCL
 * reference without being counted as a user.
 */
#include "korvesta/gpu/ContextCache.h"

#include <map>
#include <vector>

namespace korvesta::context_cache {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<cl_context, std::size_t> users;
  std::map<std::uint64_t, Dropper> droppers;
  std::uint64_t next_id = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

void acquire(cl_context context) {
  clRetainContext(context);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  ++r.users[context];
}

void release(cl_context context) {
  // The droppers are copied under the lock and called after it is released, so they may call users
  // or remove_dropper without deadlocking. The context is released last, so its handle is still
  // valid while they run.
  std::vector<Dropper> droppers;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.users.find(context);
    if (found != r.users.end() && --found->second == 0) {
      r.users.erase(found);
      for (const auto& [id, dropper] : r.droppers) droppers.push_back(dropper);
    }
  }
  for (const auto& dropper : droppers) dropper(context);
  clReleaseContext(context);
}

}  // namespace

cl_context context_of(cl_command_queue queue) {
  cl_context context = nullptr;
  if (queue == nullptr ||
      clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS) {
    return nullptr;
  }
  return context;
}

Retained::Retained(cl_context context) : context_(context) {
  if (context_ != nullptr) clRetainContext(context_);
}

Retained::Retained(const Retained& other) : Retained(other.context_) {}

Retained& Retained::operator=(const Retained& other) {
  if (this != &other) {
    // Retaining first matters when both objects hold the same context: releasing first could drop
    // its last reference.
    if (other.context_ != nullptr) clRetainContext(other.context_);
    if (context_ != nullptr) clReleaseContext(context_);
    context_ = other.context_;
  }
  return *this;
}

Retained::~Retained() {
  if (context_ != nullptr) clReleaseContext(context_);
}

std::size_t users(cl_context context) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.users.find(context);
  return found == r.users.end() ? 0 : found->second;
}

std::uint64_t add_dropper(Dropper dropper) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Ids start at 1 and are not reused after removal.
  const std::uint64_t id = r.next_id++;
  r.droppers.emplace(id, std::move(dropper));
  return id;
}

void remove_dropper(std::uint64_t id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.droppers.erase(id);
}

ContextUser::~ContextUser() {
  if (context_ != nullptr) release(context_);
}

void ContextUser::use(cl_command_queue queue) {
  const cl_context context = context_of(queue);
  std::lock_guard lock(mutex_);
  // A queue without a readable context leaves the current registration unchanged, and repeated use
  // of one context counts once.
  if (context == nullptr || context == context_) return;
  acquire(context);
  const cl_context previous = context_;
  context_ = context;
  if (previous != nullptr) release(previous);
}

}  // namespace korvesta::context_cache
