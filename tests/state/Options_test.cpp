/*
 * Tests the arithmetic of the two option types, which turn a stored value and its range into a
 * number. MappedOption maps linearly onto an output range, forward or inverted, and RangedOption
 * works on its own range only. Neither may divide by an empty range.
 */
#include <gtest/gtest.h>

#include "korvesta/framework/state/Options.h"

namespace korvesta::states {
namespace {

struct RemapCase {
  MappedOption option;
  bool inverse;
  float expected;
};

TEST(MappedOption, remap_value_maps_linearly_in_both_directions_without_clamping) {
  // Options are listed as value, min, max, out_min, out_max. The position is (value - min) / (max
  // - min), and inverse uses 1 minus it. For 75 in the range 100 to 0 that is 0.25, giving 0.1 +
  // 0.25 * 15.9 = 4.075.
  const RemapCase cases[] = {
      {{0, -100, 100, -0.8f, 0.8f}, false, 0.0f},
      {{100, 0, 100, 0, 1}, false, 1.0f},
      {{0, 0, 100, 0, 1}, false, 0.0f},
      {{150, 0, 100, 0, 1}, false, 1.5f},    // above max: extrapolates
      {{-50, 0, 100, 0, 1}, false, -0.5f},   // below min: extrapolates
      {{100, 0, 100, 0, 1}, true, 0.0f},
      {{0, 0, 100, 0, 1}, true, 1.0f},
      {{150, 0, 100, 0, 1}, true, -0.5f},    // inverse extrapolates too
      {{75, 100, 0, 0.1f, 16}, false, 4.075f},  // stored inverted range (grain resolution)
      {{100, 100, 0, 0.1f, 16}, false, 0.1f},
      {{0, 100, 0, 0.1f, 16}, false, 16.0f},
      {{100, 0, 100, 1, 0.5f}, true, 1.0f},  // falling output range
      {{0, 0, 100, 1, 0.5f}, true, 0.5f},
  };
  for (const RemapCase& c : cases) {
    EXPECT_NEAR(c.option.remap_value(c.inverse), c.expected, 1e-5f)
        << "value " << c.option.value << " of [" << c.option.min << ", " << c.option.max << "] -> ["
        << c.option.out_min << ", " << c.option.out_max << "], inverse " << c.inverse;
  }
}

TEST(MappedOption, remap_value_of_an_empty_range_is_out_min_in_both_directions) {
  const MappedOption flat{30, 50, 50, 0.25f, 2.0f};
  EXPECT_EQ(flat.remap_value(false), 0.25f);
  EXPECT_EQ(flat.remap_value(true), 0.25f);
  EXPECT_EQ(flat.get_value(), 30.0f);
}

TEST(RangedOption, normalized_offsets_by_min_and_guards_an_empty_range) {
  EXPECT_FLOAT_EQ((RangedOption{20, 0, 100}.normalized()), 0.2f);
  // The minimum is added back to the fraction: 50 + 25 / 50 = 50.5. The result lies between 0 and
  // 1 only when min is 0.
  EXPECT_FLOAT_EQ((RangedOption{75, 50, 100}.normalized()), 50.5f);
  EXPECT_EQ((RangedOption{7, 3, 3}.normalized()), 3.0f);
  EXPECT_EQ((RangedOption{7, 3, 3}.get_value()), 7.0f);
}

}  // namespace
}  // namespace korvesta::states
