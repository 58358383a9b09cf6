#pragma once

// GateCache: the frame images and perforation strips of the current film gate as GPU textures that
// fit the image being rendered. Each image is decoded, resampled, flipped, defocused or blurred, and
// cut once per key and kept until the next reset; every setting change (another gate, other
// overscan settings) and reset() empty it. One cache serves the process (gate_cache()), so instances
// that render different gates or settings at the same time reset it for each other; each holds the
// cache (hold()) from its set_gate to its last get, so that none gets an image made for another's
// gate or settings.
//
// Which image a frame shows is a pure function of the instance seed and the frame's time (see
// base/FrameRandom.h): a re-render, another process or a reset keeps the gate of a frame. Two
// consecutive frames never show the same gate frame (with two or more images); the two strips of a
// frame differ from each other when the set has two or more. A static gate keeps one frame per seed.

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "korvesta/framework/overscan/GateTable.h"
#include "korvesta/framework/state/Frame.h"
#include "korvesta/framework/state/Overscan.h"
#include "korvesta/gpu/ContextCache.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

// One gate frame cut into its border pieces.
struct OverscanSplit {
  // The fitted frame texture's description (the whole frame).
  TextureDesc desc;
  std::shared_ptr<TextureHolder> left;
  std::shared_ptr<TextureHolder> right;
  std::shared_ptr<TextureHolder> top;
  std::shared_ptr<TextureHolder> bottom;
};

// One fitted, slightly blurred perforation strip.
struct PerfSplit {
  std::shared_ptr<TextureHolder> texture;
};

enum class PerforationSide : std::int32_t { left = 0, right = 1 };

namespace impl {
struct gates_cache;
}  // namespace impl

// Index of the image a frame shows out of `count` (0 for fewer than two): consecutive frame indices
// never repeat when count is 2 or more; a static choice depends on the seed only.
std::uint32_t gate_frame_index(std::uint32_t seed, double time, std::uint32_t count, bool static_gate);
// Index of a perforation strip of the frame: the right strip differs from the left one when count
// is 2 or more.
std::uint32_t gate_strip_index(std::uint32_t seed, double time, std::uint32_t count, PerforationSide side);

// A shared handle: copies share one body. Every operation is thread-safe. Textures are kept per
// OpenCL context (context_cache): renders on any queue of a context share them.
class GateCache {
 public:
  GateCache();

  // Replaces the gate and resets, unless the id is the one held.
  void set_gate(std::shared_ptr<const OverscanBundleDefinition> gate);
  // Copies the settings in and resets, unless they equal the stored ones.
  void set_state(const states::Overscan& state);
  // Empties the cache.
  void reset();
  // Keeps every other holder out until the lock is released: a user holds it from set_gate and
  // set_state through its gets, which read the gate and settings those set.
  [[nodiscard]] std::unique_lock<std::mutex> hold();

  // The frame of `frame` (seed and time) fitted to the target: sized by the overscan scale, or to
  // the target height with keep_height. Empty without a gate, for a shape the gate does not have,
  // or when the image cannot be made (logged).
  std::shared_ptr<OverscanSplit> get_frame(cl_command_queue command_queue, const TextureDesc& target,
                                           bool keep_height, const states::Frame& frame);
  // A strip of the set of the perforation mode; with the mode OFF a 1x1 transparent texture. Empty
  // without a gate or when the strip set has no image.
  std::shared_ptr<PerfSplit> get_perforation(cl_command_queue command_queue, const TextureDesc& target,
                                             bool keep_height, const states::Frame& frame, PerforationSide side);

  // Textures held (frames and strips), over every context; for tests.
  std::size_t cached_count() const;

 private:
  std::shared_ptr<impl::gates_cache> impl_;
  std::shared_ptr<context_cache::DropRegistration> drop_;
};

// The process-wide cache, built on first use.
GateCache& gate_cache();

}  // namespace korvesta
