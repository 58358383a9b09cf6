#pragma once

// One fetched host image and the checks and copies the render entry makes on host images. Pixels
// of a host image are only ever touched inside its bounds, row by row with its own row stride; the
// region a render touches is the intersection of the source bounds, the output bounds and the
// render window.

#include <CL/cl.h>

#include <memory>
#include <optional>
#include <string>

#include "ofxs/ImageEffect.h"

namespace korvesta::ofx {

struct HostImage {
  HostImage() = default;
  // Takes ownership of `image` (may be null).
  explicit HostImage(OFX::Image* image);

  std::shared_ptr<OFX::Image> image;
  OfxRectI bounds{};
  int width = 0;
  int height = 0;
  int row_bytes = 0;

  // The image's pixel data (a cl_mem for an OpenCL buffer render), or null.
  void* data() const { return image ? image->getPixelData() : nullptr; }
  // Host memory: the address of pixel (x, y), which must lie inside the bounds. A byte address: a
  // host may give row strides that are no multiple of 4, where no float pointer may be formed.
  unsigned char* pixel(int x, int y) const;
  // Whether every row starts on a float boundary, so rows may be read and written as floats.
  bool float_aligned() const;
};

// What the render entry checks of an image before it touches it.
struct ImageFacts {
  bool present = false;
  bool has_data = false;
  OFX::BitDepthEnum depth = OFX::eBitDepthNone;
  OFX::PixelComponentEnum components = OFX::ePixelComponentNone;
  OfxRectI bounds{};
  int row_bytes = 0;
  bool device_buffer = false;
};
ImageFacts facts_of(const HostImage& image, bool device_buffer);

struct ImageProblem {
  OfxStatus status;
  std::string message;
};

// Why the two images cannot be rendered, or nothing when they can: missing images or pixels
// (kOfxStatFailed), a depth or component layout other than float RGBA or a source unlike the output
// (kOfxStatErrUnsupported), bounds or row strides that do not describe an image (kOfxStatFailed).
std::optional<ImageProblem> check_render_images(const ImageFacts& source, const ImageFacts& output);

OfxRectI intersect(const OfxRectI& a, const OfxRectI& b);
bool is_empty(const OfxRectI& rect);
int rect_width(const OfxRectI& rect);
int rect_height(const OfxRectI& rect);

// Copies `region` (inside both images) from source to output: host memory row by row, OpenCL
// buffers with one rectangular copy on `queue` (which must be non-null then).
void copy_region(const HostImage& source, const HostImage& output, const OfxRectI& region, bool device_buffer,
                 cl_command_queue queue);

// Rectangular copy between two OpenCL buffers laid out as images with positive row strides;
// `region` is in pixels, each origin relative to its buffer's first pixel. Throws std::runtime_error.
void copy_buffer_rect(cl_command_queue queue, cl_mem from, int from_x, int from_y, int from_row_bytes, cl_mem to,
                      int to_x, int to_y, int to_row_bytes, int width, int height);

}  // namespace korvesta::ofx
