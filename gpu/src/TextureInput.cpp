/*
 * Turns encoded images, raw pixels or device memory into a four-channel texture in the pixel
 * format chosen at construction. Encoded data goes through decode(), which checks the header,
 * decodes with OpenCV and has convert() fix channel order, scale and element type; the result then
 * takes the same load_texture() path as raw pixels. Device memory has its own overload, which
 * copies on the queue. Failures come back as an Error, and the stored texture is replaced only
 * once a new one exists.
 */
#include "korvesta/gpu/TextureInput.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <exception>

#include "korvesta/base/ImageHeader.h"
#include "korvesta/gpu/Command.h"

namespace korvesta {

namespace impl {

class TextureInput : public ::korvesta::Command {
 public:
  TextureInput(cl_command_queue command_queue, TextureDesc::PixelFormat format)
      : Command(command_queue, true), pixel_format(format) {}

  TextureDesc::PixelFormat pixel_format;
  // Null until a load succeeds. Ownership is shared with callers of get_texture(), so a texture
  // they hold survives the next load.
  std::shared_ptr<TextureHolder> texture;
};

}  // namespace impl

namespace {

Error ok() { return Error(make_error_code(ErrorCode::ok)); }

Error not_supported(std::string message = {}) {
  return Error(make_error_code(ErrorCode::not_supported_format), std::move(message));
}

Error exception_error(const char* message) { return Error(make_error_code(ErrorCode::exception), message); }

// Scale of a decoded depth into a target pixel format: 0 when the depth is not supported.
double conversion_factor(int depth, TextureDesc::PixelFormat format) {
  const int column = format == TextureDesc::uint8 ? 0 : format == TextureDesc::uint16 ? 1 : 2;
  switch (depth) {
    case CV_8U:
    case CV_8S: {
      // 1/256 rather than 1/255: the scales stay powers of two, so 255 maps to 0.99609375.
      constexpr double factors[] = {1.0, 256.0, 1.0 / 256.0};
      return factors[column];
    }
    // A scaled value can land just past the top, and the saturating conversion brings it back:
    // 65535 / 256 = 255.996 rounds to 256 and is stored as 255 in uint8.
    case CV_16U: {
      constexpr double factors[] = {1.0 / 256.0, 1.0, 1.0 / 65536.0};
      return factors[column];
    }
    case CV_32S: {
      constexpr double factors[] = {1.0 / 65536.0, 1.0 / 256.0, 1.0 / 16777216.0};
      return factors[column];
    }
    // Float input is taken as 0 to 1: for uint8, 0.5 * 256 = 128, while 1.0 * 256 = 256 saturates
    // to 255.
    case CV_16F:
    case CV_32F:
    case CV_64F: {
      constexpr double factors[] = {256.0, 65536.0, 1.0};
      return factors[column];
    }
    default:
      return 0.0;
  }
}

// half_float and uint32 get 32-bit float here as an intermediate type; to_element_type() has to
// follow to reach the format's real elements.
int mat_type_of(TextureDesc::PixelFormat format) {
  switch (format) {
    case TextureDesc::uint8: return CV_8UC4;
    case TextureDesc::uint16: return CV_16UC4;
    default: return CV_32FC4;
  }
}

// Turns float RGBA pixels into the element type of the half-float and 32-bit unsigned formats;
// the other formats are already in their element type.
cv::Mat to_element_type(const cv::Mat& rgba, TextureDesc::PixelFormat format) {
  if (format == TextureDesc::half_float) {
    cv::Mat half;
    rgba.convertTo(half, CV_16FC4);
    return half;
  }
  if (format == TextureDesc::uint32) {
    // OpenCV has no 32-bit unsigned matrix type: round and saturate element by element.
    cv::Mat words(rgba.rows, rgba.cols, CV_32SC4);
    for (int y = 0; y < rgba.rows; ++y) {
      const float* in = rgba.ptr<float>(y);
      auto* out = reinterpret_cast<std::uint32_t*>(words.ptr(y));
      for (int x = 0; x < rgba.cols * 4; ++x) out[x] = cv::saturate_cast<unsigned>(in[x]);
    }
    return words;
  }
  return rgba;
}

// The decoded image in place: RGBA, the table's scale, the element type of `format`.
Error convert(cv::Mat& image, TextureDesc::PixelFormat format) {
  // Taken from the decoded depth before any detour through float: a signed 8-bit image going to
  // float32 still scales by 1/256, not by the 1.0 of float input.
  const double factor = conversion_factor(image.depth(), format);
  if (factor == 0.0) return not_supported("Image pixel depth is not supported");

  const int channels = image.channels();
  if (channels != 1 && channels != 3 && channels != 4) return not_supported("Image channels depth is not supported");

  // The colour conversion takes 8-bit, 16-bit unsigned and 32-bit float data only. The other depths
  // of the table go through float with their values unchanged; the alpha it adds is then set to
  // the full value of the decoded depth, as the conversion gives the depths it takes.
  const int depth = image.depth();
  const bool direct = depth == CV_8U || depth == CV_16U || depth == CV_32F;
  cv::Mat source = image;
  if (!direct) image.convertTo(source, CV_MAKETYPE(CV_32F, channels));

  cv::Mat rgba;
  // OpenCV decodes colour as BGR, so red and blue change places. Grey is repeated into three
  // channels, and an alpha channel already present is kept.
  switch (channels) {
    case 1: cv::cvtColor(source, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(source, rgba, cv::COLOR_BGR2RGBA); break;
    default: cv::cvtColor(source, rgba, cv::COLOR_BGRA2RGBA); break;
  }
  // For float data cvtColor adds alpha 1.0, which the scale would shrink to 1/256 for a signed
  // 8-bit image going to float32. With 127 it becomes 127 / 256 = 0.49609375, the same as a full
  // colour value.
  if (!direct && channels != 4) {
    const float full = depth == CV_8S ? 127.0f : depth == CV_32S ? 2147483647.0f : 1.0f;
    cv::Mat alpha(rgba.size(), CV_32FC1, cv::Scalar(full));
    const int into_alpha[] = {0, 3};
    cv::mixChannels(&alpha, 1, &rgba, 1, into_alpha, 1);
  }
  cv::Mat scaled;
  rgba.convertTo(scaled, mat_type_of(format), factor, 0.0);
  image = to_element_type(scaled, format);
  return ok();
}

// Overlays and LUT images: an overlay covers a frame of up to 8K, a LUT image is at most 4096 wide.
constexpr ImageLimits texture_image_limits{16384, std::uint64_t{1} << 26};

Error decode(const std::vector<std::uint8_t>& data, TextureDesc::PixelFormat format, cv::Mat& image) {
  try {
    // cv::imdecode asserts on an empty buffer; an empty input is no image either.
    if (data.empty()) return exception_error("Image buffer is empty");
    // Only the formats whose header was read reach the decoder, and only at a size this use takes.
    if (const auto header = check_image_header(data, texture_image_limits); !header) {
      return exception_error(("Image could not be decoded: " + header.error().get_message()).c_str());
    }
    // Keeps the stored depth and alpha, from which convert() picks its scale and channel handling;
    // the default mode would reduce the image to 8-bit BGR. It also leaves EXIF orientation
    // unapplied.
    image = cv::imdecode(data, cv::IMREAD_UNCHANGED);
    if (image.empty()) return exception_error("Image could not be decoded");
    return convert(image, format);
  } catch (const std::exception& e) {
    return exception_error(e.what());
  }
}

// Depth is tested first: height 1 with depth 4 is 3D. A 4096 x 1 image with depth 0 or 1 is 1D,
// and the rest are 2D.
TextureDesc::Type texture_type(std::size_t height, std::size_t depth) {
  if (depth >= 2) return TextureDesc::texture_3d;
  return height == 1 ? TextureDesc::texture_1d : TextureDesc::texture_2d;
}

}  // namespace

TextureInput::TextureInput(cl_command_queue command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

TextureInput::~TextureInput() = default;

std::shared_ptr<TextureHolder> TextureInput::get_texture() const { return impl_->texture; }
std::shared_ptr<TextureHolder> TextureInput::get_texture() { return impl_->texture; }

TextureDesc::PixelFormat TextureInput::get_pixel_format() const { return impl_->pixel_format; }
cl_command_queue TextureInput::get_command_queue() const { return impl_->get_command_queue(); }

Error TextureInput::load_from_data(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr && length != 0) return exception_error("Image buffer is null");
  return load_from_data(std::vector<std::uint8_t>(data, data + length));
}

Error TextureInput::load_from_data(const std::vector<std::uint8_t>& data) {
  // A local matrix is enough: TextureHolder::Make copies host pixels before it returns, so the
  // texture keeps no pointer into it.
  cv::Mat image;
  if (Error error = decode(data, impl_->pixel_format, image)) return error;
  // Converted images are continuous, so the data pointer covers the whole image.
  return TextureInput::load_from_image(image.data, static_cast<std::size_t>(image.cols),
                                       static_cast<std::size_t>(image.rows), 1);
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& pixels,
                                 std::size_t& width, std::size_t& height, std::size_t& channels) const {
  return decode_image(data, impl_->pixel_format, pixels, width, height, channels);
}

// Makes no texture and needs no queue. On success channels is 4 and pixels holds raw elements of
// pixel_format: a 2 x 2 half_float image gives 2 * 2 * 8 = 32 bytes. If decoding fails, the
// outputs keep their former values.
Error TextureInput::decode_image(const std::vector<std::uint8_t>& data, TextureDesc::PixelFormat pixel_format,
                                 std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                                 std::size_t& channels) {
  cv::Mat image;
  if (Error error = decode(data, pixel_format, image)) return error;
  width = static_cast<std::size_t>(image.cols);
  height = static_cast<std::size_t>(image.rows);
  channels = static_cast<std::size_t>(image.channels());
  const std::size_t bytes = image.total() * image.elemSize();
  pixels.assign(image.data, image.data + bytes);
  return ok();
}

Error TextureInput::save_to_data(std::vector<std::uint8_t>&) const { return not_supported(); }
Error TextureInput::save_to_image(std::vector<float>&, std::size_t&, std::size_t&) const { return not_supported(); }
Error TextureInput::save_to_image(std::vector<float>&, std::size_t&, std::size_t&, std::size_t&) const {
  return not_supported();
}

Error TextureInput::load_from_image(const void* pixels, std::size_t width, std::size_t height) {
  return load_from_image(pixels, width, height, 1);
}

// Takes pixels as they are: RGBA, tightly packed and already in this input's pixel format. A null
// pointer is passed on and gives a texture with no initial pixels.
Error TextureInput::load_from_image(const void* pixels, std::size_t width, std::size_t height, std::size_t depth) {
  return load_texture(pixels, texture_desc(width, height, depth, texture_type(height, depth)));
}

TextureDesc TextureInput::texture_desc(std::size_t width, std::size_t height, std::size_t depth,
                                       TextureDesc::Type type) const {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  // The image behind the texture is RGBA, so with 4 here the lengths computed from the description
  // match its storage.
  desc.channels = 4;
  desc.pixel_format = impl_->pixel_format;
  desc.type = type;
  desc.mem_flags = TextureDesc::read_write;
  return desc;
}

Error TextureInput::load_texture(const void* pixels, const TextureDesc& desc) {
  std::shared_ptr<TextureHolder> texture;
  try {
    texture = TextureHolder::Make(impl_->get_command_queue(), desc, pixels);
  } catch (const std::exception& e) {
    return exception_error(e.what());
  }
  if (!texture) return not_supported("Texture could not be created from the image");
  impl_->texture = std::move(texture);
  return ok();
}

// Success means the copy is queued, not finished, so the buffer's contents have to stay unchanged
// until the queue has run it.
Error TextureInput::load_texture(const std::shared_ptr<MemoryHolder>& buffer, const TextureDesc& desc) {
  if (!buffer || buffer->get_memory() == nullptr) return not_supported("Image buffer is undefined");
  // A 1920 x 1080 float32 image needs 1920 * 1080 * 1 * 4 * 4 = 33177600 bytes. A longer buffer is
  // fine, since the copy starts at offset 0 and takes only the image's size.
  const std::uint64_t needed =
      desc.width * desc.height * desc.depth * desc.channels * TextureDesc::bytes_per_channel(desc.pixel_format);
  if (buffer->get_length() < needed) return not_supported("Image buffer is smaller than the image");
  std::shared_ptr<TextureHolder> texture;
  try {
    texture = TextureHolder::Make(impl_->get_command_queue(), desc, buffer->get_memory(), true);
  } catch (const std::exception& e) {
    return exception_error(e.what());
  }
  if (!texture) return not_supported("Texture could not be created from the image");
  impl_->texture = std::move(texture);
  return ok();
}

Error TextureInput::load_from_image(const std::vector<float>& pixels, std::size_t width, std::size_t height) {
  // Counts whole pixels of four floats: 17 floats are 4 pixels, enough for 2 x 2 but not for 5 x
  // 1.
  if (pixels.size() / 4 < width * height) return not_supported("Image buffer is smaller than the image");
  if (impl_->pixel_format == TextureDesc::float32) return load_from_image(pixels.data(), width, height, 1);
  try {
    // Wraps the caller's floats without copying. The const_cast holds because this matrix is only
    // read: convertTo() writes into converted.
    cv::Mat rgba(static_cast<int>(height), static_cast<int>(width), CV_32FC4, const_cast<float*>(pixels.data()));
    cv::Mat converted;
    // No scale is applied, unlike for decoded images: for uint8 a value of 200.0 becomes 200 and
    // 1.0 becomes 1, so the floats have to be in the target's own range.
    rgba.convertTo(converted, mat_type_of(impl_->pixel_format));
    converted = to_element_type(converted, impl_->pixel_format);
    return load_from_image(converted.data, width, height, 1);
  } catch (const std::exception& e) {
    return exception_error(e.what());
  }
}

Error TextureInput::load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                                    std::size_t height) {
  return load_from_image(buffer, width, height, 1);
}

Error TextureInput::load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                                    std::size_t height, std::size_t depth) {
  return load_texture(buffer, texture_desc(width, height, depth, texture_type(height, depth)));
}

// Cube loads are refused before anything is touched, so a texture loaded earlier stays in place.
Error TextureInput::load_from_cube(const float*, std::size_t) {
  return not_supported("Texture input does not load cubes");
}

Error TextureInput::load_from_cube(const std::shared_ptr<MemoryHolder>&, std::size_t) {
  return not_supported("Texture input does not load cubes");
}

}  // namespace korvesta
