#pragma once

// Command: GPU work bound to one command queue. Function: a Command owning one kernel of the
// embedded program, launched through an encoder functor that binds the arguments and answers the
// grid size. Argument binding, launch geometry, enqueue and (when the wait flag is set) the wait
// run in one critical section of the global GPU lock, so a kernel shared by several Functions never
// launches with another thread's arguments.

#include <CL/cl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "korvesta/gpu/CommandEncoder.h"

namespace korvesta {

class TextureHolder;

namespace impl {
struct Command;
struct Function;
}  // namespace impl

// The process-wide GPU lock: held during every kernel lookup and build, every argument binding
// and from every enqueue to the end of its wait. Not recursive: an encoder functor or a kernel's
// setup must not construct a Function or launch a kernel.
std::mutex& global_gpu_lock();

// Launch checking: when on, a launch that binds one image object to two arguments, one of them
// written, throws std::logic_error naming the kernel and the arguments (OpenCL leaves such a launch
// undefined). Off by default; KORVESTA_CHECK_LAUNCHES=1 in the environment turns it on at load.
void set_launch_checks(bool enabled);
bool launch_checks();

class Command : public std::enable_shared_from_this<Command> {
 public:
  // Throws std::runtime_error when the queue's device or context cannot be read.
  Command(cl_command_queue command_queue, bool wait_until_completed);

  virtual void set_wait_completed(bool wait_until_completed);
  virtual bool get_wait_completed() const;
  // The device's image size limits: dimension 2 the 3D limits, any other value the 2D limits.
  virtual CommandEncoder::Size get_max_texture_size(int dimension) const;
  virtual ~Command();

  cl_command_queue get_command_queue() const;
  cl_device_id get_device() const;
  cl_context get_context() const;

  // A new 4-channel float read-write texture on this queue: 3D when depth >= 2, else 1D when
  // height is 1, else 2D. Throws texture::memory_exception.
  std::shared_ptr<TextureHolder> make_texture(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t depth = 1) const;

 protected:
  std::shared_ptr<impl::Command> command_impl_;
};

class Function : public Command {
 public:
  using EncoderFunctor = std::function<CommandEncoder::Size(CommandEncoder& encoder)>;

  // Finds or builds `kernel_name` for the queue's device; an empty library path names the embedded
  // program. Throws std::runtime_error ("Unable to create kernel for: " + name, build failures).
  Function(cl_command_queue command_queue, const std::string& kernel_name, bool wait_until_completed,
           const std::string& library_path = {});
  ~Function() override;

  virtual std::uint64_t get_max_work_group_size();
  virtual CommandEncoder::ComputeSize ask_launch_size(const TextureHolder& texture);
  virtual CommandEncoder::ComputeSize ask_launch_size(const CommandEncoder::Size& size);
  virtual CommandEncoder::ComputeSize ask_launch_size(std::uint64_t width, std::uint64_t height,
                                                      std::uint64_t depth);

  const std::string& get_name() const;
  const std::string& get_library_path() const;

  // One launch. The functor binds every argument and answers the grid; the grid is rounded up to
  // whole work groups. Throws std::runtime_error on binding, enqueue or wait failures.
  void execute(const EncoderFunctor& encoder_functor);

 protected:
  std::shared_ptr<impl::Function> function_impl_;
};

}  // namespace korvesta
