/*
 * Loads colour lookup tables as square images or cubes, builds identity tables on the device and
 * converts tables from one shape to another. The input classes check the extent first and record
 * the table size only after a successful load. A conversion picks its kernel by source and target
 * shape, turns a Hald image into a cube if needed, fills an identity table of the target shape and
 * then overwrites that table with the converted values. Loaders report failure through Error,
 * while the constructors of the Hald, identity and conversion classes throw.
 */
#include "korvesta/gpu/CLut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/base/ImageHeader.h"

namespace korvesta {

namespace {

// The texture kind is the table's shape, also for single-level tables.
TextureDesc lut_desc(std::uint64_t width, std::uint64_t height, std::uint64_t depth, TextureDesc::Type type,
                     TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.channels = 4;
  desc.pixel_format = pixel_format;
  desc.type = type;
  // Read and write access is needed because the same table is written by one kernel and read by
  // another.
  desc.mem_flags = TextureDesc::read_write;
  return desc;
}

// The identity builders are never asked to compress.
const arma::fvec2 identity_compression = {1.0f, 0.0f};

// The launch extent for a kernel that fills the whole texture, one work item per texel.
CommandEncoder::Size size_of(const TextureHolder& texture) {
  return {texture.get_width(), texture.get_height(), texture.get_depth()};
}

// floor(sqrt(n)) in integers, exact for every size.
std::uint64_t integer_sqrt(std::uint64_t n) {
  // A double holds integers exactly only up to 2^53, so the root may come out one off for large
  // sizes; the two loops step it down or up until c*c <= n < (c+1)*(c+1). For example 63 gives 7
  // and 64 gives 8.
  auto c = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (c * c > n) --c;
  while ((c + 1) * (c + 1) <= n) ++c;
  return c;
}

// A square LUT image is c^3 texels wide and high for c levels a tile row (c^2 levels a channel).
// c from 2 to 16 covers every table in use; 16 gives 256 levels and a 256 MiB float cube, and the
// cube is what the image turns into, so a larger image is refused before anything is allocated.
constexpr std::uint64_t max_square_lut_levels = 16;

// An empty Error means the extent is accepted. The loop compares against each allowed side in
// turn: 512 x 512 matches at levels = 8 because 8*8*8 is 512, while 500 x 500 matches nothing and
// 512 x 256 fails because both sides must agree.
Error check_square_lut_extent(std::uint64_t width, std::uint64_t height, std::uint64_t depth = 1) {
  for (std::uint64_t levels = 2; levels <= max_square_lut_levels; ++levels) {
    const std::uint64_t side = levels * levels * levels;
    if (width == side && height == side && depth == 1) return {};
  }
  return Error(make_error_code(ErrorCode::not_supported_format),
               "Square LUT image of " + std::to_string(width) + " x " + std::to_string(height) +
                   (depth == 1 ? std::string() : " x " + std::to_string(depth)) +
                   " texels is not c^3 x c^3 for c from 2 to " + std::to_string(max_square_lut_levels));
}

// Only the header is parsed here, so an image of the wrong extent is turned away by its stated
// width and height before its pixels are decoded.
Error check_square_lut_data(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0) return {};  // the decoder answers for missing bytes
  const auto header = read_image_header(std::span<const std::uint8_t>(data, length));
  // The header's own message is kept, but under the general exception code, which tells an
  // unreadable header apart from a readable one with an unsupported extent.
  if (!header) return Error(make_error_code(ErrorCode::exception), header.error().get_message());
  return check_square_lut_extent(header->width, header->height);
}

}  // namespace

// ----- CLut ------------------------------------------------------------------------------------

std::size_t CLut::get_channels() const {
  // Answers 0 while no texture is loaded, so callers can ask before a load.
  auto texture = get_texture();
  return texture ? static_cast<std::size_t>(texture->get_channels()) : 0;
}

// Levels per channel for a square image of this width. The cube root gives the levels in a tile
// row and its square the table size: width 512 gives 8, then 64, and 64^3 equals the 512 * 512
// texels of the image. Rounding matters because cbrt may land just below the whole number and the
// cast would truncate it.
std::size_t CLut::square_lut_size(std::uint64_t width) {
  // std::round rounds half away from zero.
  const double levels = std::round(std::cbrt(static_cast<double>(width)));
  return static_cast<std::size_t>(levels * levels);
}

// ----- CLutSquareInput -------------------------------------------------------------------------

CLutSquareInput::CLutSquareInput(cl_command_queue command_queue)
    : TextureInput(command_queue, TextureDesc::float32) {}

std::shared_ptr<TextureHolder> CLutSquareInput::get_texture() const { return TextureInput::get_texture(); }
std::shared_ptr<TextureHolder> CLutSquareInput::get_texture() { return TextureInput::get_texture(); }

std::size_t CLutSquareInput::get_lut_size() const { return size_; }

// Passes the load result through and refreshes size_ only on success, reading the width from the
// texture that was loaded rather than from the caller's arguments. A failed load leaves the
// earlier size in place.
Error CLutSquareInput::update_size(Error result) {
  if (!result) {
    auto texture = TextureInput::get_texture();
    size_ = texture ? square_lut_size(texture->get_width()) : 0;
  }
  return result;
}

Error CLutSquareInput::load_from_data(const std::uint8_t* data, std::size_t length) {
  // The check comes before the base class is called, so a refused image leaves the texture and
  // size of an earlier load untouched. The other loaders below keep the same order.
  if (Error error = check_square_lut_data(data, length)) return error;
  return update_size(TextureInput::load_from_data(data, length));
}

Error CLutSquareInput::load_from_data(const std::vector<std::uint8_t>& data) {
  if (Error error = check_square_lut_data(data.data(), data.size())) return error;
  return update_size(TextureInput::load_from_data(data));
}

Error CLutSquareInput::load_from_image(const void* pixels, std::size_t width, std::size_t height) {
  // No depth is passed, so the check uses its default of 1.
  if (Error error = check_square_lut_extent(width, height)) return error;
  return update_size(TextureInput::load_from_image(pixels, width, height));
}

Error CLutSquareInput::load_from_image(const void* pixels, std::size_t width, std::size_t height,
                                       std::size_t depth) {
  // A square table is flat, so this overload accepts a depth of 1 and refuses any other, even when
  // width and height fit.
  if (Error error = check_square_lut_extent(width, height, depth)) return error;
  return update_size(TextureInput::load_from_image(pixels, width, height, depth));
}

Error CLutSquareInput::load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                                       std::size_t height) {
  // The extent is judged from the arguments alone; the buffer's own length is not looked at here.
  if (Error error = check_square_lut_extent(width, height)) return error;
  return update_size(TextureInput::load_from_image(buffer, width, height));
}

Error CLutSquareInput::load_from_image(const std::shared_ptr<MemoryHolder>& buffer, std::size_t width,
                                       std::size_t height, std::size_t depth) {
  if (Error error = check_square_lut_extent(width, height, depth)) return error;
  return update_size(TextureInput::load_from_image(buffer, width, height, depth));
}

// ----- CLutCubeInput ---------------------------------------------------------------------------

CLutCubeInput::CLutCubeInput(cl_command_queue command_queue) : TextureInput(command_queue, TextureDesc::float32) {}

std::shared_ptr<TextureHolder> CLutCubeInput::get_texture() const { return TextureInput::get_texture(); }
std::shared_ptr<TextureHolder> CLutCubeInput::get_texture() { return TextureInput::get_texture(); }

// The pointer carries no length, so the caller must supply size * size * size texels in the layout
// that texture_desc describes. A size of 32 means 32768 texels.
Error CLutCubeInput::load_from_cube(const float* texels, std::size_t size) {
  if (texels == nullptr || size == 0) {
    return Error(make_error_code(ErrorCode::not_supported_format), "Cube texels are undefined");
  }
  // Always a 3D texture, also for a single-level cube.
  Error result = load_texture(texels, texture_desc(size, size, size, TextureDesc::texture_3d));
  // Set only after a successful load, so size_ keeps describing the last table that loaded.
  if (!result) size_ = size;
  return result;
}

Error CLutCubeInput::load_from_cube(const std::shared_ptr<MemoryHolder>& buffer, std::size_t size) {
  // Only the size is tested here; unlike the overload above, the buffer pointer goes on to
  // load_texture as it is.
  if (size == 0) return Error(make_error_code(ErrorCode::not_supported_format), "Cube size is 0");
  Error result = load_texture(buffer, texture_desc(size, size, size, TextureDesc::texture_3d));
  if (!result) size_ = size;
  return result;
}

// ----- CLutHaldTo3DTransform -------------------------------------------------------------------

CLutHaldTo3DTransform::CLutHaldTo3DTransform(cl_command_queue command_queue, const CLut& source)
    : size_(source.get_lut_size()) {
  // The cube is made by reading the image back to the host and uploading the same texels, in the
  // same order, as a 3D texture. This works because a square image of side c^3 holds c^6 texels,
  // just as a cube of c^2 levels does: 512 * 512 and 64^3 are both 262144.
  auto texture = source.get_texture();
  if (!texture) throw std::runtime_error("Hald image has no texture");
  // The read-back below is into floats and counts four per texel, so another format or channel
  // count would break the arithmetic.
  if (texture->get_pixel_format() != TextureDesc::float32 || texture->get_channels() != 4) {
    throw std::runtime_error("Hald image is not an RGBA float texture");
  }
  std::vector<float> texels;
  if (Error error = texture->get_contents(texels)) {
    throw std::runtime_error("Hald image could not be read: " + error.get_message());
  }
  const std::uint64_t n = size_;
  // texels counts floats, so dividing by 4 gives RGBA texels. The upload reads n^3 of them from
  // the vector, and a shorter one would be read past its end. Extra texels are accepted and left
  // out.
  if (n == 0 || texels.size() / 4 < n * n * n) {
    throw std::runtime_error("Hald image holds fewer than " + std::to_string(n) + "^3 texels");
  }
  texture_ = TextureHolder::Make(command_queue, lut_desc(n, n, n, TextureDesc::texture_3d, TextureDesc::float32),
                                 texels.data());
}

// ----- identities ------------------------------------------------------------------------------

CLut1DIdentity::CLut1DIdentity(cl_command_queue command_queue, std::size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make1DLut", wait_until_completed, library_path), size_(size) {
  // The texture must exist before execute(), whose callback binds it as the kernel's output and
  // returns its extent as the launch size.
  texture_ = TextureHolder::Make(command_queue, lut_desc(size, 1, 1, TextureDesc::texture_1d, TextureDesc::float32));
  execute([this](CommandEncoder& encoder) {
    encoder.set(*texture_, 0);
    encoder.set(identity_compression, 1);
    return size_of(*texture_);
  });
}

CLut2DIdentity::CLut2DIdentity(cl_command_queue command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make2DLut", wait_until_completed, library_path), size_(options.size) {
  // Turns levels per channel into the image side: 64 levels give clevel 8 and side 512. The size
  // should be a perfect square, the only case in which side * side equals size^3.
  const std::uint64_t clevel = integer_sqrt(options.size);
  const std::uint64_t side = clevel * clevel * clevel;
  texture_ =
      TextureHolder::Make(command_queue, lut_desc(side, side, 1, TextureDesc::texture_2d, options.pixel_format));
  execute([this, clevel](CommandEncoder& encoder) {
    encoder.set(*texture_, 0);
    encoder.set(identity_compression, 1);
    // The kernel receives the levels per tile row, not the table size, as a 32-bit unsigned
    // integer.
    encoder.set(static_cast<std::uint32_t>(clevel), 2);
    return size_of(*texture_);
  });
}

CLut2DIdentity::CLut2DIdentity(cl_command_queue command_queue, std::size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{size, TextureDesc::float32}, wait_until_completed, library_path) {}

CLut3DIdentity::CLut3DIdentity(cl_command_queue command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make3DLut", wait_until_completed, library_path), size_(options.size) {
  // Texel count grows with the cube of the size: 64 levels take 262144 texels, 256 levels over 16
  // million.
  texture_ = TextureHolder::Make(command_queue,
                                 lut_desc(size_, size_, size_, TextureDesc::texture_3d, options.pixel_format));
  execute([this](CommandEncoder& encoder) {
    encoder.set(*texture_, 0);
    encoder.set(identity_compression, 1);
    return size_of(*texture_);
  });
}

CLut3DIdentity::CLut3DIdentity(cl_command_queue command_queue, std::size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{size, TextureDesc::float32}, wait_until_completed, library_path) {}

// ----- conversions -----------------------------------------------------------------------------

CLutTransformFunction::CLutTransformFunction(cl_command_queue command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
  // The destination must already hold an identity table, because its contents are the coordinates
  // at which the source is looked up; the launch then replaces them with the converted colours.
  // Both textures are required, so null is refused before either is dereferenced.
  if (!source || !destination) throw std::runtime_error("Unable to convert a LUT without textures: " + kernel_name);
  // The launch reads the identity from a copy: no launch reads and writes one image.
  const auto identity = TextureHolder::Make(command_queue, destination->get_desc());
  const std::size_t origin[3] = {0, 0, 0};
  // OpenCL wants 1 in the unused dimensions of a copy region, so a height or depth of 0 is raised
  // to 1. A 1D table of 256 levels copies {256, 1, 1}.
  const std::size_t region[3] = {destination->get_width(), std::max<std::size_t>(destination->get_height(), 1),
                                 std::max<std::size_t>(destination->get_depth(), 1)};
  // The copy is only enqueued and no event is kept, so its place before the launch rests on both
  // using one in-order queue. The status tells whether the enqueue was accepted, not whether the
  // copy has finished.
  if (clEnqueueCopyImage(command_queue, destination->get_memory(), identity->get_memory(), origin, origin, region, 0,
                         nullptr, nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Unable to copy the identity table for: " + kernel_name);
  }
  execute([&](CommandEncoder& encoder) {
    encoder.set(*identity, 0);
    encoder.set(*destination, 1);
    encoder.set(*source, 2);
    // The launch covers the destination, so the target table's size sets the work, whatever the
    // size of the source.
    return size_of(*destination);
  });
}

// Rows are source shapes and columns target shapes, indexed by the enumerators themselves, so
// lut_1d, lut_2d and lut_3d must stay 0, 1 and 2. A 2D source with a 3D target gives
// kernel_convert2DLut_to_3DLut. The reference points into a static table and stays valid after the
// call.
const std::string& CLutTransform::kernel_name(Type source, Type target) {
  static const std::array<std::array<std::string, 3>, 3> names = {{
      {"kernel_resample1DLut_to_1DLut", "kernel_convert1DLut_to_2DLut", "kernel_convert1DLut_to_3DLut"},
      {"kernel_convert2DLut_to_1DLut", "kernel_resample2DLut_to_2DLut", "kernel_convert2DLut_to_3DLut"},
      {"kernel_convert3DLut_to_1DLut", "kernel_convert3DLut_to_2DLut", "kernel_resample3DLut_to_3DLut"},
  }};
  // A Hald source is converted through its cube.
  const int row = source == lut_hald ? lut_3d : source;
  if (row < lut_1d || row > lut_3d) {
    throw std::invalid_argument("No LUT conversion from type " + std::to_string(static_cast<int>(source)));
  }
  // Only the source is remapped from Hald; a target has to be one of the three table shapes.
  // Without both range checks the lookup below could index outside the array.
  if (target < lut_1d || target > lut_3d) {
    throw std::invalid_argument("No LUT conversion to type " + std::to_string(static_cast<int>(target)));
  }
  return names[static_cast<std::size_t>(row)][static_cast<std::size_t>(target)];
}

CLutTransform::CLutTransform(cl_command_queue command_queue, const CLut& source, Type target, std::size_t size,
                             const KRVS_StreamSpace& space, int option, bool /*wait_until_completed*/,
                             const std::string& library_path)
    : size_(size != 0 ? size : source.get_lut_size()), type_(target), space_(space), option_(option) {
  const Type source_type = source.get_lut_type();
  // Looked up first, so an unsupported pair of types throws before any texture is read or
  // allocated.
  const std::string& name = kernel_name(source_type, target);

  std::unique_ptr<CLutHaldTo3DTransform> hald_cube;
  std::shared_ptr<TextureHolder> source_texture;
  if (source_type == lut_hald) {
    hald_cube = std::make_unique<CLutHaldTo3DTransform>(command_queue, source);
    // The cube is shared, so source_texture keeps it alive on its own account.
    source_texture = hald_cube->get_texture();
  } else {
    source_texture = source.get_texture();
  }
  if (!source_texture) throw std::runtime_error("Unable to convert a LUT without a texture");

  std::shared_ptr<CLut> identity;
  // The identity takes size_, which is the source's size when the caller passed 0. kernel_name()
  // has already refused other targets, so the default branch is reached only for lut_3d.
  switch (target) {
    case lut_1d: identity = std::make_shared<CLut1DIdentity>(command_queue, size_, false, std::string()); break;
    case lut_2d: identity = std::make_shared<CLut2DIdentity>(command_queue, size_, false, std::string()); break;
    default: identity = std::make_shared<CLut3DIdentity>(command_queue, size_, false, std::string()); break;
  }
  // The result and the identity are one texture: the conversion below writes its output over the
  // identity values, and texture_ keeps it alive once the identity object is gone.
  texture_ = identity->get_texture();
  // The conversion always waits: tables are cached and read from other queues afterwards.
  auto conversion =
      std::make_shared<CLutTransformFunction>(command_queue, name, source_texture, texture_, true, library_path);
  (void)conversion;
}

}  // namespace korvesta
