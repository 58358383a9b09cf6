#pragma once

// Separable grey-scale morphology on RGBA textures: a horizontal and a vertical line pass over a
// window of 2 x size + 1 pixels, repeated `iterations` times. DilateKernel keeps the per-channel
// maximum (never below 0), ErodeKernel the per-channel minimum (never above 1).

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MorphKernel : public Kernel {
 public:
  // `kernel_name` is a line-pass kernel with the arguments (source, destination, int size, int2 step).
  MorphKernel(cl_command_queue command_queue, const std::string& kernel_name,
              const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
              std::uint64_t size, std::uint64_t iterations, bool wait_until_completed = false,
              const std::string& library_path = {});

  using Kernel::process;
  // Each iteration runs source -> half-float work texture (horizontal) -> destination (vertical);
  // later iterations start from the destination. Zero iterations leave the destination untouched.
  void process() override;

  std::uint64_t get_size() const { return size_; }
  std::uint64_t get_iterations() const { return iterations_; }

 private:
  std::uint64_t size_;
  std::uint64_t iterations_;
};

class DilateKernel : public MorphKernel {
 public:
  DilateKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, std::uint64_t size, std::uint64_t iterations,
               bool wait_until_completed = false, const std::string& library_path = {});
};

class ErodeKernel : public MorphKernel {
 public:
  ErodeKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, std::uint64_t size, std::uint64_t iterations,
              bool wait_until_completed = false, const std::string& library_path = {});
};

}  // namespace korvesta
