#pragma once

// Animates a State from frame to frame: film breath moves the print exposure, the print
// tonal contrast and the three colour-head filters; gate weave yields the per-frame
// offsets, rotation and zoom; film damage gets a time factor per damage type. One holder
// per effect instance, called once per render with the State assembled for the frame. The
// curves are read at the State's frame (the floor of its time) with the State's instance
// seed, so a frame gets its values however often and in whatever order it is rendered.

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

  // Writes the animated values of the State's frame into `state`, in place.
  void update(State& state);

  // Curve numbers of the hashes: the eight curves below by index, then one per damage type
  // in the order of the damage list.
  static constexpr std::uint32_t damage_curve_base = 8;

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
  float value(Curve which) const;

  std::array<std::unique_ptr<RandomTimeCurve>, curve_count> curves_;
  // One per damage type of the first State seen (at least one), reused in turn when a
  // later State lists more types; never resized. Each damage type still draws its own walk:
  // its curve number is its place in the list.
  std::vector<std::unique_ptr<RandomTimeCurve>> damage_curves_;
  // What a tool returns to while neither it nor film breath is on.
  const State base_;
  // The frame of the update in progress.
  std::uint32_t seed_ = 0;
  std::int64_t frame_ = 0;
  std::mutex lock_;
};

}  // namespace korvesta
