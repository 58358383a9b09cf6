#pragma once

// Shared helpers of the GPU tests: one command queue of the machine's OpenCL device per test
// process (so the program is built once per process), the binary cache in the test's scratch folder,
// and host <-> texture transfers of small float RGBA images.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta::test {

// The scratch folder of this test run ($KORVESTA_TEST_TMP, else a folder under the temp dir).
std::string scratch_dir();

// Turns the check that no launch reads and writes one image on for one scope, and back to what it was.
struct LaunchChecks {
  bool before = launch_checks();
  LaunchChecks() { set_launch_checks(true); }
  ~LaunchChecks() { set_launch_checks(before); }
  LaunchChecks(const LaunchChecks&) = delete;
  LaunchChecks& operator=(const LaunchChecks&) = delete;
};

// A queue of the first compute device, taken from the process-wide pool and kept for the process.
// The binary cache points at scratch_dir() + "/opencl_cache" before the first build.
cl_command_queue gpu_queue();

// A 2D float RGBA texture with the given pixels (width x height x 4 floats), or zeros.
std::shared_ptr<TextureHolder> make_texture(std::uint64_t width, std::uint64_t height,
                                            const std::vector<float>& pixels = {},
                                            TextureDesc::PixelFormat format = TextureDesc::float32);

// The same on host memory of its own, as a frame-size texture is (smaller textures live in the
// driver's memory): on a CPU device it has a texel buffer (TextureHolder::get_texel_buffer).
std::shared_ptr<TextureHolder> make_host_texture(std::uint64_t width, std::uint64_t height,
                                                 const std::vector<float>& pixels = {},
                                                 TextureDesc::PixelFormat format = TextureDesc::float32);

// The texture's pixels as floats (half textures are converted through a float copy).
std::vector<float> read_pixels(const TextureHolder& texture);

// A deterministic test image: smooth ramps in r and g, a checker in b, alpha varying per row.
std::vector<float> ramp_image(std::uint64_t width, std::uint64_t height);

// Ramps over and under [0, 1] (`shift` added to red and blue) with, every seventh texel, one
// channel at the half range's edges: the largest half, a value that rounds past it, a tie between
// two halves, a half subnormal, -0, a NaN and an infinity.
std::vector<float> edge_value_image(std::uint64_t width, std::uint64_t height, float shift = 0.0f);

// Whether two pixel vectors hold the same bits, NaNs of any payload taken as equal; `where` then
// names the first difference.
bool same_texels(const std::vector<float>& a, const std::vector<float>& b, std::string& where);

inline float pixel(const std::vector<float>& image, std::uint64_t width, std::uint64_t x, std::uint64_t y, int c) {
  return image[(y * width + x) * 4 + static_cast<std::uint64_t>(c)];
}

}  // namespace korvesta::test
