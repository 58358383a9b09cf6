/*
 * Blurs the three colour channels, each by its own radius. process() gets the radii in pixels from
 * the state, runs a FastBlur of the source for each distinct radius, and then launches the base
 * kernel with the three blurred copies that setup() binds. The copies sit in blurred_ only for the
 * length of a call, so the blurs must come before the launch.
 */
#include "korvesta/framework/pipeline/Blur.h"

#include <cmath>
#include <stdexcept>

#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

BlurKernel::BlurKernel(cl_command_queue command_queue, const State& state,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_blur_channels", source, destination, wait_until_completed, library_path),
      state_(state) {}

BlurKernel::~BlurKernel() = default;

void BlurKernel::set_state(const State& state) { state_ = state; }

std::array<float, 3> BlurKernel::pixel_radii() const {
  const states::Blur& blur = state_.blur;
  const states::Frame& frame = state_.frame;
  std::array<float, 3> radii{frame.image_pixels(blur.r_radius.value), frame.image_pixels(blur.g_radius.value),
                             frame.image_pixels(blur.b_radius.value)};
  for (float& radius : radii) {
    // The negated comparison also catches NaN, which a plain `radius <= 0.0f` would let through. A
    // NaN would also defeat the sharing in process(), as it never equals itself.
    if (!(radius > 0.0f) || !std::isfinite(radius)) radius = 0.0f;
  }
  return radii;
}

void BlurKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) {
    throw std::runtime_error("BlurKernel: source and destination textures are required");
  }
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const std::array<float, 3> radii = pixel_radii();
  for (std::size_t c = 0; c < radii.size(); ++c) {
    // Cleared first because an exception in an earlier call can leave an old texture here, and the
    // test below would then skip the blur.
    blurred_[c] = nullptr;
    for (std::size_t earlier = 0; earlier < c; ++earlier) {
      // Channels with equal radii share one texture: radii of {4, 4, 9} take two blurs, with green
      // reusing red's copy.
      if (radii[earlier] == radii[c]) blurred_[c] = blurred_[earlier];
    }
    if (!blurred_[c]) {
      blurred_[c] = frame_pool::texture(queue, destination->get_desc());
      FastBlur(queue, source, blurred_[c], radii[c], wait, library).process();
    }
  }
  Kernel::process();
  // The copies go back to the pool for the next frame.
  blurred_ = {};
}

void BlurKernel::setup(CommandEncoder& encoder) {
  for (std::uint32_t c = 0; c < blurred_.size(); ++c) {
    // Red, green and blue go to arguments 2, 3 and 4. process() has to fill all three entries
    // before this runs.
    encoder.set(*blurred_[c], 2 + c);
  }
}

}  // namespace korvesta
