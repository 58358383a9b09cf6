/*
 * Checks how OpenCL devices are sorted into kinds and how command queues are lent out and taken
 * back. A cache holds items, each with sixteen queues on one context, and adds an item for a
 * device when all its queues are taken. Callers borrow with get_command_queue and must give the
 * queue back to the same cache before it can be lent again. Apart from the registry test, each
 * cache test builds its own cache, so item counts and free queues do not carry over between them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"

namespace korvesta {
namespace {

TEST(DeviceKind, follows_the_type_bits) {
  struct Case {
    cl_device_type type;
    std::uint32_t kind;
  };
  // The default flag can be combined with a real type, so the kind has to come from testing bits
  // and not from comparing the whole value.
  const Case cases[] = {
      {CL_DEVICE_TYPE_GPU, clHelper::kind_gpu},
      {CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT, clHelper::kind_gpu},
      {CL_DEVICE_TYPE_CPU, clHelper::kind_cpu},
      {CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT, clHelper::kind_cpu},
      {CL_DEVICE_TYPE_ACCELERATOR, clHelper::kind_other},
      {CL_DEVICE_TYPE_CUSTOM, clHelper::kind_other},
      {0, clHelper::kind_other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clHelper::device_kind(c.type), c.kind) << "type " << c.type;
  }
}

TEST(DeviceCache, lists_devices_by_kind_mask) {
  gpu_device_cache cache;
  // With all bits set the mask matches every kind, which makes this list the reference for the
  // narrower masks.
  const auto all = cache.get_device_list(0xFFFFFFFFu);
  ASSERT_FALSE(all.empty());
  for (std::uint32_t mask : {2u, 4u, 8u, 6u}) {
    const auto list = cache.get_device_list(mask);
    for (auto* device : list) {
      EXPECT_NE(device->get_kind() & mask, 0u);
    }
    // The loop above catches devices that do not belong in the list; counting matches in the full
    // list also catches devices left out.
    std::size_t expected = 0;
    for (auto* device : all) {
      expected += (device->get_kind() & mask) ? 1 : 0;
    }
    EXPECT_EQ(list.size(), expected) << "mask " << mask;
  }
  // Without an argument the mask is expected to act as 6, that is 2 and 4 combined.
  EXPECT_EQ(cache.get_device_list().size(), cache.get_device_list(6).size());

  // Without a GPU the CPU devices serve the render path.
  const auto compute = cache.get_compute_device_list();
  ASSERT_FALSE(compute.empty());
  const std::uint32_t expected_kind = cache.get_device_list(2).empty() ? clHelper::kind_cpu : clHelper::kind_gpu;
  for (auto* device : compute) {
    EXPECT_EQ(device->get_kind(), expected_kind);
  }
}

TEST(DeviceCache, device_properties_are_read) {
  gpu_device_cache cache;
  auto* device = cache.get_default_device();
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->name.empty());
  EXPECT_GT(device->globalMemSize, 0);
  EXPECT_GT(device->maxWorkGroupSize, 0);
  EXPECT_GT(device->maxComputeUnits, 0);
  // Looking up a device by its id must return the very same object, not an equal copy.
  EXPECT_EQ(cache.get_device(device->get_id()), device);
}

TEST(DeviceCache, pool_grows_past_sixteen_queues_of_one_device) {
  gpu_device_cache cache;
  auto* device = cache.get_compute_device_list().front();
  const std::size_t items_before = cache.get_device_item_count();

  std::vector<cl_command_queue> taken;
  for (int i = 0; i < 17; ++i) {
    cl_command_queue queue = cache.get_command_queue(device->get_id());
    ASSERT_NE(queue, nullptr) << "queue " << i;
    taken.push_back(queue);
  }
  EXPECT_EQ(std::set<cl_command_queue>(taken.begin(), taken.end()).size(), taken.size());
  // Sixteen queues fit in the existing item, so the 17th request adds exactly one.
  EXPECT_EQ(cache.get_device_item_count(), items_before + 1);
  // The new item was appended, so its device is the default device now.
  EXPECT_EQ(cache.get_default_device(), device);

  // The 17th queue belongs to another context than the first sixteen.
  cl_context first = nullptr;
  // A queue reports the context it was created on, which tells the two items apart from outside
  // the cache.
  cl_context last = nullptr;
  clGetCommandQueueInfo(taken.front(), CL_QUEUE_CONTEXT, sizeof(first), &first, nullptr);
  clGetCommandQueueInfo(taken.back(), CL_QUEUE_CONTEXT, sizeof(last), &last, nullptr);
  EXPECT_NE(first, last);

  for (cl_command_queue queue : taken) {
    EXPECT_TRUE(cache.return_command_queue(queue));
  }
  // A returned queue is handed out again instead of growing the pool further.
  cl_command_queue again = cache.get_command_queue(device->get_id());
  // All seventeen are free at this point, and the one handed out first is expected again.
  EXPECT_EQ(again, taken.front());
  EXPECT_EQ(cache.get_device_item_count(), items_before + 1);
  EXPECT_TRUE(cache.return_command_queue(again));
}

TEST(DeviceCache, concurrent_takers_never_share_a_queue_while_the_pool_grows) {
  gpu_device_cache cache;
  cl_device_id device = cache.get_compute_device_list().front()->get_id();
  constexpr int threads = 8;
  constexpr int held = 4;  // 32 queues at the peak: the pool must grow past its first 16
  constexpr int rounds = 25;
  std::mutex mutex;
  std::set<cl_command_queue> in_use;
  std::atomic<int> failures{0};
  // Every round all threads hold their queues at once before any gives one back.
  std::barrier peak(threads);
  auto worker = [&] {
    for (int round = 0; round < rounds; ++round) {
      std::vector<cl_command_queue> mine;
      for (int i = 0; i < held; ++i) {
        cl_command_queue queue = cache.get_command_queue(device);
        // Taken only after the cache has answered, so the mutex guards the test's own set and does
        // not serialize the cache calls under test.
        std::lock_guard lock(mutex);
        // A failed insert means that another holder still has this queue.
        if (!queue || !in_use.insert(queue).second) ++failures;
        mine.push_back(queue);
      }
      // Nobody returns a queue until all 8 threads hold 4, so 32 are out at once.
      peak.arrive_and_wait();
      for (cl_command_queue queue : mine) {
        {
          // The queue must leave the set before it goes back to the cache. In the other order
          // another thread could be lent it in between, and its insert would count a failure that
          // never happened.
          std::lock_guard lock(mutex);
          in_use.erase(queue);
        }
        if (!cache.return_command_queue(queue)) ++failures;
      }
      // The second wait lets each round begin with every queue returned.
      peak.arrive_and_wait();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& thread : pool) thread.join();
  EXPECT_EQ(failures.load(), 0) << "a queue was handed out twice, missing or not taken back";
  // Every queue is free again: all the contexts of the device hand out their 16 queues without growing.
  const std::size_t items = cache.get_device_item_count();
  // Only this device has grown, so every other device still accounts for one item. With 3 devices
  // and 4 items, 4 - (3 - 1) = 2 belong to this one.
  const std::size_t device_items = items - (cache.get_device_list(0xFFFFFFFFu).size() - 1);
  EXPECT_GE(device_items, 2u);
  std::vector<cl_command_queue> all;
  // Takes exactly as many queues as those items hold. A queue lost during the rounds would force
  // the pool to grow and change the item count.
  for (std::size_t i = 0; i < 16 * device_items; ++i) all.push_back(cache.get_command_queue(device));
  EXPECT_EQ(cache.get_device_item_count(), items);
  EXPECT_EQ(std::set<cl_command_queue>(all.begin(), all.end()).size(), all.size());
  for (cl_command_queue queue : all) EXPECT_TRUE(cache.return_command_queue(queue));
}

TEST(DeviceCache, returning_and_unknown_handles) {
  gpu_device_cache cache;
  cl_command_queue queue = cache.get_default_command_queue();
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(cache.return_command_queue(queue));
  EXPECT_TRUE(cache.return_command_queue(queue)) << "returning twice still names the owner";

  gpu_device_cache other;
  cl_command_queue foreign = other.get_default_command_queue();
  // A queue is recognized only by the cache that lent it, even if both caches use the same device.
  EXPECT_FALSE(cache.return_command_queue(foreign));
  EXPECT_FALSE(cache.return_command_queue(nullptr));
  // Goes back to its real owner, since the refusal above left it on loan.
  other.return_command_queue(foreign);

  // A null device yields null from both lookups instead of a queue or device picked by default.
  EXPECT_EQ(cache.get_command_queue(clHelper::get_id(nullptr)), nullptr);
  EXPECT_EQ(cache.get_device(clHelper::get_id(nullptr)), nullptr);
  EXPECT_EQ(cache.get_command_queue(nullptr), nullptr);
}

TEST(DeviceCache, process_wide_registry_is_one_instance) {
  // Comparing addresses shows that both calls refer to one object.
  EXPECT_EQ(&get_gpu_device_cache(), &get_gpu_device_cache());
}

}  // namespace
}  // namespace korvesta
