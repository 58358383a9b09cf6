#pragma once

// The OpenCL handles that every GPU object reaches through its command queue.

#include <CL/cl.h>

namespace korvesta::opencl {

// Queue, device and context of one command queue, plus the status of the last OpenCL call made
// for the owner. Filled from the queue; the queue is not retained (the pool or the host owns it).
struct Context {
  cl_command_queue command_queue = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  // Mutable: reads and copies of const holders record their status too.
  mutable cl_int last_status = CL_SUCCESS;

  Context() = default;
  // Asks the queue for its device, then its context. Throws "Unable to get OpenCL the device" or
  // "Unable to get OpenCL context" when a query fails.
  explicit Context(cl_command_queue queue);
};

}  // namespace korvesta::opencl
