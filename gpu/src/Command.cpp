/*
 * Runs OpenCL kernels on a caller's command queue. Command keeps the queue with its device and
 * context in a record held by shared_ptr; Function adds a kernel looked up by name and an encoder
 * that binds its arguments. Function::execute lets the caller's functor bind the arguments and
 * return a launch size, turns that size into a grid and a block, enqueues the kernel and, if the
 * wait flag is set, blocks until it ends. Kernel lookup and launch both hold one process-wide
 * mutex.
 */
#include "korvesta/gpu/Command.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "CommandImpl.h"
#include "korvesta/gpu/Program.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

// The mutex is built on first use, so other static objects may lock it during their own
// initialisation. It is not recursive: a functor running inside execute must not construct a
// Function or call execute, because both take this lock again on the same thread.
std::mutex& global_gpu_lock() {
  static std::mutex mutex;
  return mutex;
}

namespace {

// Unset, empty and exactly "0" mean off; any other text turns the checks on, so "false" and "00"
// do too.
bool checks_from_environment() {
  const char* value = std::getenv("KORVESTA_CHECK_LAUNCHES");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// The environment is read once, at the first call from either accessor below; later changes to the
// variable have no effect. When set_launch_checks comes first, its value overwrites the one just
// read.
std::atomic<bool>& checks_enabled() {
  static std::atomic<bool> enabled{checks_from_environment()};
  return enabled;
}

}  // namespace

void set_launch_checks(bool enabled) { checks_enabled().store(enabled); }

bool launch_checks() { return checks_enabled().load(); }

Command::Command(cl_command_queue command_queue, bool wait_until_completed)
    : command_impl_(std::make_shared<impl::Command>(impl::Command{opencl::Context(command_queue), wait_until_completed})) {}

Command::~Command() = default;

void Command::set_wait_completed(bool wait_until_completed) { command_impl_->wait_until_completed = wait_until_completed; }

bool Command::get_wait_completed() const { return command_impl_->wait_until_completed; }

cl_command_queue Command::get_command_queue() const { return command_impl_->context.command_queue; }

cl_device_id Command::get_device() const { return command_impl_->context.device; }

cl_context Command::get_context() const { return command_impl_->context.context; }

// Only dimension 2 asks for the 3D image limits. Any other value gets the 2D limits with depth 1.
// The query helper passes sizeof(size_t), the type OpenCL uses for these limits, and throws on the
// first failure.
CommandEncoder::Size Command::get_max_texture_size(int dimension) const {
  auto& context = command_impl_->context;
  const bool volume = dimension == 2;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t depth = 1;
  auto query = [&](cl_device_info what, std::size_t& value) {
    context.last_status = clGetDeviceInfo(context.device, what, sizeof(value), &value, nullptr);
    if (context.last_status != CL_SUCCESS) {
      throw std::runtime_error("Unable to get OpenCL context");
    }
  };
  query(volume ? CL_DEVICE_IMAGE3D_MAX_WIDTH : CL_DEVICE_IMAGE2D_MAX_WIDTH, width);
  query(volume ? CL_DEVICE_IMAGE3D_MAX_HEIGHT : CL_DEVICE_IMAGE2D_MAX_HEIGHT, height);
  if (volume) {
    query(CL_DEVICE_IMAGE3D_MAX_DEPTH, depth);
  }
  return {width, height, depth};
}

std::shared_ptr<TextureHolder> Command::make_texture(std::uint64_t width, std::uint64_t height,
                                                     std::uint64_t depth) const {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.channels = 4;
  desc.pixel_format = TextureDesc::float32;
  desc.mem_flags = TextureDesc::read_write;
  // Depth decides first: 64x1x4 becomes a 3D texture although its height is 1. With depth 0 or 1,
  // 256x1 becomes 1D and 256x256 becomes 2D.
  desc.type = depth >= 2 ? TextureDesc::texture_3d : (height == 1 ? TextureDesc::texture_1d : TextureDesc::texture_2d);
  return TextureHolder::Make(get_command_queue(), desc);
}

Function::Function(cl_command_queue command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed), function_impl_(std::make_shared<impl::Function>()) {
  function_impl_->command = command_impl_.get();
  function_impl_->kernel_name = kernel_name;
  function_impl_->library_path = library_path;
  {
    // Lookup and retain happen under one hold of the lock, so no other holder can run between
    // them. The handle is stored after the retain, which pairs it with the release in ~Function of
    // the record.
    std::lock_guard lock(global_gpu_lock());
    cl_kernel kernel = opencl::find_kernel(command_queue, kernel_name, library_path);
    clRetainKernel(kernel);
    function_impl_->kernel = kernel;
  }
  // The encoder gets a plain pointer back to the record that owns it. A shared_ptr here would form
  // a cycle and neither would be freed.
  function_impl_->encoder = std::make_shared<opencl::CommandEncoder>(function_impl_->kernel, function_impl_.get());
}

Function::~Function() = default;

std::uint64_t Function::get_max_work_group_size() { return function_impl_->encoder->get_max_work_group_size(); }

CommandEncoder::ComputeSize Function::ask_launch_size(const TextureHolder& texture) {
  return function_impl_->encoder->ask_launch_size(texture);
}

CommandEncoder::ComputeSize Function::ask_launch_size(const CommandEncoder::Size& size) {
  return function_impl_->encoder->ask_launch_size(size);
}

CommandEncoder::ComputeSize Function::ask_launch_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth) {
  return function_impl_->encoder->ask_launch_size(width, height, depth);
}

const std::string& Function::get_name() const { return function_impl_->kernel_name; }

const std::string& Function::get_library_path() const { return function_impl_->library_path; }

void Function::execute(const EncoderFunctor& encoder_functor) {
  const auto& context = command_impl_->context;
  const std::string& name = function_impl_->kernel_name;
  // One critical section from the first binding to the end of the wait: a kernel object shared by
  // several Functions must launch with the arguments its own caller bound.
  std::lock_guard lock(global_gpu_lock());
  // Clears the encoder's list of bound objects, not the kernel's arguments: OpenCL keeps those in
  // the kernel object, so an argument the functor leaves out still has the value of an earlier
  // launch.
  function_impl_->encoder->begin_launch();
  const CommandEncoder::Size size = encoder_functor(*function_impl_->encoder);
  if (launch_checks()) {
    // Has to come after the functor, which fills the list being checked, and before the enqueue,
    // so that a conflict throws with nothing launched.
    function_impl_->encoder->check_aliasing();
  }
  const CommandEncoder::ComputeSize launch = function_impl_->encoder->ask_launch_size(size);

  // The dimension count follows the rounded grid, not the requested size. A 100x1 request with a
  // limit of 256 gets a 16x16 block and a 112x16 grid, hence two dimensions; with a limit of 8 it
  // gets an 8x1 block and a 104x1 grid, hence one.
  cl_uint dimensions = 2;
  if (launch.grid.depth != 1 || launch.block.depth != 1) {
    dimensions = 3;
  } else if (launch.grid.height == 1 && launch.block.height == 1) {
    dimensions = 1;
  }
  const std::size_t global[3] = {launch.grid.width, launch.grid.height, launch.grid.depth};
  const std::size_t local[3] = {launch.block.width, launch.block.height, launch.block.depth};
  cl_event event = nullptr;
  const bool wait = command_impl_->wait_until_completed;
  // An empty grid (a size read from an absent texture) is refused the same way on every driver;
  // OpenCL 2.1 and later would otherwise run nothing and report success.
  if (launch.grid.width == 0 || launch.grid.height == 0 || launch.grid.depth == 0) {
    throw std::runtime_error("Unable to enqueue kernel: " + name + " error code: " +
                             std::to_string(CL_INVALID_GLOBAL_WORK_SIZE));
  }
  // An event is requested only when waiting, so without the wait flag there is none to release.
  // The call captures the argument values, so the lock may be dropped and the kernel rebound while
  // this launch is still queued.
  cl_int status = clEnqueueNDRangeKernel(context.command_queue, function_impl_->kernel, dimensions, nullptr, global,
                                         local, 0, nullptr, wait ? &event : nullptr);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("Unable to enqueue kernel: " + name + " error code: " + std::to_string(status));
  }
  if (wait) {
    status = clWaitForEvents(1, &event);
    // Released before the status is tested, so the throw below does not leak the event.
    clReleaseEvent(event);
    if (status != CL_SUCCESS) {
      throw std::runtime_error("Unable to waiting execution of kernel: " + name + " error code: " +
                               std::to_string(status));
    }
  }
}

}  // namespace korvesta
