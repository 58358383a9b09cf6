#include "support/GpuTest.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Program.h"

namespace korvesta::test {

std::string scratch_dir() {
  static const std::string folder = [] {
    const char* env = std::getenv("KORVESTA_TEST_TMP");
    std::string path = env && *env ? env : (std::filesystem::temp_directory_path() / "korvesta-test-gpu").string();
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

cl_command_queue gpu_queue() {
  static cl_command_queue queue = [] {
    set_opencl_cache_dir(scratch_dir() + "/opencl_cache");
    auto& cache = get_gpu_device_cache();
    auto devices = cache.get_compute_device_list();
    if (devices.empty()) {
      throw std::runtime_error("no OpenCL device");
    }
    return cache.get_command_queue(devices.front()->get_id());
  }();
  return queue;
}

std::shared_ptr<TextureHolder> make_texture(std::uint64_t width, std::uint64_t height, const std::vector<float>& pixels,
                                            TextureDesc::PixelFormat format) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = TextureDesc::float32;
  auto texture = TextureHolder::Make(gpu_queue(), desc, pixels.empty() ? nullptr : pixels.data());
  if (format == TextureDesc::float32) {
    return texture;
  }
  desc.pixel_format = format;
  auto converted = TextureHolder::Make(gpu_queue(), desc);
  PassKernel(gpu_queue(), texture, converted, true).process();
  return converted;
}

std::vector<float> read_pixels(const TextureHolder& texture) {
  std::vector<float> pixels;
  if (texture.get_pixel_format() == TextureDesc::float32) {
    const Error error = texture.get_contents(pixels);
    if (error) {
      throw std::runtime_error(error.get_message());
    }
    return pixels;
  }
  TextureDesc desc = texture.get_desc();
  desc.pixel_format = TextureDesc::float32;
  auto copy = TextureHolder::Make(gpu_queue(), desc);
  auto source = std::const_pointer_cast<TextureHolder>(texture.shared_from_this());
  PassKernel(gpu_queue(), source, copy, true).process();
  return read_pixels(*copy);
}

std::vector<float> ramp_image(std::uint64_t width, std::uint64_t height) {
  std::vector<float> image(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      float* p = &image[(y * width + x) * 4];
      p[0] = static_cast<float>(x) / static_cast<float>(width);
      p[1] = static_cast<float>(y) / static_cast<float>(height);
      p[2] = ((x / 4 + y / 4) % 2) ? 0.75f : 0.25f;
      p[3] = 0.5f + 0.5f * std::sin(static_cast<float>(y));
    }
  }
  return image;
}

}  // namespace korvesta::test
