#include "korvesta/framework/state/RandomTimeCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace korvesta {
namespace {

constexpr std::uint32_t kSeed = 20261231u;
constexpr std::uint32_t kCurve = 3u;

// The keys a curve reads: the documented top-24-bit formula over the draw hashes of the
// curve's instance seed and number.
float key(std::int64_t sequence, std::int64_t index, float a, float b, std::uint32_t seed = kSeed,
          std::uint32_t curve = kCurve) {
  const std::uint32_t r = curve_draw_hash({seed, curve, 0}, CurveDraw::key, sequence, index);
  return a + (b - a) * (static_cast<float>(r >> 8) * 0x1p-24f);
}

float at(RandomTimeCurve& curve, std::int64_t frame, std::uint32_t seed = kSeed, std::uint32_t number = kCurve) {
  return curve.value_at({seed, number, frame});
}

// Frames 0 .. n - 1 in order.
std::vector<float> take(RandomTimeCurve& curve, int n, std::uint32_t seed = kSeed, std::uint32_t number = kCurve) {
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    values.push_back(at(curve, i, seed, number));
  }
  return values;
}

// Keys every `period` frames, values in between on the straight line to the next key.
TEST(RandomTimeCurve, period_three_hits_each_key_exactly_and_interpolates_between) {
  constexpr float kMin = -2.0f, kMax = 3.0f, kFirst = 0.25f;
  constexpr int kPeriod = 3, kCount = 24, kFrames = kPeriod * kCount;

  RandomTimeCurve curve(kMin, kMax, kFirst, kPeriod, kCount, false);
  const std::vector<float> values = take(curve, kFrames + kPeriod + 1);

  std::vector<float> keys(kCount + 1);
  keys[0] = kFirst;
  for (int k = 1; k <= kCount; ++k) {
    keys[static_cast<std::size_t>(k)] = key(0, k * kPeriod, kMin, kMax);
  }

  for (int frame = 0; frame < kFrames; ++frame) {
    const int k = frame / kPeriod;
    const int step = frame % kPeriod;
    const float a = keys[static_cast<std::size_t>(k)];
    const float b = keys[static_cast<std::size_t>(k + 1)];
    if (step == 0) {
      EXPECT_EQ(values[static_cast<std::size_t>(frame)], a) << "call " << frame + 1;
    } else {
      const float t = static_cast<float>(step) / static_cast<float>(kPeriod);
      EXPECT_FLOAT_EQ(values[static_cast<std::size_t>(frame)], a + (b - a) * t)
          << "call " << frame + 1;
    }
  }
  // The last key (index 72) is random with a period above 1, not first_value.
  EXPECT_NE(keys[kCount], kFirst);

  // Frame 72 starts the second sequence at first_value, with keys of its own.
  EXPECT_EQ(values[kFrames], kFirst);
  EXPECT_EQ(values[kFrames + kPeriod], key(1, kPeriod, kMin, kMax));
  EXPECT_NE(values[kFrames + kPeriod], values[kPeriod]);
}

// A host renders frames out of order, in parallel and twice: each frame has one value,
// whatever was asked before it, also across sequences and before frame 0.
TEST(RandomTimeCurve, frames_in_any_order_and_again_give_one_value_per_frame) {
  const struct {
    const char* what;
    std::int32_t period, count;
    bool random_spacing;
  } cases[] = {{"keys every period", 3, 8, false}, {"period one", 1, 24, false}, {"random spacing", 4, 6, true}};
  for (const auto& c : cases) {
    constexpr int kFirstFrame = -30, kLastFrame = 90;
    RandomTimeCurve in_order(-1.0f, 1.0f, 0.25f, c.period, c.count, c.random_spacing);
    std::vector<float> expected;
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame) {
      expected.push_back(at(in_order, frame));
    }
    std::vector<int> frames;
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame) {
      frames.push_back(frame);
      frames.push_back(frame);
    }
    std::shuffle(frames.begin(), frames.end(), std::mt19937(7));
    RandomTimeCurve shuffled(-1.0f, 1.0f, 0.25f, c.period, c.count, c.random_spacing);
    for (const int frame : frames) {
      ASSERT_EQ(at(shuffled, frame), expected[static_cast<std::size_t>(frame - kFirstFrame)])
          << c.what << ", frame " << frame;
    }
    // Every sequence, the ones before frame 0 included, starts at first_value.
    const int length = c.period * c.count;
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame) {
      if (((frame % length) + length) % length == 0) {
        EXPECT_EQ(expected[static_cast<std::size_t>(frame - kFirstFrame)], 0.25f) << c.what << ", frame " << frame;
      }
    }
  }
}

// Each instance and each curve of an instance walks its own keys.
TEST(RandomTimeCurve, seeds_and_curve_numbers_draw_apart) {
  RandomTimeCurve curve(0.0f, 1.0f, 0.5f, 1, 24, false);
  const std::vector<float> base = take(curve, 24);
  const std::vector<float> other_seed = take(curve, 24, kSeed + 1);
  const std::vector<float> other_curve = take(curve, 24, kSeed, kCurve + 1);
  for (int frame = 1; frame < 24; ++frame) {
    const auto i = static_cast<std::size_t>(frame);
    EXPECT_EQ(base[i], key(0, frame, 0.0f, 1.0f)) << frame;
    EXPECT_NE(base[i], other_seed[i]) << frame;
    EXPECT_NE(base[i], other_curve[i]) << frame;
  }
  EXPECT_EQ(take(curve, 24), base);
}

TEST(RandomTimeCurve, reports_its_bounds_and_takes_new_ones_on_update) {
  RandomTimeCurve curve(-0.5f, 1.3f, 1.0f, 1, 120, true);
  EXPECT_EQ(curve.get_min(), -0.5f);
  EXPECT_EQ(curve.get_max(), 1.3f);
  curve.update(-2.0f, 4.0f, 1, 120, true);
  EXPECT_EQ(curve.get_min(), -2.0f);
  EXPECT_EQ(curve.get_max(), 4.0f);
}

TEST(RandomTimeCurve, unchanged_update_continues_the_sequence) {
  constexpr int kCalls = 40;
  RandomTimeCurve plain(-1.0f, 1.0f, 0.0f, 3, 24, false);
  const std::vector<float> expected = take(plain, kCalls);

  RandomTimeCurve updated(-1.0f, 1.0f, 0.0f, 3, 24, false);
  std::vector<float> values = take(updated, 5);
  updated.update(-1.0f, 1.0f, 3, 24, false);
  updated.update(-1.0f, 1.0f, 3, 24);  // the four-argument form means no random spacing
  for (int frame = 5; frame < kCalls; ++frame) {
    values.push_back(at(updated, frame));
  }

  EXPECT_EQ(values, expected);
}

// Each setting changed alone from a curve (-1, 1, period 3, count 24, no random spacing).
struct Change {
  const char* what;
  float min, max;
  std::int32_t period, count;
  bool random_spacing;
};
const Change changes[] = {
    {"min", -2.0f, 1.0f, 3, 24, false},           {"max", -1.0f, 2.0f, 3, 24, false},
    {"period", -1.0f, 1.0f, 2, 24, false},        {"count", -1.0f, 1.0f, 3, 12, false},
    {"random spacing", -1.0f, 1.0f, 3, 24, true},
};

// After each kind of change the curve reads as one built with the new settings.
TEST(RandomTimeCurve, changed_update_reads_as_a_curve_of_the_new_settings) {
  for (const Change& change : changes) {
    RandomTimeCurve curve(-1.0f, 1.0f, 0.75f, 3, 24, false);
    const std::vector<float> before = take(curve, 80);
    curve.update(change.min, change.max, change.period, change.count, change.random_spacing);
    RandomTimeCurve fresh(change.min, change.max, 0.75f, change.period, change.count, change.random_spacing);
    const std::vector<float> after = take(curve, 80);
    EXPECT_EQ(after, take(fresh, 80)) << change.what;
    EXPECT_NE(after, before) << change.what;
  }
}

// A change reaches the frames of the sequence already read too: each setting alone, the frames read
// again from the same sequence read as a curve built with the new settings.
TEST(RandomTimeCurve, a_change_alone_applies_within_the_sequence_already_read) {
  for (const Change& change : changes) {
    RandomTimeCurve curve(-1.0f, 1.0f, 0.75f, 3, 24, false);
    take(curve, 20);
    curve.update(change.min, change.max, change.period, change.count, change.random_spacing);
    RandomTimeCurve fresh(change.min, change.max, 0.75f, change.period, change.count, change.random_spacing);
    EXPECT_EQ(take(curve, 20), take(fresh, 20)) << change.what;
  }
  // And back: random spacing switched off again reads as a curve that never had it.
  RandomTimeCurve toggled(-1.0f, 1.0f, 0.75f, 3, 24, true);
  take(toggled, 20);
  toggled.update(-1.0f, 1.0f, 3, 24, false);
  RandomTimeCurve plain(-1.0f, 1.0f, 0.75f, 3, 24, false);
  EXPECT_EQ(take(toggled, 20), take(plain, 20)) << "random spacing off";
}

TEST(RandomTimeCurve, two_argument_update_means_period_one_count_24_without_random_spacing) {
  constexpr float kFirst = 0.5f;
  RandomTimeCurve curve(0.0f, 1.0f, kFirst, 5, 3, true);
  take(curve, 7);

  curve.update(2.0f, 3.0f);
  const std::vector<float> values = take(curve, 26);

  // Period 1, count 24: keys 0 and 24 are first_value, keys 1..23 one draw each, and
  // frame k reads key k exactly (no spacing draws in between).
  EXPECT_EQ(values[0], kFirst);
  for (int k = 1; k < 24; ++k) {
    EXPECT_EQ(values[static_cast<std::size_t>(k)], key(0, k, 2.0f, 3.0f)) << "key " << k;
  }
  EXPECT_EQ(values[24], kFirst);  // frame 24 starts the next sequence
  EXPECT_EQ(values[25], key(1, 1, 2.0f, 3.0f));
}

// Out-of-range periods and counts (a preset file can hold any integer) act as the nearest
// bound: 1 below, and at the top the largest sequence a key list holds.
TEST(RandomTimeCurve, period_and_count_out_of_range_act_as_the_nearest_bound) {
  constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    std::int32_t period, count;            // as given
    std::int32_t same_period, same_count;  // what they must behave as
  };
  const Case cases[] = {
      {"period 0", 0, 6, 1, 6},  {"period -4", -4, 6, 1, 6}, {"count 0", 3, 0, 3, 1},
      {"count -7", 3, -7, 3, 1}, {"both 0", 0, 0, 1, 1},
      {"huge count", 3, kHuge, 3, max_sequence_frames / 3},
      {"huge period", kHuge, 5, max_sequence_frames, 1},
      {"both huge", kHuge, kHuge, max_sequence_frames, 1},
  };
  constexpr int kCalls = 20;
  for (const Case& c : cases) {
    RandomTimeCurve reference(-1.0f, 1.0f, 0.1f, c.same_period, c.same_count, false);
    const std::vector<float> expected = take(reference, kCalls);

    RandomTimeCurve built(-1.0f, 1.0f, 0.1f, c.period, c.count, false);
    EXPECT_EQ(take(built, kCalls), expected) << "constructed with " << c.what;

    // Updated from another configuration, it reads exactly like the reference.
    RandomTimeCurve updated(-1.0f, 1.0f, 0.1f, 4, 9, false);
    take(updated, 3);
    updated.update(-1.0f, 1.0f, c.period, c.count);
    EXPECT_EQ(take(updated, kCalls), expected) << "updated to " << c.what;

    // Updated from what the value acts as, it keeps its keys and continues.
    RandomTimeCurve continued(-1.0f, 1.0f, 0.1f, c.same_period, c.same_count, false);
    std::vector<float> values = take(continued, 3);
    continued.update(-1.0f, 1.0f, c.period, c.count);
    for (int frame = 3; frame < kCalls; ++frame) {
      values.push_back(at(continued, frame));
    }
    EXPECT_EQ(values, expected) << "updated in place to " << c.what;
  }
}

TEST(RandomTimeCurve, random_spacing_with_period_one_stays_at_first_value) {
  RandomTimeCurve curve(-5.0f, 5.0f, 0.3f, 1, 10, true);
  for (float value : take(curve, 35)) {
    EXPECT_EQ(value, 0.3f);
  }
}

// Every key is random but the ends; a fresh span per frame lets t exceed 1, so the
// curve leaves the key range now and then (the intended, livelier motion).
TEST(RandomTimeCurve, random_spacing_starts_each_sequence_at_first_value_and_may_overshoot) {
  constexpr int kPeriod = 4, kCount = 30, kFrames = kPeriod * kCount;
  RandomTimeCurve curve(0.0f, 1.0f, 0.5f, kPeriod, kCount, true);
  const std::vector<float> values = take(curve, 3 * kFrames + 1);

  for (int sequence = 0; sequence <= 3; ++sequence) {
    EXPECT_EQ(values[static_cast<std::size_t>(sequence * kFrames)], 0.5f)
        << "sequence " << sequence;
  }
  const auto outside =
      std::count_if(values.begin(), values.end(), [](float v) { return v < 0.0f || v > 1.0f; });
  EXPECT_GT(outside, 0);
  const auto distinct =
      std::count_if(values.begin(), values.end(), [](float v) { return v != 0.5f; });
  EXPECT_GT(distinct, kFrames);
}

// Curves of different holders are read on different render threads at once; one
// curve may also be read and updated from several threads. Run this under
// ThreadSanitizer to see each curve's kept keys stay race-free.
TEST(RandomTimeCurve, concurrent_reads_and_updates_stay_consistent) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 4000;
  RandomTimeCurve shared(-1.0f, 1.0f, 0.0f, 3, 24, false);
  std::atomic<int> out_of_range{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared, &out_of_range, t] {
      RandomTimeCurve own(10.0f, 11.0f, 10.5f, 2, 50, t % 2 == 0);
      for (int i = 0; i < kCalls; ++i) {
        const float v = at(shared, i * kThreads + t);
        if (!(v >= -1.0f && v <= 1.0f)) {
          ++out_of_range;
        }
        at(own, i);
        if (i % 500 == 0) {
          // Same bounds, a different period: only the sequence restarts.
          shared.update(-1.0f, 1.0f, 1 + (i / 500) % 3, 24);
        }
        if (shared.get_max() != 1.0f || shared.get_min() != -1.0f) {
          ++out_of_range;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(out_of_range.load(), 0);
}

}  // namespace
}  // namespace korvesta
