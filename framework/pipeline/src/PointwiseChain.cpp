/*
 * Gathers per-pixel colour stages so that one GPU launch runs them all. The add methods record a
 * stage bit with its parameters, and return false with the chain unchanged when the stage cannot
 * join. process() then launches either a texel-buffer kernel or the image kernel, and both take
 * their common arguments from bind_stages(). Source and destination must be set before process(),
 * and set_frame_size() must come before add_output_blend() for the size test to apply. clear()
 * empties the chain for reuse.
 */
#include "korvesta/framework/pipeline/PointwiseChain.h"

#include <algorithm>
#include <stdexcept>

#include "korvesta/framework/pipeline/StreamTransform.h"
#include "korvesta/base/shared/PointwiseStage.h"
#include "korvesta/gpu/CLut.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

PointwiseChainKernel::PointwiseChainKernel(cl_command_queue command_queue, bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, "kernel_pointwise_chain", nullptr, nullptr, wait_until_completed, library_path) {}

PointwiseChainKernel::~PointwiseChainKernel() = default;

// Stages must arrive in rising order and can be taken once, because stages_ is a bit mask and
// cannot record any other order. After stage 3, stages 2 and 3 are refused and stage 5 is
// accepted.
bool PointwiseChainKernel::add_stage(std::int32_t stage) {
  if (stage <= last_stage_) return false;
  stages_ |= 1u << stage;
  last_stage_ = stage;
  // Rounding bit 0 belongs to the colour read, so stage n rounds at bit n + 1. round_bits_ keeps
  // these bits in the order of adding.
  round_bits_.push_back(static_cast<std::uint32_t>(stage + 1));
  return true;
}

bool PointwiseChainKernel::add_stream_transform(const KRVS_StreamSpace& space, KRVS_TransformDirection direction,
                                                float impact) {
  // The same lookup and the same switches as the stream transform's own launch.
  const StreamLutCache::Lookup lookup = StreamLutCache::instance().lookup(get_command_queue(), space, direction);
  // Tested before any stage is added, so a throw leaves the chain as it was.
  if (!lookup.table || !lookup.table->get_texture()) {
    throw std::runtime_error("StreamTransform: no colour table for stream space " + space.id);
  }
  const bool lut_enabled = !lookup.placeholder && lookup.parameters.enabled != 0;
  // Without curves and table at full impact the transform is mix(clamp(x), x, 1) = clamp(x) +
  // (x - clamp(x)), which is x again for every colour below 2^24 in size (the difference is exact
  // there): it runs as a copy.
  if (!lut_enabled && space.transform_func.is_identity != 0 && impact == 1.0f) return add_copy();
  // The slot before the other stages, while none has been added, else the one after them.
  const bool first = last_stage_ < KRVS_POINTWISE_STREAM_A;
  // With both slots passed, a further transform is refused here and needs another launch.
  if (!add_stage(first ? KRVS_POINTWISE_STREAM_A : KRVS_POINTWISE_STREAM_B)) return false;
  StreamSlot& slot = streams_[first ? 0 : 1];
  slot.table = lookup.table;
  slot.function = space.transform_func;
  // Direction, table switch, curve switch and a zero. A placeholder table is still bound as an
  // image, but the second value keeps it switched off.
  slot.options = {static_cast<std::int32_t>(direction), lut_enabled ? 1 : 0,
                  space.transform_func.is_identity == 0 ? 1 : 0, 0};
  slot.impact = impact;
  return true;
}

bool PointwiseChainKernel::add_white_balance(float temperature, float tint) {
  if (!add_stage(KRVS_POINTWISE_WHITE_BALANCE)) return false;
  temperature_ = temperature;
  tint_ = tint;
  return true;
}

// A width of 0 turns off the size test in add_output_blend(), and clear() returns to that setting.
void PointwiseChainKernel::set_frame_size(std::uint64_t width, std::uint64_t height) {
  frame_width_ = width;
  frame_height_ = height;
}

bool PointwiseChainKernel::add_vignette(const Vignette& vignette) {
  if (!add_stage(KRVS_POINTWISE_VIGNETTE)) return false;
  vignette_ = vignette;
  return true;
}

bool PointwiseChainKernel::add_film_saturation(float level, float saturation) {
  if (!add_stage(KRVS_POINTWISE_FILM_SATURATION)) return false;
  film_saturation_ = {level, saturation};
  return true;
}

bool PointwiseChainKernel::add_film_compression(float tone, float threshold, float white_point,
                                                float preserve_saturation) {
  if (!add_stage(KRVS_POINTWISE_FILM_COMPRESSION)) return false;
  film_compression_ = {tone, threshold, white_point, preserve_saturation};
  return true;
}

bool PointwiseChainKernel::add_output_blend(const std::shared_ptr<TextureHolder>& blend_source, float opacity) {
  if (!blend_source) return false;
  // A blend source of another size is refused before the stage is recorded, so the blend can still
  // run as its own launch.
  if (frame_width_ != 0 &&
      (blend_source->get_width() != frame_width_ || blend_source->get_height() != frame_height_)) {
    return false;
  }
  if (!add_stage(KRVS_POINTWISE_OUTPUT_BLEND)) return false;
  blend_source_ = blend_source;
  opacity_ = opacity;
  return true;
}

// A copy sets no stage bit but takes an entry in round_bits_, so positions given to
// round_stage_to_half() count it. After stage 3 it adds bit 4 a second time; in a cleared chain
// last_stage_ is -1 and it adds bit 0.
bool PointwiseChainKernel::add_copy() {
  // It rounds where the stage before it rounds (the colour read, when it comes first).
  round_bits_.push_back(static_cast<std::uint32_t>(last_stage_ + 1));
  return true;
}

// The argument is a position in the order of adding, copies included, not a KRVS_POINTWISE value.
// A position past the end is ignored.
void PointwiseChainKernel::round_stage_to_half(std::size_t stage) {
  if (stage < round_bits_.size()) round_half_ |= 1u << round_bits_[stage];
}

// temperature_, tint_ and opacity_ keep their values, but their stage bits are gone. Emptying
// streams_ also drops any placeholder tables, which the next process() puts back. The kernels in
// texels_ are kept.
void PointwiseChainKernel::clear() {
  stages_ = 0;
  round_half_ = 0;
  last_stage_ = -1;
  round_bits_.clear();
  streams_ = {};
  vignette_ = {};
  film_saturation_ = {};
  film_compression_ = {};
  frame_width_ = 0;
  frame_height_ = 0;
  blend_source_.reset();
  set_source(nullptr);
  set_destination(nullptr);
}

void PointwiseChainKernel::process() {
  // A slot without a transform still binds a 3D image: the stream tables' placeholder, looked up
  // (and made once per queue) before the launch takes the GPU lock.
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (!streams_[i].table) {
      const auto lookup =
          StreamLutCache::instance().lookup(get_command_queue(), default_stream_space(), KRVS_Inverse);
      if (!lookup.table || !lookup.table->get_texture()) {
        throw std::runtime_error("PointwiseChainKernel: no placeholder colour table");
      }
      streams_[i].table = lookup.table;
    }
  }
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) throw std::runtime_error("PointwiseChainKernel: no source or destination texture");

  // Textures of one size that all hold texel buffers run through the texel kernel; the image
  // kernel's reads there are the texels themselves.
  const bool vignette = (stages_ >> KRVS_POINTWISE_VIGNETTE & 1u) != 0u;
  // Cleared first and set again only after execute() returns, so an image launch or an exception
  // leaves it false.
  last_launch_loaded_texels_ = false;
  const TexelBuffers texels = texel_loads_allowed_ && !vignette ? texel_buffers(source, destination) : TexelBuffers{};
  // A blend source that is the source itself needs no second buffer: it counts as not blending
  // here, and argument 5 becomes 1 to tell the kernel so.
  const bool blends = (stages_ >> KRVS_POINTWISE_OUTPUT_BLEND & 1u) != 0u && blend_source_ && blend_source_ != source;
  const TexelBuffers blend = blends && texels ? texel_buffers(blend_source_, destination) : TexelBuffers{};
  // The choice is for the whole chain: if the blend source alone has no usable buffer, the image
  // kernel runs everything.
  if (!texels || (blends && !blend)) {
    Kernel::process();
    return;
  }
  const bool transforms = (stages_ & (1u << KRVS_POINTWISE_STREAM_A | 1u << KRVS_POINTWISE_STREAM_B)) != 0u;
  // Entry 0 is the kernel with stream transforms and entry 1 the one without. Each is made when
  // first needed and then kept.
  auto& kernel = texels_[transforms ? 0 : 1];
  if (!kernel) {
    kernel = std::make_unique<Function>(
        get_command_queue(), transforms ? "kernel_pointwise_chain_texels" : "kernel_pointwise_chain_texels_untransformed",
        get_wait_completed(), get_library_path());
  }
  const std::uint64_t width = destination->get_width();
  const std::uint64_t height = destination->get_height();
  kernel->execute([&](CommandEncoder& encoder) {
    encoder.set(&texels.source, sizeof(cl_mem), 0);
    encoder.set(&texels.destination, sizeof(cl_mem), 1);
    // The return value is the first free index, used below for the two arguments that only the
    // texel kernels take: the frame size and the format bits.
    const std::uint32_t index = bind_stages(encoder);
    encoder.set(blends ? &blend.source : &texels.source, sizeof(cl_mem), 4);
    encoder.set(static_cast<std::uint32_t>(blends ? 0 : 1), 5);
    const std::int32_t size[2] = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    encoder.set(size, sizeof(size), index);
    // The blend source's format as a third bit.
    encoder.set(texels.formats | (blend.formats & 1u) << 2, index + 1);
    return CommandEncoder::Size{width, height, 1};
  });
  last_launch_loaded_texels_ = true;
}

void PointwiseChainKernel::setup(CommandEncoder& encoder) {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) throw std::runtime_error("PointwiseChainKernel: no source or destination texture");
  bind_stages(encoder);
  // The slot is given an image even when no blend stage was added, and then the source fills it.
  encoder.set(blend_source_ ? *blend_source_ : *source, 4);
  // The chain's first read is the blend source's texel when the blend source is the source, read
  // without resampling.
  const bool blend_source_is_source = blend_source_ == source && source->get_width() == destination->get_width() &&
                                      source->get_height() == destination->get_height();
  encoder.set(static_cast<std::uint32_t>(blend_source_is_source ? 1 : 0), 5);
}

// Binds the arguments common to the image and texel kernels, leaving 4 and 5 to setup() and
// process(), which fill them differently. Each slot's table is dereferenced, so process() must
// have filled the empty slots before this runs.
std::uint32_t PointwiseChainKernel::bind_stages(CommandEncoder& encoder) {
  encoder.set(stages_, 2);
  encoder.set(round_half_, 3);
  encoder.set(opacity_, 6);
  const float white_balance[2] = {temperature_, tint_};
  encoder.set(white_balance, sizeof(white_balance), 7);
  // Each slot takes seven indices: the first has 8 to 14 and the next starts at 15. With two slots
  // the loop ends at 22 and the function returns 27. A new argument shifts all later ones, so the
  // kernels must change with it.
  std::uint32_t index = 8;
  for (const StreamSlot& slot : streams_) {
    const auto& function = slot.function;
    encoder.set(*slot.table->get_texture(), index);
    encoder.set_struct(function.cs_params.gamma, index + 1);
    encoder.set_struct(function.cs_params.log, index + 2);
    encoder.set(function.cs_forward_matrix.data(), sizeof(float) * function.cs_forward_matrix.size(), index + 3);
    encoder.set(function.cs_inverse_matrix.data(), sizeof(float) * function.cs_inverse_matrix.size(), index + 4);
    encoder.set(slot.options.data(), sizeof(std::int32_t) * slot.options.size(), index + 5);
    encoder.set(slot.impact, index + 6);
    index += 7;
  }
  // Zeroed first, so entries the vignette does not fill reach the kernel as 0. vignette_.shape may
  // hold eight values at most.
  float shape[8] = {};
  std::copy(vignette_.shape.begin(), vignette_.shape.end(), shape);
  const std::int32_t gate[4] = {vignette_.gate[0], vignette_.gate[1], vignette_.gate[2], 0};
  encoder.set(shape, sizeof(shape), index);
  encoder.set(gate, sizeof(gate), index + 1);
  encoder.set(vignette_.region.data(), sizeof(float) * vignette_.region.size(), index + 2);
  encoder.set(film_saturation_.data(), sizeof(float) * film_saturation_.size(), index + 3);
  encoder.set(film_compression_.data(), sizeof(float) * film_compression_.size(), index + 4);
  return index + 5;
}

}  // namespace korvesta
