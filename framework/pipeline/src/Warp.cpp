/*
 * Runs the warp kernel with a matrix held in a GPU buffer. The buffer is filled when the matrix is
 * set, so repeated runs reuse it without another upload.
 */
#include "korvesta/framework/pipeline/Warp.h"

#include <stdexcept>

#include "korvesta/gpu/Texture.h"

namespace korvesta {

WarpKernel::WarpKernel(cl_command_queue command_queue, const Matrix& matrix,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_warp", source, destination, wait_until_completed, library_path),
      matrix_(matrix) {
  warp_array_ = MemoryHolder::Make(command_queue, matrix_.data(), sizeof(float) * matrix_.size());
}

WarpKernel::~WarpKernel() = default;

void WarpKernel::set_matrix(const Matrix& matrix) {
  matrix_ = matrix;
  // The buffer holds its own upload of the matrix, so it must be remade whenever matrix_ changes.
  warp_array_ = MemoryHolder::Make(get_command_queue(), matrix_.data(), sizeof(float) * matrix_.size());
}

void WarpKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) {
    throw std::runtime_error("WarpKernel: source and destination textures are required");
  }
  execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    encoder.set(*warp_array_, 2);
    // The range follows the destination, one work item per output pixel, so the source may have
    // another size.
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

}  // namespace korvesta
