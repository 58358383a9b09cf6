// The reference charts and the chart kernel: which patch each pixel shows, against a scalar Lab ->
// RGB reference. The test writes each chart as a PNG into the test's scratch folder for a look.
#include "korvesta/framework/state/ColorCharts.h"
#include "korvesta/framework/pipeline/ColorChecker.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// Lab (D65, XYZ on 0..100) to sRGB clamped to [0, 1], as the kernels' colour helpers compute it.
std::array<float, 3> lab_to_rgb(float l, float a, float b) {
  // Undoes the cube root of the Lab formula, with a straight segment near black. For l = 0, t is
  // 16 / 116 and its cube is about 0.0026, below the threshold, so the segment gives 0 where the
  // cube would leave a trace of light.
  const auto f_inverse = [](float t) {
    const float t3 = t * t * t;
    return t3 > 0.008856f ? t3 : (t - 16.0f / 116.0f) / 7.787f;
  };
  const float fy = (l + 16.0f) / 116.0f;
  // The white point is scaled to Y = 1, so l = 100 with a = b = 0 gives linear values close to 1
  // and the matrix below needs no further scaling.
  const float x = f_inverse(a / 500.0f + fy) * 0.95047f;
  const float y = f_inverse(fy);
  const float z = f_inverse(fy - b / 200.0f) * 1.08883f;
  const float linear[3] = {3.2406f * x - 1.5372f * y - 0.4986f * z, -0.9689f * x + 1.8758f * y + 0.0415f * z,
                           0.0557f * x - 0.2040f * y + 1.0570f * z};
  std::array<float, 3> rgb{};
  for (int c = 0; c < 3; ++c) {
    const float v = linear[c];
    // Colours outside the sRGB gamut can make v negative. They take the linear branch, so pow
    // never gets a negative base, and the clamp then brings them to 0.
    const float encoded = v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
    rgb[static_cast<std::size_t>(c)] = std::clamp(encoded, 0.0f, 1.0f);
  }
  return rgb;
}

// Lays the patches out row by row as three packed floats, whatever the size of math::float3. In a
// chart of 6 columns, the patch at row 3, column 2 (from 0) starts at (3 * 6 + 2) * 3 = 60.
std::vector<float> flatten(const ColorChart& chart) {
  std::vector<float> flat;
  for (const auto& row : chart) {
    for (const auto& patch : row) {
      flat.insert(flat.end(), {float(patch[0]), float(patch[1]), float(patch[2])});
    }
  }
  return flat;
}

// The chart painted by the kernel into a width x height float RGBA image.
std::vector<float> paint(const ColorChart& chart, std::uint64_t width, std::uint64_t height) {
  const std::vector<float> flat = flatten(chart);
  const auto color_map = MemoryHolder::Make(test::gpu_queue(), flat.data(), flat.size() * sizeof(float));
  const std::int32_t rows = static_cast<std::int32_t>(chart.size());
  // The width comes from the first row alone, so the chart must not be empty and its rows must be
  // equally long, or the flat index would drift from row to row.
  const std::int32_t cols = static_cast<std::int32_t>(chart.front().size());
  // The input is not read: a texture of noise shows that it leaves no trace.
  auto destination = test::make_texture(width, height);
  Kernel kernel(test::gpu_queue(), "kernel_color_checker", test::make_texture(width, height, test::ramp_image(width, height)),
                destination, true);
  // The functor captures by reference, so the buffer and both counts must outlive process(). They
  // do, as all of them are locals of this function. The indices 2 to 4 have to match the kernel's
  // argument order.
  kernel.set_setup_functor([&](CommandEncoder& encoder) {
    encoder.set(*color_map, 2);
    encoder.set(rows, 3);
    encoder.set(cols, 4);
  });
  kernel.process();
  return test::read_pixels(*destination);
}

// Measured greys are not exactly 0 in a and b, hence the margin: the last 24-patch entry, with a =
// -0.40 and b = -1.39, counts as neutral, while the first, with 18.28 and 22.41, does not.
bool is_neutral(const math::float3& patch) { return std::fabs(patch[1]) < 2.5f && std::fabs(patch[2]) < 2.5f; }

// The expected row and column counts are written out by hand, so the size test compares the chart
// with independent numbers.
struct NamedChart {
  const char* name;
  const ColorChart& chart;
  std::size_t rows;
  std::size_t cols;
};

// The order matters: the neutral patch test picks its charts from here by index.
const NamedChart charts[] = {{"color_chart_sg140", color_chart_sg140, 10, 14},
                             {"color_chart_sg96", color_chart_sg96, 8, 12},
                             {"color_chart_cc24", color_chart_cc24, 4, 6}};

TEST(ColorCheckerCharts, have_their_sizes_and_the_measured_end_patches) {
  for (const NamedChart& c : charts) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.chart.size(), c.rows);
    for (const auto& row : c.chart) {
      EXPECT_EQ(row.size(), c.cols);
      for (const auto& patch : row) {
        // Only lightness has this range; a and b are signed and are left out.
        EXPECT_GE(patch[0], 0.0f);
        EXPECT_LE(patch[0], 100.0f);
      }
    }
  }
  // The two opposite corners pin the order of the table, which a flipped or transposed chart would
  // break.
  const math::float3& first = color_chart_cc24.front().front();
  const math::float3& last = color_chart_cc24.back().back();
  EXPECT_FLOAT_EQ(first[0], 32.32f);
  EXPECT_FLOAT_EQ(first[1], 18.28f);
  EXPECT_FLOAT_EQ(first[2], 22.41f);
  EXPECT_FLOAT_EQ(last[0], 18.29f);
  EXPECT_FLOAT_EQ(last[1], -0.40f);
  EXPECT_FLOAT_EQ(last[2], -1.39f);
}

TEST(ColorCheckerCharts, neutral_patches_lie_where_each_chart_has_them) {
  // Rows and patches counted from 1.
  const auto sg140_neutral = [](std::size_t r, std::size_t p) {
    return r == 1 || r == 10 || p == 1 || p == 14 || ((r == 5 || r == 6) && p >= 5 && p <= 10) ||
           (p == 11 && r >= 6 && r <= 8);
  };
  // The same layout as the 140-patch chart without its one-patch border, so each row and patch
  // number is one lower: patches 5 to 10 of rows 5 and 6 become patches 4 to 9 of rows 4 and 5.
  const auto sg96_neutral = [](std::size_t r, std::size_t p) {
    return ((r == 4 || r == 5) && p >= 4 && p <= 9) || (p == 10 && r >= 5 && r <= 7);
  };
  const auto cc24_neutral = [](std::size_t r, std::size_t /*p*/) { return r == 4; };
  const struct {
    const NamedChart& chart;
    // One plain function pointer type can hold all three lambdas because none of them captures
    // anything. This is also why the last one takes a patch number it does not use.
    bool (*neutral)(std::size_t, std::size_t);
  } cases[] = {{charts[0], sg140_neutral}, {charts[1], sg96_neutral}, {charts[2], cc24_neutral}};
  for (const auto& c : cases) {
    for (std::size_t r = 0; r < c.chart.rows; ++r) {
      for (std::size_t p = 0; p < c.chart.cols; ++p) {
        // The comparison works both ways: a coloured patch that measures as neutral fails just
        // like a grey one that does not.
        EXPECT_EQ(is_neutral(c.chart.chart[r][p]), c.neutral(r + 1, p + 1))
            << c.chart.name << " row " << r + 1 << " patch " << p + 1;
      }
    }
  }
  // The grey ramps and the 24-patch neutral row run from light to dark.
  for (const auto& [chart, row, from, to] : {std::tuple{&color_chart_sg140, 4, 4, 10}, std::tuple{&color_chart_sg140, 5, 4, 10},
                                             std::tuple{&color_chart_sg96, 3, 3, 9}, std::tuple{&color_chart_sg96, 4, 3, 9},
                                             std::tuple{&color_chart_cc24, 3, 0, 6}}) {
    // Here rows and patches count from 0 and the end is exclusive: {4, 4, 10} covers patches 5 to
    // 10 of row 5. The loop starts one later because each patch is compared with its left
    // neighbour.
    for (int p = from + 1; p < to; ++p) {
      EXPECT_LT((*chart)[row][p][0], (*chart)[row][p - 1][0]) << "row " << row + 1 << " patch " << p + 1;
    }
  }
  // The 140-patch border repeats its first row at the bottom.
  for (std::size_t p = 0; p < 14; ++p) {
    EXPECT_FLOAT_EQ(color_chart_sg140[9][p][0], color_chart_sg140[0][p][0]) << p;
  }
}

TEST(ColorCheckerKernel, each_pixel_shows_its_patch_with_the_first_row_at_the_largest_y) {
  const std::uint64_t w = 37, h = 23;  // not multiples of the chart sizes
  for (const NamedChart& c : charts) {
    SCOPED_TRACE(c.name);
    const std::vector<float> out = paint(c.chart, w, h);
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const float u = static_cast<float>(x) / static_cast<float>(w);
        const float v = static_cast<float>(y) / static_cast<float>(h);
        // Positions are taken at the pixel's lower corner, without a half-pixel offset. With 6
        // columns, x = 36 of 37 gives 5.84 and so column 5.
        const auto column = std::min<std::size_t>(static_cast<std::size_t>(std::floor(u * static_cast<float>(c.cols))), c.cols - 1);
        // The limit matters at y = 0, where 1 - v is exactly 1 and the product equals the row
        // count, one past the end. With 4 rows, y = 0 gives 4 and is held at 3, while y = 22 of 23
        // gives 0.17 and so row 0.
        const auto row = std::min<std::size_t>(static_cast<std::size_t>(std::floor((1.0f - v) * static_cast<float>(c.rows))),
                                               c.rows - 1);
        const math::float3& patch = c.chart[row][column];
        const auto rgb = lab_to_rgb(patch[0], patch[1], patch[2]);
        for (int k = 0; k < 3; ++k) {
          // ASSERT ends the test at the first wrong pixel, so a misplaced chart does not print a
          // message for each one.
          ASSERT_NEAR(test::pixel(out, w, x, y, k), rgb[static_cast<std::size_t>(k)], 2e-3f) << x << "," << y;
        }
        ASSERT_EQ(test::pixel(out, w, x, y, 3), 1.0f);
      }
    }
    // The band of the largest y is the chart's first row, its left end the first patch.
    const math::float3& first = c.chart[0][0];
    EXPECT_NEAR(test::pixel(out, w, 0, h - 1, 0), lab_to_rgb(first[0], first[1], first[2])[0], 2e-3f);
  }
}

TEST(ColorCheckerKernel, the_neutral_row_is_grey_and_darkens_and_the_bottom_pixel_row_is_not_black) {
  const std::uint64_t w = 60, h = 40;
  const std::vector<float> out = paint(color_chart_cc24, w, h);
  // Row 4 of the chart is the band next to y = 0, including y = 0 itself.
  float previous = 2.0f;
  for (std::uint64_t p = 0; p < 6; ++p) {
    // Each patch is 10 x 10 pixels here, so this is the middle column of patch p, and y = 0 and y
    // = 5 both lie in the lowest band.
    const std::uint64_t x = p * 10 + 5;
    for (const std::uint64_t y : {std::uint64_t{0}, std::uint64_t{5}}) {
      const float r = test::pixel(out, w, x, y, 0), g = test::pixel(out, w, x, y, 1), b = test::pixel(out, w, x, y, 2);
      EXPECT_NEAR(r, g, 0.02f) << p;
      EXPECT_NEAR(g, b, 0.02f) << p;
      // The darkest patch, with a lightness of 18.29, still encodes to about 0.17, well above this
      // limit.
      EXPECT_GT(g, 0.03f) << "patch " << p + 1 << " at y " << y << " is black";
    }
    // The starting value of 2 is above any clamped output, so the first patch always passes and
    // each later one must be darker than its left neighbour.
    const float g = test::pixel(out, w, x, 0, 1);
    EXPECT_LT(g, previous) << p;
    previous = g;
  }
}

// The only pixel has u = v = 0, which selects column 0 and a row index one past the end, held at
// the last row.
TEST(ColorCheckerKernel, a_one_pixel_image_shows_the_first_patch_of_the_last_row) {
  for (const NamedChart& c : charts) {
    SCOPED_TRACE(c.name);
    const std::vector<float> out = paint(c.chart, 1, 1);
    const math::float3& patch = c.chart.back().front();
    const auto rgb = lab_to_rgb(patch[0], patch[1], patch[2]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out[static_cast<std::size_t>(k)], rgb[static_cast<std::size_t>(k)], 2e-3f);
    }
    // Without this, a black table entry would agree with a black output and the comparison above
    // would still pass.
    EXPECT_GT(out[0] + out[1] + out[2], 0.05f);
  }
}

TEST(ColorCheckerKernel, writes_each_chart_as_a_png) {
  for (const NamedChart& c : charts) {
    const std::uint64_t w = c.cols * 24, h = c.rows * 24;
    const std::vector<float> out = paint(c.chart, w, h);
    // Image rows top first: the kernel's largest y is the chart's top.
    cv::Mat image(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        // cv::Mat counts rows from the top, so y = 0 goes to row h - 1.
        cv::Vec3b& bgr = image.at<cv::Vec3b>(static_cast<int>(h - 1 - y), static_cast<int>(x));
        for (int k = 0; k < 3; ++k) {
          // OpenCV stores blue first, so channel k goes to 2 - k. The kernel's values must lie in
          // [0, 1], as the cast to eight bits would wrap anything above 255.
          bgr[2 - k] = static_cast<std::uint8_t>(std::lround(test::pixel(out, w, x, y, k) * 255.0f));
        }
      }
    }
    const std::string path = test::scratch_dir() + "/" + c.name + ".png";
    ASSERT_TRUE(cv::imwrite(path, image)) << path;
    const cv::Mat back = cv::imread(path);
    EXPECT_EQ(back.cols, static_cast<int>(w));
    EXPECT_EQ(back.rows, static_cast<int>(h));
  }
}

// The pass paints the chart its record chooses, over whatever the frame held, and a change of chart on a
// kept pass paints the new one.
TEST(ColorCheckerPass, paints_the_chart_of_the_record_over_the_frame) {
  constexpr std::uint64_t width = 56, height = 40;
  const struct {
    states::ColorCheckerType type;
    const ColorChart& chart;
  } cases[] = {{states::ColorCheckerType::cc24, color_chart_cc24},
               {states::ColorCheckerType::sg96, color_chart_sg96},
               {states::ColorCheckerType::sg140, color_chart_sg140}};
  State state;
  state.color_checker.include = true;
  state.color_checker.enabled = true;
  state.color_checker.type = cases[0].type;
  // One pass serves all cases, so the second and third rounds test a change of chart through
  // set_state.
  ColorCheckerKernel pass(test::gpu_queue(), state, nullptr, nullptr, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    state.color_checker.type = c.type;
    pass.set_state(state);
    // A new destination each round, so a chart painted earlier cannot pass for the current one.
    auto destination = test::make_texture(width, height);
    pass.process(test::make_texture(width, height, test::ramp_image(width, height)), destination);
    // Exact equality is possible because paint also runs a chart kernel on the GPU at the same
    // size. The colours themselves are checked against the scalar reference in the tests above.
    EXPECT_EQ(test::read_pixels(*destination), paint(c.chart, width, height));
  }
}

}  // namespace
}  // namespace korvesta
