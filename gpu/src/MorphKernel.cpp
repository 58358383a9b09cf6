/*
 * Runs a morphology filter as separate horizontal and vertical line passes, which costs far fewer
 * reads than a full square window. MorphKernel::process() sends each iteration from the input to a
 * temporary work texture and from there to the destination, which becomes the next input.
 * DilateKernel and ErodeKernel differ only in the kernel name they pass.
 */
#include "korvesta/gpu/MorphKernel.h"

#include <array>
#include <stdexcept>

#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Binds one line pass: input, output, window half-width, step (int2).
CommandEncoder::Size bind_line_pass(CommandEncoder& encoder, const TextureHolder& input, const TextureHolder& output,
                                    std::uint64_t size, std::array<std::int32_t, 2> step) {
  encoder.set(input, 0);
  encoder.set(output, 1);
  // The kernel declares an int; the low 32 bits are passed.
  encoder.set(static_cast<std::uint32_t>(size), 2);
  encoder.set(step.data(), sizeof(step), 3);
  // One work item runs per output texel.
  return {output.get_width(), output.get_height(), output.get_depth()};
}

}  // namespace

MorphKernel::MorphKernel(cl_command_queue command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                         std::uint64_t iterations, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      iterations_(iterations) {}

// Binds all arguments itself through bind_line_pass() and does not go through Kernel::process(),
// so a setup functor is not called here.
void MorphKernel::process() {
  // Zero iterations leave the destination unwritten, and missing textures are not reported in that
  // case.
  if (iterations_ == 0) return;
  auto input = get_source();
  auto destination = get_destination();
  if (!input || !destination) {
    throw std::runtime_error("Morphology kernel needs a source and a destination: " + get_name());
  }

  // Same size as the destination but half-float, so the result between the two passes is not cut
  // to the destination's pixel format.
  TextureDesc work_desc = destination->get_desc();
  work_desc.pixel_format = TextureDesc::half_float;
  work_desc.mem_flags = TextureDesc::device_only;
  auto work = TextureHolder::Make(get_command_queue(), work_desc);

  for (std::uint64_t i = 0; i < iterations_; ++i) {
    // Step {1, 0} walks along a row and {0, 1} along a column. Three iterations make six launches.
    execute([&](CommandEncoder& encoder) { return bind_line_pass(encoder, *input, *work, size_, {1, 0}); });
    execute([&](CommandEncoder& encoder) { return bind_line_pass(encoder, *work, *destination, size_, {0, 1}); });
    // From the second iteration on, the destination is both read and written, but in different
    // passes, because the work texture always sits between them. The source is read only in the
    // first iteration.
    input = destination;
  }
}

DilateKernel::DilateKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                           std::uint64_t iterations, bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, iterations, wait_until_completed,
                  library_path) {}

ErodeKernel::ErodeKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                         std::uint64_t iterations, bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, iterations, wait_until_completed,
                  library_path) {}

}  // namespace korvesta
