/*
 * Draws an overlay image centred on a frame, scaled to fit inside it with its proportions kept,
 * and caches decoded overlay images per OpenCL context. Setting an overlay or a destination leads
 * to fit(), which resamples the overlay into fitted_overlay_ and works out the centring offset.
 * process() then launches the overlay kernel, or just copies source to destination while there is
 * no fitted overlay. In image_cache, get() picks an image by index and load() decodes it on a
 * miss, under a mutex shared with the callback that drops a context.
 */
#include "korvesta/framework/pipeline/Overlay.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "korvesta/base/Log.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/TextureInput.h"

namespace korvesta {

OverlayKernel::OverlayKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& overlay, const Options& options,
                             KRVS_InterpolationMode resample_mode, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_overlay_image", source, destination, wait_until_completed, library_path),
      resample_mode_(resample_mode),
      options_(options),
      offset_({0.0f, 0.0f}) {
  set_overlay(overlay);
}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
  overlay_ = overlay;
  // fit() keeps a fitted texture whose frame size still matches, so the old one must go first, or
  // a new overlay on the same frame size would not be resampled.
  fitted_overlay_.reset();
  fit();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
  fit();
}

void OverlayKernel::fit() {
  const auto destination = get_destination();
  // The overlay size is a divisor below, so an empty overlay has to stop here. After set_overlay()
  // this leaves fitted_overlay_ null, and process() falls back to the copy.
  if (!destination || !overlay_ || overlay_->get_width() == 0 || overlay_->get_height() == 0) {
    return;
  }
  // Setting another destination of the same size is common between frames and costs no resampling.
  if (fitted_overlay_ && fitted_width_ == destination->get_width() && fitted_height_ == destination->get_height()) {
    return;
  }
  const float dw = static_cast<float>(destination->get_width());
  const float dh = static_cast<float>(destination->get_height());
  const float ow = static_cast<float>(overlay_->get_width());
  const float oh = static_cast<float>(overlay_->get_height());
  // The smaller ratio lets the whole overlay fit. A 200 by 100 overlay on a 1000 by 800 frame
  // gives min(5, 8) = 5, so it becomes 1000 by 500 with an offset of (0, 150).
  const float s = std::min(dw / ow, dh / oh);

  auto desc = overlay_->get_desc();
  // At least one texel: a very thin overlay on a small frame must not ask for an empty image.
  desc.width = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(ow * s)));
  desc.height = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(oh * s)));
  desc.label = "OverlayKernel fitted overlay";
  fitted_overlay_ = TextureHolder::Make(get_command_queue(), desc);
  ResampleKernel(get_command_queue(), overlay_, fitted_overlay_, resample_mode_, get_wait_completed()).process();

  fitted_width_ = destination->get_width();
  fitted_height_ = destination->get_height();
  // Taken from the rounded size, so the margins on both sides match the texture really drawn. An
  // odd remainder gives half a pixel: 1080 - 479 = 601 becomes 300.5.
  offset_.x.set((dw - static_cast<float>(desc.width)) * 0.5f);
  offset_.y.set((dh - static_cast<float>(desc.height)) * 0.5f);
}

void OverlayKernel::process() {
  if (!fitted_overlay_) {
    const auto source = get_source();
    const auto destination = get_destination();
    // When source and destination are one texture the frame is already in place, so no copy is
    // launched.
    if (source && destination && source != destination) {
      PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    }
    return;
  }
  Kernel::process();
}

void OverlayKernel::setup(CommandEncoder& encoder) {
  if (!fitted_overlay_) {
    return;
  }
  encoder.set(*fitted_overlay_, 2);
  encoder.set(options_.opacity, 3);
  encoder.set(options_.is_h_flipped, 4);
  encoder.set(options_.is_v_flipped, 5);
  encoder.set(offset_, 6);
}

namespace overlay {

// The drop callback captures this and takes mutex_, so a context cannot lose its entries while
// load() is working with them.
image_cache::image_cache(std::uint64_t id)
    : id_(id), drop_(std::make_shared<context_cache::DropRegistration>([this](cl_context context) {
        std::lock_guard lock(mutex_);
        cache_.drop(context);
      })) {}

image_cache::~image_cache() {
  // The registration is released before the cache is cleared, because its callback reaches mutex_
  // and cache_ through this.
  drop_.reset();
  cache_.clear();
}

std::shared_ptr<TextureHolder> image_cache::get(cl_command_queue command_queue) { return get(command_queue, 0); }

std::shared_ptr<TextureHolder> image_cache::get(cl_command_queue command_queue, int index) {
  return get(command_queue, index, KRVS_StreamSpace{});
}

std::shared_ptr<TextureHolder> image_cache::get(cl_command_queue command_queue, int index,
                                                const KRVS_StreamSpace& space) {
  for (const auto& image : images()) {
    if (image.index == index) {
      return load(command_queue, index, image.data, image.size, space);
    }
  }
  return {};
}

std::shared_ptr<TextureHolder> image_cache::load(cl_command_queue command_queue, int index,
                                                 const std::uint8_t* data, std::size_t size,
                                                 const KRVS_StreamSpace& space) {
  if (data == nullptr || size == 0) {
    return {};
  }
  // Held through the decoding too: of two callers that miss on one key, the second waits and then
  // finds the entry the first one stored.
  std::lock_guard lock(mutex_);
  // Index and space type share one number: with id_ 5, index 2 and type 1 the key is 5 + 2 + 1000
  // = 1007. An index has to stay below 1000, or it runs into the keys of the next type.
  const std::uint64_t key = id_ + static_cast<std::uint64_t>(index) + 1000u * static_cast<std::uint64_t>(space.type);
  cl_context context = nullptr;
  // OpenCL images belong to a context rather than a queue, so queues of one context share their
  // entries.
  if (clGetCommandQueueInfo(command_queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) != CL_SUCCESS ||
      context == nullptr) {
    plugin_log_error(true, " **** overlay cache error: %lli: image buffer is not VALID. message = %s",
                     static_cast<long long>(key), "the command queue has no context");
    return {};
  }
  if (auto* entries = cache_.find(context)) {
    const auto found = entries->find(key);
    if (found != entries->end()) {
      return found->second->get_texture();
    }
  }
  try {
    auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::float32);
    const Error error = input->load_from_data(data, size);
    if (error) {
      plugin_log_error(true, " **** overlay cache error: %lli: image buffer is not VALID. message = %s",
                       static_cast<long long>(key), error.get_message().c_str());
      // A failure is not stored, so the next call for this key tries to decode again.
      return {};
    }
    (*cache_.at(context))[key] = input;
    return input->get_texture();
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** overlay cache error: %lli: image buffer is not VALID. message = %s",
                     static_cast<long long>(key), e.what());
    return {};
  }
}

}  // namespace overlay

}  // namespace korvesta
