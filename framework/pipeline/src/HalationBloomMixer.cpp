#include "korvesta/framework/pipeline/HalationBloomMixer.h"

#include "korvesta/framework/pipeline/FilmBloom.h"
#include "korvesta/framework/pipeline/Halation.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

HalationBloomMixer::HalationBloomMixer(cl_command_queue command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_halation_bloom_mixer", source, destination, wait_until_completed, library_path) {
  set_state(state);
}

HalationBloomMixer::~HalationBloomMixer() = default;

void HalationBloomMixer::set_state(const State& state) {
  bloom_mask_mode_ = state.bloom_options.mask_view.mode;
  halation_mask_mode_ = state.halation_options.mask_view.mode;
  state_ = state;
  state_.bloom_options.mask_view.mode = true;
  state_.halation_options.mask_view.mode = false;
}

void HalationBloomMixer::set_overscan_texture(const std::shared_ptr<TextureHolder>& texture) {
  overscan_texture_ = texture;
}

void HalationBloomMixer::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  if (!source || !get_destination()) {
    return;
  }
  // The glow textures never outlive this call, also when a step throws.
  struct Drop {
    HalationBloomMixer* mixer;
    ~Drop() {
      mixer->bloom_texture_.reset();
      mixer->halation_texture_.reset();
    }
  } drop{this};

  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  TextureDesc desc = source->get_desc();
  desc.pixel_format = static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());

  // Halation alone, showing the halated image, lays it into the destination itself where that
  // gives the pixels of the mixer's copy of a half-float halation texture: colours rounded to
  // half floats, the source's alpha.
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (state_.halation_options.enabled && !state_.bloom_options.enabled && !halation_mask_mode_ &&
      destination->get_memory() != source->get_memory() && destination->get_width() == source->get_width() &&
      destination->get_height() == source->get_height() && desc.pixel_format == TextureDesc::half_float) {
    HalationKernel halation(queue, state_, nullptr, nullptr, wait, library);
    halation.set_mask_texture(get_mask_texture());
    halation.set_overscan_texture(overscan_texture_);
    halation.set_half_colours(true);
    const TextureDesc::PixelFormat format = destination->get_pixel_format();
    if (format == TextureDesc::half_float || (format == TextureDesc::float32 && halation.lays_half_colours(*source))) {
      halation.process(source, destination);
      return;
    }
  }
  // Bloom alone lays its glow over the image straight into the destination, its colours rounded to
  // half floats as the mixer's half-float glow texture held them; alpha stays the source's.
  if (state_.bloom_options.enabled && !state_.halation_options.enabled &&
      destination->get_memory() != source->get_memory() && destination->get_width() == source->get_width() &&
      destination->get_height() == source->get_height() && desc.pixel_format == TextureDesc::half_float) {
    State bloom_state = state_;
    bloom_state.bloom_options.mask_view.mode = bloom_mask_mode_;
    FilmBloomKernel bloom(queue, bloom_state, nullptr, nullptr, wait, library);
    bloom.set_mask_texture(get_mask_texture());
    bloom.set_overscan_texture(overscan_texture_);
    bloom.set_half_colours(true);
    bloom.process(source, destination);
    return;
  }
  // The glow textures have the frame's size: the frame pool keeps them for the next frame.
  if (state_.halation_options.enabled) {
    halation_texture_ = frame_pool::texture(queue, desc);
    HalationKernel halation(queue, state_, nullptr, nullptr, wait, library);
    halation.set_mask_texture(get_mask_texture());
    halation.set_overscan_texture(overscan_texture_);
    halation.process(source, halation_texture_);
  }
  if (state_.bloom_options.enabled) {
    bloom_texture_ = frame_pool::texture(queue, desc);
    FilmBloomKernel bloom(queue, state_, nullptr, nullptr, wait, library);
    bloom.set_mask_texture(get_mask_texture());
    bloom.set_overscan_texture(overscan_texture_);
    bloom.process(source, bloom_texture_);
  }
  Kernel::process();
}

void HalationBloomMixer::setup(CommandEncoder& encoder) {
  // A pass that did not run leaves no texture: its slot holds the source, which the kernel does not
  // read while that tool is disabled.
  const std::shared_ptr<TextureHolder> source = get_source();
  encoder.set(bloom_texture_ ? *bloom_texture_ : *source, 2);
  encoder.set(halation_texture_ ? *halation_texture_ : *source, 3);
  encoder.set(static_cast<bool>(bloom_texture_), 4);
  encoder.set(static_cast<bool>(halation_texture_), 5);
  encoder.set(bloom_mask_mode_, 6);
  encoder.set(halation_mask_mode_, 7);
}

}  // namespace korvesta
