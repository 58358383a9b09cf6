/*
 * Owns one OpenCL device, context and in-order command queue, and wraps the buffer calls that go
 * through them. The constructor picks the device, builds the context on it and then the queue on
 * the context; teardown runs in the reverse order. Reads and writes block until done, and since
 * the queue is in order a read sees the fills queued before it. Status codes from the buffer calls
 * pass through check, which turns them into HostError.
 */
#include "OpenCL.h"

#include <vector>

#include "korvesta/ofxhost/Host.h"

namespace korvesta::ofxhost::detail {
namespace {

void check(cl_int status, const char* what) {
  if (status != CL_SUCCESS) {
    throw HostError(std::string("OpenCL: ") + what + " failed with error " + std::to_string(status));
  }
}

cl_device_id pickDevice(cl_device_type type) {
  cl_uint platformCount = 0;
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) {
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platformCount);
  if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) {
    return nullptr;
  }
  for (cl_platform_id platform : platforms) {
    cl_device_id device = nullptr;
    cl_uint count = 0;
    // A platform that fails its query is skipped.
    if (clGetDeviceIDs(platform, type, 1, &device, &count) == CL_SUCCESS && count > 0) {
      return device;
    }
  }
  return nullptr;
}

}  // namespace

OpenCLEnvironment::OpenCLEnvironment() {
  _device = pickDevice(CL_DEVICE_TYPE_GPU);
  if (_device == nullptr) {
    _device = pickDevice(CL_DEVICE_TYPE_ALL);
  }
  if (_device == nullptr) {
    throw HostError("OpenCL: no device available");
  }
  // One byte is held back from the query, so the zero-filled array still ends in a terminator.
  char name[256] = "";
  clGetDeviceInfo(_device, CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
  _deviceName = name;
  cl_int status = CL_SUCCESS;
  _context = clCreateContext(nullptr, 1, &_device, nullptr, nullptr, &status);
  check(status, "clCreateContext");
  // In order and without profiling, as render queues handed to plug-ins are.
  _queue = clCreateCommandQueue(_context, _device, 0, &status);
  // The destructor does not run when a constructor throws, so the context has to be released here
  // before check raises the error.
  if (status != CL_SUCCESS) {
    clReleaseContext(_context);
    _context = nullptr;
    check(status, "clCreateCommandQueue");
  }
}

OpenCLEnvironment::~OpenCLEnvironment() {
  if (_queue != nullptr) {
    clFinish(_queue);
    clReleaseCommandQueue(_queue);
  }
  if (_context != nullptr) {
    clReleaseContext(_context);
  }
}

// The caller owns the returned buffer and must release it; nothing here keeps track of it.
cl_mem OpenCLEnvironment::createBuffer(size_t bytes) {
  cl_int status = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(_context, CL_MEM_READ_WRITE, bytes, nullptr, &status);
  check(status, "clCreateBuffer");
  return buffer;
}

void OpenCLEnvironment::read(cl_mem buffer, size_t bytes, void* out) {
  check(clEnqueueReadBuffer(_queue, buffer, CL_TRUE, 0, bytes, out, 0, nullptr, nullptr), "clEnqueueReadBuffer");
}

void OpenCLEnvironment::write(cl_mem buffer, size_t bytes, const void* in) {
  check(clEnqueueWriteBuffer(_queue, buffer, CL_TRUE, 0, bytes, in, 0, nullptr, nullptr), "clEnqueueWriteBuffer");
}

// OpenCL requires bytes to be a multiple of the 4-byte pattern, so 16 bytes fill four floats. The
// call only queues the work.
void OpenCLEnvironment::fill(cl_mem buffer, size_t bytes, float value) {
  check(clEnqueueFillBuffer(_queue, buffer, &value, sizeof(value), 0, bytes, 0, nullptr, nullptr), "clEnqueueFillBuffer");
}

size_t OpenCLEnvironment::bufferSize(cl_mem buffer) {
  size_t size = 0;
  check(clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof(size), &size, nullptr), "clGetMemObjectInfo");
  return size;
}

void OpenCLEnvironment::finish() { check(clFinish(_queue), "clFinish"); }

void OpenCLEnvironment::renewQueue() {
  check(clFinish(_queue), "clFinish");
  cl_int status = CL_SUCCESS;
  // The new queue is made before the old one is released, so if creation throws, _queue still
  // holds a usable queue.
  cl_command_queue fresh = clCreateCommandQueue(_context, _device, 0, &status);
  check(status, "clCreateCommandQueue");
  clReleaseCommandQueue(_queue);
  _queue = fresh;
}

}  // namespace korvesta::ofxhost::detail
