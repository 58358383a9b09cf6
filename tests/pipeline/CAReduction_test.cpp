#include "korvesta/framework/pipeline/CAReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/MorphKernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

constexpr std::uint64_t width = 64;
constexpr std::uint64_t height = 48;

using Rgb = std::array<double, 3>;

// CIE Lab of an sRGB-encoded colour with the D65 white, as the kernels compute it.
Rgb lab(const float* c) {
  const auto decode = [](double v) { return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92; };
  const double r = decode(c[0]), g = decode(c[1]), b = decode(c[2]);
  const double X = (41.24 * r + 35.76 * g + 18.05 * b) / 95.047;
  const double Y = (21.26 * r + 71.52 * g + 7.22 * b) / 100.0;
  const double Z = (1.93 * r + 11.92 * g + 95.05 * b) / 108.883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116.0 * f(Y) - 16.0, 500.0 * (f(X) - f(Y)), 200.0 * (f(Y) - f(Z))};
}

double chroma(const float* c) {
  const Rgb v = lab(c);
  return std::hypot(v[1], v[2]);
}

std::vector<float> run(const State& state, const std::vector<float>& input, std::uint64_t w = width,
                       std::uint64_t h = height) {
  auto source = test::make_texture(w, h, input);
  auto destination = test::make_texture(w, h);
  // Through the Kernel form the film chain uses: the textures are set, then processed.
  auto pass = std::make_shared<CAReductionKernel>(test::gpu_queue(), state, nullptr, nullptr, true);
  pass->process(source, destination);
  EXPECT_EQ(pass->get_destination(), destination);
  return test::read_pixels(*destination);
}

State defringe(float amount, float details = 50.0f) {
  State state;
  state.input.ca_reduction.enabled = true;
  state.input.ca_reduction.amount.value = amount;
  state.input.ca_reduction.details.value = details;
  return state;
}

// A white block on a dark grey ground with a purple fringe two texels wide along its right edge.
constexpr std::uint64_t edge_x = 28;
constexpr float fringe[3] = {0.6f, 0.2f, 0.8f};

std::vector<float> fringed_edge() {
  std::vector<float> image(width * height * 4);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      float* p = &image[(y * width + x) * 4];
      const bool white = x < edge_x && y > 8 && y < 40;
      const bool purple = (x == edge_x || x == edge_x + 1) && y > 8 && y < 40;
      for (int c = 0; c < 3; ++c) p[c] = white ? 1.0f : purple ? fringe[c] : 0.1f;
      p[3] = 1.0f;
    }
  }
  return image;
}

// Amount 0 empties the fringe mask; details 0 does too (its mask scale is 0).
TEST(CAReductionKernel, amount_or_details_zero_leave_the_image_up_to_the_lab_round_trip) {
  const std::vector<float> input = fringed_edge();
  const std::vector<float> ramp = test::ramp_image(width, height);
  for (const State& state : {defringe(0.0f), defringe(0.0f, 100.0f), defringe(100.0f, 0.0f)}) {
    for (const std::vector<float>* image : {&input, &ramp}) {
      const std::vector<float> out = run(state, *image);
      for (std::size_t i = 0; i < image->size(); ++i) {
        ASSERT_NEAR(out[i], (*image)[i], 2e-3f) << "index " << i << " amount "
                                                 << state.input.ca_reduction.amount.value << " details "
                                                 << state.input.ca_reduction.details.value;
      }
    }
  }
}

TEST(CAReductionKernel, a_purple_fringe_beside_a_white_edge_loses_chroma_and_keeps_lightness) {
  const std::vector<float> input = fringed_edge();
  const std::vector<float> out = run(defringe(100.0f), input);
  for (std::uint64_t y = 16; y < 32; ++y) {
    for (std::uint64_t x : {edge_x, edge_x + 1}) {
      const std::size_t i = (y * width + x) * 4;
      const double before = chroma(&input[i]);
      const double after = chroma(&out[i]);
      EXPECT_LT(after, 0.6 * before) << "x " << x << " y " << y;
      EXPECT_NEAR(lab(&out[i])[0], lab(&input[i])[0], 3.0) << "lightness at x " << x << " y " << y;
    }
  }
  // Far from the edge nothing changes.
  for (std::uint64_t x : {std::uint64_t{4}, std::uint64_t{50}, std::uint64_t{60}}) {
    const std::size_t i = (24 * width + x) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i + c], input[i + c], 2e-3f) << "x " << x;
  }
}

TEST(CAReductionKernel, a_flat_image_is_unchanged) {
  for (const auto& colour : {std::array<float, 4>{0.5f, 0.3f, 0.6f, 1.0f}, std::array<float, 4>{0.9f, 0.9f, 0.9f, 0.5f},
                             std::array<float, 4>{0.05f, 0.02f, 0.1f, 1.0f}}) {
    std::vector<float> input(width * height * 4);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = colour[i % 4];
    const std::vector<float> out = run(defringe(100.0f, 100.0f), input);
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(out[i], input[i], 2e-3f) << "index " << i;
  }
}

TEST(CAReductionKernel, analysis_runs_at_most_basic_size_lines) {
  using Size = std::pair<std::uint64_t, std::uint64_t>;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<std::tuple<std::uint64_t, std::uint64_t, float, Size>, 7> cases = {{
      {64, 48, 720.0f, {64, 48}},        // lower than the basic size: its own size
      {1920, 1080, 720.0f, {1280, 720}},
      {64, 48, 24.0f, {32, 24}},
      {101, 77, 50.0f, {65, 50}},        // truncated
      {64, 48, 0.0f, {64, 48}},          // not a positive size: full size
      {64, 48, nan, {64, 48}},
      {5, 1000, 1.0f, {1, 1}},           // never below one texel
  }};
  for (const auto& [w, h, basic, expected] : cases) {
    EXPECT_EQ(CAReductionKernel::working_size(w, h, basic), expected) << w << "x" << h << " basic " << basic;
  }

  // A frame above the basic size is analysed downscaled and still defringed at full size.
  State state = defringe(100.0f);
  state.input.ca_reduction.basic_size = 24.0f;
  const std::vector<float> input = fringed_edge();
  const std::vector<float> out = run(state, input);
  const std::size_t i = (24 * width + edge_x) * 4;
  EXPECT_LT(chroma(&out[i]), 0.8 * chroma(&input[i]));
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// The mask-free chroma replacement: the source's lightness with the average's a and b.
TEST(CAReductionLibraryKernels, saturation_mix_takes_the_chroma_of_the_average_and_keeps_the_lightness) {
  const std::vector<float> input = test::ramp_image(width, height);
  const auto source = test::make_texture(width, height, input);
  const auto mix_with = [&](const std::vector<float>& average) {
    const auto average_texture = test::make_texture(width, height, average);
    const auto destination = test::make_texture(width, height);
    Kernel kernel(test::gpu_queue(), "kernel_saturation_mix", source, destination);
    kernel.set_setup_functor([&](CommandEncoder& encoder) { encoder.set(*average_texture, 2); });
    kernel.process();
    return test::read_pixels(*destination);
  };

  // Its own chroma gives the image back.
  const std::vector<float> same = mix_with(input);
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(same[i], input[i], 2e-3f) << "index " << i;

  // A grey average takes all chroma away; lightness and alpha stay.
  std::vector<float> grey(input.size());
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = i % 4 == 3 ? 1.0f : 0.4f;
  const std::vector<float> out = mix_with(grey);
  double largest_input_chroma = 0.0;
  for (std::size_t i = 0; i < input.size(); i += 4) {
    largest_input_chroma = std::max(largest_input_chroma, chroma(&input[i]));
    // Colours whose lightness lies outside the sRGB greys' reach clamp; the ramp stays inside.
    ASSERT_LT(chroma(&out[i]), 1.0) << "pixel " << i / 4;
    ASSERT_NEAR(lab(&out[i])[0], lab(&input[i])[0], 0.5) << "pixel " << i / 4;
    ASSERT_EQ(out[i + 3], input[i + 3]);
  }
  EXPECT_GT(largest_input_chroma, 20.0);
}

// Lab (D65, XYZ on 0..100) back to sRGB clamped to [0, 1], as the kernels' colour helpers compute it.
Rgb lab_to_rgb(const Rgb& lab) {
  const double fy = (lab[0] + 16.0) / 116.0;
  const double fx = lab[1] / 500.0 + fy;
  const double fz = fy - lab[2] / 200.0;
  const auto f_inverse = [](double t) { return t * t * t > 0.008856 ? t * t * t : (t - 16.0 / 116.0) / 7.787; };
  const double X = f_inverse(fx) * 0.95047, Y = f_inverse(fy), Z = f_inverse(fz) * 1.08883;
  const auto encode = [](double v) {
    return std::clamp(v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v, 0.0, 1.0);
  };
  return {encode(3.2406 * X - 1.5372 * Y - 0.4986 * Z), encode(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
          encode(0.0557 * X - 0.2040 * Y + 1.0570 * Z)};
}

// The Lab conversions against a double-precision reference, on colours whose channels each cross the
// curves' toes (sRGB 0.04045, Lab's (6/29)^3) apart from the others, go negative and above 1.
TEST(CAReductionLibraryKernels, saturation_mix_matches_the_scalar_lab_reference) {
  std::vector<float> input = test::random_image(width, height, 5, -0.2f, 1.6f);
  std::vector<float> average = test::random_image(width, height, 6, -0.2f, 1.6f);
  // A row of values at and around the toes, each in one channel with the others elsewhere.
  const float near_toes[] = {0.0f, 1e-4f, 0.0031308f, 0.01f, 0.04045f, 0.0405f, 0.08f, 0.2f, 1.0f};
  for (std::size_t x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      input[x * 4 + static_cast<std::size_t>(c)] = near_toes[(x + 3 * static_cast<std::size_t>(c)) % 9];
      average[x * 4 + static_cast<std::size_t>(c)] = near_toes[(x + 4 * static_cast<std::size_t>(c)) % 9];
    }
  }
  const auto source = test::make_texture(width, height, input);
  const auto average_texture = test::make_texture(width, height, average);
  const auto destination = test::make_texture(width, height);
  Kernel kernel(test::gpu_queue(), "kernel_saturation_mix", source, destination);
  kernel.set_setup_functor([&](CommandEncoder& encoder) { encoder.set(*average_texture, 2); });
  kernel.process();
  const std::vector<float> out = test::read_pixels(*destination);

  for (std::size_t i = 0; i < input.size(); i += 4) {
    const Rgb expected = lab_to_rgb({lab(&input[i])[0], lab(&average[i])[1], lab(&average[i])[2]});
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_NEAR(out[i + c], expected[c], 2e-5) << "pixel " << i / 4 << " channel " << c;
    }
    ASSERT_EQ(out[i + 3], input[i + 3]);
  }
}

double smoothstep_ref(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The full-size reduction against the scalar reference: the frame's Lab chroma mixed toward the
// average's by the path weight smoothstep(0.5, 1, (1.1, 0.8, 1.1) . path), the lightness kept. The
// path is empty on the left third (weight 0 there), ramps through partial weights in the middle and
// saturates on the right, so both the texels that take the average and those that do not are checked.
TEST(CAReductionLibraryKernels, reduction_mixes_toward_the_average_by_the_path_weight) {
  const std::vector<float> input = test::random_image(width, height, 11, 0.0f, 1.0f);
  const std::vector<float> average = test::random_image(width, height, 12, 0.0f, 1.0f);
  std::vector<float> path(width * height * 4, 0.0f);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const float level = x < width / 3 ? 0.0f : std::min(1.0f, static_cast<float>(x - width / 3) / (width / 3.0f));
      float* p = &path[(y * width + x) * 4];
      p[0] = p[1] = p[2] = level * (0.5f + 0.5f * static_cast<float>(y) / height);
      p[3] = 1.0f;
    }
  }
  const auto source = test::make_texture(width, height, input);
  const auto path_texture = test::make_texture(width, height, path);
  const auto average_texture = test::make_texture(width, height, average);
  const auto destination = test::make_texture(width, height);
  Kernel kernel(test::gpu_queue(), "kernel_ca_reduction", source, destination);
  kernel.set_setup_functor([&](CommandEncoder& encoder) {
    encoder.set(*path_texture, 2);
    encoder.set(*average_texture, 3);
  });
  kernel.process();
  const std::vector<float> out = test::read_pixels(*destination);

  int weighted = 0;
  for (std::size_t i = 0; i < input.size(); i += 4) {
    const double w = smoothstep_ref(0.5, 1.0, 3.0 * path[i]);
    if (w > 0.0) ++weighted;
    const Rgb own = lab(&input[i]);
    const Rgb other = lab(&average[i]);
    const Rgb expected = lab_to_rgb({own[0], own[1] + (other[1] - own[1]) * w, own[2] + (other[2] - own[2]) * w});
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_NEAR(out[i + c], expected[c], 5e-5) << "pixel " << i / 4 << " channel " << c << " weight " << w;
    }
    ASSERT_EQ(out[i + 3], input[i + 3]);
  }
  EXPECT_GT(weighted, static_cast<int>(width * height / 3));
}

Rgb hsv_to_rgb(double h, double s, double v) {
  Rgb c;
  const double k[3] = {1.0, 2.0 / 3.0, 1.0 / 3.0};
  for (int i = 0; i < 3; ++i) {
    const double p = std::fabs((h + k[i] - std::floor(h + k[i])) * 6.0 - 3.0);
    c[static_cast<std::size_t>(i)] = v * (1.0 + (std::clamp(p - 1.0, 0.0, 1.0) - 1.0) * s);
  }
  return c;
}

double hue_of(const Rgb& c) {
  const double mx = std::max({c[0], c[1], c[2]});
  const double mn = std::min({c[0], c[1], c[2]});
  const double d = mx - mn;
  double h = 0.0;
  if (mx == c[0]) {
    h = (c[1] - c[2]) / d;
  } else if (mx == c[1]) {
    h = 2.0 + (c[2] - c[0]) / d;
  } else {
    h = 4.0 + (c[0] - c[1]) / d;
  }
  h /= 6.0;
  return h < 0.0 ? h + 1.0 : h;
}

// The fringe mask of one pixel by the formulas: the pixel turned towards red and greyed by its hue
// distance from red, weighed by the path and highlight values and by the hue factor 1 - 0.7 hue^3.
Rgb fringe_mask_reference(const Rgb& s, const Rgb& path, const Rgb& highlight, double reduction, double details) {
  const double L = 0.299 * highlight[0] + 0.587 * highlight[1] + 0.114 * highlight[2];
  const double t = smoothstep_ref(0.5, 1.0, L);
  const double ti = t * (1.0 - (t - smoothstep_ref(0.0, 0.2, 1.0 - L)));
  const double m = ti * smoothstep_ref(0.2, 1.0, path[0] + path[1] + path[2]);
  const double hue = hue_of(s);
  const double mx = std::max({s[0], s[1], s[2]});
  const double saturation = (mx - std::min({s[0], s[1], s[2]})) / mx;
  const Rgb red = hsv_to_rgb(0.0, saturation, mx);
  const double grey = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
  const double lx = std::clamp(4.0 * hue, 0.0, 1.0);
  const double hue_factor = std::clamp(1.0 - 0.7 * hue * hue * hue, 0.0, 1.0);
  const double k = m * std::clamp(2.0 * reduction * hue_factor, 0.0, 1.0);
  Rgb mask;
  for (std::size_t c = 0; c < 3; ++c) {
    const double f = red[c] + (grey - red[c]) * lx;
    mask[c] = smoothstep_ref(0.0, 1.0, k * (s[c] - f) * details * 8.0);
  }
  return mask;
}

TEST(CAReductionLibraryKernels, fringe_mask_follows_the_hue_at_a_mid_amount) {
  // A sweep through every hue at an amount whose weights stay below their clamp, so the hue factor
  // shapes the mask at every hue, not only towards violet.
  const std::uint64_t w = 97, h = 2;
  const struct {
    float amount, details;
  } cases[] = {{30.0f, 15.0f}, {15.0f, 30.0f}};
  std::vector<float> sweep(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      const Rgb c = hsv_to_rgb(static_cast<double>(x) / static_cast<double>(w), y == 0 ? 0.8 : 0.5, 0.9);
      for (std::size_t k = 0; k < 3; ++k) sweep[(y * w + x) * 4 + k] = static_cast<float>(c[k]);
      sweep[(y * w + x) * 4 + 3] = 1.0f;
    }
  }
  const Rgb path = {0.5, 0.45, 0.4};
  const Rgb highlight = {0.75, 0.75, 0.75};
  const auto flat = [&](const Rgb& c) {
    std::vector<float> pixels(w * h * 4, 1.0f);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      for (std::size_t k = 0; k < 3; ++k) pixels[i + k] = static_cast<float>(c[k]);
    }
    return test::make_texture(w, h, pixels);
  };
  const auto path_texture = flat(path);
  const auto highlight_texture = flat(highlight);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "amount " << c.amount << " details " << c.details);
    State state = defringe(c.amount, c.details);
    const auto& ca = state.input.ca_reduction;
    const float reduction = ca.amount.remap_value();
    const float details = ca.details.remap_value() * 0.25f;
    ASSERT_LT(2.0f * reduction, 1.0f);
    const auto destination = test::make_texture(w, h);
    Kernel kernel(test::gpu_queue(), "kernel_ca_reduction_overlay", test::make_texture(w, h, sweep), destination);
    kernel.set_setup_functor([&](CommandEncoder& encoder) {
      encoder.set(*path_texture, 2);
      encoder.set(*highlight_texture, 3);
      encoder.set(reduction, 4);
      encoder.set(details, 5);
    });
    kernel.process();
    const auto out = test::read_pixels(*destination);
    double largest = 0.0;
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const float* p = &sweep[(y * w + x) * 4];
        const Rgb expected = fringe_mask_reference({p[0], p[1], p[2]}, path, highlight, reduction, details);
        for (std::size_t k = 0; k < 3; ++k) {
          largest = std::max(largest, expected[k]);
          ASSERT_NEAR(test::pixel(out, w, x, y, static_cast<int>(k)), expected[k], 2e-3)
              << "hue " << static_cast<double>(x) / static_cast<double>(w) << " row " << y << " channel " << k;
        }
        ASSERT_EQ(test::pixel(out, w, x, y, 3), 1.0f);
      }
    }
    EXPECT_GT(largest, 0.2) << "the mask must reach well above 0 for the comparison to count";
  }
}

TEST(CAReductionLibraryKernels, saturation_average_spreads_one_impulse_over_its_window_each_way) {
  // One coloured texel on grey: after the line passes along x and y, every texel within `size` of
  // it each way holds its chroma divided by the window's texel count squared, and no texel beyond.
  const std::uint64_t n = 21, centre = 10;
  const float ground = 0.5f;
  const float impulse[3] = {0.9f, 0.2f, 0.6f};
  std::vector<float> pixels(n * n * 4, ground);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 1.0f;
  for (std::size_t k = 0; k < 3; ++k) pixels[(centre * n + centre) * 4 + k] = impulse[k];
  const Rgb impulse_lab = lab(impulse);
  for (std::uint64_t size : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const auto destination = test::make_texture(n, n);
    SaturationAverage average(test::gpu_queue(), test::make_texture(n, n, pixels), destination, size, 1, true);
    average.process();
    const auto out = test::read_pixels(*destination);
    const double window = static_cast<double>(2 * size + 1);
    for (std::uint64_t y = 0; y < n; ++y) {
      for (std::uint64_t x = 0; x < n; ++x) {
        const auto distance = [&](std::uint64_t v) { return v > centre ? v - centre : centre - v; };
        const bool inside = distance(x) <= size && distance(y) <= size;
        const Rgb got = lab(&out[(y * n + x) * 4]);
        for (std::size_t k = 1; k < 3; ++k) {
          const double expected = inside ? impulse_lab[k] / (window * window) : 0.0;
          ASSERT_NEAR(got[k], expected, 0.3) << x << "," << y << (k == 1 ? " a" : " b");
        }
      }
    }
  }
}

TEST(CAReductionLibraryKernels, saturation_average_gives_the_per_tap_kernel_result) {
  // SaturationAverage converts each texel to Lab once; the morphology driver on
  // "kernel_saturation_average" converts every tap. Both read the same texels (clamped at the
  // borders, the source sampled at the destination's size) and must agree.
  struct Case {
    std::uint64_t sw, sh, dw, dh, size, iterations;
  };
  for (const Case c : {Case{23, 17, 23, 17, 3, 1}, Case{31, 12, 17, 9, 2, 2}, Case{6, 40, 6, 40, 5, 1}}) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " size " << c.size);
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> pixels(c.sw * c.sh * 4);
    for (float& v : pixels) v = value(engine);
    const auto source = test::make_texture(c.sw, c.sh, pixels);
    const auto expected = test::make_texture(c.dw, c.dh);
    const auto actual = test::make_texture(c.dw, c.dh);
    MorphKernel(test::gpu_queue(), "kernel_saturation_average", source, expected, c.size, c.iterations, true)
        .process();
    SaturationAverage(test::gpu_queue(), source, actual, c.size, c.iterations, true).process();
    const std::vector<float> e = test::read_pixels(*expected);
    const std::vector<float> a = test::read_pixels(*actual);
    ASSERT_EQ(a.size(), e.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_NEAR(a[i], e[i], 1e-5f) << "texel " << i / 4 % c.dw << "," << i / 4 / c.dw << " channel " << i % 4;
    }
  }
}

// The pass's full-size reduction: the mask turned into a plane of weights with its marked tiles,
// then two pixels a work item. It must give what "kernel_ca_reduction" gives reading the mask and the
// average as images (without the rounding of the Lab round trip where a pixel has no weight): at a mask of the frame's size and at a smaller one (bilinear upsampling), at
// odd widths (a last work item with one pixel) and at a width of one.
TEST(CAReductionLibraryKernels, reduction_in_pairs_gives_the_image_kernel_result) {
  struct Case {
    std::uint64_t w, h, mw, mh;
  };
  for (const Case c : {Case{64, 48, 64, 48}, Case{65, 37, 23, 14}, Case{33, 20, 33, 20}, Case{1, 9, 1, 5},
                       Case{40, 30, 9, 30}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mask " << c.mw << "x" << c.mh);
    const std::vector<float> input = test::random_image(c.w, c.h, 21, -0.2f, 1.6f);
    const std::vector<float> average = test::random_image(c.mw, c.mh, 22, 0.0f, 1.0f);
    // No weight on the left third of the mask (where pairs take the round trip only), random
    // weights elsewhere, so that pairs with one weighted pixel occur too.
    std::vector<float> path = test::random_image(c.mw, c.mh, 23, 0.0f, 0.6f);
    for (std::uint64_t y = 0; y < c.mh; ++y) {
      for (std::uint64_t x = 0; x < c.mw / 3; ++x) {
        for (int k = 0; k < 3; ++k) path[(y * c.mw + x) * 4 + static_cast<std::size_t>(k)] = 0.0f;
      }
    }
    const auto source = test::make_texture(c.w, c.h, input);
    const auto path_texture = test::make_texture(c.mw, c.mh, path);
    const auto average_texture = test::make_texture(c.mw, c.mh, average);

    const auto expected_texture = test::make_texture(c.w, c.h);
    Kernel kernel(test::gpu_queue(), "kernel_ca_reduction", source, expected_texture);
    kernel.set_setup_functor([&](CommandEncoder& encoder) {
      encoder.set(*path_texture, 2);
      encoder.set(*average_texture, 3);
    });
    kernel.process();

    const auto mw = static_cast<std::int32_t>(c.mw);
    const auto mh = static_cast<std::int32_t>(c.mh);
    const std::uint64_t tiles_x = (c.mw + 7) / 8, tiles_y = (c.mh + 7) / 8;
    const auto weights = MemoryHolder::Make(test::gpu_queue(), nullptr, c.mw * c.mh * sizeof(float));
    const auto tiles = MemoryHolder::Make(test::gpu_queue(), nullptr, tiles_x * tiles_y);
    Function(test::gpu_queue(), "kernel_ca_reduction_weights", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*path_texture, 0);
      encoder.set(*weights, 1);
      encoder.set(mw, 2);
      encoder.set(mh, 3);
      encoder.set(*tiles, 4);
      encoder.set(std::int32_t{0}, 5);  // the path as it is
      return CommandEncoder::Size{tiles_x, tiles_y, 1};
    });
    const auto actual_texture = test::make_texture(c.w, c.h);
    Function(test::gpu_queue(), "kernel_ca_reduction_pairs", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*actual_texture, 1);
      encoder.set(*weights, 2);
      encoder.set(mw, 3);
      encoder.set(mh, 4);
      encoder.set(*average_texture, 5);
      return CommandEncoder::Size{(c.w + 1) / 2, c.h, 1};
    });

    // The tiles mark exactly those holding a texel whose weight argument is above 0.5.
    std::vector<std::uint8_t> marks;
    ASSERT_FALSE(tiles->get_contents(marks));
    ASSERT_EQ(marks.size(), tiles_x * tiles_y);
    for (std::uint64_t ty = 0; ty < tiles_y; ++ty) {
      for (std::uint64_t tx = 0; tx < tiles_x; ++tx) {
        bool weighted = false;
        for (std::uint64_t y = ty * 8; y < std::min(c.mh, ty * 8 + 8); ++y) {
          for (std::uint64_t x = tx * 8; x < std::min(c.mw, tx * 8 + 8); ++x) {
            const float* p = &path[(y * c.mw + x) * 4];
            weighted = weighted || 1.1 * p[0] + 0.8 * p[1] + 1.1 * p[2] > 0.5;
          }
        }
        EXPECT_EQ(marks[ty * tiles_x + tx] != 0, weighted) << "tile " << tx << "," << ty;
      }
    }

    // A pixel without weight is the frame clamped to [0, 1], which the image kernel's Lab round trip
    // gives up to its rounding (the two matrices are inverses to four or five digits: up to 1e-3 on a
    // dark channel beside bright ones); a weighted one is the image kernel's result.
    const std::vector<float> expected = test::read_pixels(*expected_texture);
    const std::vector<float> actual = test::read_pixels(*actual_texture);
    ASSERT_EQ(actual.size(), expected.size());
    std::size_t clamped = 0, mixed = 0;
    for (std::size_t i = 0; i < actual.size(); i += 4) {
      SCOPED_TRACE(testing::Message() << "pixel " << i / 4 % c.w << "," << i / 4 / c.w);
      bool is_clamped = true;
      for (std::size_t k = 0; k < 3; ++k) is_clamped = is_clamped && actual[i + k] == std::clamp(input[i + k], 0.0f, 1.0f);
      for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_NEAR(actual[i + k], expected[i + k], is_clamped ? 1e-3f : 2e-5f) << "channel " << k;
      }
      ASSERT_EQ(actual[i + 3], input[i + 3]);
      ++(is_clamped ? clamped : mixed);
    }
    // The left third has no weight; the random weights elsewhere give many weighted pixels.
    EXPECT_GE(clamped, c.w / 3 * c.h);
    EXPECT_GT(mixed, c.w * c.h / 4);
  }
}

// The weights kernel's own dilation by one texel must give the weights of the mask dilated by
// DilateKernel (through its half-precision work texture), borders and tiles cut short included.
TEST(CAReductionLibraryKernels, weights_of_the_dilated_mask_match_the_morphology_dilation) {
  struct Case {
    std::uint64_t w, h;
    TextureDesc::PixelFormat format;
  };
  for (const Case c : {Case{17, 13, TextureDesc::float32}, Case{8, 8, TextureDesc::float32},
                       Case{1, 5, TextureDesc::float32}, Case{30, 9, TextureDesc::half_float}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
    // Sparse bright texels on an empty mask, and some negative values that the dilation lifts to 0.
    std::vector<float> mask = test::random_image(c.w, c.h, 41, -0.3f, 0.7f);
    for (std::size_t i = 0; i < mask.size(); i += 4) {
      if ((i / 4) % 5 != 0) mask[i] = mask[i + 1] = mask[i + 2] = (i / 4) % 7 == 0 ? -0.2f : 0.0f;
    }
    const auto weights_of = [&](const std::shared_ptr<TextureHolder>& texture, std::int32_t dilate) {
      const std::uint64_t tiles_x = (c.w + 7) / 8, tiles_y = (c.h + 7) / 8;
      const auto weights = MemoryHolder::Make(test::gpu_queue(), nullptr, c.w * c.h * sizeof(float));
      const auto tiles = MemoryHolder::Make(test::gpu_queue(), nullptr, tiles_x * tiles_y);
      Function(test::gpu_queue(), "kernel_ca_reduction_weights", true).execute([&](CommandEncoder& encoder) {
        encoder.set(*texture, 0);
        encoder.set(*weights, 1);
        encoder.set(static_cast<std::int32_t>(c.w), 2);
        encoder.set(static_cast<std::int32_t>(c.h), 3);
        encoder.set(*tiles, 4);
        encoder.set(dilate, 5);
        return CommandEncoder::Size{tiles_x, tiles_y, 1};
      });
      std::vector<float> plane(c.w * c.h);
      EXPECT_FALSE(weights->get_contents(plane.data(), plane.size() * sizeof(float)));
      std::vector<std::uint8_t> marks;
      EXPECT_FALSE(tiles->get_contents(marks));
      return std::pair{plane, marks};
    };
    const auto dilated = test::make_texture(c.w, c.h, mask, c.format);
    DilateKernel(test::gpu_queue(), dilated, dilated, 1, 1, true).process();
    const auto [expected, expected_marks] = weights_of(dilated, 0);
    const auto [actual, actual_marks] = weights_of(test::make_texture(c.w, c.h, mask, c.format), 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << "texel " << i % c.w << "," << i / c.w;
    }
    EXPECT_EQ(actual_marks, expected_marks);
  }
}

// With marked tiles the chroma average makes only the texels within one texel of a marked tile,
// and those exactly as without tiles; every other texel keeps what the destination held.
TEST(CAReductionLibraryKernels, saturation_average_with_tiles_makes_the_texels_around_marked_tiles) {
  struct Case {
    std::uint64_t w, h, size;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> marked;  // tiles (x, y)
  };
  const Case cases[] = {
      {40, 33, 3, {{2, 2}}},          // one tile inside: its average reads rows and columns of its neighbours
      {23, 17, 4, {{0, 0}, {2, 2}}},  // at the corners, the last tile cut short by the image
      {37, 25, 2, {}},                // nothing marked: nothing made
      {16, 16, 9, {{1, 0}}},          // a window wider than a tile
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " size " << c.size << " marked " << c.marked.size());
    const std::vector<float> pixels = test::random_image(c.w, c.h, 31, 0.0f, 1.0f);
    const auto tiles_x = static_cast<std::int32_t>((c.w + 7) / 8);
    const auto tiles_y = static_cast<std::int32_t>((c.h + 7) / 8);
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(tiles_x * tiles_y), 0);
    for (const auto& [tx, ty] : c.marked) marks[ty * static_cast<std::uint64_t>(tiles_x) + tx] = 1;
    const auto tiles = MemoryHolder::Make(test::gpu_queue(), marks.data(), marks.size());

    const auto whole = test::make_texture(c.w, c.h, pixels);
    SaturationAverage(test::gpu_queue(), whole, whole, c.size, 1, true).process();
    const auto partial = test::make_texture(c.w, c.h, pixels);
    SaturationAverage average(test::gpu_queue(), partial, partial, c.size, 1, true);
    average.set_needed_tiles(tiles, tiles_x, tiles_y);
    average.process();

    const std::vector<float> e = test::read_pixels(*whole);
    const std::vector<float> a = test::read_pixels(*partial);
    for (std::uint64_t y = 0; y < c.h; ++y) {
      for (std::uint64_t x = 0; x < c.w; ++x) {
        bool needed = false;
        for (const auto& [tx, ty] : c.marked) {
          const auto near = [](std::uint64_t v, std::uint64_t t) { return v + 1 >= t * 8 && v <= t * 8 + 8; };
          needed = needed || (near(x, tx) && near(y, ty));
        }
        if (!needed) continue;
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t i = (y * c.w + x) * 4 + k;
          ASSERT_EQ(a[i], e[i]) << "texel " << x << "," << y << " channel " << k;
        }
      }
    }
    if (c.marked.empty()) {
      EXPECT_EQ(a, pixels);
    }
  }
}

TEST(CAReductionKernel, process_without_textures_fails_with_a_message) {
  CAReductionKernel pass(test::gpu_queue(), defringe(50.0f));
  EXPECT_THROW(pass.process(), std::runtime_error);
}

}  // namespace
}  // namespace korvesta
