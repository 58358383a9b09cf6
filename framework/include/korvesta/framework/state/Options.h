#pragma once

// The option records that carry a ranged setting of the State.
//
// A RangedOption holds the user's value and its range; a MappedOption adds the range of the quantity
// the kernels receive. The range may be stored inverted (min above max): the grain's resolution
// factor is {75, 100, 0 -> 0.1, 16}, so the user value 100 maps to 0.1. Only value, min and max are
// ever written out; out_min and out_max always hold the record's defaults.
//
// Header only: the damage and gate tables use these records without linking the state library (the
// save functions below belong to the state library and are needed only where a document is written).

#include <cstdint>

#include "korvesta/framework/state/JsonArchive.h"

namespace korvesta::states {

struct RangedOption {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;

  float get_value() const { return value; }

  // (value - min) / (max - min) + min. A record read from a preset may carry max equal to min; the
  // option then has no extent and answers min rather than dividing by zero.
  float normalized() const {
    if (max == min) {
      return min;
    }
    return (value - min) / (max - min) + min;
  }

  bool operator==(const RangedOption&) const = default;
};

struct MappedOption {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  float out_min = 0.0f;
  float out_max = 0.0f;

  float get_value() const { return value; }

  // out_min + (out_max - out_min) * t with t = (value - min) / (max - min), or (max - value) / (max
  // - min) when inverse. Values outside [min, max] extrapolate: nothing clamps. With max equal to
  // min (possible in a preset file) the option has no extent and answers out_min.
  float remap_value(bool inverse = false) const {
    const float extent = max - min;
    if (extent == 0.0f) {
      return out_min;
    }
    const float t = (inverse ? (max - value) : (value - min)) / extent;
    return out_min + (out_max - out_min) * t;
  }

  bool operator==(const MappedOption&) const = default;
};

// A three-float option of its own type (it carries a class version of its own): the black and white
// points of the expand record and the white point of film compression. No kernel range.
struct Cut {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;

  float get_value() const { return value; }

  bool operator==(const Cut&) const = default;
};

// Document encoders: "value", "min", "max" of each option; the kernel range is never written.
// RangedOption and MappedOption carry no class version, Cut is a versioned type.
void save(JsonArchive& archive, const RangedOption& option);
void save(JsonArchive& archive, const MappedOption& option);
void save(JsonArchive& archive, const Cut& cut, std::uint32_t version);

}  // namespace korvesta::states
