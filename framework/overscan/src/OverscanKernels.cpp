/*
 * Prepares and launches the GPU kernels that assemble the gate layer with its mask, lay an overlay
 * over a picture, place a viewport tile and transform a picture. Source and destination take
 * argument slots 0 and 1, and each `setup()` binds its own arguments from slot 2 on, so the order
 * must match the kernel's parameters. Textures are accepted unchecked by the constructors and
 * tested at launch, where a missing one throws. Working textures come from the frame pool.
 */
#include "korvesta/framework/overscan/OverscanKernels.h"

#include <cmath>
#include <stdexcept>

#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Throws before a null holder is dereferenced while arguments are bound. `what` names the missing
// texture in the message.
void require_texture(const std::shared_ptr<TextureHolder>& texture, const char* what) {
  if (!texture) {
    throw std::runtime_error(std::string("overscan kernel launched without its ") + what);
  }
}

// Half the size difference, negative when the overlay is larger: a 2000 texel overlay on 1920
// gives -40. The extents are converted before the subtraction, since unsigned values would wrap
// there. An odd difference leaves half a texel, such as 0.5 for 1921 and 1920.
math::float2 centring_offset(const TextureHolder& destination, const TextureHolder& overlay) {
  return {(static_cast<float>(destination.get_width()) - static_cast<float>(overlay.get_width())) * 0.5f,
          (static_cast<float>(destination.get_height()) - static_cast<float>(overlay.get_height())) * 0.5f};
}

// Compares extents only; pixel formats may differ.
bool same_size(const TextureHolder& a, const TextureHolder& b) {
  return a.get_width() == b.get_width() && a.get_height() == b.get_height();
}

}  // namespace

overscan_params_t default_overscan_params() {
  // The empty braces zero every other field, so offsets and exposure start neutral and only the
  // opacities need a value.
  overscan_params_t params{};
  params.perforation.left_opacity = 1.0f;
  params.perforation.right_opacity = 1.0f;
  params.opacity = 1.0f;
  return params;
}

OverscanAssembleKernel::OverscanAssembleKernel(
    cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& gate_left,
    const std::shared_ptr<TextureHolder>& gate_right, const std::shared_ptr<TextureHolder>& gate_top,
    const std::shared_ptr<TextureHolder>& gate_bottom, const std::shared_ptr<TextureHolder>& perforation_left,
    const std::shared_ptr<TextureHolder>& perforation_right, const overscan_params_t& params,
    bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_overscan", source, destination, wait_until_completed, library_path),
      params_(params),
      gate_left_(gate_left),
      gate_right_(gate_right),
      gate_top_(gate_top),
      gate_bottom_(gate_bottom),
      perforation_left_(perforation_left),
      perforation_right_(perforation_right) {}

// Everything `setup()` dereferences must exist before the launch: the pieces are checked, the
// parameters uploaded and the mask made first.
void OverscanAssembleKernel::process() {
  const auto destination = get_destination();
  require_texture(destination, "destination");
  require_texture(get_source(), "source");
  for (const auto* piece : {&gate_left_, &gate_right_, &gate_top_, &gate_bottom_, &perforation_left_,
                            &perforation_right_}) {
    require_texture(*piece, "gate pieces");
  }
  // The padding is cleared in a copy, so the uploaded bytes are defined throughout and `params_`
  // stays as the caller gave it.
  overscan_params_t upload = params_;
  upload.perforation.pad = 0.0f;
  upload.tail_pad = 0.0f;
  params_buffer_ = MemoryHolder::Make(destination->get_command_queue(), &upload, sizeof(upload));
  // A mask texture set by the caller is kept; otherwise one is made with the destination's size
  // and format, for the caller to fetch after the launch.
  if (!damage_mask_) {
    // Every texel is written by the launch.
    damage_mask_ = frame_pool::texture(destination->get_command_queue(), destination->get_desc());
  }
  Kernel::process();
}

void OverscanAssembleKernel::setup(CommandEncoder& encoder) {
  encoder.set(*gate_left_, 2);
  encoder.set(*gate_right_, 3);
  encoder.set(*gate_top_, 4);
  encoder.set(*gate_bottom_, 5);
  encoder.set(*perforation_left_, 6);
  encoder.set(*perforation_right_, 7);
  encoder.set(*damage_mask_, 8);
  encoder.set(*params_buffer_, 9);
}

OverscanOverlayKernel::OverscanOverlayKernel(cl_command_queue command_queue,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, float opacity,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_overscan_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      opacity_(opacity) {}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
  const auto destination = get_destination();
  require_texture(overlay_, "overlay");
  // The offset is worked out at each launch because overlay and destination can be replaced
  // between launches, as the mask drawing does. Without a destination the last offset stands.
  if (destination) {
    offset_ = centring_offset(*destination, *overlay_);
  }
  encoder.set(*overlay_, 2);
  encoder.set(opacity_, 3);
  // OpenCL does not allow `bool` as a kernel argument type, so the switches go over as 32-bit
  // integers.
  encoder.set(static_cast<std::uint32_t>(is_h_flipped_ ? 1u : 0u), 4);
  encoder.set(static_cast<std::uint32_t>(is_v_flipped_ ? 1u : 0u), 5);
  encoder.set(offset_, 6);
  encoder.set(static_cast<std::uint32_t>(transparent_base_ ? 1u : 0u), 7);
}

// Draws the overlay over the source and the mask overlay into its own destination. Matching sizes
// take one paired launch; otherwise two launches do the same work one after the other.
void OverscanOverlayKernel::process_with_mask(const std::shared_ptr<TextureHolder>& mask_overlay,
                                              const std::shared_ptr<TextureHolder>& mask_destination) {
  const auto source = get_source();
  const auto destination = get_destination();
  require_texture(source, "source");
  require_texture(destination, "destination");
  require_texture(overlay_, "overlay");
  require_texture(mask_overlay, "mask overlay");
  require_texture(mask_destination, "mask destination");
  // The pair has one offset and one launch size for both drawings, so overlay and mask overlay
  // must agree in size, and so must the two destinations. A 2000 wide overlay with a 1920 wide
  // mask overlay would need two different offsets.
  if (!same_size(*mask_overlay, *overlay_) || !same_size(*mask_destination, *destination)) {
    const bool transparent = transparent_base_;
    const auto overlay = overlay_;
    // The picture goes first, while the overlay, the source and the base switch are still the
    // caller's.
    process();
    set_overlay(mask_overlay);
    set_transparent_base(true);
    // The mask launch reads only the mask overlay, which stands in as its source.
    Kernel::process(mask_overlay, mask_destination);
    // The mask launch has replaced the overlay, the base switch and the textures; putting them
    // back lets the kernel be processed again with the same result.
    set_overlay(overlay);
    set_transparent_base(transparent);
    set_source(source);
    set_destination(destination);
    return;
  }
  // The paired function is launched directly and does not go through `setup()`, so the offset must
  // be set here.
  offset_ = centring_offset(*destination, *overlay_);
  Function pair(get_command_queue(), "kernel_korvesta_overscan_overlay_pair", get_wait_completed(),
                get_library_path());
  pair.execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    encoder.set(*overlay_, 2);
    encoder.set(opacity_, 3);
    encoder.set(static_cast<std::uint32_t>(is_h_flipped_ ? 1u : 0u), 4);
    encoder.set(static_cast<std::uint32_t>(is_v_flipped_ ? 1u : 0u), 5);
    encoder.set(offset_, 6);
    // Slots 0 to 6 agree with the single overlay launch. From here they differ: slot 7 is the
    // transparent-base switch there and the mask overlay here.
    encoder.set(*mask_overlay, 7);
    encoder.set(*mask_destination, 8);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

ViewportOverlayKernel::ViewportOverlayKernel(cl_command_queue command_queue,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay,
                                             const math::float2& offset, bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_viewport_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      offset_(offset) {}

// Unlike the centred overlay, the offset is the caller's and is bound as given: the tile's start
// in texels when a frame is filled, zero when a finished crop is written out.
void ViewportOverlayKernel::setup(CommandEncoder& encoder) {
  require_texture(overlay_, "overlay");
  encoder.set(*overlay_, 2);
  encoder.set(offset_, 3);
}

TransformKernel::TransformKernel(cl_command_queue command_queue, const Params& params,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_transformation", source, destination, wait_until_completed, library_path),
      params_(params),
      wait_until_completed_(wait_until_completed) {}

// Without a destination nothing happens, but a missing source throws. When both holders share one
// memory object, the result goes through a scratch texture, because a moved or scaled picture
// reads texels from places the launch may already have overwritten.
void TransformKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!destination) {
    return;
  }
  require_texture(source, "source");
  // Memory is compared, not holders, since two different holders can refer to the same image.
  if (source->get_memory() != destination->get_memory()) {
    Kernel::process();
    return;
  }
  const auto scratch = frame_pool::texture(destination->get_command_queue(), destination->get_desc());
  set_destination(scratch);
  Kernel::process();
  // The real destination is put back before the copy, so the kernel never keeps the scratch
  // texture as its target.
  set_destination(destination);
  PassKernel copy(destination->get_command_queue(), scratch, destination, wait_until_completed_);
  copy.process();
}

void TransformKernel::setup(CommandEncoder& encoder) {
  encoder.set(params_.scale_x, 2);
  encoder.set(params_.scale_y, 3);
  encoder.set(params_.x, 4);
  encoder.set(params_.y, 5);
  // Sine and cosine are computed once here instead of for each texel. The angle is in radians, and
  // 0 gives (1, 0), which is no rotation.
  encoder.set(math::float2{std::cos(params_.angle), std::sin(params_.angle)}, 6);
}

}  // namespace korvesta
