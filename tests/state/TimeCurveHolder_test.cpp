#include "korvesta/framework/state/TimeCurveHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/RandomTimeCurve.h"

namespace korvesta {
namespace {

constexpr std::uint32_t kSeed = 4242u;
constexpr int kFrames = 8;

states::PatchState damage_type(const std::string& id) {
  states::PatchState patch;
  patch.name = id;
  patch.id = id;
  return patch;
}

// A State as the contexts would hand it over, with user values in every field the
// film-breath steps touch, so that each outcome (kept, shifted, replaced, restored)
// is told apart.
State user_state(bool print, bool head, bool breath) {
  State state = default_state();
  state.print_options.enabled = print;
  state.print_options.exposure = 0.7f;
  state.print_options.tonal_contrast.value = 10.0f;
  states::ColorHead& color_head = state.print_options.color_head;
  color_head.enabled = head;
  color_head.include = false;  // as a build whose tool mask leaves the colour head out
  color_head.yellow.value = 5.0f;
  color_head.magenta.value = -3.0f;
  color_head.cyan.value = 2.0f;
  color_head.preserve_density = true;
  state.film_breath.enabled = breath;
  return state;
}

struct Breath {
  float exposure, contrast, yellow, magenta, cyan;
};

// The holder's output for `kFrames` frames, each starting from a fresh user State.
std::vector<Breath> run_breath(bool print, bool head, bool breath) {
  TimeCurveHolder holder;
  std::vector<Breath> frames;
  for (int i = 0; i < kFrames; ++i) {
    State state = user_state(print, head, breath);
    state.frame = {kSeed, static_cast<double>(i), 1.0f};
    holder.update(state);
    const states::Print& p = state.print_options;
    const states::ColorHead& h = p.color_head;
    EXPECT_FALSE(h.include) << "the include flag is the build's, never the holder's";
    if (!head && !breath) {
      EXPECT_FALSE(h.preserve_density) << "the whole colour head returns to its defaults";
    } else {
      EXPECT_TRUE(h.preserve_density);
    }
    frames.push_back(
        {p.exposure, p.tonal_contrast.value, h.yellow.value, h.magenta.value, h.cyan.value});
  }
  return frames;
}

// With film breath on, every combination reads curves 0 to 4 at the same frames, so a
// run with print and colour head off yields the breath values alone.
TEST(TimeCurveHolder, film_breath_follows_the_print_and_colour_head_switches) {
  const std::vector<Breath> alone = run_breath(false, false, true);
  bool moved = false;
  for (const Breath& b : alone) {
    moved = moved || b.exposure != 0.0f || b.contrast != 0.0f || b.yellow != 0.0f;
    EXPECT_LE(std::fabs(b.exposure), 0.02f);  // exposure impact 10 of 0..100 -> 0..0.2
    EXPECT_LE(std::fabs(b.contrast), 0.4f);   // 10 of 0..100 -> 0..4
    EXPECT_LE(std::fabs(b.cyan), 0.5f);       // 10 of 0..100 -> 0..5
  }
  ASSERT_TRUE(moved) << "film breath must move the values";
  EXPECT_EQ(alone.front().exposure, 0.0f) << "every curve starts at 0";

  const State base = default_state();
  const Breath user{0.7f, 10.0f, 5.0f, -3.0f, 2.0f};
  const Breath defaults{base.print_options.exposure, base.print_options.tonal_contrast.value,
                        base.print_options.color_head.yellow.value,
                        base.print_options.color_head.magenta.value,
                        base.print_options.color_head.cyan.value};

  struct Case {
    bool print, head, breath;
  };
  const Case cases[] = {
      {false, false, false}, {true, false, false}, {false, true, false}, {true, true, false},
      {false, false, true},  {true, false, true},  {false, true, true},  {true, true, true},
  };
  for (const Case& c : cases) {
    const std::vector<Breath> frames = run_breath(c.print, c.head, c.breath);
    for (int i = 0; i < kFrames; ++i) {
      const Breath& got = frames[static_cast<std::size_t>(i)];
      const Breath& d = alone[static_cast<std::size_t>(i)];
      // Print stage: its own value plus breath; breath alone; else the default.
      const float exposure = c.print ? user.exposure + (c.breath ? d.exposure : 0.0f)
                                     : (c.breath ? d.exposure : defaults.exposure);
      const float contrast = c.print ? user.contrast + (c.breath ? d.contrast : 0.0f)
                                     : (c.breath ? d.contrast : defaults.contrast);
      const auto head = [&](float own, float shift, float fallback) {
        return c.head ? own + (c.breath ? shift : 0.0f) : (c.breath ? shift : fallback);
      };
      const std::string where = "print " + std::to_string(c.print) + " head " +
                                std::to_string(c.head) + " breath " + std::to_string(c.breath) +
                                " frame " + std::to_string(i + 1);
      EXPECT_FLOAT_EQ(got.exposure, exposure) << where;
      EXPECT_FLOAT_EQ(got.contrast, contrast) << where;
      EXPECT_FLOAT_EQ(got.yellow, head(user.yellow, d.yellow, defaults.yellow)) << where;
      EXPECT_FLOAT_EQ(got.magenta, head(user.magenta, d.magenta, defaults.magenta)) << where;
      EXPECT_FLOAT_EQ(got.cyan, head(user.cyan, d.cyan, defaults.cyan)) << where;
    }
  }
}

TEST(TimeCurveHolder, film_breath_impact_scales_the_breath) {
  std::vector<float> full, half;
  for (float impact : {100.0f, 50.0f}) {
    TimeCurveHolder holder;
    for (int i = 0; i < kFrames; ++i) {
      State state = user_state(false, false, true);
      state.frame = {kSeed, static_cast<double>(i), 1.0f};
      state.film_breath.impact.value = impact;
      holder.update(state);
      (impact == 100.0f ? full : half).push_back(state.print_options.exposure);
    }
  }
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_FLOAT_EQ(half[static_cast<std::size_t>(i)], 0.5f * full[static_cast<std::size_t>(i)]);
  }
}

TEST(TimeCurveHolder, gate_weave_disabled_gives_no_motion_even_with_auto_zoom) {
  TimeCurveHolder holder;
  for (int i = 0; i < kFrames; ++i) {
    State state = default_state();
    state.gate_weave.enabled = false;
    state.gate_weave.auto_zoom = true;
    state.gate_weave.scale = 0.5f;
    state.gate_weave.translate_x = 0.3f;
    state.gate_weave.translate_y = -0.3f;
    state.gate_weave.angle = 0.1f;
    holder.update(state);
    EXPECT_EQ(state.gate_weave.scale, 1.0f);
    EXPECT_EQ(state.gate_weave.translate_x, 0.0f);
    EXPECT_EQ(state.gate_weave.translate_y, 0.0f);
    EXPECT_EQ(state.gate_weave.angle, 0.0f);
  }
}

// Default impacts: offsets 10 of 0..100 onto 0..0.0025 (m = 0.00025), rotation 5 onto
// 0..0.01 (m = 0.0005). The zoom covers the larger of sqrt(m_offset) and tan(m_rotation).
TEST(TimeCurveHolder, auto_zoom_covers_the_largest_weave) {
  const float reach = std::sqrt(0.00025f);
  struct Case {
    float weave_impact, opacity;
    bool auto_zoom;
    float scale;
  };
  const Case cases[] = {
      {100.0f, 100.0f, true, 1.0f / (1.0f + reach)},
      {50.0f, 100.0f, true, 1.0f / (1.0f + 0.5f * reach)},
      {100.0f, 50.0f, true, 1.0f / (1.0f + 0.5f * reach)},  // the total impact scales weave too
      {100.0f, 100.0f, false, 1.0f},
  };
  for (const Case& c : cases) {
    TimeCurveHolder holder;
    const float amount = c.weave_impact / 100.0f * c.opacity / 100.0f;
    bool moved = false;
    for (int i = 0; i < kFrames; ++i) {
      State state = default_state();
      state.gate_weave.enabled = true;
      state.gate_weave.auto_zoom = c.auto_zoom;
      state.gate_weave.impact.value = c.weave_impact;
      state.output.opacity.value = c.opacity;
      state.frame.time = i;
      holder.update(state);
      const states::GateWeave& weave = state.gate_weave;
      EXPECT_FLOAT_EQ(weave.scale, c.scale) << c.weave_impact << " " << c.opacity;
      EXPECT_LE(std::fabs(weave.translate_x), 0.00025f * amount);
      EXPECT_LE(std::fabs(weave.translate_y), 0.00025f * amount);
      EXPECT_LE(std::fabs(weave.angle), 0.0005f * amount);
      moved = moved || weave.translate_x != 0.0f || weave.angle != 0.0f;
    }
    EXPECT_TRUE(moved);
  }

  // Without offsets the rotation's reach decides: impact 100 onto 0..0.01.
  TimeCurveHolder holder;
  State state = default_state();
  state.gate_weave.enabled = true;
  state.gate_weave.rotate.impact.value = 100.0f;
  state.gate_weave.translate_curve_x.impact.value = 0.0f;
  state.gate_weave.translate_curve_y.impact.value = 0.0f;
  holder.update(state);
  EXPECT_FLOAT_EQ(state.gate_weave.scale, 1.0f / (1.0f + std::tan(0.01f)));
}

// One State's damage settings for the time-factor tests.
State damage_state(std::vector<states::PatchState> types, std::int32_t period, bool amount_jitter) {
  State state = default_state();
  states::FilmDamage& damage = state.film_damage;
  damage.enabled = true;
  damage.period = period;
  damage.length = 10;
  damage.period_jitter = false;
  damage.amount_jitter = amount_jitter;
  damage.damage_types = std::move(types);
  return state;
}

std::vector<float> time_factors(const State& state) {
  std::vector<float> factors;
  for (const states::PatchState& patch : state.film_damage.get_damage_types()) {
    factors.push_back(patch.time_factor);
  }
  return factors;
}

// The holder makes its damage curves for the first State it sees. A later State with
// more damage types walks the curves in turn from the first, each type with its own
// draws (its place in the list numbers its hashes): with two curves of period 2, four
// types at frame 1 lie halfway from 1 to their own key 2.
TEST(TimeCurveHolder, more_damage_types_than_curves_reuse_the_curves_in_turn) {
  const std::vector<states::PatchState> four = {damage_type("a"), damage_type("b"),
                                                damage_type("c"), damage_type("d")};

  TimeCurveHolder holder;
  State first = damage_state({damage_type("a"), damage_type("b")}, 2, true);
  first.film_damage.enabled = false;  // creates the two curves without reading them
  holder.update(first);

  State state = damage_state(four, 2, true);
  state.frame = {kSeed, 1.0, 1.0f};
  holder.update(state);

  // Period 2, length 10, no random spacing: frame 1 lies halfway from key 0 (which is 1)
  // to key 2 of sequence 0; amount 1 (opacity 100).
  const auto factor = [](std::uint32_t curve) {
    const std::uint32_t r = curve_draw_hash({kSeed, curve, 0}, CurveDraw::key, 0, 2);
    const float key2 = -0.5f + 1.8f * (static_cast<float>(r >> 8) * 0x1p-24f);
    return std::clamp(1.0f + (key2 - 1.0f) * 0.5f, 0.01f, 1.0f);
  };
  const std::vector<float> expected = {
      factor(TimeCurveHolder::damage_curve_base), factor(TimeCurveHolder::damage_curve_base + 1),
      factor(TimeCurveHolder::damage_curve_base + 2), factor(TimeCurveHolder::damage_curve_base + 3)};
  const std::vector<float> got = time_factors(state);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i], expected[i]) << "type " << i;
  }

  // A holder that saw four types first has a curve per type and reads the same factors;
  // at frame 0 all start at 1.
  TimeCurveHolder per_type;
  State again = damage_state(four, 2, true);
  again.frame = {kSeed, 1.0, 1.0f};
  per_type.update(again);
  EXPECT_EQ(time_factors(again), got);
  State start = damage_state(four, 2, true);
  start.frame = {kSeed, 0.0, 1.0f};
  per_type.update(start);
  EXPECT_EQ(time_factors(start), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

// A host renders frames in any order and more than once: the holder's values are those
// of the frame, and a different instance seed gives a different walk.
TEST(TimeCurveHolder, values_follow_the_frame_not_the_number_of_updates) {
  const auto weave_at = [](TimeCurveHolder& holder, std::uint32_t seed, double time) {
    State state = default_state();
    state.gate_weave.enabled = true;
    state.film_breath.enabled = true;
    state.frame = {seed, time, 1.0f};
    holder.update(state);
    return std::vector<float>{state.gate_weave.translate_x, state.gate_weave.translate_y, state.gate_weave.angle,
                              state.print_options.exposure};
  };
  TimeCurveHolder in_order;
  std::vector<std::vector<float>> expected;
  for (int frame = 0; frame <= 30; ++frame) {
    expected.push_back(weave_at(in_order, kSeed, frame));
  }
  TimeCurveHolder shuffled;
  std::vector<int> frames;
  for (int frame = 0; frame <= 30; ++frame) {
    frames.insert(frames.end(), {frame, frame});
  }
  std::shuffle(frames.begin(), frames.end(), std::mt19937(11));
  for (const int frame : frames) {
    // A sub-frame time belongs to its frame.
    ASSERT_EQ(weave_at(shuffled, kSeed, frame + 0.25), expected[static_cast<std::size_t>(frame)]) << frame;
  }
  EXPECT_NE(weave_at(shuffled, kSeed + 1, 10.0), expected[10]);
}

TEST(TimeCurveHolder, damage_time_factors_follow_period_and_amount_jitter) {
  struct Case {
    std::int32_t period;
    bool amount_jitter, period_jitter;
    bool always_one;
  };
  const Case cases[] = {
      {1, true, true, true},  {1, true, false, true}, {1, false, true, true},
      {2, false, true, true}, {3, true, true, false}, {3, true, false, false},
  };
  for (const Case& c : cases) {
    TimeCurveHolder holder;
    bool varied = false;
    for (int i = 0; i < 40; ++i) {
      State state = damage_state({damage_type("a"), damage_type("b")}, c.period, c.amount_jitter);
      state.film_damage.period_jitter = c.period_jitter;
      state.frame.time = i;
      holder.update(state);
      for (float f : time_factors(state)) {
        EXPECT_GE(f, 0.01f);
        EXPECT_LE(f, 1.0f);
        if (c.always_one) {
          EXPECT_EQ(f, 1.0f) << "period " << c.period << " amount jitter " << c.amount_jitter;
        }
        varied = varied || f != 1.0f;
      }
    }
    EXPECT_EQ(varied, !c.always_one) << "period " << c.period;
  }
}

TEST(TimeCurveHolder, frozen_or_disabled_damage_keeps_its_time_factors) {
  struct Case {
    bool enabled, freeze;
  };
  for (const Case c : {Case{true, true}, Case{false, false}, Case{false, true}}) {
    TimeCurveHolder holder;
    for (int i = 0; i < 5; ++i) {
      states::PatchState patch = damage_type("a");
      patch.time_factor = 0.42f;
      State state = damage_state({patch}, 3, true);
      state.film_damage.enabled = c.enabled;
      state.film_damage.freeze = c.freeze;
      holder.update(state);
      EXPECT_EQ(time_factors(state), (std::vector<float>{0.42f}))
          << "enabled " << c.enabled << " freeze " << c.freeze;
    }
  }
}

// Each render thread owns its holder. Run under ThreadSanitizer to check the holders
// share nothing unguarded.
TEST(TimeCurveHolder, holders_on_several_threads_update_independently) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      TimeCurveHolder holder;
      for (int i = 0; i < 300; ++i) {
        State state = damage_state({damage_type("a"), damage_type("b"), damage_type("c")}, 2, true);
        state.film_damage.period_jitter = true;
        state.film_breath.enabled = true;
        state.gate_weave.enabled = true;
        state.frame = {static_cast<std::uint32_t>(t), static_cast<double>(i), 1.0f};
        holder.update(state);
        for (float f : time_factors(state)) {
          faults[static_cast<std::size_t>(t)] += f < 0.01f || f > 1.0f;
        }
        faults[static_cast<std::size_t>(t)] +=
            !(std::fabs(state.gate_weave.translate_x) <= 0.00025f);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace korvesta
