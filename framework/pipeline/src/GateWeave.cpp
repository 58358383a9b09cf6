#include "korvesta/framework/pipeline/GateWeave.h"

#include <cmath>
#include <stdexcept>

#include "korvesta/base/Vector.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

GateWeaveKernel::GateWeaveKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_gate_weave", source, destination, wait_until_completed, library_path),
      state_(state) {}

GateWeaveKernel::~GateWeaveKernel() = default;

void GateWeaveKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) {
    throw std::runtime_error("GateWeaveKernel: source and destination textures are required");
  }
  // The launch reads a texture of the destination's size other than the destination: the source
  // itself when it is one, else a copy in a scratch texture (resized when the sizes differ).
  std::shared_ptr<TextureHolder> copy = source;
  const bool same_size =
      source->get_width() == destination->get_width() && source->get_height() == destination->get_height();
  if (!same_size || source->get_memory() == destination->get_memory()) {
    auto desc = destination->get_desc();
    desc.label = "GateWeaveKernel source copy";
    desc.mem_flags = TextureDesc::device_only;
    copy = frame_pool::texture(get_command_queue(), desc);
    PassKernel(get_command_queue(), source, copy, get_wait_completed()).process();
  }

  const auto& weave = state_.gate_weave;
  execute([&](CommandEncoder& encoder) {
    encoder.set(*copy, 0);
    encoder.set(*destination, 1);
    encoder.set(weave.scale, 2);
    encoder.set(weave.translate_x, 3);
    encoder.set(weave.translate_y, 4);
    encoder.set(math::float2{std::cos(weave.angle), std::sin(weave.angle)}, 5);
    // Half a pixel of the whole frame before each texel's centre, whatever the render scale.
    encoder.set(0.5f - state_.frame.image_pixels(0.5f), 6);
    return CommandEncoder::Size{copy->get_width(), copy->get_height(), 1};
  });
}

}  // namespace korvesta
