// Lengths on the whole frame turned into pixels of the image a pass is handed: a proxy measures every
// radius on the same frame as the final render.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvesta/framework/state/Frame.h"

namespace korvesta {
namespace {

TEST(FrameGeometry, working_copy_lengths_follow_the_whole_frame) {
  struct Case {
    const char* name;
    float render_scale;
    float basic_size;
    std::uint64_t image_height;
    float factor;  // pixels of the image's working copy per pixel of the whole frame's
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"full HD, final", 1.0f, 1080.0f, 1080, 1.0f},
      {"full HD, half proxy", 0.5f, 1080.0f, 540, 0.5f},
      {"full HD, quarter proxy", 0.25f, 1080.0f, 270, 0.25f},
      // Both work at 1080 rows of the same frame.
      {"UHD, half proxy", 0.5f, 1080.0f, 1080, 1.0f},
      {"UHD, final", 1.0f, 1080.0f, 2160, 1.0f},
      // The whole frame works at 1080 rows, the proxy at its own 720.
      {"2880 rows, quarter proxy", 0.25f, 1080.0f, 720, 720.0f / 1080.0f},
      {"small frame, final", 1.0f, 1080.0f, 180, 1.0f},
      {"small frame, half proxy", 0.5f, 1080.0f, 90, 0.5f},
      {"no basic size", 0.5f, 0.0f, 540, 0.5f},
      {"basic size not a number", 0.5f, nan, 540, 0.5f},
      {"render scale not a number", nan, 1080.0f, 540, 1.0f},
      {"render scale 0", 0.0f, 1080.0f, 540, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    states::Frame frame;
    frame.render_scale = c.render_scale;
    EXPECT_NEAR(frame.working_pixels(10.0f, c.basic_size, c.image_height), 10.0f * c.factor, 1e-4f);
  }
}

TEST(FrameGeometry, image_lengths_scale_by_the_render_scale) {
  states::Frame frame;
  EXPECT_FLOAT_EQ(frame.image_pixels(1.3f), 1.3f);
  frame.render_scale = 0.5f;
  EXPECT_FLOAT_EQ(frame.image_pixels(1.3f), 0.65f);
  frame.render_scale = std::numeric_limits<float>::infinity();
  EXPECT_FLOAT_EQ(frame.image_pixels(1.3f), 1.3f);
}

TEST(FrameGeometry, whole_pixel_windows_round_and_keep_at_least_one_pixel) {
  EXPECT_EQ(states::Frame::whole_pixels(4, 1.0f), 4u);
  EXPECT_EQ(states::Frame::whole_pixels(4, 0.5f), 2u);
  EXPECT_EQ(states::Frame::whole_pixels(7, 0.5f), 4u);
  EXPECT_EQ(states::Frame::whole_pixels(1, 0.5f), 1u);
  EXPECT_EQ(states::Frame::whole_pixels(4, 0.01f), 1u);
  EXPECT_EQ(states::Frame::whole_pixels(0, 0.5f), 0u);
  EXPECT_EQ(states::Frame::whole_pixels(4, std::numeric_limits<float>::quiet_NaN()), 1u);
}

}  // namespace
}  // namespace korvesta
