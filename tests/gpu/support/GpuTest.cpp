/*
 * Gives the GPU tests one shared command queue, textures filled from float pixels, test images and
 * an exact comparison. Callers deal only in interleaved RGBA floats: the texture makers and
 * read_pixels convert to and from other pixel formats by running a PassKernel on the device.
 * Everything goes through gpu_queue, which is created on first use together with its kernel cache
 * folder under scratch_dir.
 */
#include "support/GpuTest.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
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
    // An empty variable counts as unset. The folder is chosen once per process, so changing the
    // variable after the first call has no effect.
    std::string path = env && *env ? env : (std::filesystem::temp_directory_path() / "korvesta-test-gpu").string();
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

cl_command_queue gpu_queue() {
  static cl_command_queue queue = [] {
    // The cache folder is set before the device is opened and any program is built. If this
    // initialiser throws, the static stays unset and the next call tries again.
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
  // Pixels are uploaded as floats whatever the format asked for; a non-empty vector must hold
  // width * height * 4 of them. Other formats are then filled by a copy on the device.
  auto texture = TextureHolder::Make(gpu_queue(), desc, pixels.empty() ? nullptr : pixels.data());
  if (format == TextureDesc::float32) {
    return texture;
  }
  desc.pixel_format = format;
  auto converted = TextureHolder::Make(gpu_queue(), desc);
  PassKernel(gpu_queue(), texture, converted, true).process();
  return converted;
}

std::shared_ptr<TextureHolder> make_host_texture(std::uint64_t width, std::uint64_t height,
                                                 const std::vector<float>& pixels, TextureDesc::PixelFormat format) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  constexpr std::size_t page = 4096;
  // aligned_alloc wants a size that is a multiple of the alignment, so the bytes are rounded up to
  // whole pages: 6144 bytes become 8192. The memory is released with std::free, its matching call.
  const std::size_t bytes = (width * height * 4 * TextureDesc::bytes_per_channel(format) + page - 1) / page * page;
  std::shared_ptr<void> memory(std::aligned_alloc(page, bytes), std::free);
  auto texture = TextureHolder::MakeOnHostMemory(gpu_queue(), desc, memory);
  if (!pixels.empty()) {
    // The image kernel converts: the small float texture has no texel buffer.
    PassKernel(gpu_queue(), make_texture(width, height, pixels), texture, true).process();
  }
  return texture;
}

std::vector<float> edge_value_image(std::uint64_t w, std::uint64_t h, float shift) {
  // Values that are hard for 16-bit floats: the largest finite half, one that rounds to infinity,
  // a tie between two halves, a subnormal half, then negative zero, NaN and infinity.
  const float specials[] = {65504.0f, 65520.0f, 1.0f + 1.0f / 2048.0f, 1.0f / 32768.0f, -0.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  std::vector<float> pixels(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      float* p = &pixels[(y * w + x) * 4];
      const float u = static_cast<float>(x) / static_cast<float>(w);
      const float v = static_cast<float>(y) / static_cast<float>(h);
      p[0] = -0.2f + 1.5f * u + shift;
      p[1] = 0.1f + 0.8f * v * (1.0f + 1.0f / 4096.0f);
      p[2] = 0.95f - 0.9f * u * v + shift;
      p[3] = 0.2f + 0.7f * v;
      const std::uint64_t n = y * w + x;
      // Every seventh texel from 3 on gets one special in a colour channel, never in alpha: texel
      // 3 puts 65504 in red, texel 10 puts 65520 in green. All 21 pairs of value and channel need
      // at least 144 texels.
      if (n % 7 == 3) p[n % 3] = specials[(n / 7) % 7];
    }
  }
  return pixels;
}

bool same_texels(const std::vector<float>& a, const std::vector<float>& b, std::string& where) {
  if (a.size() != b.size()) {
    where = "sizes differ";
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool both_nan = std::isnan(a[i]) && std::isnan(b[i]);
    // Comparing bytes tells -0 from +0, which == would not, while two NaNs match whatever their
    // payload. The text in where is written only on a mismatch.
    if (!both_nan && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      where = "texel " + std::to_string(i / 4) + " channel " + std::to_string(i % 4) + ": " + std::to_string(a[i]) +
              " against " + std::to_string(b[i]);
      return false;
    }
  }
  return true;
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
  // shared_from_this needs the texture to be owned by a shared_ptr. The const is cast away only to
  // bind it as a source.
  auto source = std::const_pointer_cast<TextureHolder>(texture.shared_from_this());
  PassKernel(gpu_queue(), source, copy, true).process();
  // The copy is float32, so this call takes the direct branch and the recursion ends after one
  // step.
  return read_pixels(*copy);
}

std::vector<float> ramp_image(std::uint64_t width, std::uint64_t height) {
  std::vector<float> image(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      float* p = &image[(y * width + x) * 4];
      p[0] = static_cast<float>(x) / static_cast<float>(width);
      p[1] = static_cast<float>(y) / static_cast<float>(height);
      // A checkerboard of 4 x 4 blocks gives hard edges beside the smooth ramps: x 4, y 0 yields
      // 0.75 and x 4, y 4 yields 0.25.
      p[2] = ((x / 4 + y / 4) % 2) ? 0.75f : 0.25f;
      p[3] = 0.5f + 0.5f * std::sin(static_cast<float>(y));
    }
  }
  return image;
}

}  // namespace korvesta::test
