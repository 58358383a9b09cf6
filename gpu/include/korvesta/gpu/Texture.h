#pragma once

// GPU images (TextureHolder) and plain device buffers (MemoryHolder). Both are made through static
// Make factories and always held by shared pointers. Creation failures throw; reads and copies
// answer a korvesta::Error and never throw.

#include <CL/cl.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/base/Error.h"
#include "korvesta/gpu/TextureTransform.h"

namespace korvesta {

struct TextureDesc {
  enum PixelFormat : std::int32_t {
    half_float = 0,
    float32 = 1,
    uint8 = 2,
    uint16 = 3,
    uint32 = 4,
  };
  enum Type : std::int32_t {
    texture_1d = 0,
    texture_2d = 1,
    texture_3d = 2,
  };
  // Low three bits go to OpenCL unchanged.
  enum MemFlags : std::uint32_t {
    read_write = 1,   // CL_MEM_READ_WRITE
    write_only = 2,   // CL_MEM_WRITE_ONLY
    read_only = 4,    // CL_MEM_READ_ONLY
    device_only = 8,  // a working texture the host never touches; not passed to OpenCL
  };

  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t depth = 1;
  std::uint64_t channels = 4;
  PixelFormat pixel_format = float32;
  Type type = texture_2d;
  std::uint32_t mem_flags = read_write;
  std::string label;

  // Bytes of one channel of the pixel format (0 for a value outside the table).
  static std::uint64_t bytes_per_channel(PixelFormat format);

  // All fields but the label take part.
  bool operator==(const TextureDesc& other) const;
};

namespace texture {

// A texture could not be created; the render entry treats it as a GPU memory shortage.
class memory_exception : public std::exception {
 public:
  explicit memory_exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace texture

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
 public:
  // A new texture on `command_queue`. With `from_memory_object` false, `data` is optional host
  // memory holding the initial pixels (tightly packed); with it true, `data` is an existing OpenCL
  // 2D image or buffer (cl_mem) whose pixels are copied into the new texture. Every failure is
  // logged and thrown as texture::memory_exception.
  static std::shared_ptr<TextureHolder> Make(cl_command_queue command_queue, const TextureDesc& desc,
                                             const void* data = nullptr, bool from_memory_object = false);
  // A texture whose pixels are `host_memory` itself (CL_MEM_USE_HOST_PTR, tightly packed rows); on a
  // CPU device no other memory is allocated. The texture holds the memory; when it goes, it waits
  // for its queue's commands before it releases the image and the memory. The memory must hold
  // get_length() bytes, and the texture is used on its own queue only. Throws
  // texture::memory_exception as Make does.
  static std::shared_ptr<TextureHolder> MakeOnHostMemory(cl_command_queue command_queue, const TextureDesc& desc,
                                                         std::shared_ptr<void> host_memory);

  // New textures made from `source` by one kernel launch on its queue (TextureTransform.cpp). They
  // return once the copy is enqueued; the pixel format defaults to the source's. Texture creation
  // failures throw texture::memory_exception, kernel failures std::runtime_error.
  // Crop cuts margins given as fractions of the width (left, right) and height (top, bottom) and
  // answers an empty pointer when nothing is left.
  static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                             float top, float bottom, TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                             float top, float bottom);
  static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                             TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode);
  static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                 TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode);

  virtual ~TextureHolder() = default;
  virtual cl_command_queue get_command_queue() const = 0;
  virtual cl_mem get_memory() = 0;
  virtual cl_mem get_memory() const = 0;
  // Blocking read of the whole image; `length` must be at least get_length().
  virtual Error get_contents(void* buffer, std::uint64_t length) const = 0;
  // Resizes the vector to get_length() / 4 floats and reads into it.
  virtual Error get_contents(std::vector<float>& buffer) const = 0;
  // Queues a copy of the whole image to offset 0 of a device buffer.
  virtual Error copy_to_memory(cl_mem memory_object) const = 0;
  virtual std::uint64_t get_width() const = 0;
  virtual std::uint64_t get_height() const = 0;
  virtual std::uint64_t get_depth() const = 0;
  virtual std::uint64_t get_channels() const = 0;
  // width x height x depth x channels x bytes per channel.
  virtual std::uint64_t get_length() const = 0;
  virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
  virtual TextureDesc::Type get_type() const = 0;
  virtual TextureDesc get_desc() const = 0;
  // A buffer over the texture's own texels, for kernels that load and store them as plain memory
  // instead of through image calls: rows of RGBA texels of the pixel format's channel type, tightly
  // packed, texel (x, y) at y * width + x. Only a 2D half or float texture of a CPU device that
  // lives in host memory has one (the device reads and writes that memory in place, so the image
  // and the buffer see the same texels at every point of the queue); null otherwise. Made on the
  // first call, released with the texture. A launch must not write one of the two and read the
  // other.
  virtual cl_mem get_texel_buffer() const { return nullptr; }
};

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
 public:
  enum Flags : std::uint32_t {
    read_write = 1,
    host_no_access = 8,  // a buffer the host never reads or writes
  };

  // A new buffer of `length` bytes, filled from `data` when given. Throws std::runtime_error.
  static std::shared_ptr<MemoryHolder> Make(cl_command_queue command_queue, const void* data,
                                            std::uint64_t length, std::uint32_t flags = read_write);
  // A buffer of `length` bytes whose storage is `host_memory` itself (CL_MEM_USE_HOST_PTR), held
  // and released as MakeOnHostMemory of a texture does. Throws std::runtime_error.
  static std::shared_ptr<MemoryHolder> MakeOnHostMemory(cl_command_queue command_queue,
                                                        std::shared_ptr<void> host_memory, std::uint64_t length);
  // Wraps an existing OpenCL buffer without owning it. Throws std::runtime_error.
  static std::shared_ptr<MemoryHolder> Make(cl_command_queue command_queue, cl_mem memory_object);

  virtual std::uint64_t get_length() const = 0;
  virtual cl_mem get_memory() = 0;
  virtual cl_mem get_memory() const = 0;
  // Address of the held handle; null when there is none.
  virtual cl_mem* get_memory_pointer() = 0;
  virtual const cl_mem* get_memory_pointer() const = 0;
  virtual Error get_contents(void* buffer, std::uint64_t length) const = 0;
  virtual Error get_contents(std::vector<std::uint8_t>& buffer) const = 0;
  virtual ~MemoryHolder() = default;
};

}  // namespace korvesta
