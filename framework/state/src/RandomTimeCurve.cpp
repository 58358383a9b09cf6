#include "korvesta/framework/state/RandomTimeCurve.h"

#include <algorithm>
#include <random>

namespace korvesta {

namespace {

// The one engine of every curve in the process. Curves of different holders advance
// on different render threads at once, so every draw takes the engine's lock.
struct SharedEngine {
  std::mutex lock;
  std::mt19937 engine{std::random_device{}()};
};

SharedEngine& shared_engine() {
  static SharedEngine shared;
  return shared;
}

// Seeded when the library is loaded rather than by the first curve that draws.
[[maybe_unused]] SharedEngine& seeded_at_load = shared_engine();

template <class Distribution>
float draw(const Distribution& distribution) {
  SharedEngine& shared = shared_engine();
  std::lock_guard guard(shared.lock);
  return distribution(shared.engine);
}

// The [0, 1) distribution of the random key spacing.
const UniformFloatDistribution& unit_distribution() {
  static const UniformFloatDistribution unit(0.0f, 1.0f);
  return unit;
}

// A sequence holds period * count frames and one key per frame and period; a preset file can
// carry any integer, so both are kept within what a key list can hold: a period below 1 acts as
// 1, so does a count below 1, and a sequence never exceeds max_sequence_frames (over eleven
// hours at 25 frames per second, far beyond any setting of the tools).
std::int32_t bounded_period(std::int32_t period) {
  return std::clamp<std::int32_t>(period, 1, max_sequence_frames);
}

std::int32_t bounded_count(std::int32_t count, std::int32_t period) {
  return std::clamp<std::int32_t>(count, 1, max_sequence_frames / period);
}

}  // namespace

void seed_random_time_curves_for_testing(std::uint32_t seed) {
  SharedEngine& shared = shared_engine();
  std::lock_guard guard(shared.lock);
  shared.engine.seed(seed);
}

// ---- RandomTimeCurveProtocol ----

void RandomTimeCurveProtocol::update(float min, float max) { update(min, max, 1, 24); }

void RandomTimeCurveProtocol::update(float min, float max, std::int32_t period,
                                     std::int32_t count) {
  update(min, max, period, count, false);
}

// ---- RandomTimeCurveImpl ----

template <class Distribution>
RandomTimeCurveImpl<Distribution>::RandomTimeCurveImpl(float min, float max, float first_value,
                                                       std::int32_t period, std::int32_t count,
                                                       bool random_spacing)
    : range_(min, max),
      first_value_(first_value),
      period_(bounded_period(period)),
      count_(bounded_count(count, period_)),
      random_spacing_(random_spacing) {}

// The bounds are read under the lock too: a concurrent `update` may be replacing them.
template <class Distribution>
float RandomTimeCurveImpl<Distribution>::get_min() const {
  std::lock_guard guard(lock_);
  return range_.a();
}

template <class Distribution>
float RandomTimeCurveImpl<Distribution>::get_max() const {
  std::lock_guard guard(lock_);
  return range_.b();
}

template <class Distribution>
void RandomTimeCurveImpl<Distribution>::update(float min, float max, std::int32_t period,
                                               std::int32_t count, bool random_spacing) {
  std::lock_guard guard(lock_);
  // `!=` is true for NaN, so a NaN bound always counts as a change.
  const bool range_changed =
      min != range_.a() || max != range_.b() || random_spacing != random_spacing_;
  if (range_changed) {
    range_ = Distribution(min, max);
  }
  random_spacing_ = random_spacing;

  const std::int32_t new_period = bounded_period(period);
  const bool period_changed = new_period != period_;
  period_ = new_period;

  const std::int32_t new_count = bounded_count(count, new_period);
  if (new_count != count_) {
    count_ = new_count;
    keys_.clear();
  } else if (period_changed || range_changed) {
    keys_.clear();
  }
  // counter_ and start_ stay: emptied keys make the next `next` start over.
}

template <class Distribution>
void RandomTimeCurveImpl<Distribution>::regenerate_keys() {
  const std::int32_t frames = period_ * count_;
  const std::int32_t key_count = frames + period_;
  keys_.assign(static_cast<std::size_t>(key_count), 0.0f);
  // Without random spacing only every period-th key is drawn; the others stay 0 and
  // are never read. The first and the very last key are first_value, so with period
  // 1 a sequence ends where the next one starts.
  const std::int32_t step = random_spacing_ ? 1 : period_;
  for (std::int32_t i = 0; i < key_count; i += step) {
    const bool is_end = i == 0 || i == key_count - 1;
    keys_[static_cast<std::size_t>(i)] = is_end ? first_value_ : draw(range_);
  }
  counter_ = 0;
  start_ = 0;
}

template <class Distribution>
float RandomTimeCurveImpl<Distribution>::next() {
  std::lock_guard guard(lock_);
  const std::int32_t frames = period_ * count_;
  if (counter_ >= frames || counter_ == 0 || keys_.empty()) {
    regenerate_keys();
  }

  float e = 1.0f;
  float f = 1.0f;
  if (random_spacing_) {
    e = draw(unit_distribution());
    f = draw(unit_distribution());
  }
  // With random spacing every frame takes a fresh span below the period, while
  // `start` moves only once per period: t may exceed 1 and the value may leave the
  // key range. That wilder motion is intended.
  const auto span = static_cast<std::int32_t>(static_cast<float>(period_) * e);
  if (counter_ != 0 && counter_ % period_ == 0) {
    start_ += span;
  }
  const float a = keys_[static_cast<std::size_t>(start_)];
  const float b = keys_[static_cast<std::size_t>(start_ + span)];
  const std::int32_t offset = counter_ - start_;
  const float t = span != 0 ? f * static_cast<float>(offset) / static_cast<float>(span)
                            : f * static_cast<float>(offset) / static_cast<float>(period_);
  ++counter_;
  return a + (b - a) * t;
}

template class RandomTimeCurveImpl<UniformFloatDistribution>;

// ---- RandomTimeCurve ----

RandomTimeCurve::RandomTimeCurve(float min, float max, float first_value, std::int32_t period,
                                 std::int32_t count, bool random_spacing)
    : impl_(std::make_shared<RandomTimeCurveImpl<UniformFloatDistribution>>(
          min, max, first_value, period, count, random_spacing)) {}

float RandomTimeCurve::get_min() const { return impl_->get_min(); }

float RandomTimeCurve::get_max() const { return impl_->get_max(); }

void RandomTimeCurve::update(float min, float max, std::int32_t period, std::int32_t count) {
  impl_->update(min, max, period, count);
}

void RandomTimeCurve::update(float min, float max, std::int32_t period, std::int32_t count,
                             bool random_spacing) {
  impl_->update(min, max, period, count, random_spacing);
}

float RandomTimeCurve::next() { return impl_->next(); }

}  // namespace korvesta
