/*
 * Checks that CameraProfileKernel gets its profile from the installed profile source, applies that
 * profile's LUT to the colour, and copies its input when it has no profile. camera_state names the
 * profile file, the constructor and reload look it up, and run_pass shows the effect on a ramp
 * image. The ScopedProfileSource has to exist before the pass is built, because the constructor
 * already makes its request.
 */
#include "korvesta/framework/pipeline/CameraProfile.h"

#include <gtest/gtest.h>

#include "korvesta/framework/state/DefaultState.h"
#include "support/GpuTest.h"
#include "support/LookProfiles.h"
#include "support/LookReference.h"

namespace korvesta {
namespace {

constexpr std::uint64_t kWidth = 64;
constexpr std::uint64_t kHeight = 48;

State camera_state(const std::string& local_path) {
  State state = default_state();
  state.input.space.type = KRVS_Camera;
  state.input.camera.profile.storage_dir_path = "/profiles/camera/";
  state.input.camera.profile.local_path = local_path;
  return state;
}

TEST(CameraProfileKernel, without_a_profile_the_pass_copies_its_source) {
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  {
    // No profile source at all.
    CameraProfileKernel pass(test::gpu_queue(), camera_state("a.xmp"));
    EXPECT_FALSE(pass.get_profile());
    EXPECT_EQ(test::run_pass(pass, image, kWidth, kHeight), image);
  }
  test::ScopedProfileSource profiles;
  CameraProfileKernel pass(test::gpu_queue(), camera_state("absent.xmp"));
  // Nothing has run yet, so this single request comes from the constructor.
  EXPECT_EQ(profiles.source->requests, 1);
  EXPECT_EQ(profiles.source->last_space_mode, 2);
  EXPECT_FALSE(pass.get_profile());
  EXPECT_EQ(test::run_pass(pass, image, kWidth, kHeight), image);
}

TEST(CameraProfileKernel, loaded_lut_decides_the_colour_and_alpha_passes_through) {
  test::ScopedProfileSource profiles;
  // The key is storage_dir_path followed directly by local_path, so the directory in camera_state
  // needs its trailing slash.
  profiles.source->cameras["/profiles/camera/flat.xmp"] =
      test::make_camera_profile(test::gpu_queue(), test::flat_lut_png({64, 128, 192}));
  CameraProfileKernel pass(test::gpu_queue(), camera_state("flat.xmp"));
  ASSERT_TRUE(pass.get_profile());

  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  const std::vector<float> out = test::run_pass(pass, image, kWidth, kHeight);
  for (std::uint64_t y = 0; y < kHeight; y += 7) {
    for (std::uint64_t x = 0; x < kWidth; x += 5) {
      const test::Rgba in = test::texel(image, kWidth, x, y);
      const test::Rgba o = test::texel(out, kWidth, x, y);
      // The flat LUT's 64 comes out as 64 / 256 = 0.25. A scale of 255 would give 0.25098, which
      // is outside the tolerance.
      EXPECT_NEAR(o[0], 0.25f, 1e-5f);
      EXPECT_NEAR(o[1], 0.5f, 1e-5f);
      EXPECT_NEAR(o[2], 0.75f, 1e-5f);
      EXPECT_EQ(o[3], in[3]);
    }
  }
}

TEST(CameraProfileKernel, reload_replaces_the_lut_when_the_profile_file_changes) {
  test::ScopedProfileSource profiles;
  profiles.source->cameras["/profiles/camera/red.xmp"] =
      test::make_camera_profile(test::gpu_queue(), test::flat_lut_png({255, 0, 0}));
  profiles.source->cameras["/profiles/camera/blue.xmp"] =
      test::make_camera_profile(test::gpu_queue(), test::flat_lut_png({0, 0, 255}));

  CameraProfileKernel pass(test::gpu_queue(), camera_state("red.xmp"));
  const auto red = pass.get_profile();
  // The path is unchanged, so the pass has to keep the profile it already holds.
  pass.reload(camera_state("red.xmp"));
  EXPECT_EQ(pass.get_profile(), red);

  pass.reload(camera_state("blue.xmp"));
  EXPECT_NE(pass.get_profile(), red);
  const std::vector<float> out = test::run_pass(pass, test::ramp_image(kWidth, kHeight), kWidth, kHeight);
  // The LUT is flat, so the first pixel is enough: index 0 is its red and index 2 its blue.
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[2], test::decoded(255), 1e-5f);

  // A profile that goes missing falls back to the copy.
  pass.reload(camera_state("gone.xmp"));
  const std::vector<float> image = test::ramp_image(kWidth, kHeight);
  // An exact match with the input shows that the blue LUT of the previous reload no longer
  // applies.
  EXPECT_EQ(test::run_pass(pass, image, kWidth, kHeight), image);
}

}  // namespace
}  // namespace korvesta
