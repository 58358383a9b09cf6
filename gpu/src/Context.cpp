#include "korvesta/gpu/Context.h"

#include <stdexcept>

namespace korvesta::opencl {

Context::Context(cl_command_queue queue) : command_queue(queue) {
  last_status = clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
  if (last_status != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL the device");
  }
  last_status = clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
  if (last_status != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL context");
  }
}

cl_int keep_until_destroyed(cl_mem memory, const std::shared_ptr<void>& host_memory) {
  auto* held = new std::shared_ptr<void>(host_memory);
  const cl_int status = clSetMemObjectDestructorCallback(
      memory, [](cl_mem, void* user) { delete static_cast<std::shared_ptr<void>*>(user); }, held);
  if (status != CL_SUCCESS) {
    delete held;
  }
  return status;
}

}  // namespace korvesta::opencl
