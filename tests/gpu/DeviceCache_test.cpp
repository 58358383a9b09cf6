#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"

namespace korvesta {
namespace {

TEST(DeviceKind, follows_the_type_bits) {
  struct Case {
    cl_device_type type;
    std::uint32_t kind;
  };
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
  const auto all = cache.get_device_list(0xFFFFFFFFu);
  ASSERT_FALSE(all.empty());
  for (std::uint32_t mask : {2u, 4u, 8u, 6u}) {
    const auto list = cache.get_device_list(mask);
    for (auto* device : list) {
      EXPECT_NE(device->get_kind() & mask, 0u);
    }
    std::size_t expected = 0;
    for (auto* device : all) {
      expected += (device->get_kind() & mask) ? 1 : 0;
    }
    EXPECT_EQ(list.size(), expected) << "mask " << mask;
  }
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
  EXPECT_EQ(cache.get_device_item_count(), items_before + 1);
  // The new item was appended, so its device is the default device now.
  EXPECT_EQ(cache.get_default_device(), device);

  // The 17th queue belongs to another context than the first sixteen.
  cl_context first = nullptr;
  cl_context last = nullptr;
  clGetCommandQueueInfo(taken.front(), CL_QUEUE_CONTEXT, sizeof(first), &first, nullptr);
  clGetCommandQueueInfo(taken.back(), CL_QUEUE_CONTEXT, sizeof(last), &last, nullptr);
  EXPECT_NE(first, last);

  for (cl_command_queue queue : taken) {
    EXPECT_TRUE(cache.return_command_queue(queue));
  }
  // A returned queue is handed out again instead of growing the pool further.
  cl_command_queue again = cache.get_command_queue(device->get_id());
  EXPECT_EQ(again, taken.front());
  EXPECT_EQ(cache.get_device_item_count(), items_before + 1);
  EXPECT_TRUE(cache.return_command_queue(again));
}

TEST(DeviceCache, returning_and_unknown_handles) {
  gpu_device_cache cache;
  cl_command_queue queue = cache.get_default_command_queue();
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(cache.return_command_queue(queue));
  EXPECT_TRUE(cache.return_command_queue(queue)) << "returning twice still names the owner";

  gpu_device_cache other;
  cl_command_queue foreign = other.get_default_command_queue();
  EXPECT_FALSE(cache.return_command_queue(foreign));
  EXPECT_FALSE(cache.return_command_queue(nullptr));
  other.return_command_queue(foreign);

  EXPECT_EQ(cache.get_command_queue(clHelper::get_id(nullptr)), nullptr);
  EXPECT_EQ(cache.get_device(clHelper::get_id(nullptr)), nullptr);
  EXPECT_EQ(cache.get_command_queue(nullptr), nullptr);
}

TEST(DeviceCache, process_wide_registry_is_one_instance) {
  EXPECT_EQ(&get_gpu_device_cache(), &get_gpu_device_cache());
}

}  // namespace
}  // namespace korvesta
