// Whole frames through the film filter with every tool built in, animated by an instance's time
// curves: a frame's picture depends on its time, never on which frames were rendered before it.
#include <gtest/gtest.h>

#include <vector>

#include "korvesta/framework/pipeline/Film.h"
#include "korvesta/framework/pipeline/ToolMask.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/TimeCurveHolder.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 64;
constexpr std::uint64_t height = 48;

std::vector<float> scene() {
  std::vector<float> pixels(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      float* p = &pixels[(y * width + x) * 4];
      p[0] = 0.2f + 0.6f * static_cast<float>(x) / width;
      p[1] = 0.2f + 0.6f * static_cast<float>(y) / height;
      p[2] = (x / 8 + y / 8) % 2 == 0 ? 0.3f : 0.7f;
      p[3] = 1.0f;
    }
  }
  return pixels;
}

// The State of `time` for an instance with every tool, gate weave and film breath at full impact.
State animated_state(TimeCurveHolder& curves, double time) {
  State state = default_state();
  processor::set_include_flags(state, 0xffffffffu);
  state.gate_weave.enabled = true;
  state.gate_weave.impact.value = 100.0f;
  state.gate_weave.translate_curve_x.impact.value = 100.0f;
  state.gate_weave.translate_curve_y.impact.value = 100.0f;
  state.film_breath.enabled = true;
  state.frame = {987654u, time, 1.0f};
  curves.update(state);
  return state;
}

std::vector<float> render_with(processor::Film& film, const std::vector<float>& source) {
  film.set_source(test::make_texture(width, height, source));
  auto destination = test::make_texture(width, height);
  film.set_destination(destination);
  film.process();
  return test::read_pixels(*destination);
}

std::vector<float> render(const State& state, const std::vector<float>& source) {
  processor::Film film(test::gpu_queue(), state, false, nullptr, nullptr, nullptr, "",
                       processor::default_wait_until_completed, "");
  return render_with(film, source);
}

// Every tool built in; the glows, the grain and the colour head run inside the gate of the overscan.
State gated_state(double time, bool overscan_on) {
  State state = default_state();
  processor::set_include_flags(state, 0xffffffffu);
  state.overscan.enabled = overscan_on;
  state.halation_options.enabled = true;
  state.bloom_options.enabled = true;
  state.grain_options.enabled = true;
  state.frame = {24680u, time, 1.0f};
  return state;
}

TEST(FrameTime, frame_ten_alone_equals_frame_ten_of_a_sequence_with_gate_weave_on) {
  const auto source = scene();
  TimeCurveHolder sequence_curves;
  std::vector<float> sequence_frame;
  State sequence_state;
  for (int frame = 0; frame <= 10; ++frame) {
    sequence_state = animated_state(sequence_curves, frame);
    sequence_frame = render(sequence_state, source);
  }
  TimeCurveHolder alone_curves;
  const State alone_state = animated_state(alone_curves, 10.0);
  EXPECT_EQ(alone_state.gate_weave.translate_x, sequence_state.gate_weave.translate_x);
  EXPECT_EQ(alone_state.gate_weave.angle, sequence_state.gate_weave.angle);
  EXPECT_NE(alone_state.gate_weave.translate_x, 0.0f) << "the weave must move frame 10";
  EXPECT_EQ(render(alone_state, source), sequence_frame);

  TimeCurveHolder other_curves;
  EXPECT_NE(animated_state(other_curves, 9.0).gate_weave.translate_x, alone_state.gate_weave.translate_x);
}

// One filter kept from frame to frame, as an instance keeps it, against a new filter for the frame alone.
TEST(FrameTime, a_kept_filter_masks_each_frame_with_that_frames_gate_and_none_after_the_overscan_goes_off) {
  const auto source = scene();
  const struct Case {
    const char* name;
    bool first_overscan;  // the frames rendered before
    bool last_overscan;   // the frame compared
  } cases[] = {
      {"overscan on throughout", true, true},
      {"overscan switched off", true, false},
      {"overscan switched on", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    processor::Film kept(test::gpu_queue(), gated_state(0.0, c.first_overscan), false, nullptr, nullptr, nullptr, "",
                         processor::default_wait_until_completed, "");
    for (int frame = 0; frame < 3; ++frame) {
      kept.update(gated_state(frame, c.first_overscan));
      render_with(kept, source);
    }
    const State last = gated_state(3.0, c.last_overscan);
    kept.update(last);
    const auto kept_pixels = render_with(kept, source);
    EXPECT_EQ(kept_pixels, render(last, source));
  }
  // The gate shows: the overscan changes the frame.
  EXPECT_NE(render(gated_state(3.0, true), source), render(gated_state(3.0, false), source));
}

}  // namespace
}  // namespace korvesta
