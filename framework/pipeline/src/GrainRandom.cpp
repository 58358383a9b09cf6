/*
 * Draws random floats under a mutex that reseeding also takes; reseeding resets the distribution
 * too, so nothing buffered from earlier draws survives.
 */
#include "korvesta/framework/pipeline/GrainRandom.h"

namespace korvesta {

GrainRandom::GrainRandom() : engine_(std::random_device{}()) {}

float GrainRandom::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<float>(distribution_(engine_));
}

void GrainRandom::seed_for_testing(std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_.seed(seed);
  distribution_.reset();
}

}  // namespace korvesta
