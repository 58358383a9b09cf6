#pragma once

// The process-wide registry of OpenCL devices and the pool of command queues. Every device gets one
// device item (an OpenCL context with 16 in-order queues) at construction; a device whose queues are
// all in use gets a further item, so the pool never refuses a known device. A platform or device
// whose queries, context or queues fail is logged and skipped.

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clHelper {

// The library's own kind bits (not OpenCL's): GPU 2, CPU 4, anything else 8.
enum DeviceKind : std::uint32_t {
  kind_gpu = 2,
  kind_cpu = 4,
  kind_other = 8,
};
inline constexpr std::uint32_t default_device_mask = kind_gpu | kind_cpu;

// The kind of an OpenCL CL_DEVICE_TYPE bit set: the GPU bit wins (a GPU reporting DEFAULT as well is
// a GPU), then the CPU bit; everything else is other.
std::uint32_t device_kind(cl_device_type type);

class Device : public std::enable_shared_from_this<Device> {
 public:
  // Reads the device's properties; throws std::runtime_error naming the failed query.
  Device(std::uint64_t platform_index, cl_device_id id);

  std::uint64_t platform_index = 0;
  cl_device_id id = nullptr;
  cl_device_type type = 0;
  std::string name;
  std::string vendor;
  // The name of the platform that offers the device.
  std::string platform_name;
  std::int64_t globalMemSize = -1;
  std::int64_t globalCacheSize = -1;
  std::int64_t cacheLineSize = -1;
  std::int64_t localMemSize = -1;
  std::int64_t maxMemAllocSize = -1;
  std::int64_t maxComputeUnits = -1;
  std::int64_t maxWorkGroupSize = -1;
  std::int64_t vectorWidthInt = -1;
  // Clock in MHz times 2^20.
  double maxClockFrequency = -1.0;

  cl_device_id get_id() const { return id; }
  std::uint32_t get_kind() const { return device_kind(type); }
};

// The id of a possibly absent device: (cl_device_id)-1 when absent.
cl_device_id get_id(const Device* device);

class Platform : public std::enable_shared_from_this<Platform> {
 public:
  // Reads the platform strings and its devices. A device that fails its queries is logged and
  // skipped; a platform without devices is normal. Throws when the platform strings cannot be read.
  Platform(std::uint64_t index, cl_platform_id id);

  std::vector<std::shared_ptr<Device>> devices;
  cl_platform_id id = nullptr;
  std::string profile;
  std::string version;
  std::string name;
  std::string vendor;
  std::string extensions;
};

}  // namespace clHelper

namespace korvesta {

namespace opencl {

struct gpu_command_queue_item {
  bool in_use = false;
  cl_command_queue command_queue = nullptr;
  ~gpu_command_queue_item();
};

struct gpu_device_item {
  static constexpr std::size_t queue_count = 16;

  // Creates the context and 16 queues; throws std::runtime_error naming the device.
  explicit gpu_device_item(std::shared_ptr<clHelper::Device> device);
  ~gpu_device_item();

  // A free queue set in use, or null.
  cl_command_queue take();
  // Clears the queue's in_use flag; true when this item owns the queue.
  bool give_back(cl_command_queue queue);

  std::shared_ptr<clHelper::Device> device;
  cl_context context = nullptr;
  std::vector<std::shared_ptr<gpu_command_queue_item>> queues;
  std::mutex mutex;
};

}  // namespace opencl

namespace impl {
struct gpu_device_cache;
}  // namespace impl

class gpu_device_cache {
 public:
  // Lists every platform and device and makes one item per device. Throws std::runtime_error when
  // the platform list itself cannot be read (no OpenCL platform).
  gpu_device_cache();

  virtual std::vector<clHelper::Device*> get_device_list(std::uint32_t type_mask);
  virtual std::vector<clHelper::Device*> get_device_list();
  virtual clHelper::Device* get_device(cl_device_id device_id);
  virtual clHelper::Device* get_default_device();
  virtual cl_command_queue get_command_queue(cl_device_id device_id);
  virtual cl_command_queue get_default_command_queue();
  virtual bool return_command_queue(cl_command_queue command_queue);
  virtual ~gpu_device_cache();

  // The devices a render uses: the GPU devices, or the CPU devices when there is no GPU.
  std::vector<clHelper::Device*> get_compute_device_list();
  // Number of device items (contexts) so far.
  std::size_t get_device_item_count() const;

 private:
  std::shared_ptr<impl::gpu_device_cache> impl_;
};

// The process's one registry, built on first use; a construction that throws is tried again at the
// next call.
gpu_device_cache& get_gpu_device_cache();

}  // namespace korvesta
