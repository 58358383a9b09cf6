#include "korvesta/gpu/FramePool.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvesta::frame_pool {

namespace {

constexpr std::uint64_t rgba_float_bytes = 16;

// A buffer or a texture waiting for its next user; the pool is its only holder.
struct FreeObject {
  std::shared_ptr<MemoryHolder> buffer;
  std::shared_ptr<TextureHolder> texture;
  TextureDesc desc;
  std::uint64_t bytes = 0;
  std::uint64_t stamp = 0;
  // Taken by working_buffer or working_texture: another shape than the frame's objects, and a cap
  // of its own.
  bool working = false;
};

struct QueueRecord {
  cl_command_queue queue = nullptr;
  cl_context context = nullptr;  // retained while the record lives
  bool in_order = false;
  std::uint64_t pixels = 0;  // the frame size the queue was last asked for
  std::uint64_t stamp = 0;
  std::vector<FreeObject> free;
};

// Buffers count as RGBA float pixels, textures by their texels: the objects of one frame agree.
std::uint64_t buffer_pixels(std::uint64_t length) { return length / rgba_float_bytes; }
std::uint64_t texture_pixels(const TextureDesc& desc) { return desc.width * desc.height * std::max<std::uint64_t>(desc.depth, 1); }

class Pool {
 public:
  // Finds (or makes) the record of `queue` and marks `pixels` as its frame size; objects of another
  // size move to `dropped`. Returns null for a queue the pool does not serve.
  QueueRecord* record(cl_command_queue queue, std::uint64_t pixels, std::vector<FreeObject>& dropped) {
    cl_context context = nullptr;
    cl_command_queue_properties properties = 0;
    if (clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS ||
        clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr) != CL_SUCCESS) {
      return nullptr;
    }
    auto found = std::find_if(records_.begin(), records_.end(), [&](const QueueRecord& r) { return r.queue == queue; });
    if (found != records_.end() && found->context != context) {
      // The handle now names another queue: what was kept for the old one goes.
      drop_record(found, dropped);
      found = records_.end();
    }
    if (found == records_.end()) {
      if (records_.size() >= max_queues) {
        drop_record(std::min_element(records_.begin(), records_.end(),
                                     [](const QueueRecord& a, const QueueRecord& b) { return a.stamp < b.stamp; }),
                    dropped);
      }
      clRetainContext(context);
      QueueRecord fresh;
      fresh.queue = queue;
      fresh.context = context;
      fresh.in_order = (properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) == 0;
      records_.push_back(std::move(fresh));
      found = records_.end() - 1;
    }
    found->stamp = ++clock_;
    if (!found->in_order) {
      return nullptr;
    }
    if (found->pixels != pixels) {
      found->pixels = pixels;
      move_all(found->free, dropped);
    }
    return &*found;
  }

  // The record of `queue` when the pool serves it and it has a frame size; its frame size stays.
  QueueRecord* current(cl_command_queue queue) {
    cl_context context = nullptr;
    if (clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS) {
      return nullptr;
    }
    const auto found = std::find_if(records_.begin(), records_.end(), [&](const QueueRecord& r) {
      return r.queue == queue && r.context == context && r.in_order && r.pixels != 0;
    });
    if (found == records_.end()) {
      return nullptr;
    }
    found->stamp = ++clock_;
    return &*found;
  }

  // Takes the first waiting object that `matches`, if any.
  FreeObject take(QueueRecord& record, auto matches) {
    const auto found = std::find_if(record.free.begin(), record.free.end(), matches);
    if (found == record.free.end()) {
      return {};
    }
    FreeObject object = std::move(*found);
    record.free.erase(found);
    free_bytes_ -= object.bytes;
    return object;
  }

  // Keeps `object` for the next request of its queue, unless the queue moved on to another frame
  // size, the record is gone or the pool closed; what is not kept (or what the caps push out)
  // moves to `dropped`.
  void give_back(cl_command_queue queue, cl_context context, std::uint64_t pixels, FreeObject object,
                 std::vector<FreeObject>& dropped) {
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [&](const QueueRecord& r) { return r.queue == queue && r.context == context; });
    if (closed_ || found == records_.end() || found->pixels != pixels) {
      dropped.push_back(std::move(object));
      return;
    }
    object.stamp = ++clock_;
    free_bytes_ += object.bytes;
    const bool working = object.working;
    found->free.push_back(std::move(object));
    const auto same_kind = [&](const FreeObject& o) { return o.working == working; };
    const std::size_t cap = working ? max_free_working_objects_per_queue : max_free_objects_per_queue;
    if (static_cast<std::size_t>(std::count_if(found->free.begin(), found->free.end(), same_kind)) > cap) {
      const auto oldest = std::find_if(found->free.begin(), found->free.end(), same_kind);
      free_bytes_ -= oldest->bytes;
      dropped.push_back(std::move(*oldest));
      found->free.erase(oldest);
    }
    while (free_bytes_ > max_free_bytes) {
      drop_oldest(dropped);
    }
  }

  std::uint64_t free_bytes() const { return free_bytes_; }

  // Forgets every queue and gives back the records' own memory too.
  void clear(std::vector<FreeObject>& dropped) {
    while (!records_.empty()) {
      drop_record(records_.end() - 1, dropped);
    }
    std::vector<QueueRecord>().swap(records_);
  }

  void close(std::vector<FreeObject>& dropped) {
    closed_ = true;
    clear(dropped);
  }

  bool closed() const { return closed_; }

 private:
  void move_all(std::vector<FreeObject>& from, std::vector<FreeObject>& to) {
    for (FreeObject& object : from) {
      free_bytes_ -= object.bytes;
      to.push_back(std::move(object));
    }
    from.clear();
  }

  void drop_record(std::vector<QueueRecord>::iterator record, std::vector<FreeObject>& dropped) {
    move_all(record->free, dropped);
    // The objects hold the context too, so releasing the record's reference first is safe.
    clReleaseContext(record->context);
    records_.erase(record);
  }

  void drop_oldest(std::vector<FreeObject>& dropped) {
    QueueRecord* oldest_record = nullptr;
    std::size_t oldest = 0;
    for (QueueRecord& record : records_) {
      for (std::size_t i = 0; i < record.free.size(); ++i) {
        if (oldest_record == nullptr || record.free[i].stamp < oldest_record->free[oldest].stamp) {
          oldest_record = &record;
          oldest = i;
        }
      }
    }
    if (oldest_record == nullptr) {
      free_bytes_ = 0;
      return;
    }
    free_bytes_ -= oldest_record->free[oldest].bytes;
    dropped.push_back(std::move(oldest_record->free[oldest]));
    oldest_record->free.erase(oldest_record->free.begin() + static_cast<std::ptrdiff_t>(oldest));
  }

  std::vector<QueueRecord> records_;
  std::uint64_t free_bytes_ = 0;
  std::uint64_t clock_ = 0;
  bool closed_ = false;
};

// The pool and its mutex live in static storage and are never destroyed, so an object given back
// during static destruction still finds a pool (a closed one, which lets the object go). Closing
// at exit (or when the module is unloaded) releases every waiting object and the pool's own heap
// memory, so an unloaded module leaves nothing behind.
struct Shared {
  std::mutex mutex;
  Pool pool;
};

Shared& shared() {
  alignas(Shared) static unsigned char storage[sizeof(Shared)];
  static Shared* const instance = new (storage) Shared;
  return *instance;
}

std::mutex& pool_mutex() { return shared().mutex; }
Pool& pool() { return shared().pool; }

struct Closer {
  ~Closer() {
    std::vector<FreeObject> dropped;
    std::lock_guard lock(pool_mutex());
    pool().close(dropped);
  }
};
const Closer closer;

cl_context context_of(cl_command_queue queue) {
  cl_context context = nullptr;
  clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
  return context;
}

// Wraps the pool's own holder of an object in one whose release gives the object back. The wrapper
// shares the object but not its ownership: shared_from_this() on a pooled object must not be kept
// past the wrapper's release.
template <class Holder>
std::shared_ptr<Holder> lend(cl_command_queue queue, std::uint64_t pixels, std::shared_ptr<Holder> held,
                             FreeObject shape) {
  Holder* object = held.get();
  const cl_context context = context_of(queue);
  return std::shared_ptr<Holder>(object, [queue, context, pixels, held = std::move(held),
                                          shape = std::move(shape)](Holder*) mutable {
    FreeObject back = std::move(shape);
    if constexpr (std::is_same_v<Holder, MemoryHolder>) {
      back.buffer = std::move(held);
    } else {
      back.texture = std::move(held);
    }
    std::vector<FreeObject> dropped;
    try {
      std::lock_guard lock(pool_mutex());
      pool().give_back(queue, context, pixels, std::move(back), dropped);
    } catch (...) {
      // Without room to keep it, the object is simply released.
    }
  });
}

// The queue's waiting object that matches (an empty one when none does), or nothing when the queue
// has no record in the pool (a closed pool, or no room for another queue): then the object is not
// pooled. Objects the pool drops on the way are released after the lock.
template <class Match>
std::optional<FreeObject> take_waiting(cl_command_queue queue, std::uint64_t pixels, const Match& match) {
  std::vector<FreeObject> dropped;
  std::lock_guard lock(pool_mutex());
  QueueRecord* record = pool().closed() ? nullptr : pool().record(queue, pixels, dropped);
  if (!record) {
    return std::nullopt;
  }
  return pool().take(*record, match);
}

// The queue's waiting working object that matches and the frame size it belongs to, or nothing when
// the queue has no frame size in the pool: then the object is not pooled.
template <class Match>
std::optional<std::pair<FreeObject, std::uint64_t>> take_working(cl_command_queue queue, const Match& match) {
  std::lock_guard lock(pool_mutex());
  QueueRecord* record = pool().closed() ? nullptr : pool().current(queue);
  if (!record) {
    return std::nullopt;
  }
  return std::pair{pool().take(*record, match), record->pixels};
}

}  // namespace

std::shared_ptr<MemoryHolder> buffer(cl_command_queue queue, std::uint64_t length) {
  const std::uint64_t pixels = buffer_pixels(length);
  auto object =
      take_waiting(queue, pixels, [&](const FreeObject& o) { return !o.working && o.buffer && o.bytes == length; });
  if (!object) {
    return MemoryHolder::Make(queue, nullptr, length);
  }
  std::shared_ptr<MemoryHolder> held =
      object->buffer ? std::move(object->buffer) : MemoryHolder::Make(queue, nullptr, length);
  FreeObject shape;
  shape.bytes = length;
  return lend(queue, pixels, std::move(held), std::move(shape));
}

std::shared_ptr<TextureHolder> texture(cl_command_queue queue, const TextureDesc& desc) {
  return texture(queue, desc, desc);
}

std::shared_ptr<TextureHolder> texture(cl_command_queue queue, const TextureDesc& desc, const TextureDesc& frame) {
  const std::uint64_t pixels = texture_pixels(frame);
  auto object =
      take_waiting(queue, pixels, [&](const FreeObject& o) { return !o.working && o.texture && o.desc == desc; });
  if (!object) {
    return TextureHolder::Make(queue, desc);
  }
  std::shared_ptr<TextureHolder> held = object->texture ? std::move(object->texture) : TextureHolder::Make(queue, desc);
  FreeObject shape;
  shape.desc = desc;
  shape.bytes = held->get_length();
  return lend(queue, pixels, std::move(held), std::move(shape));
}

std::shared_ptr<MemoryHolder> working_buffer(cl_command_queue queue, std::uint64_t length) {
  auto object = take_working(queue, [&](const FreeObject& o) { return o.working && o.buffer && o.bytes == length; });
  if (!object) {
    return MemoryHolder::Make(queue, nullptr, length);
  }
  auto& [waiting, pixels] = *object;
  std::shared_ptr<MemoryHolder> held =
      waiting.buffer ? std::move(waiting.buffer) : MemoryHolder::Make(queue, nullptr, length);
  FreeObject shape;
  shape.bytes = length;
  shape.working = true;
  return lend(queue, pixels, std::move(held), std::move(shape));
}

std::shared_ptr<TextureHolder> working_texture(cl_command_queue queue, const TextureDesc& desc) {
  auto object = take_working(queue, [&](const FreeObject& o) { return o.working && o.texture && o.desc == desc; });
  if (!object) {
    return TextureHolder::Make(queue, desc);
  }
  auto& [waiting, pixels] = *object;
  std::shared_ptr<TextureHolder> held = waiting.texture ? std::move(waiting.texture) : TextureHolder::Make(queue, desc);
  FreeObject shape;
  shape.desc = desc;
  shape.bytes = held->get_length();
  shape.working = true;
  return lend(queue, pixels, std::move(held), std::move(shape));
}

std::uint64_t free_bytes() {
  std::lock_guard lock(pool_mutex());
  return pool().free_bytes();
}

void clear() {
  std::vector<FreeObject> dropped;
  std::lock_guard lock(pool_mutex());
  pool().clear(dropped);
}

}  // namespace korvesta::frame_pool
