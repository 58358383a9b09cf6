#pragma once

// Which frame a render draws. The effect instance writes it for every render; the passes key every
// per-frame random value on it (see common/FrameRandom.h) and scale their geometry by it. Never
// written out.

#include <cstdint>

namespace korvesta::states {

struct Frame {
  // The effect instance's persistent seed: instances look different, one instance looks the same
  // every time it renders a frame.
  std::uint32_t seed = 0;
  // The host's render time of the frame.
  double time = 0.0;
  // Render scale of the images (below 1 for a proxy render): the size of the whole frame at
  // render scale 1 is the image's size divided by it.
  float render_scale = 1.0f;
};

}  // namespace korvesta::states
