/*
 * Checks which stream spaces the video list offers, in what order and with which transforms. The
 * list depends on process-wide settings, so a test sets them first and then builds the list, and
 * the fixture puts the old values back afterwards. Lookups go two ways: an id or name gives an
 * index or -1, and an index gives an entry, with the default entry standing in when the index is
 * out of range.
 */
#include "korvesta/framework/pipeline/StreamInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvesta/framework/pipeline/StreamLutTables.h"
#include "korvesta/framework/state/Settings.h"

namespace korvesta::processor {
namespace {

// The process-wide settings a list reads, restored after each test.
class StreamInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the test body runs, since other tests in the process share the same values.
    mode_ = input_space_mode();
    lut_ = lut_spaces_enabled();
    camera_ = camera_input_enabled();
  }
  // GoogleTest calls this after a failed ASSERT too, so a test that stops early still leaves the
  // settings as it found them.
  void TearDown() override {
    set_input_space_mode(mode_);
    set_lut_spaces_enabled(lut_);
    set_camera_input_enabled(camera_);
  }
  // Has to be called before the list is constructed, because the list is filled from the settings
  // at that moment.
  static void settings(int mode, bool lut_spaces, bool camera) {
    set_input_space_mode(mode);
    set_lut_spaces_enabled(lut_spaces);
    set_camera_input_enabled(camera);
  }
  // Keeps the list order, so comparing the result pins both the entries and their positions.
  static std::vector<std::string> ids(const StreamInput& list) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < list.size(); ++i) result.push_back(list.get_stream(i).id);
    return result;
  }

 private:
  int mode_ = 0;
  bool lut_ = false;
  bool camera_ = false;
};

void expect_identity_matrices(const KRVS_StreamSpace_TransformFunc& function) {
  EXPECT_EQ(function.cs_forward_matrix, stream_matrix_transform_identity);
  EXPECT_EQ(function.cs_inverse_matrix, stream_matrix_transform_identity);
}

TEST_F(StreamInputTest, load_action_settings_give_rec709_rec2020_and_apple_gamma) {
  settings(4, false, false);
  const video::StreamInputPlugin list;
  // Stops here on a mismatch: get_stream answers a bad index with the default entry, so the checks
  // below could otherwise look at the wrong space.
  ASSERT_EQ(ids(list), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma"}));
  EXPECT_EQ(list.get_stream(0).name, "Rec.709");
  EXPECT_EQ(list.get_stream(1).name, "Rec.2020");
  EXPECT_EQ(list.get_stream(2).name, "Apple Gamma 2.0");
  EXPECT_EQ(list.get_default_stream().id, "rec_709_g22");

  for (std::size_t i = 0; i < list.size(); ++i) {
    const KRVS_StreamSpace& space = list.get_stream(i);
    EXPECT_EQ(space.type, KRVS_ColorSpace);
    EXPECT_EQ(space.expandable, 1u) << space.id;
    EXPECT_EQ(space.transform_lut.is_identity, 1u) << space.id;
    EXPECT_EQ(space.transform_lut.forward.enabled, 0u) << space.id;
    EXPECT_EQ(space.transform_lut.inverse.enabled, 0u) << space.id;
    expect_identity_matrices(space.transform_func);
  }
  EXPECT_EQ(list.get_stream(0).transform_func.is_identity, 1u);
  EXPECT_EQ(list.get_stream(1).transform_func.is_identity, 1u);

  const KRVS_StreamSpace_TransformFunc& gamma = list.get_stream(2).transform_func;
  // The tables of this space are identity, so the power curve carries the whole transform. Its
  // base of 1 / 0.9, about 1.111, is the exponent of the forward direction.
  EXPECT_EQ(gamma.is_identity, 0u);
  EXPECT_EQ(gamma.cs_params.gamma.enabled, 1u);
  EXPECT_FLOAT_EQ(gamma.cs_params.gamma.base, 1.0f / 0.9f);
  EXPECT_EQ(gamma.cs_params.gamma.lin_side_coeff, 1.0f);
  EXPECT_EQ(gamma.cs_params.gamma.lin_side_slope, 1.0f);
  EXPECT_EQ(gamma.cs_params.log.enabled, 0u);
}

TEST_F(StreamInputTest, aces_modes_give_one_entry_that_is_also_the_default) {
  struct Case {
    int mode;
    const char* id;
    const char* name;
  };
  // Both modes expect the same pair of ACEScct tables and differ in id and name.
  for (const Case& c : {Case{2, "aces_linear", "ACES/linear"}, Case{3, "aces_cct_ap1", "ACEScct (AP1)"}}) {
    settings(c.mode, true, true);  // neither setting adds anything in these modes
    const video::StreamInputPlugin list;
    ASSERT_EQ(ids(list), (std::vector<std::string>{c.id})) << "mode " << c.mode;
    EXPECT_EQ(list.get_stream(0).name, c.name);
    EXPECT_EQ(list.find_by_id("rec_709_g22"), -1);
    // The cast turns -1, the result of a failed find, into the largest size_t, which is out of
    // range and so yields the sole entry.
    EXPECT_EQ(list.get_stream(static_cast<std::size_t>(-1)).id, c.id);

    const KRVS_StreamSpace_TransformLut& lut = list.get_stream(0).transform_lut;
    EXPECT_EQ(lut.is_identity, 0u);
    // Compares addresses: the entry points at the shared table and not at a copy of it.
    EXPECT_EQ(lut.forward.data, stream_lut_parameters(StreamLut::aces_cct_forward).data);
    EXPECT_EQ(lut.inverse.data, stream_lut_parameters(StreamLut::aces_cct_inverse).data);
    EXPECT_EQ(list.get_stream(0).expandable, 0u);
  }
}

TEST_F(StreamInputTest, lookups_fall_back_to_the_default_and_compare_whole_strings) {
  settings(4, false, false);
  const video::StreamInputPlugin list;
  EXPECT_EQ(list.get_stream(static_cast<std::size_t>(-1)).id, "rec_709_g22");
  // size() is the first index past the end, the closest one that must fall back.
  EXPECT_EQ(list.get_stream(list.size()).id, "rec_709_g22");
  EXPECT_EQ(list.get_stream(1000).id, "rec_709_g22");
  EXPECT_EQ(list.find_by_id("apple_gamma"), 2);
  EXPECT_EQ(list.find_by_id("unknown"), -1);
  // Neither a difference in case nor a prefix of rec_709_g22 counts as a match.
  EXPECT_EQ(list.find_by_id("Apple_gamma"), -1);
  EXPECT_EQ(list.find_by_id("rec_709"), -1);
  EXPECT_EQ(list.find_by_name("Rec.2020"), 1);
  EXPECT_EQ(list.find_by_name("rec.2020"), -1);
}

TEST_F(StreamInputTest, a_second_entry_with_an_existing_id_is_rejected) {
  StreamInput list;
  KRVS_StreamSpace first;
  first.id = "a";
  first.name = "First";
  // second keeps the id and changes the name, so a rejection can come from the id alone.
  KRVS_StreamSpace second = first;
  second.name = "Second";
  EXPECT_TRUE(list.add_stream(first));
  EXPECT_FALSE(list.add_stream(second));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.get_stream(0).name, "First");
  // The rejected entry leaves no trace: the size stays 1 and its name cannot be found.
  EXPECT_EQ(list.find_by_name("Second"), -1);
}

TEST_F(StreamInputTest, mode_one_default_function_has_the_gamma_curve_and_identity_matrices) {
  settings(1, false, false);
  const video::StreamInputPlugin list;
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const KRVS_StreamSpace_TransformFunc& function = list.get_stream(i).transform_func;
    // In mode 1 all three entries carry the gamma curve, whereas in mode 4 the first two are
    // identity.
    EXPECT_EQ(function.is_identity, 0u);
    EXPECT_EQ(function.cs_params.gamma.enabled, 1u);
    expect_identity_matrices(function);
  }
  // The default function is identity for the other modes tried, 7 included, so the curve above
  // belongs to mode 1.
  for (int mode : {0, 2, 3, 4, 7}) {
    EXPECT_EQ(stream_default_function(mode).is_identity, 1u) << "mode " << mode;
  }
}

TEST_F(StreamInputTest, lut_spaces_and_camera_follow_the_video_spaces) {
  settings(4, true, true);
  const video::StreamInputPlugin list;
  // The three video spaces come first, then the four table spaces, then the camera. The fixed
  // indices 6 and 7 further down rely on this order.
  ASSERT_EQ(ids(list), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1",
                                                 "dvr_wg_rec709", "dvr_wg_intermediate", "cineon_log", "camera"}));
  struct Tables {
    const char* id;
    StreamLut forward;
    StreamLut inverse;
  };
  for (const Tables& t : {Tables{"aces_cct_ap1", StreamLut::aces_cct_forward, StreamLut::aces_cct_inverse},
                          Tables{"dvr_wg_rec709", StreamLut::dvr_wg_rec709_forward, StreamLut::dvr_wg_rec709_inverse},
                          Tables{"dvr_wg_intermediate", StreamLut::dvr_wg_intermediate_forward,
                                 StreamLut::dvr_wg_intermediate_inverse}}) {
    // An id that is not found would lead to the default entry, whose table is identity, and the
    // next check would fail on that.
    const KRVS_StreamSpace& space = list.get_stream(static_cast<std::size_t>(list.find_by_id(t.id)));
    EXPECT_EQ(space.transform_lut.is_identity, 0u) << t.id;
    EXPECT_EQ(space.transform_lut.forward.enabled, 1u) << t.id;
    EXPECT_EQ(space.transform_lut.forward.size, 65u) << t.id;
    EXPECT_EQ(space.transform_lut.forward.data, stream_lut_parameters(t.forward).data) << t.id;
    EXPECT_EQ(space.transform_lut.inverse.data, stream_lut_parameters(t.inverse).data) << t.id;
    EXPECT_EQ(space.expandable, 0u) << t.id;
  }
  // Kept out of the loop because its inverse is disabled: this space has a table for the forward
  // direction alone.
  const KRVS_StreamSpace& cineon = list.get_stream(6);
  EXPECT_EQ(cineon.name, "Cineon Film Log");
  EXPECT_EQ(cineon.transform_lut.forward.data, stream_lut_parameters(StreamLut::cineon_forward).data);
  EXPECT_EQ(cineon.transform_lut.inverse.enabled, 0u);

  // Unlike the table spaces, the camera entry is expandable.
  const KRVS_StreamSpace& camera = list.get_stream(7);
  EXPECT_EQ(camera.name, "Choose Camera");
  EXPECT_EQ(camera.type, KRVS_Camera);
  EXPECT_EQ(camera.expandable, 1u);
}

}  // namespace
}  // namespace korvesta::processor
