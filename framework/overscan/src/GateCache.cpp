/*
 * Turns encoded gate scans and perforation strips into textures fitted to a render target, and
 * keeps the results per OpenCL context. Both getters copy the current gate and state under the
 * mutex, derive an image index from the frame's seed and time, look for a stored result, and
 * otherwise decode, fit, blur and store one. The index depends on nothing remembered, so rendering
 * frames in another order gives the same images. The gate and state are set before the getters
 * run, and changing either empties the stored textures. As gate_cache() is shared, a user keeps
 * the lock from hold() from its first setter to its last getter.
 */
#include "korvesta/framework/overscan/GateCache.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "korvesta/base/FrameRandom.h"
#include "korvesta/base/Log.h"
#include "korvesta/framework/overscan/GateGeometry.h"
#include "korvesta/framework/overscan/GateRepository.h"
#include "korvesta/gpu/ContextCache.h"
#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/TextureInput.h"

namespace korvesta {

namespace {

// Share of the frame width the left and right pieces leave to the middle pieces.
constexpr float cut_fraction = 0.75f;
// Softening of the fitted strips, in pixels of the full-size frame.
constexpr float strip_blur_radius = 1.3f;

std::uint32_t draw(std::uint32_t seed, std::int64_t frame, RandomStream stream) {
  return frame_hash(seed, static_cast<double>(frame), stream);
}

// Even frames draw freely; an odd frame draws among the images its two even neighbours do not
// show, so no two consecutive frames repeat and no frame depends on the history of draws.
std::uint32_t non_repeating_index(std::uint32_t seed, std::int64_t frame, std::uint32_t count, RandomStream stream) {
  // Also keeps the modulo operations below from dividing by zero.
  if (count < 2) {
    return 0;
  }
  // With two images the rule for odd frames would have nothing left to pick when the neighbours
  // differ, so the images simply alternate and the seed decides which comes first: phase 1 gives
  // 1, 0, 1 for frames 0, 1, 2. Adding 2 before the second modulo handles negative frames: frame
  // -1 with phase 0 gives -1, then 1.
  if (count == 2) {
    const std::int64_t phase = static_cast<std::int64_t>(hash_words(seed, static_cast<std::uint32_t>(stream), 2, 0) & 1u);
    return static_cast<std::uint32_t>(((frame + phase) % 2 + 2) % 2);
  }
  const bool even = (frame % 2) == 0;
  if (even) {
    return draw(seed, frame, stream) % count;
  }
  // The neighbours of an odd frame are even, so this repeats exactly the draw they make for
  // themselves. Both lines must stay in step with the even branch, or repeats can return.
  const std::uint32_t before = draw(seed, frame - 1, stream) % count;
  const std::uint32_t after = draw(seed, frame + 1, stream) % count;
  // The pick counts through the images that remain. With 5 images, before 1 and after 3, there are
  // 3 choices, and picks 0, 1, 2 land on images 0, 2, 4. From three images up, at least one choice
  // is left.
  const std::uint32_t choices = count - (before == after ? 1u : 2u);
  std::uint32_t pick = draw(seed, frame, stream) % choices;
  for (std::uint32_t index = 0; index < count; ++index) {
    if (index == before || index == after) continue;
    if (pick == 0) return index;
    --pick;
  }
  // Not reached, since the pick is smaller than the number of indices the loop accepts.
  return 0;
}

}  // namespace

std::uint32_t gate_frame_index(std::uint32_t seed, double time, std::uint32_t count, bool static_gate) {
  if (count < 2) {
    return 0;
  }
  // The frame number is left out of this hash, so a static gate shows one image for the whole
  // clip, chosen by the seed.
  if (static_gate) {
    return hash_words(seed, static_cast<std::uint32_t>(RandomStream::gate_frame), 1, 0) % count;
  }
  return non_repeating_index(seed, frame_index(time), count, RandomStream::gate_frame);
}

std::uint32_t gate_strip_index(std::uint32_t seed, double time, std::uint32_t count, PerforationSide side) {
  if (count < 2) {
    return 0;
  }
  const std::int64_t frame = frame_index(time);
  const std::uint32_t left = non_repeating_index(seed, frame, count, RandomStream::gate_strip_left);
  if (side == PerforationSide::left) {
    return left;
  }
  // Draws among one image fewer and steps over the left one, so the two sides of a frame show
  // different strips. With 4 strips and left at 1, draws 0, 1, 2 become 0, 2, 3.
  const std::uint32_t right = draw(seed, frame, RandomStream::gate_strip_right) % (count - 1);
  return right >= left ? right + 1 : right;
}

namespace impl {

// What makes one cached texture of a context: the gate, the image set (shape id or strip set), the
// image, the target size and fit, the encoded image's length and the render scale (the strips' blur
// follows it).
using gate_key_t =
    std::tuple<std::string, std::string, std::uint32_t, std::uint64_t, std::uint64_t, bool, std::size_t, float>;

struct gate_entries {
  std::map<gate_key_t, std::shared_ptr<OverscanSplit>> frames;
  std::map<gate_key_t, std::shared_ptr<PerfSplit>> perforations;
};

// Flip, defocus and gate scale shape the textures but are not part of the key, so entries are
// valid just for the stored state and must be cleared whenever it changes.
struct gates_cache {
  std::shared_ptr<const OverscanBundleDefinition> gate;
  states::Overscan state;
  context_cache::PerContext<gate_entries> entries;
  mutable std::mutex mutex;
  // Taken before `mutex`, by one user's whole sequence of calls (hold()).
  std::mutex holder;

  // The caller already holds `mutex`; locking it here again would deadlock.
  void reset_locked() { entries.clear(); }
};

}  // namespace impl

namespace {

// Decodes PNG bytes into a float texture; empty (logged) when they do not decode.
std::shared_ptr<TextureHolder> decode(cl_command_queue queue, EmbeddedPngSet::Image bytes) {
  TextureInput input(queue, TextureDesc::float32);
  const Error error = input.load_from_data(bytes.data(), bytes.size());
  if (error) {
    plugin_log_error(true, " **** Gate patch cache error: image buffer is not VALID. message = %s",
                     error.get_message().c_str());
    return {};
  }
  return input.get_texture();
}

// A texture that already has the target's height is returned as it is, whatever its width.
// Otherwise the result is a new texture. An empty size throws, which get_frame turns into an empty
// result; get_perforation has no handler and tests the size before calling.
std::shared_ptr<TextureHolder> fit_to_target(const OverscanBundleDefinition& gate, const states::Overscan& state,
                                             const std::shared_ptr<TextureHolder>& texture, const TextureDesc& target,
                                             bool keep_height) {
  if (texture->get_height() == target.height) {
    return texture;
  }
  const TextureDesc desc = gate_target_size(gate, state, target, texture->get_desc(), keep_height);
  if (desc.width == 0 || desc.height == 0) {
    throw std::runtime_error("gate image fitted to an empty size");
  }
  auto fitted = TextureHolder::Make(texture->get_command_queue(), desc);
  ResampleKernel(texture->get_command_queue(), texture, fitted, KRVS_Bilinear).process();
  return fitted;
}

std::shared_ptr<TextureHolder> transparent_pixel(cl_command_queue queue) {
  TextureDesc desc;
  desc.width = 1;
  desc.height = 1;
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  return TextureHolder::Make(queue, desc, clear);
}

}  // namespace

// The drop callback holds a weak pointer, so the registration does not keep the cache data alive
// and does nothing once that data is gone. Dropping one context leaves the textures of the others
// in place.
GateCache::GateCache()
    : impl_(std::make_shared<impl::gates_cache>()),
      drop_(std::make_shared<context_cache::DropRegistration>([cache = std::weak_ptr(impl_)](cl_context context) {
        if (const auto impl = cache.lock()) {
          std::lock_guard guard(impl->mutex);
          impl->entries.drop(context);
        }
      })) {}

void GateCache::set_gate(std::shared_ptr<const OverscanBundleDefinition> gate) {
  std::lock_guard guard(impl_->mutex);
  // Gates are compared by id, so another copy of the same definition keeps the textures. A null
  // gate gets past this test and clears them.
  if (impl_->gate && gate && impl_->gate->id == gate->id) {
    return;
  }
  impl_->gate = std::move(gate);
  impl_->reset_locked();
}

void GateCache::set_state(const states::Overscan& state) {
  std::lock_guard guard(impl_->mutex);
  if (impl_->state == state) {
    return;
  }
  impl_->state = state;
  impl_->reset_locked();
}

void GateCache::reset() {
  std::lock_guard guard(impl_->mutex);
  impl_->reset_locked();
}

// Uses a separate mutex from the one the other methods take, so the owner of this lock can call
// them without deadlocking.
std::unique_lock<std::mutex> GateCache::hold() { return std::unique_lock(impl_->holder); }

std::size_t GateCache::cached_count() const {
  std::lock_guard guard(impl_->mutex);
  std::size_t count = 0;
  impl_->entries.for_each([&](const impl::gate_entries& e) { count += e.frames.size() + e.perforations.size(); });
  return count;
}

// Returns empty when there is no gate, no target area or no usable image, and also after a logged
// failure, so callers must test the result.
std::shared_ptr<OverscanSplit> GateCache::get_frame(cl_command_queue command_queue, const TextureDesc& target,
                                                    bool keep_height, const states::Frame& frame) {
  std::shared_ptr<const OverscanBundleDefinition> gate;
  states::Overscan state;
  {
    // Copies are taken so that decoding and blurring run without the mutex. The shared pointer
    // keeps this gate alive even if set_gate() replaces it meanwhile.
    std::lock_guard guard(impl_->mutex);
    gate = impl_->gate;
    state = impl_->state;
  }
  if (!gate || target.width == 0 || target.height == 0) {
    return {};
  }
  try {
    const PatchBundleDefinition& shape = find_gate_shape(*gate, state.gate_shape_id);
    if (shape.images == nullptr || shape.images->empty()) {
      return {};
    }
    const auto count = static_cast<std::uint32_t>(shape.images->size());
    const std::uint32_t index = gate_frame_index(frame.seed, frame.time, count, state.static_gate);
    const EmbeddedPngSet::Image bytes = (*shape.images)[index];
    if (bytes.empty()) {
      return {};
    }
    // The render scale is fixed at 1 because the defocus below follows the texture's own size,
    // which the target fields already cover.
    const impl::gate_key_t key{gate->id,      shape.state.id, index,        target.width,
                               target.height, keep_height,    bytes.size(), 1.0f};
    const cl_context context = context_cache::context_of(command_queue);
    {
      std::lock_guard guard(impl_->mutex);
      if (auto* entries = impl_->entries.find(context)) {
        const auto found = entries->frames.find(key);
        if (found != entries->frames.end()) {
          return found->second;
        }
      }
    }

    auto texture = decode(command_queue, bytes);
    if (!texture) {
      return {};
    }
    texture = fit_to_target(*gate, state, texture, target, keep_height);
    // The flip comes before the cut, so that the left and right pieces are taken from the mirrored
    // image.
    if (state.flip) {
      texture = TextureHolder::Flip(texture, flip_horizontal);
    }
    // The radius is given for the reference width and shrinks with the shorter side of the
    // texture. For a reference of 4096 and a 2048 by 1127 texture the ratios are 2 and 3.63, so a
    // radius of 10 becomes about 2.75. A reference of zero skips the blur.
    const float defocus = state.gate_defocus.remap_value();
    if (defocus > 0.0f) {
      const auto reference = static_cast<float>(shape.state.reference_width);
      const float divisor = std::max(reference / static_cast<float>(texture->get_width()),
                                     reference / static_cast<float>(texture->get_height()));
      if (divisor > 0.0f) {
        FastBlur(command_queue, texture, texture, defocus / divisor, FastBlur::quadratic).process();
      }
    }

    // The cut is rounded to a whole pixel so that neighbouring pieces meet without a seam. At
    // width 10 the cut falls at 7: s is 0.7 and t is 0.3, leaving 3 columns for each side piece
    // and 4 for the top and bottom pieces.
    const float width = static_cast<float>(texture->get_width());
    const float s = std::floor(cut_fraction * width) / width;
    const float t = 1.0f - s;
    auto split = std::make_shared<OverscanSplit>();
    split->desc = texture->get_desc();
    split->left = TextureHolder::Crop(texture, 0.0f, s, 0.0f, 0.0f);
    split->right = TextureHolder::Crop(texture, s, 0.0f, 0.0f, 0.0f);
    split->top = TextureHolder::Crop(texture, t, t, 0.0f, cut_fraction);
    split->bottom = TextureHolder::Crop(texture, t, t, cut_fraction, 0.0f);

    std::lock_guard guard(impl_->mutex);
    // When no entry set is available for the context, the split is still returned, just not kept.
    if (auto* entries = impl_->entries.at(context)) {
      entries->frames[key] = split;
    }
    return split;
  } catch (const std::runtime_error& error) {
    plugin_log_error(true, "GateCache exception: %s", error.what());
    return {};
  }
}

std::shared_ptr<PerfSplit> GateCache::get_perforation(cl_command_queue command_queue, const TextureDesc& target,
                                                      bool keep_height, const states::Frame& frame,
                                                      PerforationSide side) {
  std::shared_ptr<const OverscanBundleDefinition> gate;
  states::Overscan state;
  {
    std::lock_guard guard(impl_->mutex);
    gate = impl_->gate;
    state = impl_->state;
  }
  if (!gate) {
    return {};
  }
  const states::PerforationMode mode = state.perforation_mode;
  // Tested before the image set and the target size, so this mode gives a split even where those
  // are empty. The pixel is made anew on each call and is not cached.
  if (mode == states::PerforationMode::off) {
    // Drawn at opacity 0: a stand-in keeps the gate without fetching a strip.
    auto split = std::make_shared<PerfSplit>();
    split->texture = transparent_pixel(command_queue);
    return split;
  }
  const PatchBundleDefinition& set =
      mode == states::PerforationMode::negative ? gate->negative_perforations : gate->positive_perforations;
  if (set.images == nullptr || set.images->empty() || target.width == 0 || target.height == 0) {
    return {};
  }
  const auto count = static_cast<std::uint32_t>(set.images->size());
  const std::uint32_t index = gate_strip_index(frame.seed, frame.time, count, side);
  const EmbeddedPngSet::Image bytes = (*set.images)[index];
  if (bytes.empty()) {
    return {};
  }
  const std::string set_name = mode == states::PerforationMode::negative ? "negative" : "positive";
  // The side is left out because the index already names the strip, so both sides can share one
  // texture. The set name is needed because the negative and positive sets of a gate carry the
  // same id.
  const impl::gate_key_t key{gate->id,     set_name,    index,        target.width,
                             target.height, keep_height, bytes.size(), frame.geometry_scale()};
  const cl_context context = context_cache::context_of(command_queue);
  {
    std::lock_guard guard(impl_->mutex);
    if (auto* entries = impl_->entries.find(context)) {
      const auto found = entries->perforations.find(key);
      if (found != entries->perforations.end()) {
        return found->second;
      }
    }
  }
  auto texture = decode(command_queue, bytes);
  if (!texture) {
    return {};
  }
  auto split = std::make_shared<PerfSplit>();
  const TextureDesc fitted = gate_target_size(*gate, state, target, texture->get_desc(), keep_height);
  if (texture->get_height() != target.height && (fitted.width == 0 || fitted.height == 0)) {
    // A frame too small to hold the strip: the transparent stand-in leaves it out.
    split->texture = transparent_pixel(command_queue);
  } else {
    split->texture = fit_to_target(*gate, state, texture, target, keep_height);
    FastBlur(command_queue, split->texture, split->texture, frame.image_pixels(strip_blur_radius), FastBlur::gaussian)
        .process();
  }
  std::lock_guard guard(impl_->mutex);
  if (auto* entries = impl_->entries.at(context)) {
    entries->perforations[key] = split;
  }
  return split;
}

// Created on first use and shared by the whole process, so one user's set_gate() or set_state()
// changes what the others get.
GateCache& gate_cache() {
  static GateCache cache;
  return cache;
}

}  // namespace korvesta
