#include "korvesta/framework/state/RandomTimeCurve.h"

#include <algorithm>

#include "korvesta/base/FrameRandom.h"

namespace korvesta {

namespace {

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

// Floor division and its remainder: frames before 0 belong to sequences below 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

const UniformFloatDistribution unit_distribution(0.0f, 1.0f);

}  // namespace

std::uint32_t curve_draw_hash(const CurveFrame& at, CurveDraw draw, std::int64_t sequence, std::int64_t index) {
  return hash_words(at.seed ^ mix_word(static_cast<std::uint32_t>(RandomStream::time_curve)),
                    at.curve * 4u + static_cast<std::uint32_t>(draw), static_cast<std::uint32_t>(sequence),
                    static_cast<std::uint32_t>(index));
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
  const bool count_changed = new_count != count_;
  count_ = new_count;
  if (count_changed || period_changed || range_changed) {
    kept_valid_ = false;
  }
}

template <class Distribution>
float RandomTimeCurveImpl<Distribution>::spacing_draw(const CurveFrame& at, CurveDraw draw,
                                                      std::int64_t sequence,
                                                      std::int32_t counter) const {
  return unit_distribution.from_bits(curve_draw_hash(at, draw, sequence, counter));
}

template <class Distribution>
std::int32_t RandomTimeCurveImpl<Distribution>::span_at(const CurveFrame& at, std::int64_t sequence,
                                                        std::int32_t counter) const {
  const float e = random_spacing_ ? spacing_draw(at, CurveDraw::spacing_span, sequence, counter) : 1.0f;
  return static_cast<std::int32_t>(static_cast<float>(period_) * e);
}

template <class Distribution>
void RandomTimeCurveImpl<Distribution>::prepare_sequence(const CurveFrame& at, std::int64_t sequence) {
  if (kept_valid_ && kept_seed_ == at.seed && kept_curve_ == at.curve && kept_sequence_ == sequence) {
    return;
  }
  const std::int32_t frames = period_ * count_;
  const std::int32_t key_count = frames + period_;
  keys_.assign(static_cast<std::size_t>(key_count), 0.0f);
  // Without random spacing only every period-th key is drawn; the others stay 0 and
  // are never read. The first and the very last key are first_value, so with period
  // 1 a sequence ends where the next one starts.
  const std::int32_t step = random_spacing_ ? 1 : period_;
  for (std::int32_t i = 0; i < key_count; i += step) {
    const bool is_end = i == 0 || i == key_count - 1;
    keys_[static_cast<std::size_t>(i)] =
        is_end ? first_value_ : range_.from_bits(curve_draw_hash(at, CurveDraw::key, sequence, i));
  }
  // A segment starts where the previous one did plus the span of the frame that begins
  // it (every period-th frame after the first), so a frame's segment depends on the spans
  // of the frames before it in its sequence, not on which frames were rendered.
  starts_.assign(static_cast<std::size_t>(count_), 0);
  for (std::int32_t k = 1; k < count_; ++k) {
    starts_[static_cast<std::size_t>(k)] =
        starts_[static_cast<std::size_t>(k - 1)] + span_at(at, sequence, k * period_);
  }
  kept_valid_ = true;
  kept_seed_ = at.seed;
  kept_curve_ = at.curve;
  kept_sequence_ = sequence;
}

template <class Distribution>
float RandomTimeCurveImpl<Distribution>::value_at(const CurveFrame& at) {
  std::lock_guard guard(lock_);
  const std::int32_t frames = period_ * count_;
  const std::int64_t sequence = floor_div(at.frame, frames);
  const auto counter = static_cast<std::int32_t>(at.frame - sequence * frames);
  prepare_sequence(at, sequence);

  // With random spacing every frame takes a fresh span below the period, while the
  // segment start moves only once per period: t may exceed 1 and the value may leave
  // the key range. That wilder motion is intended.
  const std::int32_t span = span_at(at, sequence, counter);
  const float f = random_spacing_ ? spacing_draw(at, CurveDraw::spacing_step, sequence, counter) : 1.0f;
  const std::int32_t start = starts_[static_cast<std::size_t>(counter / period_)];
  const float a = keys_[static_cast<std::size_t>(start)];
  const float b = keys_[static_cast<std::size_t>(start + span)];
  const std::int32_t offset = counter - start;
  const float t = span != 0 ? f * static_cast<float>(offset) / static_cast<float>(span)
                            : f * static_cast<float>(offset) / static_cast<float>(period_);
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

float RandomTimeCurve::value_at(const CurveFrame& at) { return impl_->value_at(at); }

}  // namespace korvesta
