/*
 * Finds the OpenCL platforms and devices at start-up and lends out command queues from a pool. The
 * gpu_device_cache constructor builds a Platform for each platform, which reads its Devices, and
 * then makes one gpu_device_item per device, holding a context and a fixed set of queues.
 * get_command_queue marks a free queue as taken, adding another item when a device has none left,
 * and return_command_queue frees it again. The item list is guarded by a shared mutex, and the
 * in_use flags by a mutex in each item.
 */
#include "korvesta/gpu/DeviceCache.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/base/Log.h"

namespace clHelper {

namespace {

// Platform and device strings are read into buffers of this size.
constexpr std::size_t info_buffer_size = 10000;

// The call text is appended straight after the number, so the strings passed in begin with a
// space, as in "error -30 in GetDeviceInfo(...)".
std::runtime_error call_error(cl_int status, const char* call) {
  return std::runtime_error("opencl call returned error " + std::to_string(status) + call);
}

// T must be the type OpenCL defines for the query: one that is too small makes the call fail, and
// the caller then gets an exception instead of a cut value.
template <typename T>
T device_value(cl_device_id id, cl_device_info what, const char* call) {
  T value{};
  const cl_int status = clGetDeviceInfo(id, what, sizeof(value), &value, nullptr);
  if (status != CL_SUCCESS) {
    throw call_error(status, call);
  }
  return value;
}

// One byte less than the buffer is offered, so the last one stays zero and ends the string. A
// value that does not fit in 9999 bytes is an error from OpenCL and throws; it is not shortened.
std::string device_string(cl_device_id id, cl_device_info what, const char* call) {
  std::vector<char> buffer(info_buffer_size, '\0');
  const cl_int status = clGetDeviceInfo(id, what, buffer.size() - 1, buffer.data(), nullptr);
  if (status != CL_SUCCESS) {
    throw call_error(status, call);
  }
  return std::string(buffer.data());
}

std::string platform_string(cl_platform_id id, cl_platform_info what, const char* call) {
  std::vector<char> buffer(info_buffer_size, '\0');
  const cl_int status = clGetPlatformInfo(id, what, buffer.size() - 1, buffer.data(), nullptr);
  if (status != CL_SUCCESS) {
    throw call_error(status, call);
  }
  return std::string(buffer.data());
}

}  // namespace

// The type is a bit field, so it is tested by bits and not by equality. A device with both bits
// set counts as a GPU, and one with neither, such as an accelerator, as other.
std::uint32_t device_kind(cl_device_type type) {
  if (type & CL_DEVICE_TYPE_GPU) {
    return kind_gpu;
  }
  if (type & CL_DEVICE_TYPE_CPU) {
    return kind_cpu;
  }
  return kind_other;
}

// A null device yields a handle with all bits set, not a null handle, so a null test on the result
// does not detect it.
cl_device_id get_id(const Device* device) {
  return device ? device->id : reinterpret_cast<cl_device_id>(static_cast<std::intptr_t>(-1));
}

// Any failed query throws, so a Device either has all its fields or does not exist. Platform
// catches the exception and leaves that device out.
Device::Device(std::uint64_t index, cl_device_id device_id) : platform_index(index), id(device_id) {
  globalMemSize = static_cast<std::int64_t>(device_value<cl_ulong>(
      id, CL_DEVICE_GLOBAL_MEM_SIZE,
      " in GetDeviceInfo(clDeviceID,0x101F, sizeof(device->globalMemSize),&device->globalMemSize,0)"));
  globalCacheSize = static_cast<std::int64_t>(device_value<cl_ulong>(
      id, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
      " in GetDeviceInfo(clDeviceID,0x101E, sizeof(device->globalCacheSize),&device->globalCacheSize,0)"));
  localMemSize = static_cast<std::int64_t>(device_value<cl_ulong>(
      id, CL_DEVICE_LOCAL_MEM_SIZE,
      " in GetDeviceInfo(clDeviceID,0x1023, sizeof(device->localMemSize),&device->localMemSize,0)"));
  maxMemAllocSize = static_cast<std::int64_t>(device_value<cl_ulong>(
      id, CL_DEVICE_MAX_MEM_ALLOC_SIZE,
      " in GetDeviceInfo(clDeviceID,0x1010, sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)"));
  maxComputeUnits = device_value<cl_uint>(
      id, CL_DEVICE_MAX_COMPUTE_UNITS, " in GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)");
  // The clock is kept in MHz times 2^20, not 10^6.
  maxClockFrequency = device_value<cl_uint>(id, CL_DEVICE_MAX_CLOCK_FREQUENCY,
                                            " in GetDeviceInfo(clDeviceID,0x100C, "
                                            "sizeof(maxClockFrequency),&maxClockFrequency,0)") *
                      1048576.0;
  vectorWidthInt = device_value<cl_uint>(
      id, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT,
      " in GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)");
  cacheLineSize = device_value<cl_uint>(
      id, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
      " in GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)");
  maxWorkGroupSize = static_cast<std::int64_t>(device_value<std::size_t>(
      id, CL_DEVICE_MAX_WORK_GROUP_SIZE,
      " in GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)"));
  name = device_string(id, CL_DEVICE_NAME, " in GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)");
  vendor = device_string(id, CL_DEVICE_VENDOR, " in GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)");
  type = device_value<cl_device_type>(id, CL_DEVICE_TYPE, " in GetDeviceInfo(clDeviceID,CL_DEVICE_TYPE)");
}

// A failed string query throws out of the constructor, and the cache then skips the whole
// platform. Failures of single devices are handled further down and cost only that device.
Platform::Platform(std::uint64_t index, cl_platform_id platform_id) : id(platform_id) {
  profile = platform_string(id, CL_PLATFORM_PROFILE, " in GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)");
  version = platform_string(id, CL_PLATFORM_VERSION, " in GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)");
  name = platform_string(id, CL_PLATFORM_NAME, " in GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)");
  vendor = platform_string(id, CL_PLATFORM_VENDOR, " in GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)");
  extensions =
      platform_string(id, CL_PLATFORM_EXTENSIONS, " in GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)");

  // A platform without devices answers CL_DEVICE_NOT_FOUND: that is normal, not a failure.
  cl_uint count = 0;
  // The first call only counts; the second fills a vector of that size.
  cl_int status = clGetDeviceIDs(id, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
  if (status == CL_DEVICE_NOT_FOUND || (status == CL_SUCCESS && count == 0)) {
    return;
  }
  if (status != CL_SUCCESS) {
    throw call_error(status, " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)");
  }
  std::vector<cl_device_id> ids(count);
  status = clGetDeviceIDs(id, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr);
  if (status != CL_SUCCESS) {
    throw call_error(status, " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)");
  }
  for (cl_device_id device_id : ids) {
    try {
      // The index passed on is the platform's, so devices of one platform share it.
      devices.push_back(std::make_shared<Device>(index, device_id));
      devices.back()->platform_name = name;
    } catch (const std::exception& error) {
      plugin_log_error(true, "OpenCL device %u of platform '%s' skipped: %s", static_cast<unsigned>(devices.size()),
                       name.c_str(), error.what());
    }
  }
}

}  // namespace clHelper

namespace korvesta {

namespace opencl {

gpu_command_queue_item::~gpu_command_queue_item() {
  if (command_queue) {
    clReleaseCommandQueue(command_queue);
  }
}

// Creates a context for this one device and queue_count queues in it. It either completes all of
// them or throws with the context and the earlier queues released.
gpu_device_item::gpu_device_item(std::shared_ptr<clHelper::Device> the_device) : device(std::move(the_device)) {
  cl_int status = CL_SUCCESS;
  context = clCreateContext(nullptr, 1, &device->id, nullptr, nullptr, &status);
  if (status != CL_SUCCESS || !context) {
    throw std::runtime_error("Unable to create new OpenCL context for device: " + device->name);
  }
  queues.reserve(queue_count);
  for (std::size_t i = 0; i < queue_count; ++i) {
    auto item = std::make_shared<gpu_command_queue_item>();
    // Properties of 0 give an in-order queue without profiling.
    item->command_queue = clCreateCommandQueue(context, device->id, 0, &status);
    if (status != CL_SUCCESS || !item->command_queue) {
      // A destructor does not run for an object whose constructor throws, so the cleanup is done
      // by hand: first the queues made so far, then their context.
      item->command_queue = nullptr;
      queues.clear();
      clReleaseContext(context);
      throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device->name);
    }
    queues.push_back(std::move(item));
  }
}

gpu_device_item::~gpu_device_item() {
  // Members are destroyed only after this body, so without the clear the queues would be released
  // after the context.
  queues.clear();
  if (context) {
    clReleaseContext(context);
  }
}

// Hands out the first free queue and marks it, or returns null when all are taken. The item's own
// mutex guards the flags, which lets callers hold the item list with just a shared lock.
cl_command_queue gpu_device_item::take() {
  std::lock_guard lock(mutex);
  for (auto& item : queues) {
    if (!item->in_use) {
      item->in_use = true;
      return item->command_queue;
    }
  }
  return nullptr;
}

// Returns false when the queue belongs to another item, which tells return_command_queue to go on
// searching.
bool gpu_device_item::give_back(cl_command_queue queue) {
  std::lock_guard lock(mutex);
  bool owned = false;
  for (auto& item : queues) {
    if (item->command_queue == queue) {
      item->in_use = false;
      owned = true;
    }
  }
  return owned;
}

}  // namespace opencl

namespace impl {

struct gpu_device_cache {
  // Read by every take and return, appended when a device runs out of queues.
  std::shared_mutex items_mutex;
  // One device can appear here several times, once for each set of queues made for it.
  std::vector<std::shared_ptr<opencl::gpu_device_item>> items;
  // Holds each usable device once and does not change after construction, which is why it is read
  // without the lock.
  std::vector<std::shared_ptr<clHelper::Device>> devices;
};

}  // namespace impl

namespace {

// A null id matches nothing, so a lookup with a null handle ends in null.
bool matches(const clHelper::Device* device, cl_device_id id) {
  return device && device->id != nullptr && device->id == id;
}

}  // namespace

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {
  cl_uint platform_count = 0;
  cl_int status = clGetPlatformIDs(0, nullptr, &platform_count);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("opencl call returned error " + std::to_string(status) +
                             " in GetPlatformIDs(0,0,&numPlatforms)");
  }
  std::vector<cl_platform_id> platform_ids(platform_count);
  status = clGetPlatformIDs(platform_count, platform_ids.data(), nullptr);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("opencl call returned error " + std::to_string(status) +
                             " in GetPlatformIDs(numPlatforms,clPlatformIDs,0)");
  }

  for (std::uint64_t index = 0; index < platform_ids.size(); ++index) {
    // The optional lets the platform be built inside the try block and used after it. It is
    // destroyed at the end of each round, while its devices live on through the shared pointers
    // stored below.
    std::optional<clHelper::Platform> platform;
    try {
      platform.emplace(index, platform_ids[index]);
    } catch (const std::exception& error) {
      plugin_log_error(true, "OpenCL platform %u skipped: %s", static_cast<unsigned>(index), error.what());
      continue;
    }
    // A device whose context or queues cannot be made is skipped; the others still serve.
    for (auto& device : platform->devices) {
      try {
        // The item comes first: if its constructor throws, the device enters neither list, so each
        // listed device has at least one item.
        impl_->items.push_back(std::make_shared<opencl::gpu_device_item>(device));
        impl_->devices.push_back(device);
      } catch (const std::exception& error) {
        plugin_log_error(true, "OpenCL device '%s' skipped: %s", device->name.c_str(), error.what());
      }
    }
  }
  if (impl_->devices.empty()) {
    plugin_log_error(true, "%s", "No usable OpenCL device found");
  }
}

gpu_device_cache::~gpu_device_cache() = default;

// A device is listed when its kind shares a bit with the mask. The pointers belong to the cache
// and must not be deleted.
std::vector<clHelper::Device*> gpu_device_cache::get_device_list(std::uint32_t type_mask) {
  std::vector<clHelper::Device*> list;
  for (auto& device : impl_->devices) {
    if (device->get_kind() & type_mask) {
      list.push_back(device.get());
    }
  }
  return list;
}

std::vector<clHelper::Device*> gpu_device_cache::get_device_list() {
  return get_device_list(clHelper::default_device_mask);
}

// CPUs are listed only when there is no GPU at all; the two are not mixed.
std::vector<clHelper::Device*> gpu_device_cache::get_compute_device_list() {
  auto list = get_device_list(clHelper::kind_gpu);
  if (list.empty()) {
    list = get_device_list(clHelper::kind_cpu);
  }
  return list;
}

// Items of the same device share one Device object, so it does not matter which of them is found
// first.
clHelper::Device* gpu_device_cache::get_device(cl_device_id device_id) {
  std::shared_lock lock(impl_->items_mutex);
  for (auto& item : impl_->items) {
    if (matches(item->device.get(), device_id)) {
      return item->device.get();
    }
  }
  return nullptr;
}

clHelper::Device* gpu_device_cache::get_default_device() {
  std::shared_lock lock(impl_->items_mutex);
  // The item appended last supplies the device; an empty list gives null.
  return impl_->items.empty() ? nullptr : impl_->items.back()->device.get();
}

// First looks for a free queue under the shared lock, so callers do not block each other. If all
// queues of the device are taken, it adds an item under the exclusive lock. That item has its own
// context, so its queues cannot use memory objects made in another item's context.
cl_command_queue gpu_device_cache::get_command_queue(cl_device_id device_id) {
  {
    std::shared_lock lock(impl_->items_mutex);
    for (auto& item : impl_->items) {
      if (matches(item->device.get(), device_id)) {
        if (cl_command_queue queue = item->take()) {
          return queue;
        }
      }
    }
  }
  std::shared_ptr<clHelper::Device> device;
  for (auto& candidate : impl_->devices) {
    if (matches(candidate.get(), device_id)) {
      device = candidate;
    }
  }
  // An unknown id returns null before the exclusive lock is taken, and the pool does not grow.
  if (!device) {
    return nullptr;
  }
  // A shared_mutex cannot be upgraded, so the shared lock was given up at the end of the block
  // above. That gap is why the search is repeated here.
  std::unique_lock lock(impl_->items_mutex);
  // Another thread may have returned a queue or grown the pool meanwhile.
  for (auto& item : impl_->items) {
    if (matches(item->device.get(), device_id)) {
      if (cl_command_queue queue = item->take()) {
        return queue;
      }
    }
  }
  // Built before it is appended: if context or queue creation throws, the exception reaches the
  // caller and the list is unchanged.
  auto item = std::make_shared<opencl::gpu_device_item>(device);
  impl_->items.push_back(item);
  return item->take();
}

cl_command_queue gpu_device_cache::get_default_command_queue() {
  // get_default_device has dropped its shared lock by the time it returns. Holding it across the
  // next call could deadlock, since that call may need the exclusive lock.
  clHelper::Device* device = get_default_device();
  return device ? get_command_queue(device->id) : nullptr;
}

// Asks each item in turn whether it owns the queue. The shared lock is enough because only a flag
// inside an item changes. Null and queues from elsewhere give false.
bool gpu_device_cache::return_command_queue(cl_command_queue command_queue) {
  if (!command_queue) {
    return false;
  }
  std::shared_lock lock(impl_->items_mutex);
  for (auto& item : impl_->items) {
    if (item->give_back(command_queue)) {
      return true;
    }
  }
  return false;
}

// Counts items, not devices, so the number rises each time a device runs out of queues.
std::size_t gpu_device_cache::get_device_item_count() const {
  std::shared_lock lock(impl_->items_mutex);
  return impl_->items.size();
}

// The first call does all the platform and device discovery, and concurrent first callers wait for
// it to finish.
gpu_device_cache& get_gpu_device_cache() {
  // A throwing construction leaves the static unset, so the next call tries again.
  static gpu_device_cache cache;
  return cache;
}

}  // namespace korvesta
