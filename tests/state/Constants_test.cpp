/*
 * Pins the option labels, default ids, false-colour map and start values that the rest of the
 * program looks up by position or by name. Labels are read by casting an enumeration value to an
 * index, so reordering either side breaks a test. The colour map is compared in its flat and its
 * vector form. The settings test works on state that outlives a single call, so it first checks
 * the start values and puts back what it changed.
 */
#include <gtest/gtest.h>

#include "korvesta/framework/state/Constants.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/Settings.h"

namespace korvesta {
namespace {

TEST(Constants, label_lists_follow_their_enumeration_values) {
  EXPECT_EQ(states::lut_size_labels[static_cast<int>(states::LutSize::small)], "Small (17x17x17)");
  EXPECT_EQ(states::lut_size_labels[static_cast<int>(states::LutSize::normal)], "Normal (33x33x33)");
  EXPECT_EQ(default_state().export_options.options.resolution, states::LutSize::normal);

  // The value list has to be the identity mapping: position i holds the mode whose number is i, so
  // one index serves both the values and the labels.
  for (std::size_t i = 0; i < states::perforation_mode_values.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(states::perforation_mode_values[i]), i);
  }
  EXPECT_EQ(states::perforation_mode_labels[static_cast<int>(states::PerforationMode::off)], "OFF");
  EXPECT_EQ(states::film_orientation_labels[static_cast<int>(states::FilmOrientation::horizontal)], "Horizontal");
  EXPECT_EQ(states::expand_color_mode_labels[static_cast<int>(states::ExpandColorMode::luma)], "Luma");
  EXPECT_EQ(states::color_checker_labels[static_cast<int>(states::ColorCheckerType::cc24)], "CC24 Passport");
  EXPECT_EQ(states::look_group_labels[static_cast<int>(states::LookGroup::photo)], "Photo");
  EXPECT_EQ(states::custom_preset_id, "custom");
  EXPECT_EQ(states::custom_preset_label, "Custom");
  EXPECT_EQ(default_film_profile_id, "kodak-vision3-250d");
}

TEST(Constants, false_color_map_has_sixteen_levels_darkest_first) {
  const std::vector<float> flat = get_false_color_map();
  ASSERT_EQ(flat.size(), 48u);
  EXPECT_EQ(flat[0], 0.28f);
  EXPECT_EQ(flat[1], 0.16f);
  EXPECT_EQ(flat[2], 0.31f);
  EXPECT_EQ(flat[45], 0.8f);
  EXPECT_EQ(flat[46], 0.1f);
  EXPECT_EQ(flat[47], 0.05f);

  const std::vector<math::float3>& levels = false_color_map();
  ASSERT_EQ(levels.size(), false_color_levels);
  // Level i takes floats i * 3 to i * 3 + 2 of the flat map, so level 15 reads 45, 46 and 47, the
  // last of the 48.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(levels[i].x.get(), flat[i * 3]) << i;
    EXPECT_EQ(levels[i].y.get(), flat[i * 3 + 1]) << i;
    EXPECT_EQ(levels[i].z.get(), flat[i * 3 + 2]) << i;
  }
}

TEST(Settings, start_values_then_the_load_action_values) {
  EXPECT_TRUE(camera_input_enabled());
  EXPECT_FALSE(lut_spaces_enabled());
  EXPECT_EQ(input_space_mode(), 0);
  EXPECT_EQ(overlay_type(), 0);
  EXPECT_EQ(intermediate_pixel_format(), 0);

  // What the load action stores, in its order.
  set_input_space_mode(4);
  set_camera_input_enabled(false);
  set_overlay_type(1000);
  set_lut_spaces_enabled(false);
  EXPECT_EQ(input_space_mode(), 4);
  EXPECT_FALSE(camera_input_enabled());
  EXPECT_EQ(overlay_type(), 1000);
  EXPECT_FALSE(lut_spaces_enabled());
  EXPECT_EQ(intermediate_pixel_format(), 0);

  // The setters write state shared by the whole process; without this, a later test or a repeated
  // run would not find the start values.
  set_input_space_mode(0);
  set_camera_input_enabled(true);
  set_overlay_type(0);
}

}  // namespace
}  // namespace korvesta
