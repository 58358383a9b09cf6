#pragma once

// Random time curves: one float per rendered frame, a piecewise-linear walk through
// random key values that is regenerated at the end of every sequence. They animate
// film breath, gate weave and the film-damage time factors (see TimeCurveHolder).

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace korvesta {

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
  // The value for the next frame.
  virtual float next() = 0;

 protected:
  RandomTimeCurveProtocol() = default;
  RandomTimeCurveProtocol(const RandomTimeCurveProtocol&) = default;
  RandomTimeCurveProtocol& operator=(const RandomTimeCurveProtocol&) = default;
  ~RandomTimeCurveProtocol() = default;
};

// Uniform float draw over [a, b) from the top 24 bits of one 32-bit engine output:
// a + (b - a) * ((r >> 8) * 2^-24). Written out rather than taken from
// std::uniform_real_distribution, whose output differs between standard libraries,
// so that a seeded engine yields the same curve everywhere.
class UniformFloatDistribution {
 public:
  UniformFloatDistribution(float a = 0.0f, float b = 1.0f) noexcept : a_(a), b_(b) {}

  float a() const noexcept { return a_; }
  float b() const noexcept { return b_; }

  template <class Engine>
  float operator()(Engine& engine) const {
    const auto r = static_cast<std::uint32_t>(engine());
    return a_ + (b_ - a_) * (static_cast<float>(r >> 8) * 0x1p-24f);
  }

 private:
  float a_;
  float b_;
};

// Longest sequence (period * count frames) a curve keeps keys for; larger counts are cut to it.
inline constexpr std::int32_t max_sequence_frames = 1 << 20;

// The curve itself. Keys are drawn with a Distribution (UniformFloatDistribution is the
// only one used) from one engine shared by every curve of the process.
template <class Distribution>
class RandomTimeCurveImpl final : public RandomTimeCurveProtocol {
 public:
  // A period below 1 acts as 1; so does a count below 1 (with no keys to walk to,
  // `next` would read past the key list). A period or count so large that the sequence
  // would exceed max_sequence_frames is cut down to fit.
  RandomTimeCurveImpl(float min, float max, float first_value, std::int32_t period,
                      std::int32_t count, bool random_spacing);
  virtual ~RandomTimeCurveImpl() = default;

  float get_min() const override;
  float get_max() const override;
  using RandomTimeCurveProtocol::update;
  // Keeps the keys (the sequence continues) when bounds, period, count and flag are
  // unchanged; otherwise the next `next` starts a new sequence.
  void update(float min, float max, std::int32_t period, std::int32_t count,
              bool random_spacing) override;
  float next() override;

 private:
  void regenerate_keys();

  Distribution range_;
  float first_value_;
  std::int32_t period_;
  std::int32_t count_;
  std::int32_t counter_ = 0;  // frames since the keys were generated
  std::int32_t start_ = 0;    // index of the current segment's first key
  std::vector<float> keys_;
  bool random_spacing_;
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
  float next() override;

 private:
  std::shared_ptr<RandomTimeCurveImpl<UniformFloatDistribution>> impl_;
};

// Test-only: reseeds the engine that all curves share, so that a test knows every
// key a curve will draw (the engine is std::mt19937; each key takes one output).
void seed_random_time_curves_for_testing(std::uint32_t seed);

}  // namespace korvesta
