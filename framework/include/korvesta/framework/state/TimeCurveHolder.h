#pragma once

// Animates a State from frame to frame: film breath moves the print exposure, the print
// tonal contrast and the three colour-head filters; gate weave yields the per-frame
// offsets, rotation and zoom; film damage gets a time factor per damage type. One holder
// per effect instance, called once per render with the State assembled for the frame.

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "korvesta/framework/state/RandomTimeCurve.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {

class TimeCurveHolder {
 public:
  TimeCurveHolder();

  // Writes the next frame's animated values into `state`, in place.
  void update(State& state);

 private:
  // The animated quantities, by index into `curves_`.
  enum Curve : std::size_t {
    print_exposure,
    print_contrast,
    head_yellow,
    head_magenta,
    head_cyan,
    weave_x,
    weave_y,
    weave_rotation,
    curve_count,
  };

  // Creates the curve on first use, else moves it to the new range, period and length.
  void prepare(Curve which, float amplitude, std::int32_t period, std::int32_t length);
  float next(Curve which) { return curves_[which]->next(); }

  std::array<std::unique_ptr<RandomTimeCurve>, curve_count> curves_;
  // One per damage type of the first State seen (at least one), reused in turn when a
  // later State lists more types; never resized.
  std::vector<std::unique_ptr<RandomTimeCurve>> damage_curves_;
  // What a tool returns to while neither it nor film breath is on.
  const State base_;
  std::mutex lock_;
};

}  // namespace korvesta
