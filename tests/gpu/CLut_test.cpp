#include "korvesta/gpu/CLut.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <functional>

#include "TextureTestSupport.h"
#include "common/HostileImages.h"
#include "korvesta/gpu/Command.h"

namespace korvesta {
namespace {

using testing::make_float_texture;
using testing::read_pixels;
using testing::scratch_dir;

using Texel = std::array<float, 4>;

Texel texel_at(const std::vector<float>& texels, std::size_t index) {
  return {texels[index * 4], texels[index * 4 + 1], texels[index * 4 + 2], texels[index * 4 + 3]};
}

void expect_texel_near(const Texel& actual, const Texel& expected, float tolerance, const std::string& where) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
}

// A Hald image over a 2D float texture: the texels, row by row, are an n^3 cube.
class HaldImage : public CLut {
 public:
  HaldImage(std::shared_ptr<TextureHolder> texture, std::size_t size) : texture_(std::move(texture)), size_(size) {}
  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return lut_hald; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t size_;
};

// n^3 RGBA texels of f(r, g, b) with r fastest.
std::vector<float> cube_texels(std::size_t n, const std::function<Texel(float, float, float)>& f) {
  std::vector<float> texels;
  const float span = static_cast<float>(n - 1);
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t g = 0; g < n; ++g)
      for (std::size_t r = 0; r < n; ++r) {
        const Texel t = f(static_cast<float>(r) / span, static_cast<float>(g) / span, static_cast<float>(b) / span);
        texels.insert(texels.end(), t.begin(), t.end());
      }
  return texels;
}

// A smooth, non-linear table with slopes of at most 2, so resampling errors show but stay bounded.
Texel warm_curve(float r, float g, float b) {
  return {r * r, 1.0f - (1.0f - g) * (1.0f - g), 0.5f * (b + r * g), 1.0f};
}

// Filtering error bound of warm_curve for a table of n levels: half a level times the slope, plus
// the interpolation error of its curvature.
float warm_tolerance(std::size_t n) { return 1.0f / static_cast<float>(n - 1) + 2e-3f; }

TEST(CLutSize, square_and_hald_sizes_follow_the_cube_root_of_the_width) {
  struct Row {
    std::uint64_t width;
    std::size_t size;
  };
  for (const Row& row : {Row{512, 64}, Row{4096, 256}, Row{8, 4}, Row{27, 9}, Row{64, 16}, Row{1, 1}}) {
    EXPECT_EQ(CLut::square_lut_size(row.width), row.size) << row.width;
  }
}

using CLutTest = testing::QueueTest;

TEST_F(CLutTest, square_input_takes_its_size_from_a_512_wide_image) {
  CLutSquareInput lut(queue);
  EXPECT_EQ(lut.get_lut_size(), 0u);
  EXPECT_EQ(lut.get_channels(), 0u);
  EXPECT_FALSE(lut.get_texture());
  EXPECT_EQ(lut.get_lut_type(), CLut::lut_2d);

  // An 8-bit square identity of 64 levels: 8 x 8 tiles of 64 x 64 texels.
  cv::Mat image(512, 512, CV_8UC3);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const int blue = x / 64 + 8 * (y / 64);
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(blue * 4), static_cast<std::uint8_t>((y % 64) * 4),
                                            static_cast<std::uint8_t>((x % 64) * 4));
    }
  const std::string path = scratch_dir() + "/square64.png";
  ASSERT_TRUE(cv::imwrite(path, image));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(cv::imencode(".png", image, bytes));

  ASSERT_FALSE(lut.load_from_data(bytes));
  EXPECT_EQ(lut.get_lut_size(), 64u);
  EXPECT_EQ(lut.get_channels(), 4u);

  // A failed load keeps the size and the texture.
  auto texture = lut.get_texture();
  EXPECT_TRUE(lut.load_from_data(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(lut.get_lut_size(), 64u);
  EXPECT_EQ(lut.get_texture(), texture);

  // Converted to a cube, texel (r, g, b) holds the stored bytes / 256.
  CLutTransform cube(queue, lut, CLut::lut_3d);
  EXPECT_EQ(cube.get_lut_size(), 64u);
  EXPECT_EQ(cube.get_lut_type(), CLut::lut_3d);
  const auto texels = read_pixels(*cube.get_texture());
  ASSERT_EQ(texels.size(), 64u * 64u * 64u * 4u);
  for (std::size_t b : {0u, 17u, 63u})
    for (std::size_t g : {0u, 40u, 63u})
      for (std::size_t r : {0u, 5u, 63u}) {
        const Texel expected = {r * 4 / 256.0f, g * 4 / 256.0f, b * 4 / 256.0f, 1.0f};
        expect_texel_near(texel_at(texels, (b * 64 + g) * 64 + r), expected, 1e-4f,
                          "texel " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
      }
}

TEST_F(CLutTest, every_successful_square_load_sets_the_size_from_the_width) {
  // Raw texels, a float vector and a device buffer alike: a size left over from the previous table
  // would address levels the new texture does not have.
  CLutSquareInput lut(queue);
  const std::vector<float> wide(64 * 64 * 4, 0.25f);
  const std::vector<float> narrow(27 * 27 * 4, 0.5f);
  ASSERT_FALSE(lut.load_from_image(wide.data(), 64, 64));
  EXPECT_EQ(lut.get_lut_size(), 16u);
  ASSERT_FALSE(lut.load_from_image(narrow, 27, 27));
  EXPECT_EQ(lut.get_texture()->get_width(), 27u);
  EXPECT_EQ(lut.get_lut_size(), 9u);
  auto buffer = MemoryHolder::Make(queue, wide.data(), wide.size() * sizeof(float));
  ASSERT_FALSE(lut.load_from_image(buffer, 64, 64));
  EXPECT_EQ(lut.get_lut_size(), 16u);
  // A buffer too short for the image is refused and the size stays.
  EXPECT_TRUE(lut.load_from_image(buffer, 128, 128));
  EXPECT_EQ(lut.get_lut_size(), 16u);
  EXPECT_EQ(lut.get_texture()->get_width(), 64u);
}

TEST_F(CLutTest, identities_hold_their_documented_levels) {
  CLut1DIdentity one(queue, 9, true);
  EXPECT_EQ(one.get_lut_type(), CLut::lut_1d);
  const auto t1 = read_pixels(*one.get_texture());
  ASSERT_EQ(t1.size(), 9u * 4u);
  for (std::size_t x = 0; x < 9; ++x) {
    const float v = static_cast<float>(x) / 8.0f;
    expect_texel_near(texel_at(t1, x), {v, v, v, 1.0f}, 1e-6f, "1D " + std::to_string(x));
  }

  // Size 16: 4 levels per tile row, 64 x 64 texels; levels are k/16.
  CLut2DIdentity square(queue, 16, true);
  EXPECT_EQ(square.get_lut_size(), 16u);
  ASSERT_EQ(square.get_texture()->get_width(), 64u);
  const auto t2 = read_pixels(*square.get_texture());
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 0; x < 64; ++x) {
      const float b = static_cast<float>(x / 16 + 4 * (y / 16));
      const Texel expected = {static_cast<float>(x % 16) / 16.0f, static_cast<float>(y % 16) / 16.0f, b / 16.0f, 1.0f};
      expect_texel_near(texel_at(t2, y * 64 + x), expected, 1e-6f, "2D " + std::to_string(x) + "," + std::to_string(y));
    }

  CLut3DIdentity cube(queue, 5, true);
  EXPECT_EQ(cube.get_channels(), 4u);
  const auto t3 = read_pixels(*cube.get_texture());
  const auto expected = cube_texels(5, [](float r, float g, float b) { return Texel{r, g, b, 1.0f}; });
  ASSERT_EQ(t3.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(t3[i], expected[i], 1e-6f) << i;

  CLut3DIdentity half(queue, CLut::Options{4, TextureDesc::half_float}, true);
  EXPECT_EQ(half.get_texture()->get_pixel_format(), TextureDesc::half_float);
}

// A single-level table keeps the texture kind of its shape (the kernels bind it as such).
TEST_F(CLutTest, single_level_tables_keep_their_texture_kind) {
  CLut3DIdentity cube(queue, 1, true);
  EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::texture_3d);
  EXPECT_EQ(read_pixels(*cube.get_texture()), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
  CLut2DIdentity square(queue, 1, true);
  EXPECT_EQ(square.get_texture()->get_type(), TextureDesc::texture_2d);

  const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  CLutCubeInput input(queue);
  ASSERT_FALSE(input.load_from_cube(texel, 1));
  EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::texture_3d);
  CLutTransform converted(queue, input, CLut::lut_3d, 3);
  for (float v : read_pixels(*converted.get_texture())) EXPECT_TRUE(v == 0.25f || v == 0.5f || v == 0.75f || v == 1.0f);
}

// Linear filtering of linear data read at normalised u from a table of n texels: the texel
// coordinate u x n - 0.5 (texel centres at k + 0.5), mirrored at the ends, so the value is the
// level at that coordinate, clamped.
float filtered_level(float u, std::size_t n) {
  const float t = std::clamp(u * static_cast<float>(n) - 0.5f, 0.0f, static_cast<float>(n - 1));
  return t / static_cast<float>(n - 1);
}

// Reading a cube at x/(n-1) lands up to half a texel off the texel centres, so a same-size
// resample reproduces a table within that filtering error (exactly predictable for the identity).
TEST_F(CLutTest, cube_to_cube_of_the_same_size_reproduces_the_cube) {
  constexpr std::size_t n = 17;
  CLut3DIdentity identity(queue, n, true);
  CLutTransform same(queue, identity, CLut::lut_3d);
  EXPECT_EQ(same.get_lut_size(), n);
  const auto out = read_pixels(*same.get_texture());
  const auto expected = cube_texels(n, [](float r, float g, float b) {
    return Texel{filtered_level(r, n), filtered_level(g, n), filtered_level(b, n), 1.0f};
  });
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-3f) << i;

  const auto curve = cube_texels(n, warm_curve);
  CLutCubeInput source(queue);
  ASSERT_FALSE(source.load_from_cube(curve.data(), n));
  EXPECT_EQ(source.get_lut_size(), n);
  EXPECT_EQ(source.get_texture()->get_type(), TextureDesc::texture_3d);
  CLutTransform warm(queue, source, CLut::lut_3d);
  const auto warm_out = read_pixels(*warm.get_texture());
  for (std::size_t i = 0; i < curve.size(); ++i) EXPECT_NEAR(warm_out[i], curve[i], warm_tolerance(n)) << i;
}

TEST_F(CLutTest, cube_to_cube_of_another_size_resamples_trilinearly) {
  constexpr std::size_t n = 5;
  constexpr std::size_t m = 9;
  CLut3DIdentity identity(queue, n, true);
  CLutTransform resized(queue, identity, CLut::lut_3d, m);
  EXPECT_EQ(resized.get_lut_size(), m);
  EXPECT_EQ(resized.get_texture()->get_width(), m);
  const auto out = read_pixels(*resized.get_texture());
  const auto expected = cube_texels(m, [](float r, float g, float b) {
    return Texel{filtered_level(r, n), filtered_level(g, n), filtered_level(b, n), 1.0f};
  });
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-3f) << i;

  CLutTransform line(queue, identity, CLut::lut_1d, m);
  EXPECT_EQ(line.get_texture()->get_type(), TextureDesc::texture_1d);
  const auto t1 = read_pixels(*line.get_texture());
  for (std::size_t x = 0; x < m; ++x) {
    const float v = filtered_level(static_cast<float>(x) / (m - 1), n);
    expect_texel_near(texel_at(t1, x), {v, v, v, 1.0f}, 1e-3f, "1D " + std::to_string(x));
  }
}

// The square identity's levels are k/n and sample2DLut reads a level's texel centre exactly, so the
// cube made from it holds k/n.
TEST_F(CLutTest, square_identity_to_cube_gives_the_square_levels) {
  constexpr std::size_t n = 16;
  CLut2DIdentity square(queue, n, true);
  CLutTransform cube(queue, square, CLut::lut_3d);
  const auto out = read_pixels(*cube.get_texture());
  const auto expected = cube_texels(n, [](float r, float g, float b) {
    const float k = static_cast<float>(n - 1) / static_cast<float>(n);
    return Texel{r * k, g * k, b * k, 1.0f};
  });
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
}

// Into a square target each texel looks its source up at the square levels k/n; the square sampler
// reads level k of a square source at the texel centre of level (n - 1) k, so a square source
// answers (n - 1) / n of the level it is asked for.
TEST_F(CLutTest, square_targets_and_square_sources_follow_their_levels) {
  constexpr std::size_t n = 16;
  constexpr std::size_t side = 64;  // 4 x 4 tiles of 16 x 16
  const float shrink = static_cast<float>(n - 1) / static_cast<float>(n);
  // The square identity's value at texel (x, y): red, green and blue levels.
  auto square_levels = [&](std::size_t x, std::size_t y) {
    return std::array<float, 3>{static_cast<float>(x % n) / n, static_cast<float>(y % n) / n,
                                static_cast<float>(x / n + 4 * (y / n)) / n};
  };

  CLut3DIdentity cube(queue, n, true);
  CLutTransform from_cube(queue, cube, CLut::lut_2d);
  CLut2DIdentity square(queue, n, true);
  CLutTransform from_square(queue, square, CLut::lut_2d);
  const auto cube_out = read_pixels(*from_cube.get_texture());
  const auto square_out = read_pixels(*from_square.get_texture());
  ASSERT_EQ(cube_out.size(), side * side * 4);
  ASSERT_EQ(square_out.size(), side * side * 4);
  for (std::size_t y = 0; y < side; ++y)
    for (std::size_t x = 0; x < side; ++x) {
      const auto level = square_levels(x, y);
      const std::string where = std::to_string(x) + "," + std::to_string(y);
      expect_texel_near(texel_at(cube_out, y * side + x),
                        {filtered_level(level[0], n), filtered_level(level[1], n), filtered_level(level[2], n), 1.0f},
                        1e-4f, "cube to square " + where);
      expect_texel_near(texel_at(square_out, y * side + x),
                        {level[0] * shrink, level[1] * shrink, level[2] * shrink, 1.0f}, 1e-4f,
                        "square to square " + where);
    }

  constexpr std::size_t m = 11;
  CLutTransform line(queue, square, CLut::lut_1d, m);
  const auto line_out = read_pixels(*line.get_texture());
  ASSERT_EQ(line_out.size(), m * 4);
  for (std::size_t x = 0; x < m; ++x) {
    const float v = static_cast<float>(x) / (m - 1) * shrink;
    expect_texel_near(texel_at(line_out, x), {v, v, v, 1.0f}, 1e-4f, "square to line " + std::to_string(x));
  }
}

// A 1D table with a different linear curve per channel looks each channel up on its own.
class Curve : public CLut {
 public:
  explicit Curve(std::shared_ptr<TextureHolder> t) : texture_(std::move(t)) {}
  std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return texture_->get_width(); }
  Type get_lut_type() const override { return lut_1d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
};

TEST_F(CLutTest, one_dimensional_tables_convert_per_channel) {
  constexpr std::size_t n = 33;
  std::vector<float> curve;
  for (std::size_t x = 0; x < n; ++x) {
    const float v = static_cast<float>(x) / (n - 1);
    curve.insert(curve.end(), {v, 1.0f - v, 0.5f * v, 0.25f});
  }
  Curve source(make_float_texture(queue, curve, n, 1));

  constexpr std::size_t m = 9;
  CLutTransform cube(queue, source, CLut::lut_3d, m);
  const auto out = read_pixels(*cube.get_texture());
  const auto expected = cube_texels(m, [](float r, float g, float b) {
    return Texel{filtered_level(r, n), 1.0f - filtered_level(g, n), 0.5f * filtered_level(b, n), 1.0f};
  });
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-3f) << i;

  CLutTransform square(queue, source, CLut::lut_2d, 16);
  EXPECT_EQ(square.get_lut_type(), CLut::lut_2d);
  ASSERT_EQ(square.get_texture()->get_width(), 64u);
  const auto square_out = read_pixels(*square.get_texture());
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 0; x < 64; ++x) {
      const float r = static_cast<float>(x % 16) / 16.0f;
      const float g = static_cast<float>(y % 16) / 16.0f;
      const float b = static_cast<float>(x / 16 + 4 * (y / 16)) / 16.0f;
      expect_texel_near(texel_at(square_out, y * 64 + x),
                        {filtered_level(r, n), 1.0f - filtered_level(g, n), 0.5f * filtered_level(b, n), 1.0f}, 1e-3f,
                        "square " + std::to_string(x) + "," + std::to_string(y));
    }
}

TEST_F(CLutTest, hald_images_convert_through_their_cube) {
  // Level 2: an 8 x 8 image holding a 4^3 cube.
  constexpr std::size_t n = 4;
  const auto texels = cube_texels(n, warm_curve);
  HaldImage hald(make_float_texture(queue, texels, 8, 8), CLut::square_lut_size(8));
  ASSERT_EQ(hald.get_lut_size(), n);

  CLutHaldTo3DTransform direct(queue, hald);
  EXPECT_EQ(direct.get_lut_size(), n);
  EXPECT_EQ(read_pixels(*direct.get_texture()), texels);

  CLutTransform cube(queue, hald, CLut::lut_3d);
  EXPECT_EQ(cube.get_lut_type(), CLut::lut_3d);
  const auto out = read_pixels(*cube.get_texture());
  for (std::size_t i = 0; i < texels.size(); ++i) EXPECT_NEAR(out[i], texels[i], warm_tolerance(n)) << i;
}

TEST_F(CLutTest, hald_images_too_small_or_not_float_are_refused) {
  // Claims 16 levels (4096 texels) but holds 64.
  HaldImage short_image(make_float_texture(queue, std::vector<float>(8 * 8 * 4, 0.5f), 8, 8), 16);
  EXPECT_THROW(CLutHaldTo3DTransform(queue, short_image), std::runtime_error);
  EXPECT_THROW(CLutTransform(queue, short_image, CLut::lut_3d), std::runtime_error);

  HaldImage empty(nullptr, 4);
  EXPECT_THROW(CLutHaldTo3DTransform(queue, empty), std::runtime_error);

  HaldImage bytes(TextureHolder::Make(queue, testing::rgba_desc(8, 8, 1, TextureDesc::uint8)), 4);
  EXPECT_THROW(CLutHaldTo3DTransform(queue, bytes), std::runtime_error);
}

TEST_F(CLutTest, square_input_refuses_images_that_are_no_square_lut_of_a_supported_size) {
  // The LUT size came from the width alone: 177 bytes of PNG claiming a million texels a row built
  // a cube of gigabytes.
  auto png = [](int width, int height) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar::all(9)), bytes));
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"177-byte png claiming 1000000 x 1", test::png_claiming(1000000, 1)},
      {"header of 17^3 x 17^3", test::png_claiming(4913, 4913)},
      {"64 x 8", png(64, 8)},
      {"100 x 100", png(100, 100)},
      {"1 x 1", png(1, 1)},
  };
  CLutSquareInput lut(queue);
  ASSERT_FALSE(lut.load_from_data(png(125, 125))) << "5^3 x 5^3 is a square LUT of 25 levels";
  EXPECT_EQ(lut.get_lut_size(), 25u);
  const auto texture = lut.get_texture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = lut.load_from_data(c.bytes);
    EXPECT_TRUE(error);
    EXPECT_FALSE(error.get_message().empty());
    EXPECT_EQ(lut.get_lut_size(), 25u);
    EXPECT_EQ(lut.get_texture(), texture);
  }
  const std::vector<float> texels(100 * 100 * 4, 0.5f);
  const Error raw = lut.load_from_image(texels.data(), 100, 100);
  EXPECT_EQ(raw.code.value(), 300);
  EXPECT_NE(raw.get_message().find("is not c^3 x c^3"), std::string::npos) << raw.get_message();
  EXPECT_EQ(lut.get_texture(), texture);
}

TEST_F(CLutTest, conversions_outside_the_table_are_refused) {
  CLut3DIdentity cube(queue, 4, true);
  EXPECT_THROW(CLutTransform(queue, cube, CLut::lut_hald), std::invalid_argument);
  EXPECT_THROW(CLutTransform::kernel_name(static_cast<CLut::Type>(7), CLut::lut_3d), std::invalid_argument);
  EXPECT_EQ(CLutTransform::kernel_name(CLut::lut_2d, CLut::lut_3d), "kernel_convert2DLut_to_3DLut");
  EXPECT_EQ(CLutTransform::kernel_name(CLut::lut_hald, CLut::lut_1d), "kernel_convert3DLut_to_1DLut");

  CLutSquareInput empty(queue);
  EXPECT_THROW(CLutTransform(queue, empty, CLut::lut_3d, 16), std::runtime_error);
}

TEST_F(CLutTest, cube_inputs_load_from_device_buffers) {
  const auto texels = cube_texels(3, warm_curve);
  auto buffer = MemoryHolder::Make(queue, texels.data(), texels.size() * sizeof(float));
  CLutCubeInput lut(queue);
  ASSERT_FALSE(lut.load_from_cube(buffer, 3));
  EXPECT_EQ(lut.get_lut_size(), 3u);
  EXPECT_EQ(read_pixels(*lut.get_texture()), texels);
  // Too short for 4^3 texels: refused, size kept.
  EXPECT_TRUE(lut.load_from_cube(buffer, 4));
  EXPECT_EQ(lut.get_lut_size(), 3u);
}

// kernel_copy_3DLut writes `channels` floats per texel and nothing past them.
TEST_F(CLutTest, copy_3d_lut_writes_only_its_channels) {
  constexpr std::size_t n = 3;
  const auto texels = cube_texels(n, warm_curve);
  CLutCubeInput lut(queue);
  ASSERT_FALSE(lut.load_from_cube(texels.data(), n));
  for (std::uint32_t channels : {3u, 4u}) {
    constexpr float sentinel = -7.0f;
    std::vector<float> host(n * n * n * channels + 4, sentinel);
    auto buffer = MemoryHolder::Make(queue, host.data(), host.size() * sizeof(float));
    auto copy = std::make_shared<Function>(queue, "kernel_copy_3DLut", true);
    auto texture = lut.get_texture();
    copy->execute([&](CommandEncoder& encoder) {
      encoder.set(*texture, 0);
      encoder.set(*buffer, 1);
      encoder.set(channels, 2);
      return CommandEncoder::Size{n, n, n};
    });
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(buffer->get_contents(bytes));
    std::memcpy(host.data(), bytes.data(), bytes.size());
    for (std::size_t i = 0; i < n * n * n; ++i) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const float expected = c == 3 ? 1.0f : texels[i * 4 + c];
        EXPECT_FLOAT_EQ(host[i * channels + c], expected) << "texel " << i << " channel " << c;
      }
    }
    for (std::size_t i = n * n * n * channels; i < host.size(); ++i) EXPECT_EQ(host[i], sentinel) << i;
  }
}

}  // namespace
}  // namespace korvesta
