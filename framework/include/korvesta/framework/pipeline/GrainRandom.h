#pragma once

// The random source of a grain module: one 32-bit Mersenne Twister seeded once, on first use, with
// one value of the system's random device, and a uniform distribution over [0, 1) in double
// precision. Each draw is one time value of a grain launch, so the grain changes every frame and is
// not reproducible between runs. Draws from concurrent renders are serialised by the source's own
// mutex. Tests reseed it (seed_for_testing) to make a render reproducible.

#include <cstdint>
#include <mutex>
#include <random>

namespace korvesta {

class GrainRandom {
 public:
  GrainRandom();

  // One draw, converted to float.
  float next();

  // Restarts the engine from `seed` and drops the distribution's state.
  void seed_for_testing(std::uint32_t seed);

 private:
  std::mutex mutex_;
  std::mt19937 engine_;
  std::uniform_real_distribution<double> distribution_{0.0, 1.0};
};

}  // namespace korvesta
