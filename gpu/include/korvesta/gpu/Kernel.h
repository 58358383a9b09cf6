#pragma once

// Kernel: a Function that reads a source texture and writes a destination texture. Every kernel of
// the program follows one argument convention: the source is argument 0, the destination argument 1
// (argument 0 when there is no source), the kernel's own arguments follow. A subclass overrides
// setup() to bind its own arguments, or process() to run several launches.

#include <functional>
#include <memory>
#include <string>

#include "korvesta/base/shared/InterpolationMode.h"
#include "korvesta/gpu/Command.h"

namespace korvesta {

class TextureHolder;

namespace impl {
struct Kernel;
}  // namespace impl

class Kernel : public Function {
 public:
  using SetupFunctor = std::function<void(CommandEncoder& encoder)>;

  Kernel(cl_command_queue command_queue, const std::string& kernel_name,
         const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
         bool wait_until_completed = false, const std::string& library_path = {});
  ~Kernel() override;

  // set_source, set_destination, then process(), all through the virtual slots.
  virtual void process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination);
  // One launch over the current textures; the grid is the destination's size, else the source's,
  // else get_encoder_size().
  virtual void process();
  // Binds the kernel's own arguments from first_argument_index() (2 for a source and a destination).
  // The base calls the setup functor when one is set.
  virtual void setup(CommandEncoder& encoder);
  virtual std::shared_ptr<TextureHolder> get_source() const;
  virtual std::shared_ptr<TextureHolder> get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
  virtual std::shared_ptr<TextureHolder> get_mask_texture() const;
  // The grid of a kernel without textures; the base throws
  // "get_encoder_size must be defined for kernel: " + name.
  virtual CommandEncoder::Size get_encoder_size();

  // The mask is never bound by the base; kernels that read it bind it in setup().
  void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);
  void set_setup_functor(SetupFunctor functor);

  // Index of the first own argument: the number of textures bound before it (2 with a source and
  // a destination, 1 with only one of them).
  std::uint32_t first_argument_index() const;

 protected:
  std::shared_ptr<impl::Kernel> kernel_impl_;
  SetupFunctor setup_functor_;
};

// The texel buffers (TextureHolder::get_texel_buffer) of a launch that maps `source` texel for texel
// into `destination`: two distinct 2D textures of one size that both hold one. `formats`: bit 0
// the source's texels are half, bit 1 the destination's. Null buffers otherwise.
struct TexelBuffers {
  cl_mem source = nullptr;
  cl_mem destination = nullptr;
  std::uint32_t formats = 0;
  explicit operator bool() const { return destination != nullptr; }
};
TexelBuffers texel_buffers(const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination);

// Copies the source into the destination, resizing bilinearly when the sizes differ
// ("kernel_korvesta_pass"). Between equal sizes of two textures with texel buffers
// (TextureHolder::get_texel_buffer) it copies their texels as plain memory
// ("kernel_korvesta_pass_texels", the same texels).
class PassKernel : public Kernel {
 public:
  PassKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source = {},
             const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
             const std::string& library_path = {});

  using Kernel::process;
  void process() override;
  // Whether the last process() copied texel buffers.
  bool last_launch_copied_texels() const { return last_launch_copied_texels_; }

 private:
  // The texel copy, made on its first launch.
  std::shared_ptr<Function> texels_;
  bool last_launch_copied_texels_ = false;
};

// Resizes with the interpolation of `mode`; always interpolates, also between equal sizes.
// A mode outside 0 to 3 throws std::invalid_argument.
class ResampleKernel : public Kernel {
 public:
  ResampleKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, KRVS_InterpolationMode mode,
                 bool wait_until_completed = false, const std::string& library_path = {});

  // The kernel name of a mode; throws std::invalid_argument outside 0 to 3.
  static const std::string& kernel_name(KRVS_InterpolationMode mode);
};

// A sequence of launches from a source into a destination, each reading what the one before wrote,
// where no launch may read and write one image: a launch writes the destination unless it reads
// it, then a scratch texture of the destination's description from the frame pool. finish()
// copies a result left in the scratch into the destination and gives the scratch back.
class PingPong {
 public:
  PingPong(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination);

  // What the next launch reads: the source, then what the last launch wrote.
  const std::shared_ptr<TextureHolder>& input() const { return input_; }
  // What the next launch writes.
  std::shared_ptr<TextureHolder> output();
  // The last output() was written: it becomes the next input.
  void advance();
  // Leaves the result in the destination (a copy when it is in the scratch texture).
  void finish();
  // True once a launch wrote (advance() was called).
  bool wrote() const { return wrote_; }

 private:
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> input_;
  std::shared_ptr<TextureHolder> scratch_;
  std::shared_ptr<TextureHolder> pending_;
  bool wrote_ = false;
};

}  // namespace korvesta
