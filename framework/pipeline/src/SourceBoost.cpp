/*
 * Applies the exposure, contrast and colour settings of the state's input to a frame in one
 * launch. process() prefers a kernel that works on texel buffers and falls back to the image
 * kernel when texel_buffers() offers none, and the settings for the texel kernel come from the
 * same setup().
 */
#include "korvesta/framework/pipeline/SourceBoost.h"

#include "korvesta/gpu/Texture.h"

namespace korvesta {

SourceBoost::SourceBoost(cl_command_queue command_queue, const State& state,
                         const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_source_boost", source, destination, wait_until_completed, library_path),
      state_(state) {}

SourceBoost::~SourceBoost() = default;

// Indices 2 to 7 must mean the same in both kernels. An argument added here collides with 8 and 9,
// which process() binds for the texel kernel.
void SourceBoost::setup(CommandEncoder& encoder) {
  const auto& input = state_.input;
  const auto& developer = input.developer;
  encoder.set(input.camera.exposure.compensation, 2);
  encoder.set(developer.contrast.remap_value(), 3);
  encoder.set(developer.midtone_point.remap_value(), 4);
  encoder.set(developer.color_contrast.remap_value(), 5);
  encoder.set(developer.color_boost.remap_value(), 6);
  encoder.set(developer.enabled, 7);
}

void SourceBoost::process() {
  last_launch_loaded_texels_ = false;
  const TexelBuffers texels = texel_buffers(get_source(), get_destination());
  if (!texels) {
    Kernel::process();
    return;
  }
  // Made on the first texel launch and kept, so frames that take the image path do not pay for it.
  if (!texels_) {
    texels_ = std::make_shared<Function>(get_command_queue(), "kernel_korvesta_source_boost_texels",
                                         get_wait_completed(), get_library_path());
  }
  const std::uint64_t width = get_destination()->get_width();
  const std::uint64_t height = get_destination()->get_height();
  texels_->execute([&](CommandEncoder& encoder) {
    encoder.set(&texels.source, sizeof(cl_mem), 0);
    encoder.set(&texels.destination, sizeof(cl_mem), 1);
    setup(encoder);
    const std::int32_t size[2] = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    encoder.set(size, sizeof(size), 8);
    encoder.set(texels.formats, 9);
    return CommandEncoder::Size{width, height, 1};
  });
  // Reached only when execute() returns, so the flag stays false after an exception.
  last_launch_loaded_texels_ = true;
}

}  // namespace korvesta
