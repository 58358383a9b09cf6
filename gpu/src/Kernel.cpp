/*
 * Launches OpenCL kernels that read one texture and write another, and sequences such launches
 * when a filter has several steps. The source, destination and mask sit in a shared impl::Kernel,
 * and process() binds the first two, runs the setup hook and picks the launch size inside the
 * lambda given to execute(). PassKernel tries a plain buffer-to-buffer copy first and falls back
 * to that common path, while ResampleKernel only selects a kernel name. PingPong alternates
 * between the destination and a scratch texture: call output(), write to it, call advance(),
 * repeat, then call finish() once so the result ends in the destination.
 */
#include "korvesta/gpu/Kernel.h"

#include <array>
#include <stdexcept>

#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace impl {

struct Kernel {
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  // Neither bound by process() nor counted by first_argument_index(), so setup code that uses the
  // mask has to bind it itself.
  std::shared_ptr<TextureHolder> mask;
};

}  // namespace impl

Kernel::Kernel(cl_command_queue command_queue, const std::string& kernel_name,
               const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      kernel_impl_(std::make_shared<impl::Kernel>(impl::Kernel{source, destination, nullptr})) {}

Kernel::~Kernel() = default;

// The textures stay set after the launch, so a later process() without arguments reuses them;
// passing null clears that slot.
void Kernel::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

void Kernel::process() {
  execute([this](CommandEncoder& encoder) {
    const auto& source = kernel_impl_->source;
    const auto& destination = kernel_impl_->destination;
    if (source) {
      encoder.set(*source, 0);
    }
    if (destination) {
      // Indices stay dense: with both textures the destination is argument 1, without a source it
      // moves to 0. first_argument_index() must follow the same rule.
      encoder.set(*destination, source ? 1 : 0);
    }
    // Runs after the textures are bound and before the size is chosen, on the same encoder, so the
    // hook can add arguments from first_argument_index() onwards.
    setup(encoder);
    // The destination decides the launch size when there is one, so a 1920x1080 source with a
    // 960x540 destination runs 960x540 items.
    if (destination) {
      return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
    }
    if (source) {
      return CommandEncoder::Size{source->get_width(), source->get_height(), source->get_depth()};
    }
    return get_encoder_size();
  });
}

void Kernel::setup(CommandEncoder& encoder) {
  if (setup_functor_) {
    setup_functor_(encoder);
  }
}

std::shared_ptr<TextureHolder> Kernel::get_source() const { return kernel_impl_->source; }

std::shared_ptr<TextureHolder> Kernel::get_destination() const { return kernel_impl_->destination; }

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) { kernel_impl_->source = source; }

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  kernel_impl_->destination = destination;
}

std::shared_ptr<TextureHolder> Kernel::get_mask_texture() const { return kernel_impl_->mask; }

void Kernel::set_mask_texture(const std::shared_ptr<TextureHolder>& mask) { kernel_impl_->mask = mask; }

void Kernel::set_setup_functor(SetupFunctor functor) { setup_functor_ = std::move(functor); }

std::uint32_t Kernel::first_argument_index() const {
  return (kernel_impl_->source ? 1u : 0u) + (kernel_impl_->destination ? 1u : 0u);
}

// Reached from process() only when neither texture is set; a kernel launched that way has to
// supply its own size.
CommandEncoder::Size Kernel::get_encoder_size() {
  throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

PassKernel::PassKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_pass", source, destination, wait_until_completed, library_path) {}

// Gives the buffer pair for a direct copy, or an empty result when the textures differ in width or
// height, have depth above 1, share one memory object, or lack a texel buffer.
TexelBuffers texel_buffers(const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination) {
  if (!source || !destination || source->get_width() != destination->get_width() ||
      source->get_height() != destination->get_height() || source->get_depth() > 1 || destination->get_depth() > 1 ||
      source->get_memory() == destination->get_memory()) {
    return {};
  }
  const cl_mem from = source->get_texel_buffer();
  const cl_mem to = from ? destination->get_texel_buffer() : nullptr;
  if (!to) return {};
  const auto half = [](const TextureHolder& texture, std::uint32_t bit) {
    return texture.get_pixel_format() == TextureDesc::half_float ? bit : 0u;
  };
  // Bit 0 marks a half-float source and bit 1 a half-float destination: both give 3, only the
  // destination gives 2.
  return {from, to, half(*source, 1u) | half(*destination, 2u)};
}

void PassKernel::process() {
  // Cleared before anything can fail or fall back, so it is true only after the texel launch below
  // has returned.
  last_launch_copied_texels_ = false;
  // The texel kernel gets no setup call, so a setup functor forces the common path.
  const TexelBuffers texels = setup_functor_ ? TexelBuffers{} : texel_buffers(get_source(), get_destination());
  if (!texels) {
    // The qualified call is needed: an unqualified process() would call this function again.
    Kernel::process();
    return;
  }
  // Made on the first texel copy and kept for later ones.
  if (!texels_) {
    texels_ = std::make_shared<Function>(get_command_queue(), "kernel_korvesta_pass_texels", get_wait_completed(),
                                         get_library_path());
  }
  const std::uint64_t width = get_destination()->get_width();
  const std::uint64_t height = get_destination()->get_height();
  texels_->execute([&](CommandEncoder& encoder) {
    encoder.set(&texels.source, sizeof(cl_mem), 0);
    encoder.set(&texels.destination, sizeof(cl_mem), 1);
    const std::int32_t size[2] = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    encoder.set(size, sizeof(size), 2);
    encoder.set(texels.formats, 3);
    return CommandEncoder::Size{width, height, 1};
  });
  last_launch_copied_texels_ = true;
}

// Mode 2 gives "kernel_smooth_bicubic"; -1 and 4 throw. The signed index lets one range check
// catch negative values too.
const std::string& ResampleKernel::kernel_name(KRVS_InterpolationMode mode) {
  // One kernel per interpolation mode, in the enumeration's order.
  static const std::array<std::string, 4> names = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                                   "kernel_box_average"};
  const auto index = static_cast<std::int32_t>(mode);
  if (index < 0 || index >= static_cast<std::int32_t>(names.size())) {
    throw std::invalid_argument("ResampleKernel: interpolation mode " + std::to_string(index) + " is not 0 to 3");
  }
  return names[static_cast<std::size_t>(index)];
}

// kernel_name(mode) is evaluated before the base constructor runs, so a bad mode throws before a
// kernel is requested.
ResampleKernel::ResampleKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, KRVS_InterpolationMode mode,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), source, destination, wait_until_completed, library_path) {}

namespace {

// Two holders can wrap the same memory, so comparing pointers alone would miss an overlap. A null
// on either side counts as different.
bool same_image(const std::shared_ptr<TextureHolder>& a, const std::shared_ptr<TextureHolder>& b) {
  return a && b && (a == b || a->get_memory() == b->get_memory());
}

}  // namespace

PingPong::PingPong(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination)
    : destination_(destination), input_(source) {}

// Picks a texture that does not share memory with the current input, so a step never reads what it
// writes. With distinct source and destination, the steps write destination, scratch, destination
// and so on. Calling it again before advance() gives the same texture.
std::shared_ptr<TextureHolder> PingPong::output() {
  if (!same_image(input_, destination_)) {
    pending_ = destination_;
    return pending_;
  }
  if (!scratch_) {
    // Copying the destination's description keeps size and pixel format equal, so steps can swap
    // between the two.
    TextureDesc desc = destination_->get_desc();
    desc.label = "ping-pong scratch texture";
    desc.mem_flags = TextureDesc::device_only;
    scratch_ = frame_pool::texture(destination_->get_command_queue(), desc);
  }
  pending_ = scratch_;
  return pending_;
}

// Does nothing without a preceding output(), so a skipped step leaves the input as it was.
void PingPong::advance() {
  if (pending_) {
    input_ = pending_;
    pending_.reset();
    wrote_ = true;
  }
}

void PingPong::finish() {
  // Copies only if the last step landed in the scratch texture: two steps from a distinct source
  // need the copy, three do not. If no step was written, the destination is left untouched.
  if (wrote_ && !same_image(input_, destination_)) {
    PassKernel(destination_->get_command_queue(), input_, destination_).process();
    input_ = destination_;
  }
  scratch_.reset();
  pending_.reset();
}

}  // namespace korvesta

