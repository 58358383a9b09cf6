// A queue the processor takes from the device pool goes back to the pool on every path out of a
// render, thrown ones included.
#include <gtest/gtest.h>

#include <stdexcept>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/ofx/grain/Processor.h"

namespace {

using korvesta::get_gpu_device_cache;
using korvesta::ofx::PooledQueue;

TEST(PooledQueue, hands_its_queue_back_whatever_is_thrown) {
  auto& cache = get_gpu_device_cache();
  const auto devices = cache.get_compute_device_list();
  ASSERT_FALSE(devices.empty());
  const cl_device_id device = devices.front()->get_id();
  { PooledQueue first(cache.get_command_queue(device)); }
  const std::size_t items = cache.get_device_item_count();
  // Three times the queues of one device item: a queue kept in use would make the pool build
  // another item (context and queues) for the device.
  for (std::size_t i = 0; i < 3 * korvesta::opencl::gpu_device_item::queue_count; ++i) {
    try {
      PooledQueue queue(cache.get_command_queue(device));
      ASSERT_NE(queue.get(), nullptr);
      throw std::runtime_error("render failed");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(cache.get_device_item_count(), items);
}

}  // namespace
