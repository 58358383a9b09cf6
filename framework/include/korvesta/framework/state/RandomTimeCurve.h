#pragma once

// Random time curves: one float per frame, a piecewise-linear walk through random key
// values that starts anew with every sequence of period * count frames. They animate
// film breath, gate weave and the film-damage time factors (see TimeCurveHolder).
//
// A curve is read at a frame, not advanced per render: the frame index gives the sequence
// (index / (period * count)) and the frame within it; the keys of a sequence and the
// spacing draws of a frame are hashes of (instance seed, curve, sequence, key or frame).
// So a host that renders frames out of order, in parallel or twice gets the same value for
// a frame every time, and frames 0, 1, 2 ... in order walk the curve.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace korvesta {

// Where a curve is read: the frame index (floor of the render time) and the instance seed and
// curve number that its draws are hashed with.
struct CurveFrame {
  std::uint32_t seed = 0;
  std::uint32_t curve = 0;
  std::int64_t frame = 0;
};

// Interface of a random time curve. Callers own curves through RandomTimeCurve, never
// through this interface, so it has no virtual destructor (the protected one keeps a
// delete through it from compiling).
class RandomTimeCurveProtocol {
 public:
  virtual float get_min() const = 0;
  virtual float get_max() const = 0;
  // update(min, max, 1, 24).
  virtual void update(float min, float max);
  // update(min, max, period, count, false).
  virtual void update(float min, float max, std::int32_t period, std::int32_t count);
  virtual void update(float min, float max, std::int32_t period, std::int32_t count,
                      bool random_spacing) = 0;
  // The value at a frame.
  virtual float value_at(const CurveFrame& at) = 0;

 protected:
  RandomTimeCurveProtocol() = default;
  RandomTimeCurveProtocol(const RandomTimeCurveProtocol&) = default;
  RandomTimeCurveProtocol& operator=(const RandomTimeCurveProtocol&) = default;
  ~RandomTimeCurveProtocol() = default;
};

// Uniform float draw over [a, b) from the top 24 bits of one 32-bit word r (a hash or an
// engine output): a + (b - a) * ((r >> 8) * 2^-24). Written out rather than taken from
// std::uniform_real_distribution, whose output differs between standard libraries.
class UniformFloatDistribution {
 public:
  UniformFloatDistribution(float a = 0.0f, float b = 1.0f) noexcept : a_(a), b_(b) {}

  float a() const noexcept { return a_; }
  float b() const noexcept { return b_; }

  float from_bits(std::uint32_t r) const noexcept {
    return a_ + (b_ - a_) * (static_cast<float>(r >> 8) * 0x1p-24f);
  }

  template <class Engine>
  float operator()(Engine& engine) const {
    return from_bits(static_cast<std::uint32_t>(engine()));
  }

 private:
  float a_;
  float b_;
};

// Longest sequence (period * count frames) a curve keeps keys for; larger counts are cut to it.
inline constexpr std::int32_t max_sequence_frames = 1 << 20;

// What a curve hashes for one draw: a key of a sequence, or one of the two spacing draws of
// a frame.
enum class CurveDraw : std::uint32_t { key = 0, spacing_span = 1, spacing_step = 2 };

// The 32-bit hash of one draw of curve `at.curve` of the instance `at.seed`: `index` is the
// key index for keys, the frame within the sequence for spacing draws.
std::uint32_t curve_draw_hash(const CurveFrame& at, CurveDraw draw, std::int64_t sequence, std::int64_t index);

// The curve itself. Keys are drawn with a Distribution (UniformFloatDistribution is the
// only one used) from the hashes of curve_draw_hash.
template <class Distribution>
class RandomTimeCurveImpl final : public RandomTimeCurveProtocol {
 public:
  // A period below 1 acts as 1; so does a count below 1 (with no keys to walk to,
  // `value_at` would read past the key list). A period or count so large that the sequence
  // would exceed max_sequence_frames is cut down to fit.
  RandomTimeCurveImpl(float min, float max, float first_value, std::int32_t period,
                      std::int32_t count, bool random_spacing);
  virtual ~RandomTimeCurveImpl() = default;

  float get_min() const override;
  float get_max() const override;
  using RandomTimeCurveProtocol::update;
  // Keeps the keys (the sequence continues) when bounds, period, count and flag are
  // unchanged; otherwise the keys are made anew for the new settings.
  void update(float min, float max, std::int32_t period, std::int32_t count,
              bool random_spacing) override;
  float value_at(const CurveFrame& at) override;

 private:
  // Makes the keys and segment starts of the sequence, unless they are those kept.
  void prepare_sequence(const CurveFrame& at, std::int64_t sequence);
  // The span of the frame `counter` of a sequence: period * e, e the frame's first spacing
  // draw (1 without random spacing), truncated.
  std::int32_t span_at(const CurveFrame& at, std::int64_t sequence, std::int32_t counter) const;
  float spacing_draw(const CurveFrame& at, CurveDraw draw, std::int64_t sequence, std::int32_t counter) const;

  Distribution range_;
  float first_value_;
  std::int32_t period_;
  std::int32_t count_;
  bool random_spacing_;
  // The keys kept: those of `kept_sequence_` for `kept_seed_` and `kept_curve_`, while valid.
  bool kept_valid_ = false;
  std::uint32_t kept_seed_ = 0;
  std::uint32_t kept_curve_ = 0;
  std::int64_t kept_sequence_ = 0;
  std::vector<float> keys_;
  // starts_[k]: index of the first key of the segment the frames k * period ..
  // (k + 1) * period - 1 of the sequence read.
  std::vector<std::int32_t> starts_;
  mutable std::mutex lock_;
};

// The curve that callers hold: forwards to a shared implementation.
class RandomTimeCurve : public RandomTimeCurveProtocol {
 public:
  RandomTimeCurve(float min, float max, float first_value, std::int32_t period, std::int32_t count,
                  bool random_spacing);
  virtual ~RandomTimeCurve() = default;

  float get_min() const override;
  float get_max() const override;
  using RandomTimeCurveProtocol::update;
  void update(float min, float max, std::int32_t period, std::int32_t count) override;
  void update(float min, float max, std::int32_t period, std::int32_t count,
              bool random_spacing) override;
  float value_at(const CurveFrame& at) override;

 private:
  std::shared_ptr<RandomTimeCurveImpl<UniformFloatDistribution>> impl_;
};

}  // namespace korvesta
