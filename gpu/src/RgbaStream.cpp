#include "korvesta/gpu/RgbaStream.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

constexpr std::int64_t kPixelBytes = 4 * sizeof(float);

std::int64_t tight_row_bytes(std::uint64_t width) { return static_cast<std::int64_t>(width) * kPixelBytes; }

std::int64_t resolve_row_bytes(std::int64_t row_bytes, std::uint64_t width, bool device_buffer, const char* who) {
  const std::int64_t tight = tight_row_bytes(width);
  const std::int64_t stride = row_bytes == 0 ? tight : row_bytes;
  const std::int64_t magnitude = stride < 0 ? -stride : stride;
  if (magnitude < tight) {
    throw std::runtime_error(std::string(who) + ": row stride " + std::to_string(stride) +
                             " is shorter than a row of " + std::to_string(tight) + " bytes");
  }
  if (device_buffer && stride < 0) {
    throw std::runtime_error(std::string(who) + ": a device buffer cannot have a negative row stride");
  }
  return stride;
}

void check_status(cl_int status, const std::string& what) {
  if (status != CL_SUCCESS) {
    throw std::runtime_error(what + ", error code: " + std::to_string(status));
  }
}

void check_error(const Error& error, const std::string& what) {
  if (error) {
    throw std::runtime_error(what + ": " + error.get_message());
  }
}

// Copies `height` rows of `row_length` bytes between two device buffers with their own strides.
void copy_buffer_rows(cl_command_queue queue, cl_mem from, std::int64_t from_stride, cl_mem to,
                      std::int64_t to_stride, std::uint64_t row_length, std::uint64_t height,
                      std::uint64_t from_column_bytes = 0, std::uint64_t from_row = 0) {
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t from_origin[3] = {static_cast<std::size_t>(from_column_bytes), static_cast<std::size_t>(from_row), 0};
  const std::size_t region[3] = {static_cast<std::size_t>(row_length), static_cast<std::size_t>(height), 1};
  check_status(clEnqueueCopyBufferRect(queue, from, to, from_origin, origin, region, static_cast<std::size_t>(from_stride),
                                       0, static_cast<std::size_t>(to_stride), 0, 0, nullptr, nullptr),
               "Unable to copy the rows of a device buffer");
}

// Writes `height` rows of `row_length` bytes from host memory with a positive row stride into a
// tightly packed device buffer; the call returns when the host rows may change again.
void write_buffer_rows(cl_command_queue queue, cl_mem to, const std::uint8_t* from, std::int64_t from_stride,
                       std::uint64_t row_length, std::uint64_t height) {
  if (from_stride == static_cast<std::int64_t>(row_length)) {
    check_status(clEnqueueWriteBuffer(queue, to, CL_TRUE, 0, row_length * height, from, 0, nullptr, nullptr),
                 "Unable to write the rows of a device buffer");
    return;
  }
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {static_cast<std::size_t>(row_length), static_cast<std::size_t>(height), 1};
  check_status(clEnqueueWriteBufferRect(queue, to, CL_TRUE, origin, origin, region, static_cast<std::size_t>(row_length),
                                        0, static_cast<std::size_t>(from_stride), 0, from, 0, nullptr, nullptr),
               "Unable to write the rows of a device buffer");
}

// Reads `height` rows of `row_length` bytes from a device buffer whose rows are `from_stride`
// bytes apart into host memory with a positive row stride, touching nothing between the rows.
void read_buffer_rows(cl_command_queue queue, cl_mem from, std::int64_t from_stride, std::uint8_t* to,
                      std::int64_t to_stride, std::uint64_t row_length, std::uint64_t height,
                      std::uint64_t from_column_bytes = 0, std::uint64_t from_row = 0) {
  if (from_stride == to_stride && to_stride == static_cast<std::int64_t>(row_length) && from_column_bytes == 0) {
    check_status(clEnqueueReadBuffer(queue, from, CL_TRUE, from_row * row_length, row_length * height, to, 0, nullptr,
                                     nullptr),
                 "Unable to read the rows of a device buffer");
    return;
  }
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t from_origin[3] = {static_cast<std::size_t>(from_column_bytes), static_cast<std::size_t>(from_row), 0};
  const std::size_t region[3] = {static_cast<std::size_t>(row_length), static_cast<std::size_t>(height), 1};
  check_status(clEnqueueReadBufferRect(queue, from, CL_TRUE, from_origin, origin, region, static_cast<std::size_t>(from_stride),
                                       0, static_cast<std::size_t>(to_stride), 0, to, 0, nullptr, nullptr),
               "Unable to read the rows of a device buffer");
}

// Reads the top-left `width` x `height` texels of a float RGBA texture straight into host rows
// with a positive row stride.
void read_texture_rows(const TextureHolder& texture, std::uint8_t* to, std::int64_t to_stride, std::uint64_t width,
                       std::uint64_t height, std::uint64_t x = 0, std::uint64_t y = 0) {
  const std::size_t origin[3] = {static_cast<std::size_t>(x), static_cast<std::size_t>(y), 0};
  const std::size_t region[3] = {static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1};
  check_status(clEnqueueReadImage(texture.get_command_queue(), texture.get_memory(), CL_TRUE, origin, region,
                                  static_cast<std::size_t>(to_stride), 0, to, 0, nullptr, nullptr),
               "RgbaFromTexture: unable to read the texture");
}

// Whether the host converts between float and half rows itself: on a CPU device, whose images are
// host memory anyway, with the F16C instructions. The conversion then runs straight between the
// host rows and the mapped texture, without a staging buffer or a kernel, on a few threads. Both
// directions round as the kernels' image writes and reads do (to nearest even; half to float is
// exact).
std::atomic<bool> host_conversion_allowed{true};

// Whether the host writes a float texture's texels itself, finite as the upload kernel makes them:
// on a CPU device, whose images are host memory, straight from the host rows into the mapped
// texture without a staging buffer or a kernel.
bool host_copies_floats(cl_command_queue queue) {
  if (!host_conversion_allowed.load()) {
    return false;
  }
  cl_device_id device = nullptr;
  cl_device_type type = 0;
  return clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr) == CL_SUCCESS &&
         clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) == CL_SUCCESS &&
         (type & CL_DEVICE_TYPE_CPU) != 0;
}

bool host_converts_halves(cl_command_queue queue) {
  static const bool f16c = [] {
    // CPUID leaf 1 (read directly: not every compiler names f16c for __builtin_cpu_supports) and
    // the operating system's saving of the AVX registers (XCR0 bits 1 and 2).
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0 ||
        (ecx & bit_F16C) == 0) {
      return false;
    }
    unsigned int xcr0 = 0, xcr0_high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    return (xcr0 & 6u) == 6u;
  }();
  return f16c && host_copies_floats(queue);
}

// The largest finite half float. The upload sanitises as the upload kernel does: NaN becomes 0,
// infinities and values beyond it become it (with their sign), so no pass sees a non-finite pixel.
constexpr float kHalfMax = 65504.0f;

float finite_half_value(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, -kHalfMax, kHalfMax); }

// Float rows taken as bytes (any alignment) into finite floats, as the upload kernel writes a float
// texture: NaN becomes 0, infinities the largest finite float with their sign.
void floats_to_finite_floats(const std::uint8_t* from, float* to, std::size_t count) {
  constexpr float most = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < count; ++i) {
    float value = 0.0f;
    std::memcpy(&value, from + i * sizeof(float), sizeof(float));
    to[i] = std::isnan(value) ? 0.0f : std::clamp(value, -most, most);
  }
}

// The float rows are taken as bytes: a host row stride need not be a multiple of 4, so the rows are
// read and written with unaligned vector loads and stores and, for the tail, memcpy.
__attribute__((target("avx,f16c"))) void floats_to_halves(const std::uint8_t* from, std::uint16_t* to,
                                                          std::size_t count) {
  const __m256 low = _mm256_set1_ps(-kHalfMax);
  const __m256 high = _mm256_set1_ps(kHalfMax);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 value = _mm256_loadu_ps(reinterpret_cast<const float*>(from + i * sizeof(float)));
    // Ordered with itself means not NaN; NaN lanes are cleared to 0 before the clamp.
    const __m256 number = _mm256_and_ps(value, _mm256_cmp_ps(value, value, _CMP_ORD_Q));
    const __m256 finite = _mm256_min_ps(_mm256_max_ps(number, low), high);
    const __m128i halves = _mm256_cvtps_ph(finite, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), halves);
  }
  for (; i < count; ++i) {
    float value = 0.0f;
    std::memcpy(&value, from + i * sizeof(float), sizeof(float));
    to[i] = _cvtss_sh(finite_half_value(value), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  }
}

__attribute__((target("avx,f16c"))) void halves_to_floats(const std::uint16_t* from, std::uint8_t* to,
                                                          std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(reinterpret_cast<float*>(to + i * sizeof(float)),
                     _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))));
  }
  for (; i < count; ++i) {
    const float value = _cvtsh_ss(from[i]);
    std::memcpy(to + i * sizeof(float), &value, sizeof(float));
  }
}

// Runs `work(first_row, end_row)` over `rows` rows in bands on up to eight threads (one band per
// megabyte at least, so small frames stay on the calling thread).
template <class Work>
void for_row_bands(std::uint64_t rows, std::uint64_t row_bytes, const Work& work) {
  const std::uint64_t by_size = std::max<std::uint64_t>(1, rows * row_bytes / (std::uint64_t{1} << 20));
  const std::uint64_t bands =
      std::min<std::uint64_t>({std::max(1u, std::thread::hardware_concurrency()), 8, rows, by_size});
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<std::size_t>(bands));
  for (std::uint64_t band = 1; band < bands; ++band) {
    threads.emplace_back(work, rows * band / bands, rows * (band + 1) / bands);
  }
  work(std::uint64_t{0}, rows / bands);
}

// A texture region mapped into host memory, unmapped (on its queue) when the object goes.
class MappedTexture {
 public:
  MappedTexture(cl_command_queue queue, cl_mem image, cl_map_flags flags, std::uint64_t width, std::uint64_t height,
                std::uint64_t x = 0, std::uint64_t y = 0)
      : queue_(queue), image_(image) {
    const std::size_t origin[3] = {static_cast<std::size_t>(x), static_cast<std::size_t>(y), 0};
    const std::size_t region[3] = {static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1};
    cl_int status = CL_SUCCESS;
    data_ = static_cast<std::uint8_t*>(
        clEnqueueMapImage(queue, image, CL_TRUE, flags, origin, region, &row_pitch_, nullptr, 0, nullptr, nullptr, &status));
    check_status(data_ == nullptr && status == CL_SUCCESS ? CL_INVALID_VALUE : status, "Unable to map a texture");
  }
  MappedTexture(const MappedTexture&) = delete;
  MappedTexture& operator=(const MappedTexture&) = delete;
  ~MappedTexture() { clEnqueueUnmapMemObject(queue_, image_, data_, 0, nullptr, nullptr); }

  std::uint8_t* row(std::uint64_t y) const { return data_ + y * row_pitch_; }

 private:
  cl_command_queue queue_;
  cl_mem image_;
  std::uint8_t* data_ = nullptr;
  std::size_t row_pitch_ = 0;
};

// A byte range of a buffer mapped into host memory, unmapped (on its queue) when the object goes.
class MappedBuffer {
 public:
  MappedBuffer(cl_command_queue queue, cl_mem buffer, cl_map_flags flags, std::uint64_t length)
      : queue_(queue), buffer_(buffer) {
    cl_int status = CL_SUCCESS;
    data_ = static_cast<std::uint8_t*>(clEnqueueMapBuffer(queue, buffer, CL_TRUE, flags, 0,
                                                          static_cast<std::size_t>(length), 0, nullptr, nullptr,
                                                          &status));
    check_status(data_ == nullptr && status == CL_SUCCESS ? CL_INVALID_VALUE : status, "Unable to map a device buffer");
  }
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer() { clEnqueueUnmapMemObject(queue_, buffer_, data_, 0, nullptr, nullptr); }

  std::uint8_t* data() const { return data_; }

 private:
  cl_command_queue queue_;
  cl_mem buffer_;
  std::uint8_t* data_ = nullptr;
};

// Float rows (any stride) into a half RGBA texture of `width` x `height`.
void upload_halves(cl_command_queue queue, const TextureHolder& texture, const std::uint8_t* from, std::int64_t stride,
                   std::uint64_t width, std::uint64_t height) {
  const MappedTexture mapped(queue, texture.get_memory(), CL_MAP_WRITE_INVALIDATE_REGION, width, height);
  for_row_bands(height, width * kPixelBytes, [&](std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t y = first; y < end; ++y) {
      floats_to_halves(from + static_cast<std::int64_t>(y) * stride,
                       reinterpret_cast<std::uint16_t*>(mapped.row(y)), static_cast<std::size_t>(width) * 4);
    }
  });
}

// Float rows (any stride) into a float RGBA texture of `width` x `height`.
void upload_floats(cl_command_queue queue, const TextureHolder& texture, const std::uint8_t* from, std::int64_t stride,
                   std::uint64_t width, std::uint64_t height) {
  const MappedTexture mapped(queue, texture.get_memory(), CL_MAP_WRITE_INVALIDATE_REGION, width, height);
  for_row_bands(height, width * kPixelBytes, [&](std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t y = first; y < end; ++y) {
      floats_to_finite_floats(from + static_cast<std::int64_t>(y) * stride, reinterpret_cast<float*>(mapped.row(y)),
                              static_cast<std::size_t>(width) * 4);
    }
  });
}

// The `width` x `height` texels of a half RGBA texture from (x, y) on into float rows (any stride).
void download_halves(cl_command_queue queue, const TextureHolder& texture, std::uint8_t* to, std::int64_t stride,
                     std::uint64_t width, std::uint64_t height, std::uint64_t origin_x, std::uint64_t origin_y) {
  const MappedTexture mapped(queue, texture.get_memory(), CL_MAP_READ, width, height, origin_x, origin_y);
  for_row_bands(height, width * kPixelBytes, [&](std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t y = first; y < end; ++y) {
      halves_to_floats(reinterpret_cast<const std::uint16_t*>(mapped.row(y)),
                       to + static_cast<std::int64_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    }
  });
}

}  // namespace

void set_host_half_conversion(bool allowed) { host_conversion_allowed.store(allowed); }

Rgba2Texture::Rgba2Texture(cl_command_queue command_queue, const float* buffer, std::uint64_t width,
                           std::uint64_t height, bool device_buffer, bool half_float, const std::string& kernel_name,
                           bool wait_until_completed, const std::string& library_path, std::int64_t row_bytes)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      device_buffer_(device_buffer),
      half_float_(half_float),
      custom_kernel_(kernel_name != default_kernel_name) {
  set(buffer, width, height, device_buffer, row_bytes);
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const { return texture_; }

void Rgba2Texture::set(const float* buffer, std::uint64_t width, std::uint64_t height, bool device_buffer,
                       std::int64_t row_bytes) {
  device_buffer_ = device_buffer;
  if (buffer == nullptr) return;
  if (width == 0 || height == 0) {
    throw std::runtime_error("Rgba2Texture: the frame is empty (" + std::to_string(width) + " x " +
                             std::to_string(height) + ")");
  }
  const std::int64_t stride = resolve_row_bytes(row_bytes, width, device_buffer, "Rgba2Texture");
  const std::int64_t tight = tight_row_bytes(width);
  const std::uint64_t staging_length = static_cast<std::uint64_t>(tight) * height;
  width_ = width;
  height_ = height;
  host_rows_ = nullptr;
  texture_.reset();

  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = 1;
  desc.channels = 4;
  desc.pixel_format = half_float_ ? TextureDesc::half_float : TextureDesc::float32;
  desc.type = TextureDesc::texture_2d;
  desc.mem_flags = TextureDesc::read_write;

  // The staging buffers and the texture come from the frame pool: the next frame of the same size
  // reuses them instead of allocating (and faulting in) new ones.
  std::shared_ptr<MemoryHolder> memory;
  if (device_buffer) {
    cl_mem host_buffer = reinterpret_cast<cl_mem>(const_cast<float*>(buffer));
    memory = MemoryHolder::Make(get_command_queue(), host_buffer);
    const std::uint64_t needed = static_cast<std::uint64_t>(stride) * (height - 1) + static_cast<std::uint64_t>(tight);
    if (memory->get_length() < needed) {
      throw std::runtime_error("Rgba2Texture: the device buffer holds " + std::to_string(memory->get_length()) +
                               " bytes, the image needs " + std::to_string(needed));
    }
    if (half_float_ && !custom_kernel_ && host_converts_halves(get_command_queue())) {
      auto texture = frame_pool::texture(get_command_queue(), desc);
      const MappedBuffer rows(get_command_queue(), host_buffer, CL_MAP_READ, needed);
      upload_halves(get_command_queue(), *texture, rows.data(), stride, width, height);
      texture_ = std::move(texture);
      return;
    }
    if (!half_float_ && !custom_kernel_ && host_copies_floats(get_command_queue())) {
      auto texture = frame_pool::texture(get_command_queue(), desc);
      const MappedBuffer rows(get_command_queue(), host_buffer, CL_MAP_READ, needed);
      upload_floats(get_command_queue(), *texture, rows.data(), stride, width, height);
      texture_ = std::move(texture);
      return;
    }
    if (stride != tight) {
      auto packed = frame_pool::buffer(get_command_queue(), staging_length);
      copy_buffer_rows(get_command_queue(), memory->get_memory(), stride, packed->get_memory(), tight,
                       static_cast<std::uint64_t>(tight), height);
      memory = packed;
    }
  } else {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
    if (half_float_ && !custom_kernel_ && host_converts_halves(get_command_queue())) {
      auto texture = frame_pool::texture(get_command_queue(), desc);
      upload_halves(get_command_queue(), *texture, bytes, stride, width, height);
      texture_ = std::move(texture);
      host_rows_ = bytes;
      host_stride_ = stride;
      return;
    }
    if (!half_float_ && !custom_kernel_ && host_copies_floats(get_command_queue())) {
      auto texture = frame_pool::texture(get_command_queue(), desc);
      upload_floats(get_command_queue(), *texture, bytes, stride, width, height);
      texture_ = std::move(texture);
      host_rows_ = bytes;
      host_stride_ = stride;
      return;
    }
    // The kernel reads 32-bit floats, so the staging buffer holds the host image's floats whatever
    // the texture's pixel format.
    memory = frame_pool::buffer(get_command_queue(), staging_length);
    if (stride > 0) {
      write_buffer_rows(get_command_queue(), memory->get_memory(), bytes, stride, static_cast<std::uint64_t>(tight),
                        height);
    } else {
      // Rows going up in memory: packed top row first on the host, then written at once.
      std::vector<std::uint8_t> packed(staging_length);
      for (std::uint64_t y = 0; y < height; ++y) {
        std::memcpy(packed.data() + y * static_cast<std::uint64_t>(tight),
                    bytes + static_cast<std::int64_t>(y) * stride, static_cast<std::size_t>(tight));
      }
      write_buffer_rows(get_command_queue(), memory->get_memory(), packed.data(), tight,
                        static_cast<std::uint64_t>(tight), height);
    }
  }

  texture_ = frame_pool::texture(get_command_queue(), desc);
  const std::shared_ptr<TextureHolder> texture = texture_;
  execute([&](CommandEncoder& encoder) {
    encoder.set(*memory, 0);
    encoder.set(*texture, 1);
    return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
  });
}

bool Rgba2Texture::rewrite(const TextureHolder& texture) const {
  if (host_rows_ == nullptr || !texture_) {
    return false;
  }
  const TextureDesc& made = texture_->get_desc();
  const TextureDesc& target = texture.get_desc();
  if (target.width != made.width || target.height != made.height || target.depth > 1 ||
      target.channels != made.channels || target.pixel_format != made.pixel_format) {
    return false;
  }
  if (half_float_) {
    upload_halves(get_command_queue(), texture, host_rows_, host_stride_, width_, height_);
  } else {
    upload_floats(get_command_queue(), texture, host_rows_, host_stride_, width_, height_);
  }
  return true;
}

RgbaFromTexture::RgbaFromTexture(cl_command_queue command_queue, float* buffer,
                                 const std::shared_ptr<TextureHolder>& texture, bool device_buffer, bool half_float,
                                 const std::string& kernel_name, bool wait_until_completed,
                                 const std::string& library_path, std::int64_t row_bytes, std::uint64_t host_width,
                                 std::uint64_t host_height, std::uint64_t origin_x, std::uint64_t origin_y)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      device_buffer_(device_buffer),
      half_float_(half_float),
      custom_kernel_(kernel_name != default_kernel_name) {
  if (buffer == nullptr) {
    throw std::runtime_error("RgbaFromTexture: no output buffer");
  }
  if (!texture) {
    throw std::runtime_error("RgbaFromTexture: no texture to read");
  }
  const std::uint64_t width = texture->get_width();
  const std::uint64_t height = texture->get_height();
  if (origin_x >= width || origin_y >= height) return;
  // Only the part inside both the texture (from the origin on) and the host image is written.
  const std::uint64_t from_width = width - origin_x;
  const std::uint64_t from_height = height - origin_y;
  const std::uint64_t copy_width = host_width == 0 ? from_width : std::min(from_width, host_width);
  const std::uint64_t copy_height = host_height == 0 ? from_height : std::min(from_height, host_height);
  if (copy_width == 0 || copy_height == 0) return;
  const std::int64_t stride =
      resolve_row_bytes(row_bytes, host_width == 0 ? from_width : host_width, device_buffer, "RgbaFromTexture");
  const std::int64_t tight = tight_row_bytes(width);
  const std::int64_t copy_row = tight_row_bytes(copy_width);
  const std::uint64_t packed_length = static_cast<std::uint64_t>(tight) * height;
  // Where the origin lies in the texture's tightly packed rows.
  const std::uint64_t origin_bytes = origin_x * kPixelBytes;
  // The texture's rows land in the host image as they are only when both have the same layout.
  const bool direct = stride == tight && copy_width == width && copy_height == height && origin_x == 0 && origin_y == 0;
  const bool float_texture = texture->get_pixel_format() == TextureDesc::float32 && texture->get_channels() == 4;

  // A half RGBA texture the host converts itself (see host_converts_halves).
  const auto host_converts = [&](const TextureHolder& from) {
    return from.get_channels() == 4 && from.get_depth() <= 1 && from.get_pixel_format() == TextureDesc::half_float &&
           host_converts_halves(get_command_queue());
  };

  // Runs the kernel from the texture into `memory` (tightly packed floats).
  auto convert = [&](const MemoryHolder& memory) {
    execute([&](CommandEncoder& encoder) {
      encoder.set(*texture, 0);
      encoder.set(memory, 1);
      return CommandEncoder::Size{width, height, texture->get_depth()};
    });
  };

  if (!device_buffer) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
    if (!custom_kernel_ && host_converts(*texture)) {
      download_halves(get_command_queue(), *texture, bytes, stride, copy_width, copy_height, origin_x, origin_y);
      return;
    }
    if (stride > 0) {
      // Straight into the host rows, only inside both images.
      if (float_texture) {
        read_texture_rows(*texture, bytes, stride, copy_width, copy_height, origin_x, origin_y);
      } else {
        // Half (or integer) pixels are converted to float on the GPU; their raw bytes never reach
        // the float image.
        auto staging = frame_pool::buffer(get_command_queue(), packed_length);
        convert(*staging);
        read_buffer_rows(get_command_queue(), staging->get_memory(), tight, bytes, stride,
                         static_cast<std::uint64_t>(copy_row), copy_height, origin_bytes, origin_y);
      }
      return;
    }
    // Rows going up in memory: the packed rows come to the host first, then go row by row.
    std::vector<std::uint8_t> packed(packed_length);
    if (float_texture) {
      check_error(texture->get_contents(packed.data(), packed_length), "RgbaFromTexture: unable to read the texture");
    } else {
      auto staging = frame_pool::buffer(get_command_queue(), packed_length);
      convert(*staging);
      check_error(staging->get_contents(packed.data(), packed_length),
                  "RgbaFromTexture: unable to read the converted pixels");
    }
    for (std::uint64_t y = 0; y < copy_height; ++y) {
      std::memcpy(bytes + static_cast<std::int64_t>(y) * stride,
                  packed.data() + (origin_y + y) * static_cast<std::uint64_t>(tight) + origin_bytes,
                  static_cast<std::size_t>(copy_row));
    }
    return;
  }

  cl_mem host_buffer = reinterpret_cast<cl_mem>(buffer);
  auto target = MemoryHolder::Make(get_command_queue(), host_buffer);
  const std::uint64_t needed =
      static_cast<std::uint64_t>(stride) * (copy_height - 1) + static_cast<std::uint64_t>(copy_row);
  if (target->get_length() < needed) {
    throw std::runtime_error("RgbaFromTexture: the device buffer holds " + std::to_string(target->get_length()) +
                             " bytes, the image needs " + std::to_string(needed));
  }
  if (!custom_kernel_ && host_converts(*texture)) {
    const MappedBuffer rows(get_command_queue(), host_buffer, CL_MAP_WRITE, needed);
    download_halves(get_command_queue(), *texture, rows.data(), stride, copy_width, copy_height, origin_x, origin_y);
    return;
  }
  std::shared_ptr<MemoryHolder> packed = target;
  if (!direct) {
    packed = frame_pool::buffer(get_command_queue(), packed_length);
  }
  if (!custom_kernel_ && !half_float_ && float_texture) {
    check_error(texture->copy_to_memory(packed->get_memory()), "RgbaFromTexture: unable to copy the texture");
  } else {
    convert(*packed);
  }
  if (!direct) {
    copy_buffer_rows(get_command_queue(), packed->get_memory(), tight, target->get_memory(), stride,
                     static_cast<std::uint64_t>(copy_row), copy_height, origin_bytes, origin_y);
  }
}

}  // namespace korvesta
