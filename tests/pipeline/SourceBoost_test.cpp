/*
 * Checks the SourceBoost pass against a scalar version of its arithmetic in double precision. A
 * test fills a texture, runs the pass with settings in user units and compares the texels read
 * back with the scalar result, which takes the same settings divided by 100. The developer stage
 * comes first and exposure last, so the final clamp sees the graded colour. The last test has no
 * scalar side: it runs the pass twice on one source and compares the two kernels with each other.
 */
#include "korvesta/framework/pipeline/SourceBoost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 32;
constexpr std::uint64_t height = 24;

using Rgb = std::array<double, 3>;

// Scalar reference of the source boost kernel.
double span(double sg) { return 2.0 / (1.0 + std::exp(-sg)) - 1.0; }
// Dividing by span pins the ends: 1 gives 1, -1 gives -1 and 0 stays 0, while sg sets the
// steepness between them. At sg = 0 the span is 0 and the result would be 0 / 0, so callers skip
// the curve near zero.
double sigmoid(double x, double sg) { return (1.0 / span(sg)) * (2.0 / (1.0 + std::exp(-x * sg)) - 1.0); }
// Solves sigmoid for x. The argument of the logarithm is positive just while |x| < 1 / span(sg).
double inverse_sigmoid(double x, double sg) { return -std::log(1.0 / ((x * span(sg)) / 2.0 + 0.5) - 1.0) / sg; }
double lum(const Rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// The luminosity blend: the colour of `base` with the luma of `layer`, pulled back into [0, 1].
Rgb set_luminosity(const Rgb& base, const Rgb& layer) {
  // The luma weights add up to 1, so adding d to each channel moves the luma by d and leaves the
  // differences between channels alone.
  const double d = lum(layer) - lum(base);
  Rgb c = {base[0] + d, base[1] + d, base[2] + d};
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  // Scales the channels towards the luma l until the lowest lands on 0, which keeps the luma. l, n
  // and x are taken before both loops because the loops overwrite c.
  for (double& v : c) {
    if (n < 0.0) v = l + (v - l) * l / (l - n);
  }
  // The same for the top end: {1.2, 0.4, 0.4} has luma 0.6392, red becomes 1 and the other two
  // about 0.4853, and the luma is still 0.6392.
  for (double& v : c) {
    if (x > 1.0) v = l + (v - l) * (1.0 - l) / (x - l);
  }
  return c;
}

// Settings as fractions, so a user value of 50 is 0.5. The defaults are neutral, which for
// color_contrast means 1 and not 0.
struct Developer {
  bool enabled = false;
  double contrast = 0.0, midtone = 0.0, color_contrast = 1.0, color_boost = 0.0;
};

Rgb source_boost(Rgb rgb, double exposure, const Developer& d) {
  if (d.enabled) {
    // Contrast 50 and midtone 10 give sg = 2.5 and a pivot at 0.4; a channel equal to the pivot is
    // not moved by either curve.
    const double sg = d.contrast * 5.0;
    const double base = 0.5 - d.midtone;
    const Rgb c0 = rgb;
    for (double& v : rgb) {
      const double x = v - base;
      // Close to zero the span vanishes and the curve would divide by it, so the channel goes
      // straight to the clamp.
      if (std::fabs(sg) >= 1e-4) {
        v = (sg >= 0 ? sigmoid(x, sg) : inverse_sigmoid(x, -sg)) + base;
      }
      v = std::clamp(v, 0.0, 1.0);
    }
    // mixed has the original colour with the luma of the curved one. A color_contrast of 1 keeps
    // the per-channel curve result; 0 keeps mixed, where contrast acts through the luma alone.
    Rgb mixed = set_luminosity(c0, rgb);
    for (int i = 0; i < 3; ++i) rgb[i] = mixed[i] + (rgb[i] - mixed[i]) * d.color_contrast;
    double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    double u = -0.14713 * rgb[0] - 0.28886 * rgb[1] + 0.436 * rgb[2];
    double v = 0.615 * rgb[0] - 0.51499 * rgb[1] - 0.10001 * rgb[2];
    // With a boost of 0 this is 0.00001, below the threshold in the lambda, so chroma passes
    // unchanged.
    const double cb = d.color_boost * 5.0 + 0.00001;
    const auto boost = [&](double x) {
      if (std::fabs(cb) < 1e-4) return x;
      // Doubling and halving puts the fixed points of the curve at -0.5 and 0.5, roughly the reach
      // of chroma. The inverse takes x as it is.
      return cb >= 0 ? sigmoid(2.0 * x, cb) / 2.0 : inverse_sigmoid(x, -cb);
    };
    u = boost(u);
    v = boost(v);
    rgb = {y + 1.13983 * v, y - 0.39465 * u - 0.58060 * v, y + 2.03211 * u};
  }
  // Outside the developer branch, so exposure and the clamp act with the developer off as well.
  for (double& v : rgb) v = std::clamp(v * std::exp2(exposure), 0.0, 1.0);
  return rgb;
}

std::vector<float> input_image() {
  std::vector<float> image = test::ramp_image(width, height);
  // Red alone is stretched: 0 becomes -0.1 and 1 becomes 1.2, so a full ramp reaches both clamps.
  for (std::size_t i = 0; i < image.size(); i += 4) image[i] = image[i] * 1.3f - 0.1f;
  return image;
}

// User values of the developer record: contrast and colour boost [-100, 100], midtone [-50, 50],
// colour contrast [0, 100].
std::vector<float> run(float compensation, bool developer, float contrast, float midtone, float color_contrast,
                       float color_boost, const std::vector<float>& input) {
  State state;
  state.input.camera.exposure.compensation = compensation;
  state.input.developer.enabled = developer;
  state.input.developer.contrast.value = contrast;
  state.input.developer.midtone_point.value = midtone;
  state.input.developer.color_contrast.value = color_contrast;
  state.input.developer.color_boost.value = color_boost;
  auto source = test::make_texture(width, height, input);
  auto destination = test::make_texture(width, height);
  SourceBoost pass(test::gpu_queue(), state, source, destination, true);
  pass.process();
  return test::read_pixels(*destination);
}

TEST(SourceBoost, exposure_alone_scales_by_stops_and_clamps) {
  const std::vector<float> input = input_image();
  for (float stops : {0.0f, 1.0f, -1.0f, 0.5f}) {
    const std::vector<float> out = run(stops, false, 0, 0, 100, 0, input);
    for (std::size_t i = 0; i < input.size(); ++i) {
      const float expected = i % 4 == 3 ? input[i] : std::clamp(input[i] * std::exp2(stops), 0.0f, 1.0f);
      ASSERT_NEAR(out[i], expected, 1e-6f) << "stops " << stops << " input " << input[i];
    }
  }
  // +1 stop doubles exactly below the clamp.
  const std::vector<float> grey(width * height * 4, 0.3f);
  EXPECT_FLOAT_EQ(run(1.0f, false, 0, 0, 100, 0, grey)[0], 0.6f);
}

TEST(SourceBoost, developer_matches_the_scalar_reference) {
  const std::vector<float> input = input_image();
  struct Case {
    float contrast, midtone, color_contrast, color_boost, stops;
  };
  // Defaults first: only the clamp and the YUV round trip act.
  const Case cases[] = {{0, 0, 100, 0, 0},   {50, 10, 50, 40, 0}, {-50, -20, 100, -40, 0},
                        {100, 0, 0, 100, 0}, {30, 0, 80, 0, 1}};
  for (const Case& c : cases) {
    const std::vector<float> out = run(c.stops, true, c.contrast, c.midtone, c.color_contrast, c.color_boost, input);
    Developer d;
    d.enabled = true;
    d.contrast = c.contrast / 100.0;
    d.midtone = c.midtone / 100.0;
    d.color_contrast = c.color_contrast / 100.0;
    d.color_boost = c.color_boost / 100.0;
    for (std::size_t i = 0; i < input.size(); i += 4) {
      const Rgb expected = source_boost({input[i], input[i + 1], input[i + 2]}, c.stops, d);
      for (std::size_t ch = 0; ch < 3; ++ch) {
        ASSERT_NEAR(out[i + ch], expected[ch], 2e-4)
            << "contrast " << c.contrast << " midtone " << c.midtone << " colour contrast " << c.color_contrast
            << " boost " << c.color_boost << " pixel " << i / 4 << " channel " << ch;
      }
      ASSERT_EQ(out[i + 3], input[i + 3]);
    }
  }
}

// A negative contrast runs the channels through the inverse sigmoid, which is only defined within
// 1 / span of the midtone. Channels beyond it (over-range or negative input) saturate to white and
// black instead of turning into a logarithm of a negative number.
TEST(SourceBoost, negative_contrast_saturates_channels_outside_the_inverse_sigmoid) {
  struct Case {
    float value;
    float expected;
  };
  // Contrast -100 gives sg = -5, and with the pivot at 0.5 the inverse holds for channels between
  // about -0.51 and 1.51. The values 1.6 and -0.6 lie just outside that range.
  for (const Case& c : {Case{1.6f, 1.0f}, Case{3.0f, 1.0f}, Case{1e6f, 1.0f}, Case{-0.6f, 0.0f}, Case{-4.0f, 0.0f}}) {
    const std::vector<float> grey = {c.value, c.value, c.value, 1.0f};
    std::vector<float> input;
    for (std::size_t i = 0; i < width * height; ++i) input.insert(input.end(), grey.begin(), grey.end());
    const std::vector<float> out = run(0.0f, true, -100, 0, 100, 0, input);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(out[static_cast<std::size_t>(ch)], c.expected, 1e-4f) << "input " << c.value << " channel " << ch;
    }
  }
}

// Between host-memory textures of one size the pass loads and stores texels: the texels of the
// image kernel (which runs where the destination lives in the driver's memory), for the developer
// off and on with both contrast signs, float and half textures, over frames of four thousand texels
// (as large as a texture in the driver's memory gets) with values at the half range's edges.
TEST(SourceBoost, texel_kernel_renders_what_the_image_kernel_renders) {
  constexpr auto f32 = TextureDesc::float32;
  constexpr auto f16 = TextureDesc::half_float;
  struct Case {
    bool developer;
    float contrast, midtone, color_contrast, color_boost, stops;
  };
  const Case cases[] = {{false, 0, 0, 100, 0, 0.5f}, {true, 0, 0, 100, 0, 0},   {true, 50, 10, 50, 40, -1},
                        {true, -50, -20, 100, -40, 0}, {true, 100, 0, 0, 100, 1}};
  struct Formats {
    TextureDesc::PixelFormat source, destination;
  };
  const std::uint64_t w = 90, h = 45;
  for (const float shift : {0.0f, 0.37f, -0.21f})
  for (const Case& c : cases) {
    for (const Formats f : {Formats{f32, f32}, Formats{f16, f16}, Formats{f32, f16}, Formats{f16, f32}}) {
      SCOPED_TRACE("developer " + std::to_string(c.developer) + " contrast " + std::to_string(c.contrast) +
                   " boost " + std::to_string(c.color_boost) + (f.source == f16 ? ", half" : ", float") +
                   (f.destination == f16 ? " into half" : " into float"));
      State state;
      state.input.camera.exposure.compensation = c.stops;
      state.input.developer.enabled = c.developer;
      state.input.developer.contrast.value = c.contrast;
      state.input.developer.midtone_point.value = c.midtone;
      state.input.developer.color_contrast.value = c.color_contrast;
      state.input.developer.color_boost.value = c.color_boost;
      auto source = test::make_host_texture(w, h, test::edge_value_image(w, h, shift), f.source);
      auto in_images = test::make_texture(w, h, {}, f.destination);
      // The source is in host memory for both runs, so the destination decides the kernel; one
      // without a texel buffer leads to the image kernel.
      ASSERT_EQ(in_images->get_texel_buffer(), nullptr);
      auto in_texels = test::make_host_texture(w, h, {}, f.destination);
      SourceBoost by_images(test::gpu_queue(), state, source, in_images, true);
      by_images.process();
      SourceBoost by_texels(test::gpu_queue(), state, source, in_texels, true);
      by_texels.process();
      // Shows that the two runs took different paths. If both used one kernel, the comparison
      // below would hold without testing anything.
      EXPECT_FALSE(by_images.last_launch_loaded_texels());
      EXPECT_TRUE(by_texels.last_launch_loaded_texels());
      std::string where;
      EXPECT_TRUE(test::same_texels(test::read_pixels(*in_texels), test::read_pixels(*in_images), where)) << where;
    }
  }
}

}  // namespace
}  // namespace korvesta
