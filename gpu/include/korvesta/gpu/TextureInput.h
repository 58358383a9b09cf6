#pragma once

// Textures made from image data on the host: encoded images (PNG and the other formats the image
// library decodes) or raw RGBA pixels. Decoding keeps the stored bit depth and channel count; one,
// three and four channels become RGBA, and the values are scaled by powers of two into the pixel
// format of the textures the object makes:
//
//   decoded depth            8-bit target   16-bit target   any other target
//   8-bit (signed or not)    x 1            x 256           x 1/256 (255 -> 0.99609375)
//   16-bit unsigned          x 1/256        x 1             x 1/65536
//   32-bit signed            x 1/65536      x 1/256         x 2^-24
//   16/32/64-bit float       x 256          x 65536         x 1
//   16-bit signed            error 300 "Image pixel depth is not supported"
//
// Every operation answers an Error (code 0 with an empty message on success) and never throws.
// After a failure the previously made texture stays.

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/base/Error.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace impl {
class TextureInput;
}  // namespace impl

// Readers that hold a texture.
class TextureIO {
 public:
  virtual std::shared_ptr<TextureHolder> get_texture() const = 0;
  virtual std::shared_ptr<TextureHolder> get_texture() = 0;
  virtual ~TextureIO() = default;
};

class TextureInput : public TextureIO {
 public:
  // Throws std::runtime_error when the queue's device or context cannot be read.
  TextureInput(cl_command_queue command_queue, TextureDesc::PixelFormat pixel_format);

  // The texture last made; empty until a load succeeded.
  std::shared_ptr<TextureHolder> get_texture() const override;
  std::shared_ptr<TextureHolder> get_texture() override;

  // Decodes an encoded image and makes a 2D texture of its size.
  virtual Error load_from_data(const std::uint8_t* data, std::size_t length);
  virtual Error load_from_data(const std::vector<std::uint8_t>& data);

  // Decodes and converts with this object's pixel format; makes no texture. `pixels` receives the
  // whole converted image (width x height x 4 elements of the pixel format, row-major), `channels`
  // is 4.
  virtual Error decode_image(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& pixels,
                             std::size_t& width, std::size_t& height, std::size_t& channels) const;
  static Error decode_image(const std::vector<std::uint8_t>& data, TextureDesc::PixelFormat pixel_format,
                            std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                            std::size_t& channels);

  // Writing textures out is not supported: these answer Error 300 with an empty message.
  virtual Error save_to_data(std::vector<std::uint8_t>& data) const;
  virtual Error save_to_image(std::vector<float>& pixels, std::size_t& width, std::size_t& height) const;
  virtual Error save_to_image(std::vector<float>& pixels, std::size_t& width, std::size_t& height,
                              std::size_t& depth) const;

  // Raw pixels: four channels of this object's pixel format, row-major, without padding. The
  // texture is 3D when depth >= 2, else 1D when height is 1, else 2D.
  virtual Error load_from_image(const void* pixels, std::size_t width, std::size_t height);
  virtual Error load_from_image(const void* pixels, std::size_t width, std::size_t height, std::size_t depth);
  // Raw float RGBA pixels, converted to this object's pixel format. A vector holding fewer than
  // width x height x 4 floats answers Error 300.
  virtual Error load_from_image(const std::vector<float>& pixels, std::size_t width, std::size_t height);
  // Pixels of a device buffer (four channels of this object's pixel format), copied on the GPU. A
  // buffer shorter than the texture answers Error 300.
  virtual Error load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                                std::size_t height);
  virtual Error load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                                std::size_t height, std::size_t depth);

  // A size x size x size cube of RGBA texels (red fastest, then green, then blue). Only cube inputs
  // support them; here they answer Error 300 "Texture input does not load cubes".
  virtual Error load_from_cube(const float* texels, std::size_t size);
  virtual Error load_from_cube(const std::shared_ptr<MemoryHolder>& buffer, std::size_t size);

  TextureDesc::PixelFormat get_pixel_format() const;
  cl_command_queue get_command_queue() const;

  virtual ~TextureInput() override;

 protected:
  // The description of a texture of this object's pixel format and the given extent.
  TextureDesc texture_desc(std::size_t width, std::size_t height, std::size_t depth, TextureDesc::Type type) const;
  // Makes the texture of `desc` from host pixels, or from a device buffer at least as long as the
  // texture, and keeps it. Errors as the loaders answer them.
  Error load_texture(const void* pixels, const TextureDesc& desc);
  Error load_texture(const std::shared_ptr<MemoryHolder>& buffer, const TextureDesc& desc);

 private:
  std::shared_ptr<impl::TextureInput> impl_;
};

}  // namespace korvesta
