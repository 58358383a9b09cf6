#pragma once

// Helpers of the texture, LUT and filter tests on top of support/GpuTest.h: a fixture holding the
// test process's queue, float textures of any kind (1D, 2D, 3D) and raw texture bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta::testing {

using test::read_pixels;
using test::scratch_dir;

class QueueTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();
};

inline TextureDesc rgba_desc(std::uint64_t width, std::uint64_t height, std::uint64_t depth = 1,
                             TextureDesc::PixelFormat format = TextureDesc::float32) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.channels = 4;
  desc.pixel_format = format;
  desc.type = depth >= 2 ? TextureDesc::texture_3d : height == 1 ? TextureDesc::texture_1d : TextureDesc::texture_2d;
  desc.mem_flags = TextureDesc::read_write;
  return desc;
}

// A float RGBA texture holding `texels` (width x height x depth x 4 floats).
inline std::shared_ptr<TextureHolder> make_float_texture(cl_command_queue queue, const std::vector<float>& texels,
                                                         std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t depth = 1) {
  return TextureHolder::Make(queue, rgba_desc(width, height, depth), texels.data());
}

// The texels of a texture as floats (half textures through a float copy).
inline std::vector<float> read_floats(const TextureHolder& texture) { return read_pixels(texture); }

// The raw bytes of any texture.
inline std::vector<std::uint8_t> read_bytes(const TextureHolder& texture) {
  std::vector<std::uint8_t> bytes(texture.get_length());
  Error error = texture.get_contents(bytes.data(), bytes.size());
  EXPECT_FALSE(error) << error.get_message();
  return bytes;
}

}  // namespace korvesta::testing
