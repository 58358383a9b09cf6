/*
 * Fills a Context with the device and context that a command queue belongs to; neither handle is
 * retained here, and a failed query throws from the constructor.
 */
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

}  // namespace korvesta::opencl
