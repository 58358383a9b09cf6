/*
 * Sets up the blend of an overlay onto a source under a mask. The constructor makes sure a mask
 * texture is in place, setup() binds argument slots 2 to 7 from the current fields, and process()
 * refuses to start without an overlay. Opacity and overlay may be changed between launches, since
 * setup() reads them afresh.
 */
#include "korvesta/gpu/BlendKernel.h"

#include <stdexcept>

#include "korvesta/gpu/Texture.h"

namespace korvesta {

std::shared_ptr<TextureHolder> make_white_mask(cl_command_queue command_queue, const std::string& label) {
  TextureDesc desc;
  desc.width = 1;
  desc.height = 1;
  desc.pixel_format = TextureDesc::float32;
  desc.type = TextureDesc::texture_2d;
  desc.mem_flags = TextureDesc::read_write;
  desc.label = label;
  // Four floats fill the one RGBA texel, so every channel of the mask reads one.
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  return TextureHolder::Make(command_queue, desc, white);
}

BlendKernel::BlendKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay, const std::shared_ptr<TextureHolder>& mask,
                         float opacity, int mode, int interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      opacity_(opacity),
      mode_(mode),
      interpolation_(interpolation),
      mask_given_(mask != nullptr) {
  // A null mask is replaced here, so later code finds a texture; mask_given_ still records what
  // the caller passed.
  set_mask_texture(mask ? mask : make_white_mask(command_queue));
}

void BlendKernel::set_opacity(float opacity) { opacity_ = opacity; }

void BlendKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }

void BlendKernel::process() {
  // Checked ahead of the base class, so a missing overlay throws before any launch work starts.
  if (!overlay_) {
    throw std::runtime_error("BlendKernel: no overlay texture to blend");
  }
  Kernel::process();
}

void BlendKernel::setup(CommandEncoder& encoder) {
  if (!overlay_) {
    throw std::runtime_error("BlendKernel: no overlay texture to blend");
  }
  const std::shared_ptr<TextureHolder> mask = get_mask_texture();
  encoder.set(*overlay_, 2);
  encoder.set(mask != nullptr, 3);
  encoder.set(opacity_, 4);
  encoder.set(static_cast<std::int32_t>(mode_), 5);
  encoder.set(static_cast<std::int32_t>(interpolation_), 6);
  // The mask argument exists in every launch; the overlay stands in when the mask was dropped.
  encoder.set(mask ? *mask : *overlay_, 7);
}

}  // namespace korvesta
