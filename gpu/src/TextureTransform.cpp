/*
 * Makes cropped, mirrored and quarter-turned copies of a texture on the device. Each operation
 * checks its source, works out the description of the result and passes it, with its own kernel
 * arguments, to one shared routine that allocates the destination, launches the kernel and returns
 * the new texture. The overloads without a pixel format take it from the source, so they have to
 * check the pointer themselves before calling the full version. The result is created on the
 * source's command queue.
 */
#include "korvesta/gpu/TextureTransform.h"

#include <cmath>
#include <stdexcept>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

using Binder = std::function<void(CommandEncoder& encoder)>;

// One launch of `kernel_name` from `source` into a new texture of `desc`; `bind` adds the
// operation's own arguments from index 2.
std::shared_ptr<TextureHolder> launch_copy(const std::shared_ptr<TextureHolder>& source, const TextureDesc& desc,
                                           const std::string& kernel_name, const Binder& bind) {
  const cl_command_queue queue = source->get_command_queue();
  auto function = std::make_shared<Function>(queue, kernel_name, default_wait_until_completed, std::string());
  auto destination = TextureHolder::Make(queue, desc);
  // The destination exists before the launch because its size sets the grid: one work item per
  // destination texel, whatever the size of the source.
  function->execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    bind(encoder);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
  });
  return destination;
}

// Works on a copy of the source's description and replaces the format alone, so the other fields
// carry over to the result unless the caller changes them.
TextureDesc desc_with_format(const TextureHolder& source, TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source.get_desc();
  desc.pixel_format = pixel_format;
  return desc;
}

void require_source(const std::shared_ptr<TextureHolder>& source, const char* operation) {
  if (!source) throw std::runtime_error(std::string(operation) + ": no source texture");
}

}  // namespace

// Margins are fractions of the source size, cut separately from each side. A width of 101 with
// left and right at 0.1 loses floor(10.1) = 10 texels on each side and leaves 81. A negative
// margin enlarges the result: left at -0.25 on a width of 100 gives an origin of -25 and, with
// right at 0, a width of 125.
std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom,
                                                   TextureDesc::PixelFormat pixel_format) {
  require_source(source, "Crop");
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) {
    throw std::invalid_argument("Crop margins must be finite");
  }
  TextureDesc desc = desc_with_format(*source, pixel_format);
  // Single precision, as the margins are given.
  const float width = static_cast<float>(desc.width);
  const float height = static_cast<float>(desc.height);
  // Rounding goes towards minus infinity, so a positive cut never exceeds its fraction, while
  // -0.125 of 100 becomes -13 rather than -12. The counts are signed so that negative cuts and
  // oversized margins stay visible in the subtraction below.
  const auto cut_left = static_cast<std::int64_t>(std::floor(width * left));
  const auto cut_right = static_cast<std::int64_t>(std::floor(width * right));
  const auto cut_top = static_cast<std::int64_t>(std::floor(height * top));
  const auto cut_bottom = static_cast<std::int64_t>(std::floor(height * bottom));
  const std::int64_t new_width = static_cast<std::int64_t>(desc.width) - cut_left - cut_right;
  const std::int64_t new_height = static_cast<std::int64_t>(desc.height) - cut_top - cut_bottom;
  // An exactly empty result is a null pointer, not an error, so callers must check for it. This
  // test comes first: a zero in one dimension returns null even when the other is negative.
  if (new_width == 0 || new_height == 0) return {};
  if (new_width < 0 || new_height < 0) {
    throw texture::memory_exception("Crop margins leave no texture: " + std::to_string(new_width) + " x " +
                                    std::to_string(new_height));
  }
  desc.width = static_cast<std::uint64_t>(new_width);
  desc.height = static_cast<std::uint64_t>(new_height);
  const auto origin_left = static_cast<std::int32_t>(cut_left);
  const auto origin_top = static_cast<std::int32_t>(cut_top);
  return launch_copy(source, desc, "kernel_crop", [&](CommandEncoder& encoder) {
    encoder.set(origin_left, 2);
    encoder.set(origin_top, 3);
  });
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom) {
  require_source(source, "Crop");
  return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                                   TextureDesc::PixelFormat pixel_format) {
  // The two directions are separate bits of the mode, so a mode with both set turns on both kernel
  // flags.
  require_source(source, "Flip");
  const bool horizon = (mode & flip_horizontal) != 0;
  const bool vertical = (mode & flip_vertical) != 0;
  return launch_copy(source, desc_with_format(*source, pixel_format), "kernel_flip", [&](CommandEncoder& encoder) {
    encoder.set(horizon, 2);
    encoder.set(vertical, 3);
  });
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode) {
  require_source(source, "Flip");
  return Flip(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode, TextureDesc::PixelFormat pixel_format) {
  require_source(source, "Rotate90");
  // Other modes would swap the size without turning the image.
  if (mode != rotate_none && mode != rotate_quarter_1 && mode != rotate_quarter_2) {
    throw std::invalid_argument("Rotate90 mode must be 0, 1 or 2: " + std::to_string(static_cast<int>(mode)));
  }
  TextureDesc desc = desc_with_format(*source, pixel_format);
  // A quarter turn exchanges the sides: 640 x 480 becomes 480 x 640. The grid follows the swapped
  // size, since it is taken from the destination.
  if (mode != rotate_none) std::swap(desc.width, desc.height);
  const auto up = static_cast<std::int32_t>(mode);
  return launch_copy(source, desc, "kernel_rotate90", [&](CommandEncoder& encoder) { encoder.set(up, 2); });
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode) {
  require_source(source, "Rotate90");
  return Rotate90(source, mode, source->get_pixel_format());
}

}  // namespace korvesta
