#pragma once

// Which frame a render draws. The effect instance writes it for every render; the passes key every
// per-frame random value on it (see base/FrameRandom.h) and scale their geometry by it. Never
// written out.

#include <algorithm>
#include <cmath>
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

  // Pixel geometry. Every radius, size and offset a pass takes in pixels is a length on the whole
  // frame at render scale 1 (the source's region of definition at full size); a pass that works on
  // a copy of at most `basic_size` rows measures it on that copy of the whole frame at full size.
  // These turn such a length into pixels of the image the pass is handed, so that a proxy is the
  // final render scaled down.

  // The render scale, 1 when it is not a positive number.
  float geometry_scale() const { return render_scale > 0.0f && std::isfinite(render_scale) ? render_scale : 1.0f; }

  // A length on the whole frame in pixels of the image handed at this render scale.
  float image_pixels(float length) const { return length * geometry_scale(); }

  // A length on the working copy (at most `basic_size` rows) of the whole frame in pixels of the
  // working copy of an image of `image_height` rows at this render scale. A basic size that is not
  // a positive number works at the image's own size.
  float working_pixels(float length, float basic_size, std::uint64_t image_height) const {
    const double scale = geometry_scale();
    if (!(basic_size > 0.0f) || !std::isfinite(basic_size) || image_height == 0) {
      return static_cast<float>(length * scale);
    }
    const auto rows = static_cast<double>(image_height);
    const double working = std::min<double>(basic_size, rows);
    const double full_working = std::min<double>(basic_size, rows / scale);
    return static_cast<float>(length * working / full_working);
  }

  // A size in whole pixels (a morphology window) given in pixels of the full-size image, at
  // `factor` pixels of the image handed per full-size pixel: the nearest whole number, never below
  // one pixel where the full size is one or more.
  static std::uint64_t whole_pixels(std::uint64_t size, float factor) {
    if (size == 0) {
      return 0;
    }
    const double share = factor > 0.0f ? std::min(static_cast<double>(factor), 1.0) : 0.0;
    const double scaled = std::round(static_cast<double>(size) * share);
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(scaled));
  }
};

}  // namespace korvesta::states
