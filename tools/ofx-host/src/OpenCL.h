#pragma once
// The host's own OpenCL context and in-order queue for OpenCL renders.

#include <CL/cl.h>

#include <string>

namespace korvesta::ofxhost::detail {

class OpenCLEnvironment {
 public:
  // GPU devices first, then any device (a CPU device such as PoCL). Throws HostError when none works.
  OpenCLEnvironment();
  ~OpenCLEnvironment();
  OpenCLEnvironment(const OpenCLEnvironment&) = delete;
  OpenCLEnvironment& operator=(const OpenCLEnvironment&) = delete;

  cl_context context() const { return _context; }
  cl_command_queue queue() const { return _queue; }
  const std::string& deviceName() const { return _deviceName; }

  cl_mem createBuffer(size_t bytes);
  void read(cl_mem buffer, size_t bytes, void* out);
  void write(cl_mem buffer, size_t bytes, const void* in);
  // Every float of the buffer becomes `value`.
  void fill(cl_mem buffer, size_t bytes, float value);
  static size_t bufferSize(cl_mem buffer);
  void finish();
  // Finishes and releases the queue and makes a new one on the same context and device.
  void renewQueue();

 private:
  cl_context _context = nullptr;
  cl_command_queue _queue = nullptr;
  cl_device_id _device = nullptr;
  std::string _deviceName;
};

}  // namespace korvesta::ofxhost::detail
