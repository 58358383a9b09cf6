// The random source of the grain modules.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "korvesta/framework/pipeline/GrainRandom.h"

namespace korvesta {
namespace {

TEST(GrainRandom, seeded_sources_draw_the_same_sequence_in_zero_one) {
  GrainRandom a;
  GrainRandom b;
  a.seed_for_testing(77);
  b.seed_for_testing(77);
  for (int i = 0; i < 100; ++i) {
    const float x = a.next();
    EXPECT_EQ(x, b.next());
    EXPECT_GE(x, 0.0f);
    EXPECT_LE(x, 1.0f);
  }
}

TEST(GrainRandom, concurrent_draws_are_each_one_draw_of_the_sequence) {
  // The same seed drawn from one thread gives the reference multiset of values; eight threads
  // drawing concurrently must produce exactly those values (no draw lost or duplicated by a race).
  constexpr int threads = 8;
  constexpr int per_thread = 500;
  GrainRandom reference;
  reference.seed_for_testing(3);
  std::multiset<float> expected;
  for (int i = 0; i < threads * per_thread; ++i) expected.insert(reference.next());

  GrainRandom shared;
  shared.seed_for_testing(3);
  std::vector<std::vector<float>> drawn(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) drawn[static_cast<std::size_t>(t)].push_back(shared.next());
    });
  }
  for (auto& w : workers) w.join();
  std::multiset<float> actual;
  for (const auto& d : drawn) actual.insert(d.begin(), d.end());
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace korvesta
