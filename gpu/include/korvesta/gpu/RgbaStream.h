#pragma once

// Moves a frame between the host's RGBA float image and a GPU texture. Rgba2Texture uploads into a
// new 2D texture ("kernel_buffer_to_texture"), RgbaFromTexture writes a texture back
// ("kernel_texture_to_buffer"). The host image is either host memory or an OpenCL buffer (cl_mem
// passed as the buffer pointer), four floats a pixel in R, G, B, A order.
//
// Host rows are copied one by one with the image's row stride in bytes, which may be padded or, for
// host memory, negative (rows going up in memory); `buffer` always points at the first row of the
// texture (row 0). A row stride of 0 means tightly packed rows (width x 16 bytes). Every failure
// throws std::runtime_error (texture::memory_exception for texture creation).

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/gpu/Command.h"

namespace korvesta {

class TextureHolder;

// On a CPU OpenCL device the host itself converts between float rows and half textures (with the
// F16C instructions, rounding as the kernels do), straight between the rows and the mapped
// texture: no staging buffer, no kernel. Test hook: false makes the kernels convert on every
// device, so tests can hold both ways against each other.
void set_host_half_conversion(bool allowed);

class Rgba2Texture : public Function {
 public:
  static inline const std::string default_kernel_name = "kernel_buffer_to_texture";

  // Makes the texture at once (see set()). `half_float` makes a half-float texture.
  Rgba2Texture(cl_command_queue command_queue, const float* buffer, std::uint64_t width, std::uint64_t height,
               bool device_buffer, bool half_float, const std::string& kernel_name = default_kernel_name,
               bool wait_until_completed = false, const std::string& library_path = {},
               std::int64_t row_bytes = 0);

  // (Re)makes the texture from the buffer. A null buffer leaves no texture. Half pixels with the
  // default kernel on a CPU device are converted by the host (set_host_half_conversion); everything
  // else goes through the kernel, host memory through a staging buffer of width x height x 16 bytes.
  // Both ways sanitise alike: NaN becomes 0, infinities and values beyond the largest finite value
  // of the texture's format become that value with their sign.
  // The texture and staging buffers come from the frame pool (FramePool.h).
  void set(const float* buffer, std::uint64_t width, std::uint64_t height, bool device_buffer,
           std::int64_t row_bytes = 0);

  // Empty when no texture was made.
  virtual std::shared_ptr<TextureHolder> get_texture() const;

  bool is_custom_kernel() const { return custom_kernel_; }

  // Whether the last set() converted host memory on the host, so that rewrite() can write the
  // texels again from the buffer (which must still hold them).
  bool can_rewrite() const { return host_rows_ != nullptr; }
  // Writes the texels of the last set() again, into `texture` (of the texture's description),
  // converted as they were the first time. False, writing nothing, when !can_rewrite() or the
  // texture has another size or format (its memory flags do not matter).
  bool rewrite(const TextureHolder& texture) const;

 private:
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  const std::uint8_t* host_rows_ = nullptr;
  std::int64_t host_stride_ = 0;
  bool device_buffer_;
  bool half_float_;
  bool custom_kernel_;
  std::shared_ptr<TextureHolder> texture_;
};

class RgbaFromTexture : public Function {
 public:
  static inline const std::string default_kernel_name = "kernel_texture_to_buffer";

  // Does the whole transfer. Into host memory a float texture is read directly; any other pixel
  // format is converted to float by the kernel first. Into a device buffer, a float texture with
  // the default kernel (and the half-float flag clear) is copied without a kernel; otherwise the
  // kernel writes the buffer. A half texture with the default kernel on a CPU device is converted
  // by the host, into host memory or a device buffer alike. The host image's first pixel receives
  // texel (origin_x, origin_y); a host image of host_width x host_height pixels (0: the rest of the
  // texture from the origin) receives only the part inside both images.
  RgbaFromTexture(cl_command_queue command_queue, float* buffer, const std::shared_ptr<TextureHolder>& texture,
                  bool device_buffer, bool half_float, const std::string& kernel_name = default_kernel_name,
                  bool wait_until_completed = false, const std::string& library_path = {},
                  std::int64_t row_bytes = 0, std::uint64_t host_width = 0, std::uint64_t host_height = 0,
                  std::uint64_t origin_x = 0, std::uint64_t origin_y = 0);

  bool is_custom_kernel() const { return custom_kernel_; }

 private:
  bool device_buffer_;
  bool half_float_;
  bool custom_kernel_;
};

}  // namespace korvesta
