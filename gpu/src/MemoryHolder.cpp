/*
 * Wraps an OpenCL buffer with its length and the rules for who frees it. The Make functions choose
 * between three constructors: allocate a buffer, build one over the caller's host memory, or
 * borrow an existing cl_mem. Construction throws on failure, while reading back reports an Error.
 * A buffer that sits on host memory also holds that memory and a reference to the queue, and the
 * destructor gives these back in a fixed order.
 */
#include <cstring>
#include <stdexcept>
#include <string>

#include "korvesta/base/Pages.h"
#include "korvesta/gpu/Context.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace opencl {

namespace {

class MemoryHolder final : public korvesta::MemoryHolder, public Context {
 public:
  // Tries storage from pages::map first and falls back to an ordinary buffer if mapping or buffer
  // creation fails; only failure of the second attempt throws.
  MemoryHolder(cl_command_queue queue, const void* data, std::uint64_t length, std::uint32_t flags)
      : Context(queue), length_(length), owns_(true) {
    if (length == 0) {
      throw std::runtime_error("Device memory could not be allocated with size: 0");
    }
    cl_mem_flags memory_flags = CL_MEM_READ_WRITE;
    // Host access is denied only when there is no initial data and flags equals this value
    // exactly; it is not a bit test. OpenCL then refuses get_contents() on the buffer, which
    // returns an error.
    if (!data && flags == korvesta::MemoryHolder::host_no_access) {
      memory_flags |= CL_MEM_HOST_NO_ACCESS;
    }
    // A frame-size buffer of a CPU device lives in host memory: on pages of its own it goes back to
    // the system whole.
    if (auto storage = pages::map(length)) {
      if (data) {
        // The buffer uses this storage as its contents, so the data has to be in place before the
        // buffer is created.
        std::memcpy(storage.get(), data, length);
      }
      memory_ = clCreateBuffer(context, memory_flags | CL_MEM_USE_HOST_PTR, length, storage.get(), &last_status);
      if (last_status == CL_SUCCESS && memory_) {
        // Without this the mapping would be freed at the end of the block while the buffer still
        // uses it.
        host_memory_ = std::move(storage);
        // The destructor waits on the queue, which the host may release before a kept buffer goes.
        clRetainCommandQueue(command_queue);
        return;
      }
      memory_ = nullptr;
    }
    // OpenCL rejects this flag with a null pointer, so it is added only when there is data to
    // copy.
    if (data) {
      memory_flags |= CL_MEM_COPY_HOST_PTR;
    }
    memory_ = clCreateBuffer(context, memory_flags, length, const_cast<void*>(data), &last_status);
    if (last_status != CL_SUCCESS || !memory_) {
      memory_ = nullptr;
      throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
    }
  }

  // Uses the caller's memory in place, without a copy, so it must span at least length bytes. The
  // shared pointer keeps it alive as long as this holder.
  MemoryHolder(cl_command_queue queue, const std::shared_ptr<void>& host_memory, std::uint64_t length)
      : Context(queue), length_(length), owns_(true) {
    if (length == 0 || !host_memory) {
      throw std::runtime_error("Device memory could not be made on host memory with size: " + std::to_string(length));
    }
    memory_ = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, length, host_memory.get(), &last_status);
    if (last_status != CL_SUCCESS || !memory_) {
      memory_ = nullptr;
      throw std::runtime_error("Device memory could not be made on host memory with size: " + std::to_string(length));
    }
    host_memory_ = host_memory;
    clRetainCommandQueue(command_queue);
  }

  // Borrows the object without retaining it: the caller must keep it alive longer than this
  // holder. Images are refused, and the length is read from the buffer itself.
  MemoryHolder(cl_command_queue queue, cl_mem memory_object) : Context(queue), memory_(memory_object), owns_(false) {
    cl_mem_object_type type = 0;
    last_status = clGetMemObjectInfo(memory_object, CL_MEM_TYPE, sizeof(type), &type, nullptr);
    if (last_status != CL_SUCCESS) {
      throw std::runtime_error("Device memory could not bind with device handler object");
    }
    if (type != CL_MEM_OBJECT_BUFFER) {
      throw std::runtime_error("Device memory is not a memory object");
    }
    std::size_t size = 0;
    last_status = clGetMemObjectInfo(memory_object, CL_MEM_SIZE, sizeof(size), &size, nullptr);
    if (last_status != CL_SUCCESS) {
      throw std::runtime_error("Device memory could not get memory size");
    }
    length_ = size;
  }

  // For host memory the order matters: finish the queue, release the buffer, release the queue,
  // and only then does the host_memory_ member free the storage. Other owned buffers need no wait,
  // since OpenCL defers deletion until queued commands that use them are done.
  ~MemoryHolder() override {
    if (owns_ && memory_) {
      if (host_memory_) {
        // The memory goes with this holder: the queue's commands on the buffer run first.
        clFinish(command_queue);
      }
      clReleaseMemObject(memory_);
      if (host_memory_) {
        clReleaseCommandQueue(command_queue);
      }
    }
  }


  std::uint64_t get_length() const override { return length_; }
  cl_mem get_memory() override { return memory_; }
  cl_mem get_memory() const override { return memory_; }
  // Points into this holder, so it is valid only while the holder lives.
  cl_mem* get_memory_pointer() override { return memory_ ? &memory_ : nullptr; }
  const cl_mem* get_memory_pointer() const override { return memory_ ? &memory_ : nullptr; }

  Error get_contents(void* buffer, std::uint64_t length) const override {
    if (!memory_) {
      return Error(make_error_code(ErrorCode::memory_error), "Memory object is null");
    }
    // The whole buffer is read or nothing: for 1024 bytes, a length of 512 is an error, and 4096
    // fills only the first 1024.
    if (length < length_) {
      return Error(make_error_code(ErrorCode::memory_error), "Buffer length not enough to copy memory object");
    }
    // CL_TRUE blocks until the data has arrived, so the caller can use the buffer on return.
    last_status = clEnqueueReadBuffer(command_queue, memory_, CL_TRUE, 0, length_, buffer, 0, nullptr, nullptr);
    if (last_status != CL_SUCCESS) {
      return Error(make_error_code(ErrorCode::exception), "Memory could not be read");
    }
    return {};
  }

  // Sizes the vector to fit, so the length check passes; the vector stays resized even if the read
  // fails.
  Error get_contents(std::vector<std::uint8_t>& buffer) const override {
    buffer.resize(length_);
    return get_contents(buffer.data(), buffer.size());
  }

 private:
  cl_mem memory_ = nullptr;
  std::uint64_t length_ = 0;
  bool owns_ = false;
  // The storage of a buffer made on host memory.
  std::shared_ptr<void> host_memory_;
};

}  // namespace

}  // namespace opencl

std::shared_ptr<MemoryHolder> MemoryHolder::Make(cl_command_queue command_queue, const void* data, std::uint64_t length,
                                                 std::uint32_t flags) {
  return std::make_shared<opencl::MemoryHolder>(command_queue, data, length, flags);
}

// The holder shares ownership of host_memory, so the caller may drop its own pointer afterwards.
std::shared_ptr<MemoryHolder> MemoryHolder::MakeOnHostMemory(cl_command_queue command_queue,
                                                             std::shared_ptr<void> host_memory, std::uint64_t length) {
  return std::make_shared<opencl::MemoryHolder>(command_queue, host_memory, length);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(cl_command_queue command_queue, cl_mem memory_object) {
  return std::make_shared<opencl::MemoryHolder>(command_queue, memory_object);
}

}  // namespace korvesta
