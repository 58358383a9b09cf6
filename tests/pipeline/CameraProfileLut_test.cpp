/*
 * Checks how CameraProfile::load turns an encoded square LUT image into a 3D texture, and what it
 * leaves behind when it refuses the payload. Error converts to true on failure, so each test looks
 * at that result first and then at get_lut. A new profile has no LUT after a failed load, while a
 * profile that already holds one keeps it.
 */
#include "korvesta/framework/pipeline/CameraProfileLut.h"

#include <gtest/gtest.h>

#include "common/HostileImages.h"
#include "support/GpuTest.h"
#include "support/LookProfiles.h"

namespace korvesta {
namespace {

TEST(CameraProfile, square_lut_image_of_four_tiles_per_row_becomes_a_sixteen_point_cube) {
  // Four tiles across and four down make 16 tiles, one for each level of a 16-point cube. The
  // image is then 64 pixels a side, and 64 * 64 = 16 * 16 * 16 entries.
  auto profile = std::make_shared<CameraProfile>(test::gpu_queue(), KRVS_StreamSpace{}, 2, true);
  const Error error = profile->load(test::identity_lut_png());
  ASSERT_FALSE(error) << error.get_message();

  const auto& lut = profile->get_lut();
  ASSERT_TRUE(lut);
  EXPECT_EQ(lut->get_lut_type(), CLut::lut_3d);
  EXPECT_EQ(lut->get_lut_size(), 16u);
  const auto texture = lut->get_texture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_type(), TextureDesc::texture_3d);
  EXPECT_EQ(texture->get_width(), 16u);
  EXPECT_EQ(texture->get_height(), 16u);
  EXPECT_EQ(texture->get_depth(), 16u);

  // The cube samples the square image at its level centres: texel (r, g, b) holds the square's
  // level values r/16, g/16, b/16.
  const std::vector<float> cube = test::read_pixels(*texture);
  for (int b = 0; b < 16; b += 5) {
    for (int g = 0; g < 16; g += 3) {
      for (int r = 0; r < 16; ++r) {
        // Red varies fastest, then green, then blue, with four floats a texel: r = 1, g = 3, b = 5
        // starts at ((5 * 16 + 3) * 16 + 1) * 4 = 5316.
        const float* texel = &cube[((static_cast<std::size_t>(b) * 16 + g) * 16 + r) * 4];
        EXPECT_NEAR(texel[0], r / 16.0f, 1e-3f) << r << " " << g << " " << b;
        EXPECT_NEAR(texel[1], g / 16.0f, 1e-3f) << r << " " << g << " " << b;
        EXPECT_NEAR(texel[2], b / 16.0f, 1e-3f) << r << " " << g << " " << b;
        EXPECT_FLOAT_EQ(texel[3], 1.0f);
      }
    }
  }
}

TEST(CameraProfile, payload_that_is_no_image_answers_the_decoder_error_and_keeps_no_lut) {
  // The last ones built a cube of gigabytes from the image width alone, or aborted in the decoder.
  const std::vector<std::vector<std::uint8_t>> payloads = {{},
                                                           {'n', 'o', 't', ' ', 'p', 'n', 'g'},
                                                           test::png_claiming(1000000, 1),
                                                           test::png_claiming(4913, 4913),
                                                           test::dicom_preamble()};
  for (const auto& payload : payloads) {
    // A new profile each time keeps one payload's outcome from showing up in the next.
    auto profile = std::make_shared<CameraProfile>(test::gpu_queue(), KRVS_StreamSpace{}, 2, true);
    const Error error = profile->load(payload);
    EXPECT_TRUE(error) << payload.size();
    EXPECT_FALSE(profile->get_lut());
  }
}

TEST(CameraProfile, failed_reload_keeps_the_loaded_lut) {
  auto profile = std::make_shared<CameraProfile>(test::gpu_queue(), KRVS_StreamSpace{}, 2, true);
  ASSERT_FALSE(profile->load(test::flat_lut_png({64, 128, 192})));
  // Plain auto makes a copy, so the comparison below is with the LUT held before the failed load.
  const auto loaded = profile->get_lut();
  EXPECT_TRUE(profile->load({}));
  EXPECT_EQ(profile->get_lut(), loaded);
  EXPECT_EQ(profile->get_space_mode(), 2);
}

}  // namespace
}  // namespace korvesta
