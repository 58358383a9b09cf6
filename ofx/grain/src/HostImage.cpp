/*
 * Gathers what the render needs to know about a host image, rejects images it cannot handle, and
 * copies pixel rectangles between two of them. Facts are taken from each image first, and the
 * check then works on those plain values without touching pixels. Addressing and copying test
 * neither format nor stride, so they rely on that check having passed. Rectangles are half-open
 * and in the host's pixel coordinates, which need not start at zero. For a device buffer the data
 * pointer is an OpenCL handle rather than an address, so copies split into a queue path and a
 * row-by-row memory path.
 */
#include "korvesta/ofx/grain/HostImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace korvesta::ofx {

namespace {
constexpr int rgba_float_bytes = 4 * static_cast<int>(sizeof(float));
}  // namespace

HostImage::HostImage(OFX::Image* fetched) : image(fetched) {
  if (image) {
    bounds = image->getBounds();
    width = bounds.x2 - bounds.x1;
    height = bounds.y2 - bounds.y1;
    row_bytes = image->getRowBytes();
  }
}

// Only for host memory. The offset is signed because a negative stride makes rows run downwards in
// memory. With bounds starting at (10, 20) and 1024 bytes per row, pixel (12, 21) lies at 1 * 1024
// + 2 * 16 = 1056 bytes.
unsigned char* HostImage::pixel(int x, int y) const {
  auto* base = static_cast<unsigned char*>(data());
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y - bounds.y1) * row_bytes +
                                static_cast<std::ptrdiff_t>(x - bounds.x1) * rgba_float_bytes;
  return base + offset;
}

// With base and stride both multiples of the float alignment, every row starts aligned too.
bool HostImage::float_aligned() const {
  return reinterpret_cast<std::uintptr_t>(data()) % alignof(float) == 0 && row_bytes % alignof(float) == 0;
}

ImageFacts facts_of(const HostImage& image, bool device_buffer) {
  ImageFacts facts;
  facts.device_buffer = device_buffer;
  if (!image.image) {
    return facts;
  }
  facts.present = true;
  facts.has_data = image.data() != nullptr;
  facts.depth = image.image->getPixelDepth();
  facts.components = image.image->getPixelComponents();
  facts.bounds = image.bounds;
  facts.row_bytes = image.row_bytes;
  return facts;
}

// Returns the first problem found, the source before the output, or nullopt when both pass.
std::optional<ImageProblem> check_render_images(const ImageFacts& source, const ImageFacts& output) {
  const struct {
    const ImageFacts& facts;
    const char* name;
  } images[] = {{source, "source"}, {output, "output"}};
  for (const auto& [facts, name] : images) {
    if (!facts.present) {
      return ImageProblem{kOfxStatFailed, std::string("the host delivered no ") + name + " image"};
    }
    if (!facts.has_data) {
      return ImageProblem{kOfxStatFailed, std::string("the ") + name + " image has no pixel data"};
    }
    if (facts.depth != OFX::eBitDepthFloat || facts.components != OFX::ePixelComponentRGBA) {
      return ImageProblem{kOfxStatErrUnsupported, std::string("the ") + name + " image is not float RGBA"};
    }
    // Widened before subtracting, since bounds of -2000000000 and 2000000000 would overflow an
    // int.
    const long long width = static_cast<long long>(facts.bounds.x2) - facts.bounds.x1;
    const long long height = static_cast<long long>(facts.bounds.y2) - facts.bounds.y1;
    if (width < 0 || height < 0) {
      return ImageProblem{kOfxStatFailed, std::string("the ") + name + " image has inverted bounds"};
    }
    // Rows may be padded, never overlap; OpenCL buffers always run bottom-up.
    const long long stride = std::llabs(static_cast<long long>(facts.row_bytes));
    // A width of 100 needs 1600 bytes per row, so 1664 passes and 1500 fails. An image without
    // pixels skips this test.
    if (width > 0 && height > 0 &&
        (stride < width * rgba_float_bytes || (facts.device_buffer && facts.row_bytes < 0))) {
      return ImageProblem{kOfxStatFailed, std::string("the ") + name + " image's row stride does not fit its width"};
    }
  }
  return std::nullopt;
}

OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
  OfxRectI r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  if (r.x2 < r.x1) {
    r.x2 = r.x1;
  }
  if (r.y2 < r.y1) {
    r.y2 = r.y1;
  }
  return r;
}

bool is_empty(const OfxRectI& rect) { return rect.x2 <= rect.x1 || rect.y2 <= rect.y1; }
int rect_width(const OfxRectI& rect) { return rect.x2 - rect.x1; }
int rect_height(const OfxRectI& rect) { return rect.y2 - rect.y1; }

// OpenCL takes x offsets and widths in bytes but y in rows. Offsets must not be negative, as they
// are cast to an unsigned type. The copy is only enqueued here, not waited for.
void copy_buffer_rect(cl_command_queue queue, cl_mem from, int from_x, int from_y, int from_row_bytes, cl_mem to,
                      int to_x, int to_y, int to_row_bytes, int width, int height) {
  const std::size_t from_origin[3] = {static_cast<std::size_t>(from_x) * rgba_float_bytes,
                                      static_cast<std::size_t>(from_y), 0};
  const std::size_t to_origin[3] = {static_cast<std::size_t>(to_x) * rgba_float_bytes, static_cast<std::size_t>(to_y),
                                    0};
  const std::size_t region[3] = {static_cast<std::size_t>(width) * rgba_float_bytes, static_cast<std::size_t>(height),
                                 1};
  const cl_int status =
      clEnqueueCopyBufferRect(queue, from, to, from_origin, to_origin, region, static_cast<std::size_t>(from_row_bytes),
                              0, static_cast<std::size_t>(to_row_bytes), 0, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("OpenCL buffer region copy failed: error " + std::to_string(status));
  }
}

// The region must lie inside both images; nothing here clips it. Its coordinates are shared, so
// each image subtracts its own origin: x 120 is column 120 in a source starting at 0 and column 20
// in an output starting at 100.
void copy_region(const HostImage& source, const HostImage& output, const OfxRectI& region, bool device_buffer,
                 cl_command_queue queue) {
  if (is_empty(region)) {
    return;
  }
  if (device_buffer) {
    if (queue == nullptr) {
      throw std::runtime_error("GPU processing mode should be enabled with OpenCL");
    }
    copy_buffer_rect(queue, static_cast<cl_mem>(source.data()), region.x1 - source.bounds.x1,
                     region.y1 - source.bounds.y1, source.row_bytes, static_cast<cl_mem>(output.data()),
                     region.x1 - output.bounds.x1, region.y1 - output.bounds.y1, output.row_bytes,
                     rect_width(region), rect_height(region));
    return;
  }
  const std::size_t row = static_cast<std::size_t>(rect_width(region)) * rgba_float_bytes;
  for (int y = region.y1; y < region.y2; ++y) {
    // memmove stays defined even if the two rows overlap in memory.
    std::memmove(output.pixel(region.x1, y), source.pixel(region.x1, y), row);
  }
}

}  // namespace korvesta::ofx
