#pragma once

// WarpKernel: a projective warp of the whole frame through a 3 x 3 matrix ("kernel_warp"). The
// matrix is column-major, w[0..8], and acts on (x, y, 1) in a normalised frame counted from the
// bottom; the identity (1, 0, 0, 0, 1, 0, 0, 0, 1) returns the source. Positions outside the frame
// are opaque black.

#include <CL/cl.h>

#include <array>
#include <memory>
#include <string>

#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MemoryHolder;

class WarpKernel : public Kernel {
 public:
  using Matrix = std::array<float, 9>;
  static constexpr Matrix identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

  WarpKernel(cl_command_queue command_queue, const Matrix& matrix = identity,
             const std::shared_ptr<TextureHolder>& source = {},
             const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
             const std::string& library_path = {});
  ~WarpKernel() override;

  // Uploads the nine values into the kernel's buffer.
  void set_matrix(const Matrix& matrix);
  const Matrix& get_matrix() const { return matrix_; }

  using Kernel::process;
  // Binds the source (0), the destination (1) and the matrix buffer (2); one work item per
  // destination pixel.
  void process() override;

 private:
  Matrix matrix_;
  std::shared_ptr<MemoryHolder> warp_array_;
};

}  // namespace korvesta
