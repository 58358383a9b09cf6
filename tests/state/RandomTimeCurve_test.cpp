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

// An engine in step with the curves' shared engine after
// seed_random_time_curves_for_testing(seed): each key is one draw of the
// documented top-24-bit formula.
class ReferenceDraws {
 public:
  explicit ReferenceDraws(std::uint32_t seed) : engine_(seed) {}

  float uniform(float a, float b) {
    const auto r = static_cast<std::uint32_t>(engine_());
    return a + (b - a) * (static_cast<float>(r >> 8) * 0x1p-24f);
  }

  void skip(int n) { engine_.discard(static_cast<unsigned long long>(n)); }

 private:
  std::mt19937 engine_;
};

std::vector<float> take(RandomTimeCurve& curve, int n) {
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    values.push_back(curve.next());
  }
  return values;
}

// Keys every `period` frames, values in between on the straight line to the next key.
TEST(RandomTimeCurve, period_three_hits_each_key_exactly_and_interpolates_between) {
  constexpr float kMin = -2.0f, kMax = 3.0f, kFirst = 0.25f;
  constexpr int kPeriod = 3, kCount = 24, kFrames = kPeriod * kCount;

  seed_random_time_curves_for_testing(kSeed);
  RandomTimeCurve curve(kMin, kMax, kFirst, kPeriod, kCount, false);
  const std::vector<float> values = take(curve, kFrames + kPeriod + 1);

  ReferenceDraws reference(kSeed);
  std::vector<float> keys(kCount + 1);
  keys[0] = kFirst;
  for (int k = 1; k <= kCount; ++k) {
    keys[static_cast<std::size_t>(k)] = reference.uniform(kMin, kMax);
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

  // Call 73 starts a new sequence at first_value; its first key is the next draw.
  EXPECT_EQ(values[kFrames], kFirst);
  EXPECT_EQ(values[kFrames + kPeriod], reference.uniform(kMin, kMax));
}

TEST(RandomTimeCurve, all_curves_draw_from_one_engine) {
  seed_random_time_curves_for_testing(kSeed);
  RandomTimeCurve first(0.0f, 1.0f, 0.5f, 1, 4, false);
  RandomTimeCurve second(10.0f, 20.0f, 15.0f, 1, 4, false);
  const std::vector<float> a = take(first, 4);   // draws keys 1..3
  const std::vector<float> b = take(second, 4);  // draws the three after them

  ReferenceDraws reference(kSeed);
  EXPECT_EQ(a[0], 0.5f);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(a[static_cast<std::size_t>(i)], reference.uniform(0.0f, 1.0f));
  }
  EXPECT_EQ(b[0], 15.0f);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(b[static_cast<std::size_t>(i)], reference.uniform(10.0f, 20.0f));
  }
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
  seed_random_time_curves_for_testing(kSeed);
  RandomTimeCurve plain(-1.0f, 1.0f, 0.0f, 3, 24, false);
  const std::vector<float> expected = take(plain, kCalls);

  seed_random_time_curves_for_testing(kSeed);
  RandomTimeCurve updated(-1.0f, 1.0f, 0.0f, 3, 24, false);
  std::vector<float> values = take(updated, 5);
  updated.update(-1.0f, 1.0f, 3, 24, false);
  updated.update(-1.0f, 1.0f, 3, 24);  // the four-argument form means no random spacing
  const std::vector<float> rest = take(updated, kCalls - 5);
  values.insert(values.end(), rest.begin(), rest.end());

  EXPECT_EQ(values, expected);
}

// Each kind of change starts a new sequence at first_value on the next call.
TEST(RandomTimeCurve, changed_update_starts_a_new_sequence) {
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
  for (const Change& change : changes) {
    RandomTimeCurve curve(-1.0f, 1.0f, 0.75f, 3, 24, false);
    take(curve, 5);
    curve.update(change.min, change.max, change.period, change.count, change.random_spacing);
    EXPECT_EQ(curve.next(), 0.75f) << change.what;
  }
}

TEST(RandomTimeCurve, two_argument_update_means_period_one_count_24_without_random_spacing) {
  constexpr float kFirst = 0.5f;
  RandomTimeCurve curve(0.0f, 1.0f, kFirst, 5, 3, true);
  take(curve, 7);

  seed_random_time_curves_for_testing(kSeed);
  curve.update(2.0f, 3.0f);
  const std::vector<float> values = take(curve, 26);

  // Period 1, count 24: keys 0 and 24 are first_value, keys 1..23 one draw each, and
  // call k returns key k - 1 exactly (no spacing draws in between).
  ReferenceDraws reference(kSeed);
  EXPECT_EQ(values[0], kFirst);
  for (int k = 1; k < 24; ++k) {
    EXPECT_EQ(values[static_cast<std::size_t>(k)], reference.uniform(2.0f, 3.0f)) << "key " << k;
  }
  EXPECT_EQ(values[24], kFirst);  // call 25 regenerates
  EXPECT_EQ(values[25], reference.uniform(2.0f, 3.0f));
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
    seed_random_time_curves_for_testing(kSeed);
    RandomTimeCurve reference(-1.0f, 1.0f, 0.1f, c.same_period, c.same_count, false);
    const std::vector<float> expected = take(reference, kCalls);

    seed_random_time_curves_for_testing(kSeed);
    RandomTimeCurve built(-1.0f, 1.0f, 0.1f, c.period, c.count, false);
    EXPECT_EQ(take(built, kCalls), expected) << "constructed with " << c.what;

    // Updated from another configuration, it starts over exactly like the reference.
    RandomTimeCurve updated(-1.0f, 1.0f, 0.1f, 4, 9, false);
    take(updated, 3);
    seed_random_time_curves_for_testing(kSeed);
    updated.update(-1.0f, 1.0f, c.period, c.count);
    EXPECT_EQ(take(updated, kCalls), expected) << "updated to " << c.what;

    // Updated from what the value acts as, it keeps its keys and continues.
    seed_random_time_curves_for_testing(kSeed);
    RandomTimeCurve continued(-1.0f, 1.0f, 0.1f, c.same_period, c.same_count, false);
    std::vector<float> values = take(continued, 3);
    continued.update(-1.0f, 1.0f, c.period, c.count);
    const std::vector<float> rest = take(continued, kCalls - 3);
    values.insert(values.end(), rest.begin(), rest.end());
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
  seed_random_time_curves_for_testing(kSeed);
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

// Curves of different holders advance on different render threads at once; one
// curve may also be advanced and updated from several threads. Run this under
// ThreadSanitizer to see the shared engine and each curve's state stay race-free.
TEST(RandomTimeCurve, concurrent_next_and_update_stay_consistent) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 4000;
  RandomTimeCurve shared(-1.0f, 1.0f, 0.0f, 3, 24, false);
  std::atomic<int> out_of_range{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared, &out_of_range, t] {
      RandomTimeCurve own(10.0f, 11.0f, 10.5f, 2, 50, t % 2 == 0);
      for (int i = 0; i < kCalls; ++i) {
        const float v = shared.next();
        if (!(v >= -1.0f && v <= 1.0f)) {
          ++out_of_range;
        }
        own.next();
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
