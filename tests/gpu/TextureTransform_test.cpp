/*
 * Checks crop, flip and quarter turns by storing each source texel's own coordinates in it, so a
 * result texel tells where it was read from. The tests that read results build a source, run the
 * operations, wait for the queue and compare the texels with a formula for the source position.
 * Crops that leave nothing and arguments that are refused give no texture to read, so only the
 * null result or the exception is checked. The last test changes the pixel format within the same
 * operations and returns to float to compare.
 */
#include "korvesta/gpu/TextureTransform.h"

#include <gtest/gtest.h>

#include <limits>

#include "TextureTestSupport.h"

namespace korvesta {
namespace {

using testing::make_float_texture;
using testing::read_pixels;

// Texel (x, y) holds (x, y, x + y, 1): exact in float and in half for small sizes.
std::vector<float> coordinate_image(std::uint64_t width, std::uint64_t height) {
  std::vector<float> texels;
  texels.reserve(width * height * 4);
  // Rows are the outer loop because origin_of indexes row by row.
  for (std::uint64_t y = 0; y < height; ++y)
    for (std::uint64_t x = 0; x < width; ++x)
      texels.insert(texels.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + y), 1.0f});
  return texels;
}

// Source coordinate stored in a destination texel.
std::pair<int, int> origin_of(const std::vector<float>& texels, std::uint64_t width, std::uint64_t x,
                              std::uint64_t y) {
  // The width is the row length of the texture read back, not of its source: in a result 2 wide,
  // texel (1, 3) starts at float (3 * 2 + 1) * 4 = 28.
  const std::size_t i = (y * width + x) * 4;
  return {static_cast<int>(texels[i]), static_cast<int>(texels[i + 1])};
}

// Waits for the queue: the operations return as soon as their copy is enqueued.
void finish(cl_command_queue queue) { ASSERT_EQ(clFinish(queue), CL_SUCCESS); }

using TextureTransformTest = testing::QueueTest;

// The first two margins come off the width and the last two off the height, each as a fraction of
// that side: 1000 - 100 - 100 = 800 columns, 500 - 100 - 0 = 400 rows.
TEST_F(TextureTransformTest, crop_cuts_fractional_margins) {
  auto source = make_float_texture(queue, coordinate_image(1000, 500), 1000, 500);
  auto cropped = TextureHolder::Crop(source, 0.1f, 0.1f, 0.2f, 0.0f);
  ASSERT_TRUE(cropped);
  finish(queue);
  EXPECT_EQ(cropped->get_width(), 800u);
  EXPECT_EQ(cropped->get_height(), 400u);
  EXPECT_EQ(cropped->get_pixel_format(), TextureDesc::float32);
  const auto texels = read_pixels(*cropped);
  // The four corners and one inner texel: (799, 399) must come from (899, 499), the last source
  // row, since the last margin is zero.
  for (auto [x, y] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {799, 0}, {0, 399}, {799, 399}, {123, 45}}) {
    EXPECT_EQ(origin_of(texels, 800, x, y), std::make_pair(static_cast<int>(x) + 100, static_cast<int>(y) + 100));
  }
}

// Margins adding up to exactly 1 on either axis give a null texture. A sum above 1, here 1.4, and
// a NaN margin throw, with different exception types.
TEST_F(TextureTransformTest, crop_margins_that_leave_nothing) {
  auto source = make_float_texture(queue, coordinate_image(10, 4), 10, 4);
  EXPECT_FALSE(TextureHolder::Crop(source, 0.5f, 0.5f, 0.0f, 0.0f));
  EXPECT_FALSE(TextureHolder::Crop(source, 0.0f, 0.0f, 0.25f, 0.75f));
  EXPECT_THROW(TextureHolder::Crop(source, 0.7f, 0.7f, 0.0f, 0.0f), texture::memory_exception);
  EXPECT_THROW(TextureHolder::Crop(source, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f), std::invalid_argument);
}

TEST_F(TextureTransformTest, flip_mirrors_by_mode_bits) {
  constexpr std::uint64_t w = 5, h = 3;
  auto source = make_float_texture(queue, coordinate_image(w, h), w, h);
  for (FlipMode mode : {flip_none, flip_horizontal, flip_vertical, flip_both}) {
    auto flipped = TextureHolder::Flip(source, mode);
    finish(queue);
    ASSERT_EQ(flipped->get_width(), w);
    ASSERT_EQ(flipped->get_height(), h);
    const auto texels = read_pixels(*flipped);
    for (std::uint64_t y = 0; y < h; ++y)
      for (std::uint64_t x = 0; x < w; ++x) {
        // The two bits act independently, so flip_both mirrors both axes. With w = 5, column 0
        // reads column 4 and column 2 stays in place.
        const int sx = (mode & flip_horizontal) ? static_cast<int>(w - x - 1) : static_cast<int>(x);
        const int sy = (mode & flip_vertical) ? static_cast<int>(h - y - 1) : static_cast<int>(y);
        EXPECT_EQ(origin_of(texels, w, x, y), std::make_pair(sx, sy)) << "mode " << mode;
      }
  }
}

// Unequal sides make a missing swap of width and height visible.
TEST_F(TextureTransformTest, rotate90_turns_a_4_by_2_texture) {
  auto source = make_float_texture(queue, coordinate_image(4, 2), 4, 2);

  auto one = TextureHolder::Rotate90(source, rotate_quarter_1);
  auto two = TextureHolder::Rotate90(source, rotate_quarter_2);
  auto none = TextureHolder::Rotate90(source, rotate_none);
  finish(queue);
  ASSERT_EQ(one->get_width(), 2u);
  ASSERT_EQ(one->get_height(), 4u);
  ASSERT_EQ(two->get_width(), 2u);
  ASSERT_EQ(none->get_width(), 4u);

  const auto t1 = read_pixels(*one);
  const auto t2 = read_pixels(*two);
  EXPECT_EQ(origin_of(t1, 2, 0, 0), std::make_pair(3, 0));
  EXPECT_EQ(origin_of(t2, 2, 0, 0), std::make_pair(0, 1));
  // Destination 2 x 4: mode 1 reads (Hd - y - 1, x), mode 2 reads (y, Wd - x - 1).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(origin_of(t1, 2, x, y), std::make_pair(4 - y - 1, x));
      EXPECT_EQ(origin_of(t2, 2, x, y), std::make_pair(y, 2 - x - 1));
    }
  EXPECT_EQ(read_pixels(*none), coordinate_image(4, 2));
  // A mode outside the three used above is refused with an exception, not treated as no rotation.
  EXPECT_THROW(TextureHolder::Rotate90(source, static_cast<Rotate90Mode>(3)), std::invalid_argument);
}

TEST_F(TextureTransformTest, flip_and_rotate_can_change_the_pixel_format) {
  auto source = make_float_texture(queue, coordinate_image(6, 4), 6, 4);
  auto half_flip = TextureHolder::Flip(source, flip_both, TextureDesc::half_float);
  auto half_turn = TextureHolder::Rotate90(source, rotate_quarter_1, TextureDesc::half_float);
  auto half_crop = TextureHolder::Crop(source, 0.0f, 0.5f, 0.0f, 0.0f, TextureDesc::half_float);
  finish(queue);
  for (const auto& t : {half_flip, half_turn, half_crop}) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_pixel_format(), TextureDesc::half_float);
    // Four channels of two bytes each: the flip and the turn hold 6 * 4 * 8 = 192 bytes, the crop
    // to half the width 96.
    EXPECT_EQ(t->get_length(), t->get_width() * t->get_height() * 4 * 2);
  }
  // Reading a half texture as floats through a float copy of it.
  auto back = TextureHolder::Flip(half_flip, flip_both, TextureDesc::float32);
  finish(queue);
  // Flipping both axes twice restores the order, and whole numbers up to 8 are exact in half, so
  // no tolerance is needed.
  EXPECT_EQ(read_pixels(*back), coordinate_image(6, 4));
}

}  // namespace
}  // namespace korvesta
