#pragma once

// Private records of Command and Function, and the OpenCL encoder.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Context.h"

namespace korvesta {

namespace impl {

struct Command {
  opencl::Context context;
  bool wait_until_completed = false;
};

struct Function;

}  // namespace impl

namespace opencl {

// Binds arguments with clSetKernelArg; error texts name the Function's kernel.
class CommandEncoder final : public korvesta::CommandEncoder {
 public:
  CommandEncoder(cl_kernel kernel, const impl::Function* function) : kernel_(kernel), function_(function) {}

  using korvesta::CommandEncoder::ask_launch_size;
  using korvesta::CommandEncoder::set;
  std::uint64_t get_max_work_group_size() override;
  // A kernel compiled with a required work-group size launches with exactly that block, the grid
  // rounded up to whole blocks; other kernels take the block of compute_size.
  ComputeSize ask_launch_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth) override;
  void set(const void* bytes, std::size_t size, std::uint32_t index) override;
  void set(const MemoryHolder& memory, std::uint32_t index) override;
  void set(const TextureHolder& texture, std::uint32_t index) override;

  // The memory objects bound since the last begin_launch(), with their argument indices.
  void begin_launch() { bound_.clear(); }
  // Throws std::logic_error when one image object is bound to two arguments and one of them is
  // written (a write-only or read-write image argument).
  void check_aliasing() const;

 private:
  const std::string& name() const;

  void record(std::uint32_t index, cl_mem object);

  cl_kernel kernel_;
  const impl::Function* function_;
  std::vector<std::pair<std::uint32_t, cl_mem>> bound_;
};

}  // namespace opencl

namespace impl {

struct Function {
  Function() = default;
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  // The kernel is retained: the program cache may push its context's entries out meanwhile.
  ~Function() {
    if (kernel) clReleaseKernel(kernel);
  }

  const impl::Command* command = nullptr;
  std::string kernel_name;
  std::string library_path;
  cl_kernel kernel = nullptr;
  std::shared_ptr<opencl::CommandEncoder> encoder;
};

}  // namespace impl

}  // namespace korvesta
