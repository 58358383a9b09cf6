#include "korvesta/framework/overscan/OverscanAssembler.h"

#include <utility>

#include "korvesta/framework/overscan/GateCache.h"
#include "korvesta/framework/overscan/OverscanKernels.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

overscan_params_t overscan_assembly_params(const OverscanBundleDefinition& gate, const states::Overscan& overscan,
                                           std::uint64_t right_strip_width, std::uint64_t frame_width) {
  overscan_params_t params = default_overscan_params();
  if (frame_width > 0) {
    params.perforation.r_offset.x =
        1.0f - static_cast<float>(right_strip_width) / static_cast<float>(frame_width);
  }
  bool left = gate.negative_perforations.left_side;
  bool right = gate.negative_perforations.right_side;
  if (overscan.flip) {
    std::swap(left, right);
  }
  const float shown = overscan.perforation_mode == states::PerforationMode::off ? 0.0f : 1.0f;
  params.perforation.left_opacity = left ? shown : 0.0f;
  params.perforation.right_opacity = right ? shown : 0.0f;
  params.perforation.exposure = overscan.exposure + gate.exposure_offset;
  return params;
}

OverscanAssembler::OverscanAssembler(const std::shared_ptr<TextureHolder>& texture,
                                     const std::shared_ptr<const OverscanBundleDefinition>& gate,
                                     const states::Overscan& overscan, const states::Frame& frame)
    : texture_(texture), gate_(gate), overscan_(overscan), frame_(frame) {}

std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::assemble() const { return assemble(gate_cache()); }

std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::assemble(GateCache& cache) const {
  if (!texture_ || !gate_) {
    return {};
  }
  // Another instance may render another gate, or this gate with other settings (another frame's
  // weave), at the same time: the gets must read the gate and settings set here.
  std::unique_lock held = cache.hold();
  cache.set_gate(gate_);
  cache.set_state(overscan_);
  const cl_command_queue queue = texture_->get_command_queue();
  const auto frame = cache.get_frame(queue, texture_->get_desc(), false, frame_);
  if (!frame || !frame->left || !frame->right || !frame->top || !frame->bottom) {
    return {};
  }
  const auto left = cache.get_perforation(queue, frame->left->get_desc(), true, frame_, PerforationSide::left);
  if (!left || !left->texture) {
    return {};
  }
  const auto right = cache.get_perforation(queue, frame->right->get_desc(), true, frame_, PerforationSide::right);
  if (!right || !right->texture) {
    return {};
  }
  held.unlock();
  const overscan_params_t params =
      overscan_assembly_params(*gate_, overscan_, right->texture->get_width(), frame->desc.width);
  // The layer and its mask are drawn for every frame at a size near the frame's: the pool keeps them
  // with the frame's own working textures.
  const TextureDesc frame_desc = texture_->get_desc();
  auto output = frame_pool::texture(queue, frame->desc, frame_desc);
  // The assembly writes every texel and never reads its source; a one-texel stand-in takes the
  // source's place, so the launch does not read the image it writes.
  TextureDesc unread;
  unread.width = 1;
  unread.height = 1;
  unread.pixel_format = frame->desc.pixel_format;
  OverscanAssembleKernel kernel(queue, TextureHolder::Make(queue, unread), output, frame->left, frame->right, frame->top, frame->bottom,
                                left->texture, right->texture, params);
  kernel.set_damage_mask(frame_pool::texture(queue, frame->desc, frame_desc));
  kernel.process();
  auto layer = std::make_shared<GateLayer>();
  layer->texture = output;
  layer->mask = kernel.get_damage_mask();
  return layer;
}

}  // namespace korvesta
