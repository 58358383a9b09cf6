#pragma once

// Integer drawing kit of the artwork generator. Every pixel value comes from integer arithmetic on
// integer lattices, so the decoded artwork is the same on every machine and with every compiler:
// no floating point and no libm anywhere in the pixel path.

#include <cstdint>
#include <initializer_list>

namespace korvesta::artwork {

// splitmix64's finaliser: a well-mixed 64-bit hash of a 64-bit value.
constexpr std::uint64_t mix64(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// The seed of one image: a hash of what it is (kind, gate, set, variant...).
constexpr std::uint64_t seed_of(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t seed = 0x6b6f72766573ULL;
  for (const std::uint64_t part : parts) {
    seed = mix64(seed ^ part);
  }
  return seed;
}

// A small deterministic generator (splitmix64 steps).
class Rng {
 public:
  explicit constexpr Rng(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix64(state_);
  }
  // Uniform in [low, high], both included.
  constexpr int range(int low, int high) {
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);
    return low + static_cast<int>(next() % span);
  }
  // True with probability per_mille / 1000.
  constexpr bool chance(int per_mille) { return range(0, 999) < per_mille; }

 private:
  std::uint64_t state_;
};

// floor(sqrt(value)).
constexpr std::uint32_t isqrt(std::uint64_t value) {
  std::uint64_t root = 0;
  std::uint64_t bit = 1ULL << 62;
  while (bit > value) {
    bit >>= 2;
  }
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<std::uint32_t>(root);
}

// Angles are in 1/65536 of a turn. Sine and cosine in Q14 (16384 = 1) from the rational
// approximation sin(2 pi t) ~ 32 u / (5 - 8 u), u = t (1 - 2 t) on the half turn: within 0.2 %.
inline constexpr int angle_turn = 65536;
constexpr int sin_q14(int angle) {
  const int a = angle & (angle_turn - 1);
  const bool negative = a >= angle_turn / 2;
  const std::int64_t t = negative ? a - angle_turn / 2 : a;
  const std::int64_t u = t * (angle_turn - 2 * t);  // t(1-2t) in units of 1/turn^2
  const std::int64_t turn2 = static_cast<std::int64_t>(angle_turn) * angle_turn;
  const auto value = static_cast<int>((32 * u << 14) / (5 * turn2 - 8 * u));
  return negative ? -value : value;
}
constexpr int cos_q14(int angle) { return sin_q14(angle + angle_turn / 4); }

// Value noise on an integer lattice of 2^cell_shift pixels, bilinearly interpolated: a value in
// [-1024, 1024] for the pixel (x, y).
constexpr int value_noise(std::uint64_t seed, int x, int y, int cell_shift) {
  const int cell = 1 << cell_shift;
  const int cx = x >> cell_shift;
  const int cy = y >> cell_shift;
  const int fx = x & (cell - 1);
  const int fy = y & (cell - 1);
  const auto corner = [seed](int ix, int iy) {
    const std::uint64_t h = mix64(seed ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) << 32) ^
                                  static_cast<std::uint32_t>(iy));
    return static_cast<int>(h % 2049) - 1024;
  };
  const std::int64_t top = static_cast<std::int64_t>(corner(cx, cy)) * (cell - fx) + corner(cx + 1, cy) * fx;
  const std::int64_t bottom =
      static_cast<std::int64_t>(corner(cx, cy + 1)) * (cell - fx) + corner(cx + 1, cy + 1) * fx;
  return static_cast<int>((top * (cell - fy) + bottom * fy) >> (2 * cell_shift));
}

// 0..1024 -> 0..1024 along a smooth S curve.
constexpr int smoothstep_q10(int t) {
  if (t <= 0) return 0;
  if (t >= 1024) return 1024;
  return static_cast<int>(static_cast<std::int64_t>(t) * t * (3 * 1024 - 2 * t) >> 20);
}

constexpr int clamp_int(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace korvesta::artwork
