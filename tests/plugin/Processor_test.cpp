// A queue the processor takes from the device pool goes back to the pool on every path out of a
// render, thrown ones included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/ofx/grain/Processor.h"

namespace {

using korvesta::get_gpu_device_cache;
using korvesta::ofx::PooledQueue;
using korvesta::ofx::take_turn;

// The device turn stays a valid index on every render, also past 2^31 renders (where a signed
// counter turns negative) and where the counter wraps.
TEST(DeviceTurn, stays_inside_the_device_list_across_the_counter_limits) {
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t starts[] = {0u, 0x7fffffffu, 0x80000000u, max - 1, max};
  for (const std::uint32_t start : starts) {
    for (const std::size_t devices : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::to_string(start) + " renders, " + std::to_string(devices) + " devices");
      std::atomic<std::uint32_t> counter{start};
      std::uint32_t expected = start;
      for (int render = 0; render < 4; ++render, ++expected) {
        EXPECT_EQ(take_turn(counter, devices), expected % devices);
      }
    }
  }
  std::atomic<std::uint32_t> counter{5};
  EXPECT_EQ(take_turn(counter, 0), 0u);
}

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
