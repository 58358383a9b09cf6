/*
 * Loads small flat LUT pictures into a FilmProfile on the GPU queue and checks what ends up in its
 * slots. Payloads fill the slots in list order; an empty one ends the load with an error but
 * leaves the slots before it filled, and payloads beyond the last slot are ignored. The log is
 * read as well, since each loaded LUT writes one line there.
 */
#include "korvesta/framework/pipeline/FilmProfileLuts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "korvesta/base/Log.h"
#include "support/GpuTest.h"
#include "support/LookProfiles.h"

namespace korvesta {
namespace {

// Counts over the whole log, which may already hold lines from other tests, so callers take the
// difference of two calls. A log that cannot be opened counts as 0.
int load_log_lines() {
  std::ifstream file(plugin_log_path());
  std::string line;
  int count = 0;
  while (std::getline(file, line)) {
    if (line.find("INFO: FilmProfile::load lut size = ") != std::string::npos) ++count;
  }
  return count;
}

std::shared_ptr<FilmProfile> new_profile() {
  return std::make_shared<FilmProfile>(test::gpu_queue(), CLut::lut_3d, KRVS_StreamSpace{}, 2, true);
}

TEST(FilmProfile, three_payloads_fill_slots_zero_to_two_and_log_one_line_each) {
  const int lines_before = load_log_lines();
  auto profile = new_profile();
  const Error error = profile->load({test::flat_lut_png({64, 0, 0}), test::flat_lut_png({0, 64, 0}),
                                     test::flat_lut_png({0, 0, 64}, 4)});
  ASSERT_FALSE(error) << error.get_message();

  for (std::size_t slot = 0; slot < 3; ++slot) {
    ASSERT_TRUE(profile->get_lut(slot)) << slot;
    EXPECT_EQ(profile->get_lut(slot)->get_lut_type(), CLut::lut_3d);
  }
  EXPECT_EQ(profile->get_lut(0)->get_lut_size(), 4u);
  EXPECT_EQ(profile->get_lut(2)->get_lut_size(), 16u);
  EXPECT_FALSE(profile->get_lut(3));
  EXPECT_EQ(load_log_lines() - lines_before, 3);

  // Each slot holds its own payload.
  const std::vector<float> normal = test::read_pixels(*profile->get_lut(1)->get_texture());
  // 64 comes back as 64 / 256 = 0.25; 64 / 255 would be 0.25098 and miss the 1e-6 tolerance.
  EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
  EXPECT_NEAR(normal[1], 0.25f, 1e-6f);
}

TEST(FilmProfile, an_empty_second_payload_stops_the_load_after_slot_zero) {
  auto profile = new_profile();
  const Error error = profile->load({test::flat_lut_png({64, 0, 0}), {}, test::flat_lut_png({0, 0, 64})});
  EXPECT_TRUE(error);
  EXPECT_TRUE(profile->get_lut(0));
  EXPECT_FALSE(profile->get_lut(1));
  EXPECT_FALSE(profile->get_lut(2));
}

TEST(FilmProfile, no_payload_is_success_and_changes_nothing) {
  auto profile = new_profile();
  EXPECT_FALSE(profile->load({}));
  for (std::size_t slot = 0; slot < FilmProfile::slot_count; ++slot) EXPECT_FALSE(profile->get_lut(slot));
}

TEST(FilmProfile, payloads_past_the_fourth_slot_are_skipped) {
  auto profile = new_profile();
  const auto png = test::flat_lut_png({32, 32, 32});
  // The fifth payload is empty and would fail the load if it were looked at, so success shows that
  // the load ends at the fourth slot.
  EXPECT_FALSE(profile->load({png, png, png, png, {}}));
  for (std::size_t slot = 0; slot < FilmProfile::slot_count; ++slot) EXPECT_TRUE(profile->get_lut(slot)) << slot;
}

}  // namespace
}  // namespace korvesta
