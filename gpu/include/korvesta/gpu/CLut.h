#pragma once

// Colour look-up tables held as GPU textures (RGBA; float unless Options say otherwise):
//   1D (type 0)      a 1D texture n wide; identity x/(n-1) in red, green and blue; each channel is
//                    looked up on its own.
//   2D square (1)    a 2D texture c^3 x c^3 (n = c^2) of c x c tiles of n x n texels; tile (tx, ty)
//                    holds blue level tx + c*ty, inside a tile x indexes red and y green. Identity
//                    levels are k/n (the last is (n-1)/n).
//   3D cube (2)      an n x n x n texture, x red, y green, z blue; identity (x, y, z)/(n-1).
//   Hald (3)         a 2D image whose texels, row by row, are an n^3 cube, red fastest.
// For the square and Hald images n = round(width^(1/3))^2, e.g. 512 wide gives 64.
// Identities are built on the GPU at construction; CLutTransform converts any table into another
// shape and size. GPU and texture failures throw (std::runtime_error, texture::memory_exception).

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/TextureInput.h"

namespace korvesta {

class CLut {
 public:
  enum Type : int {
    lut_1d = 0,
    lut_2d = 1,
    lut_3d = 2,
    lut_hald = 3,
  };

  struct Options {
    std::size_t size = 0;  // levels per channel
    TextureDesc::PixelFormat pixel_format = TextureDesc::float32;
  };

  // Empty when there is no table.
  virtual std::shared_ptr<TextureHolder> get_texture() const = 0;
  virtual std::shared_ptr<TextureHolder> get_texture() = 0;
  // Levels per channel.
  virtual std::size_t get_lut_size() const = 0;
  virtual Type get_lut_type() const = 0;
  // The texture's channel count; 0 without a texture.
  virtual std::size_t get_channels() const;
  virtual ~CLut() = default;

  // round(width^(1/3))^2, rounding half away from zero: the size of a square or Hald image.
  static std::size_t square_lut_size(std::uint64_t width);
};

// A square (2D) table loaded from an encoded image or raw float texels. Its size follows the
// texture width after every successful load; a failed load keeps the previous size and texture.
class CLutSquareInput : public CLut, public TextureInput {
 public:
  explicit CLutSquareInput(cl_command_queue command_queue);

  std::shared_ptr<TextureHolder> get_texture() const override;
  std::shared_ptr<TextureHolder> get_texture() override;
  std::size_t get_lut_size() const override;
  Type get_lut_type() const override { return lut_2d; }

  using TextureInput::load_from_image;
  Error load_from_data(const std::uint8_t* data, std::size_t length) override;
  Error load_from_data(const std::vector<std::uint8_t>& data) override;
  Error load_from_image(const void* pixels, std::size_t width, std::size_t height) override;
  Error load_from_image(const void* pixels, std::size_t width, std::size_t height, std::size_t depth) override;
  Error load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                        std::size_t height) override;
  Error load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width, std::size_t height,
                        std::size_t depth) override;

 private:
  Error update_size(Error result);
  std::size_t size_ = 0;
};

// A cube (3D) table loaded from size^3 RGBA float texels, red fastest.
class CLutCubeInput : public CLut, public TextureInput {
 public:
  explicit CLutCubeInput(cl_command_queue command_queue);

  std::shared_ptr<TextureHolder> get_texture() const override;
  std::shared_ptr<TextureHolder> get_texture() override;
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return lut_3d; }

  using TextureInput::load_from_cube;
  // `texels` must hold size^3 x 4 floats.
  Error load_from_cube(const float* texels, std::size_t size) override;
  // The buffer must hold at least size^3 x 4 floats.
  Error load_from_cube(const std::shared_ptr<MemoryHolder>& buffer, std::size_t size) override;

 private:
  std::size_t size_ = 0;
};

// A cube made from a Hald image: the source texture's texels, in order, become an n^3 float cube
// with n the source's size. Throws std::runtime_error when the source has no float texture, when
// it cannot be read or when it holds fewer than n^3 texels.
class CLutHaldTo3DTransform : public CLut {
 public:
  CLutHaldTo3DTransform(cl_command_queue command_queue, const CLut& source);

  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return lut_3d; }

 private:
  std::size_t size_ = 0;
  std::shared_ptr<TextureHolder> texture_;
};

// Identity tables, built by one kernel launch at construction ("kernel_make1DLut",
// "kernel_make2DLut", "kernel_make3DLut").
class CLut1DIdentity : public Function, public CLut {
 public:
  CLut1DIdentity(cl_command_queue command_queue, std::size_t size, bool wait_until_completed = false,
                 const std::string& library_path = {});

  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return lut_1d; }

 private:
  std::size_t size_;
  std::shared_ptr<TextureHolder> texture_;
};

// A square identity of size n: c = floor(sqrt(n)) levels per tile row, a c^3 x c^3 texture.
class CLut2DIdentity : public Function, public CLut {
 public:
  CLut2DIdentity(cl_command_queue command_queue, const Options& options, bool wait_until_completed = false,
                 const std::string& library_path = {});
  CLut2DIdentity(cl_command_queue command_queue, std::size_t size, bool wait_until_completed = false,
                 const std::string& library_path = {});

  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return lut_2d; }

 private:
  std::size_t size_;
  std::shared_ptr<TextureHolder> texture_;
};

class CLut3DIdentity : public Function, public CLut {
 public:
  CLut3DIdentity(cl_command_queue command_queue, const Options& options, bool wait_until_completed = false,
                 const std::string& library_path = {});
  CLut3DIdentity(cl_command_queue command_queue, std::size_t size, bool wait_until_completed = false,
                 const std::string& library_path = {});

  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return lut_3d; }

 private:
  std::size_t size_;
  std::shared_ptr<TextureHolder> texture_;
};

// One conversion launch at construction: the destination holds the identity of the target shape
// and receives the converted table; the launch reads the identity from a copy of it (argument 0),
// writes the destination (argument 1) and reads the source table (argument 2).
class CLutTransformFunction : public Function {
 public:
  CLutTransformFunction(cl_command_queue command_queue, const std::string& kernel_name,
                        const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = true,
                        const std::string& library_path = {});
};

// Any table converted into another shape and size at construction. Size 0 keeps the source's
// size. The stream space and the option are kept for the creator and not used. The conversion
// always completes before the constructor returns (whatever wait_until_completed says), so the
// table can be read from any queue afterwards. A target of Hald
// or an unknown source type throws std::invalid_argument; a source without a texture throws
// std::runtime_error.
class CLutTransform : public CLut {
 public:
  CLutTransform(cl_command_queue command_queue, const CLut& source, Type target, std::size_t size = 0,
                const KRVS_StreamSpace& space = {}, int option = 0, bool wait_until_completed = true,
                const std::string& library_path = {});

  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return type_; }

  const KRVS_StreamSpace& get_stream_space() const { return space_; }
  int get_option() const { return option_; }

  // The conversion kernel for a source and target shape; throws std::invalid_argument outside the
  // table (a Hald source converts through its cube).
  static const std::string& kernel_name(Type source, Type target);

 private:
  std::size_t size_;
  Type type_;
  KRVS_StreamSpace space_;
  int option_;
  std::shared_ptr<TextureHolder> texture_;
};

}  // namespace korvesta
