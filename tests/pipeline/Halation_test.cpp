// The halation pass: its host numbers (working size, blur radii, dilation, scattering), its kernels
// against scalar references, and the whole pass on small frames (identity at zero opacity, the glow
// and its mask view, the overscan mask).
#include "korvesta/framework/pipeline/Halation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "korvesta/framework/state/State.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using test::Rgba;

TEST(GlowWorkingSize, reduces_to_the_basic_height_and_never_enlarges) {
  struct Case {
    float basic_size;
    std::uint64_t width, height, expected_width, expected_height;
  };
  const Case cases[] = {
      {1080.0f, 3840, 2160, 1920, 1080},  // UHD works at HD
      {1080.0f, 1920, 1080, 1920, 1080},  // at its own size
      {1080.0f, 1280, 720, 1280, 720},    // lower sources are never enlarged
      {720.0f, 1920, 1080, 1280, 720},
      {1080.0f, 4096, 3112, 1421, 1080},  // truncated, not rounded
      {0.0f, 64, 48, 1, 1},               // a zero basic size still leaves one texel
      {std::numeric_limits<float>::quiet_NaN(), 64, 48, 64, 48},  // not a number: full size
  };
  for (const Case& c : cases) {
    const GlowWorkingSize size = glow_working_size(c.basic_size, c.width, c.height);
    EXPECT_EQ(size.width, c.expected_width) << c.basic_size << " " << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.expected_height) << c.basic_size << " " << c.width << "x" << c.height;
  }
}

TEST(HalationNumbers, default_radii_dilation_and_scattering) {
  const states::Halation halation;
  const HalationRadii radii = halation_radii(halation, 1080.0f);
  EXPECT_NEAR(radii.red, 2.574f, 1e-3f);
  EXPECT_NEAR(radii.green, 1.287f, 1e-3f);
  const HalationRadii wide = halation_wide_radii(halation, 1080.0f);
  EXPECT_NEAR(wide.red, 3.861f, 1e-3f);
  EXPECT_NEAR(wide.green, 1.931f, 1e-3f);
  EXPECT_NEAR(halation_radii(halation, 720.0f).red, 1.774f, 1e-3f);
  EXPECT_EQ(halation_dilation_size(halation), 4u);
  EXPECT_FLOAT_EQ(halation_scattering_amp(halation), 0.5f);
}

TEST(HalationNumbers, smoothness_widens_and_hue_narrows_green) {
  states::Halation halation;
  halation.smoothness.value = 100.0f;  // remapped 1: the local diffusion grows by a third
  halation.hue.value = 0.0f;           // remapped 0: no green spread
  const HalationRadii radii = halation_radii(halation, 1080.0f);
  EXPECT_NEAR(radii.red, 2.4f * (1.0f + 1.0f / 3.0f) + 0.225f * 0.7734f, 1e-4f);
  EXPECT_FLOAT_EQ(radii.green, 0.0f);
  halation.exposure.high.value = 0.0f;  // remapped 0.05: floor(0.95 x 3) + 4
  EXPECT_EQ(halation_dilation_size(halation), 6u);
}

TEST(HalationNumbers, a_broken_basic_size_leaves_the_radii_finite) {
  for (const float basic_size : {0.0f, -1080.0f, std::numeric_limits<float>::quiet_NaN()}) {
    states::Halation halation;
    halation.basic_size = basic_size;
    EXPECT_NEAR(halation_radii(halation, 1.0f).red, 2.574f, 1e-3f) << basic_size;
  }
}

// The layer kernel's formula, texel by texel.
struct LayerParameters {
  bool mask_mode;
  float impact;
  float scattering;
  float scattering_amp;
  float defringe;
  bool overscan;
};

Rgba layer_reference(const Rgba& in, const Rgba& r, const Rgba& h, const Rgba& hm, const Rgba& mask,
                     const LayerParameters& p) {
  using test::clamp01;
  using test::mixf;
  const float mask_l = test::lum601(hm[0], hm[1], hm[2]);
  Rgba alpha;
  for (int c = 0; c < 4; ++c) alpha[c] = clamp01(std::max(std::max(r[c], h[c]), in[c]) - in[c]);
  alpha[0] = clamp01(std::max(1.2f * alpha[0], alpha[1]));
  alpha[1] = std::min(0.892f * alpha[0], alpha[1]);
  const float e = (1.87f - p.scattering / 1.8f) / 1.2f;
  for (float& a : alpha) a = clamp01(std::pow(a, e));
  Rgba result;
  for (int c = 0; c < 4; ++c) result[c] = mixf(in[c], in[c] + alpha[c], mask_l);
  const float l = 0.631f * in[0] + 0.1845f * in[1] + 0.1845f * in[2];
  const float sm = mixf(l, 0.0f, 1.0f - p.scattering);
  const Rgba t = result;
  const float red_impact = std::pow(std::max(result[0], 0.0f), 2.4f);
  result[0] = mixf(result[0], clamp01(std::pow(std::max(result[0], 0.0f), 0.2f * p.scattering_amp)), sm);
  result[1] = mixf(result[1], clamp01(std::pow(std::max(result[1], 0.0f), 0.95f)), sm);
  result[2] = mixf(result[2], clamp01(std::pow(std::max(result[2], 0.0f), 1.1f)), sm);
  for (int c = 0; c < 4; ++c) result[c] = mixf(t[c], result[c], red_impact);
  Rgba glow;
  for (int c = 0; c < 4; ++c) glow[c] = clamp01(result[c] - in[c]);
  glow[1] = mixf(0.732f * std::min(glow[0], glow[1]), glow[1], glow[0]);
  if (p.overscan) {
    for (int c = 0; c < 4; ++c) glow[c] *= mask[c];
  }
  for (int c = 0; c < 4; ++c) result[c] = in[c] + glow[c];
  if (p.defringe > 0.0f) result[2] = mixf(result[2], 0.0f, p.defringe * glow[0]);
  for (int c = 0; c < 4; ++c) result[c] = mixf(in[c], result[c], p.impact);
  if (p.mask_mode) {
    for (int c = 0; c < 4; ++c) result[c] = clamp01(result[c] - in[c]);
  }
  result[3] = in[3];
  return result;
}

TEST(HalationKernels, layer_kernel_matches_the_scalar_reference) {
  constexpr std::uint64_t w = 16, h = 12;
  const auto in = test::random_image(w, h, 1, -0.1f, 1.2f);
  const auto resampled = test::random_image(w, h, 2, 0.0f, 1.3f);
  const auto halation = test::random_image(w, h, 3, 0.0f, 1.3f);
  const auto mask = test::random_image(w, h, 4, 0.0f, 1.0f);
  const auto overscan = test::random_image(w, h, 5, 0.0f, 1.0f);
  const auto t_in = test::make_texture(w, h, in);
  const auto t_r = test::make_texture(w, h, resampled);
  const auto t_h = test::make_texture(w, h, halation);
  const auto t_m = test::make_texture(w, h, mask);
  const auto t_full_mask = test::make_texture(w, h, overscan);
  const auto t_no_mask = test::make_texture(1, 1, {0.0f, 0.0f, 0.0f, 0.0f});

  const LayerParameters cases[] = {
      {false, 0.8f, 0.225f, 0.5f, 0.0f, false},  // defaults
      {false, 1.0f, 1.5f, 1.0f / 3.5f, 0.7f, false},
      {true, 0.8f, 0.225f, 0.5f, 0.0f, true},
      {false, 0.5f, 0.0f, 0.4f, 1.0f, true},
      {true, 0.0f, 0.6f, 0.5f, 0.2f, false},
  };
  for (const LayerParameters& p : cases) {
    const auto out = test::make_texture(w, h);
    test::launch("kernel_halation_layer", t_in, out, [&](CommandEncoder& encoder) {
      encoder.set(*t_r, 2);
      encoder.set(*t_h, 3);
      encoder.set(*t_m, 4);
      encoder.set(p.mask_mode, 5);
      encoder.set(p.impact, 6);
      encoder.set(0.8f, 7);
      encoder.set(0.0f, 8);
      encoder.set(0.81f, 9);
      encoder.set(p.scattering, 10);
      encoder.set(p.scattering_amp, 11);
      encoder.set(p.defringe, 12);
      encoder.set(0.5f, 13);
      encoder.set(p.overscan ? *t_full_mask : *t_no_mask, 14);
    });
    const auto result = test::read_pixels(*out);
    std::vector<float> expected;
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const Rgba e = layer_reference(test::texel(in, w, x, y), test::texel(resampled, w, x, y),
                                       test::texel(halation, w, x, y), test::texel(mask, w, x, y),
                                       test::texel(overscan, w, x, y), p);
        expected.insert(expected.end(), e.begin(), e.end());
      }
    }
    EXPECT_LT(test::max_difference(result, expected), 2e-4f)
        << "mask_mode " << p.mask_mode << " impact " << p.impact << " scattering " << p.scattering;
  }
}

TEST(HalationKernels, mask_and_contrast_kernels_match_their_smoothsteps) {
  constexpr std::uint64_t w = 8, h = 6;
  const auto in = test::random_image(w, h, 9, -0.2f, 1.3f);
  const auto source = test::make_texture(w, h, in);
  const float low = 0.1f, high = 0.81f;
  for (const char* name : {"kernel_halation_mask", "kernel_halation_contrast"}) {
    const bool is_mask = std::string(name) == "kernel_halation_mask";
    const auto out = test::make_texture(w, h);
    test::launch(name, source, out, [&](CommandEncoder& encoder) {
      encoder.set(low, 2);
      encoder.set(high, 3);
    });
    const auto result = test::read_pixels(*out);
    std::vector<float> expected(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (i % 4 == 3) {
        expected[i] = in[i];
      } else {
        expected[i] = is_mask ? 1.0f - test::smoothstepf(low, high, in[i]) : test::smoothstepf(low, 1.0f, in[i]);
      }
    }
    EXPECT_LT(test::max_difference(result, expected), 1e-5f) << name;
  }
}

// The buffer kernels round their working values to half precision as a half-float texture stores
// them. With zero slopes the curves give their input back, so the recode kernel answers exactly
// that rounding of planes 0 and 1; the reference is the compiler's own float -> half conversion.
TEST(HalationKernels, buffer_kernels_round_to_half_as_a_half_store_does) {
  const float ulp = 0x1.0p-10f;  // a half's step in [1, 2)
  const std::vector<float> values = {
      0.0f, -0.0f, 1.0f, 0.1f, -0.1f, 3.14159265f, 1e-3f, 0.7734f,
      1.0f + 0.5f * ulp,         // a tie: stays on the even 1
      1.0f + 1.5f * ulp,         // a tie: goes up to the even 1 + 2 ulp
      1.0f + 0.5f * ulp + 1e-7f,  // just past the tie: up
      -(1.0f + 1.5f * ulp),
      0x1.0p-14f,  // the smallest normal half
      0x1.ffp-15f, 3e-6f, -3e-6f,  // subnormal halves: steps of 2^-24
      0x1.8p-24f,                  // a subnormal tie: up to the even 2^-23
      0x1.0p-25f,                  // a tie to 0
      0x1.0p-26f,                  // below the smallest half: 0
      65504.0f, 65519.0f, 65520.0f, -65520.0f, 1e6f,
      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
  };
  const std::uint64_t w = values.size(), h = 1;
  // Planes 0 and 1 of a four-plane buffer: the values, then their negatives.
  std::vector<float> planes(4 * w, 0.0f);
  for (std::uint64_t i = 0; i < w; ++i) {
    planes[i] = values[i];
    planes[w + i] = -values[i];
  }
  const auto source = MemoryHolder::Make(test::gpu_queue(), planes.data(), planes.size() * sizeof(float));
  const auto target = MemoryHolder::Make(test::gpu_queue(), nullptr, planes.size() * sizeof(float));
  Function(test::gpu_queue(), "kernel_halation_recode", true).execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*target, 1);
    encoder.set(static_cast<std::int32_t>(w), 2);
    encoder.set(static_cast<std::int32_t>(h), 3);
    encoder.set(math::float4{0.0f, 0.0f, 0.0f, 0.0f}, 4);
    encoder.set(math::float4{0.0f, 0.0f, 0.0f, 0.0f}, 5);
    encoder.set(math::float4{1.0f, 1.0f, 1.0f, 1.0f}, 6);
    return CommandEncoder::Size{w, h, 1};
  });
  std::vector<float> out(planes.size());
  ASSERT_FALSE(target->get_contents(out.data(), out.size() * sizeof(float)));
  for (std::uint64_t i = 0; i < 2 * w; ++i) {
    const float expected = static_cast<float>(static_cast<_Float16>(planes[i]));
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(out[i])) << planes[i];
    } else {
      EXPECT_EQ(out[i], expected) << std::hexfloat << planes[i];
      EXPECT_EQ(std::signbit(out[i]), std::signbit(expected)) << std::hexfloat << planes[i];
    }
  }
}

// Both dilation passes store their maxima as half floats. With a window of one texel the maxima
// are the texels themselves (above 0): every kind of half float, subnormal to infinite, must come
// back bit for bit, in the rows of whole runs and in a short last run. A NaN texel never wins
// over the start value 0, in the row pass and in the column pass reading it directly.
TEST(HalationKernels, dilation_passes_store_every_kind_of_half_float_unchanged) {
  const std::vector<std::uint16_t> kinds = {
      0x0000,  // 0
      0x0001,  // smallest subnormal
      0x0155, 0x03FF,  // subnormals up to the largest
      0x0400,  // smallest normal
      0x0401, 0x2E66, 0x3BFF, 0x3C00, 0x3C01, 0x4BFF, 0x5A5A, 0x7BFE,
      0x7BFF,  // 65504
      0x7C00,  // infinity
      0x7E00,  // NaN
  };
  const auto dilated = [](std::uint16_t half) -> std::uint16_t { return half == 0x7E00 ? 0x0000 : half; };
  for (const std::int32_t width : {16, 13}) {
    constexpr std::int32_t height = 3;
    const auto texels = static_cast<std::size_t>(width * height);
    std::vector<std::uint16_t> halves(texels * 4);
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = kinds[(i * 7) % kinds.size()];
    const auto source = MemoryHolder::Make(test::gpu_queue(), halves.data(), halves.size() * sizeof(std::uint16_t));
    const auto rows = MemoryHolder::Make(test::gpu_queue(), nullptr, halves.size() * sizeof(std::uint16_t));
    const auto mask = MemoryHolder::Make(test::gpu_queue(), nullptr, halves.size() * sizeof(std::uint16_t));
    const auto planes = MemoryHolder::Make(test::gpu_queue(), nullptr, texels * 4 * sizeof(float));
    const CommandEncoder::Size grid{static_cast<std::uint64_t>((width + 7) / 8), height, 1};
    Function(test::gpu_queue(), "kernel_halation_dilate_rows", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*rows, 1);
      encoder.set(width, 2);
      encoder.set(height, 3);
      encoder.set(std::int32_t{0}, 4);
      return grid;
    });
    const auto column_pass = [&](const MemoryHolder& from, const MemoryHolder& to) {
      Function(test::gpu_queue(), "kernel_halation_dilate_planes", true).execute([&](CommandEncoder& encoder) {
        encoder.set(from, 0);
        encoder.set(to, 1);
        encoder.set(*planes, 2);
        encoder.set(width, 3);
        encoder.set(height, 4);
        encoder.set(std::int32_t{0}, 5);
        encoder.set(math::float4{1.0f, 1.0f, 0.0f, 0.0f}, 6);
        encoder.set(math::float4{0.0f, 0.0f, 0.0f, 0.0f}, 7);
        return grid;
      });
    };
    column_pass(*rows, *mask);
    const auto columns = MemoryHolder::Make(test::gpu_queue(), nullptr, halves.size() * sizeof(std::uint16_t));
    column_pass(*source, *columns);
    for (const auto* buffer : {rows.get(), mask.get(), columns.get()}) {
      std::vector<std::uint16_t> out(halves.size());
      ASSERT_FALSE(buffer->get_contents(out.data(), out.size() * sizeof(std::uint16_t)));
      for (std::size_t i = 0; i < halves.size(); ++i) {
        ASSERT_EQ(out[i], dilated(halves[i]))
            << "width " << width << ", " << (buffer == columns.get() ? "columns alone" : buffer == rows.get() ? "rows" : "columns")
            << ", half " << i;
      }
    }
  }
}

// The row dilation against a scalar sliding maximum (from 0) of half texels: rows of a multiple of
// eight texels, rows with a short last run and rows shorter than a run, with windows from none to
// past both row ends. The texels are distinct, so a window one texel off shows.
TEST(HalationKernels, row_dilation_is_the_maximum_over_the_window_inside_the_row) {
  struct Case {
    std::int32_t width, height, size;
  };
  const Case cases[] = {{32, 3, 0}, {32, 3, 2}, {24, 2, 9}, {37, 3, 3}, {13, 2, 5}, {5, 2, 1}, {3, 2, 7}, {1, 2, 4}};
  for (const Case& c : cases) {
    const auto texels = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    // Values in -0.5 .. 1.5: a negative texel never wins over the start value 0.
    const auto image = test::random_image(static_cast<std::uint64_t>(c.width), static_cast<std::uint64_t>(c.height),
                                          17, -0.5f, 1.5f);
    std::vector<_Float16> halves(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) halves[i] = static_cast<_Float16>(image[i]);
    const auto source = MemoryHolder::Make(test::gpu_queue(), halves.data(), halves.size() * sizeof(_Float16));
    // A target filled with NaN: a texel the kernel leaves unwritten shows.
    std::vector<_Float16> unwritten(halves.size(), static_cast<_Float16>(std::nanf("")));
    const auto target = MemoryHolder::Make(test::gpu_queue(), unwritten.data(), unwritten.size() * sizeof(_Float16));
    Function(test::gpu_queue(), "kernel_halation_dilate_rows", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*target, 1);
      encoder.set(c.width, 2);
      encoder.set(c.height, 3);
      encoder.set(c.size, 4);
      // One work item a texel covers any number of texels per work item; the extra ones do nothing.
      return CommandEncoder::Size{static_cast<std::uint64_t>(c.width), static_cast<std::uint64_t>(c.height), 1};
    });
    std::vector<_Float16> out(halves.size());
    ASSERT_FALSE(target->get_contents(out.data(), out.size() * sizeof(_Float16)));
    int wrong = 0;
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        for (int channel = 0; channel < 4; ++channel) {
          float expected = 0.0f;
          for (std::int32_t i = std::max(x - c.size, 0); i <= std::min(x + c.size, c.width - 1); ++i) {
            expected = std::max(expected, static_cast<float>(halves[4 * static_cast<std::size_t>(y * c.width + i) + channel]));
          }
          const float got = static_cast<float>(out[4 * static_cast<std::size_t>(y * c.width + x) + channel]);
          if (!(got == expected) && ++wrong <= 4) {
            ADD_FAILURE() << c.width << "x" << c.height << " size " << c.size << " at " << x << "," << y << " channel "
                          << channel << ": " << got << " != " << expected;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " size " << c.size << " of " << texels << " texels";
  }
}

// The seed resampling the source itself gives what it gives from the bilinear resample launch into
// a half-float texture: rows of whole runs of eight texels, a short last run and a row shorter
// than a run, with 1 .. 4 rows, so that the first and last rows and columns reach past the image.
TEST(HalationKernels, seed_resampling_the_source_matches_the_resample_launch) {
  struct Case {
    std::uint64_t width, height;
  };
  const Case cases[] = {{32, 4}, {37, 5}, {16, 1}, {5, 3}};
  for (const Case& c : cases) {
    const auto image = test::random_image(c.width, c.height, 23, -0.1f, 1.3f);
    const auto source = test::make_texture(c.width, c.height, image);
    const auto resampled = test::make_texture(c.width, c.height, {}, TextureDesc::half_float);
    test::launch("kernel_bilinear", source, resampled, [](CommandEncoder&) {});
    const std::uint64_t texels = c.width * c.height;
    std::vector<std::vector<float>> results;
    for (const bool in_seed : {true, false}) {
      const auto mask = MemoryHolder::Make(test::gpu_queue(), nullptr, texels * 4 * 2);
      const auto planes = MemoryHolder::Make(test::gpu_queue(), nullptr, texels * 4 * sizeof(float));
      const auto blue = MemoryHolder::Make(test::gpu_queue(), nullptr, texels * 2);
      Function(test::gpu_queue(), "kernel_halation_seed", true).execute([&](CommandEncoder& encoder) {
        encoder.set(*source, 0);
        encoder.set(in_seed ? *source : *resampled, 1);
        encoder.set(in_seed, 2);
        encoder.set(*mask, 3);
        encoder.set(*planes, 4);
        encoder.set(*blue, 5);
        encoder.set(static_cast<std::int32_t>(c.width), 6);
        encoder.set(static_cast<std::int32_t>(c.height), 7);
        encoder.set(0.1f, 8);
        encoder.set(0.81f, 9);
        encoder.set(math::float4{0.5f, 0.7f, 0.0f, 0.0f}, 10);
        encoder.set(math::float4{0.01f, 0.02f, 0.0f, 0.0f}, 11);
        return CommandEncoder::Size{(c.width + 7) / 8, c.height, 1};
      });
      std::vector<_Float16> mask_out(texels * 4), blue_out(texels);
      std::vector<float> out(texels * 4);
      ASSERT_FALSE(mask->get_contents(mask_out.data(), mask_out.size() * sizeof(_Float16)));
      ASSERT_FALSE(blue->get_contents(blue_out.data(), blue_out.size() * sizeof(_Float16)));
      // Planes 0 and 1: the glow's red and green; the seed leaves planes 2 and 3 alone.
      ASSERT_FALSE(planes->get_contents(out.data(), out.size() * sizeof(float)));
      out.resize(texels * 2);
      for (const _Float16 v : mask_out) out.push_back(static_cast<float>(v));
      for (const _Float16 v : blue_out) out.push_back(static_cast<float>(v));
      results.push_back(std::move(out));
    }
    EXPECT_EQ(test::max_difference(results[0], results[1]), 0.0f) << c.width << "x" << c.height;
  }
}

TEST(HalationLibraryKernels, gradient_and_exposure_threshold_mask) {
  constexpr std::uint64_t w = 5, h = 2;
  for (const bool inverse : {false, true}) {
    const auto out = test::make_texture(w, h);
    Kernel gradient(test::gpu_queue(), "kernel_gradient", nullptr, out);
    gradient.set_setup_functor([&](CommandEncoder& encoder) { encoder.set(inverse, 1); });
    gradient.process();
    const auto result = test::read_pixels(*out);
    for (std::uint64_t x = 0; x < w; ++x) {
      const float ramp = static_cast<float>(x) / static_cast<float>(w - 1);
      const Rgba t = test::texel(result, w, x, 1);
      EXPECT_FLOAT_EQ(t[0], inverse ? 1.0f - ramp : ramp) << x;
      EXPECT_FLOAT_EQ(t[2], t[0]);
      EXPECT_FLOAT_EQ(t[3], 1.0f);
    }
  }

  const auto in = test::random_image(8, 6, 11, -0.2f, 1.2f);
  const auto source = test::make_texture(8, 6, in);
  const float threshold = 0.5f, low = 0.2f, high = 0.3f;
  for (const bool inverse : {false, true}) {
    const auto out = test::make_texture(8, 6);
    test::launch("kernel_exposure_threshold_mask", source, out, [&](CommandEncoder& encoder) {
      encoder.set(threshold, 2);
      encoder.set(low, 3);
      encoder.set(high, 4);
      encoder.set(inverse, 5);
    });
    const auto result = test::read_pixels(*out);
    for (std::size_t i = 0; i < in.size(); i += 4) {
      float l = test::lum601(in[i], in[i + 1], in[i + 2]);
      l = inverse ? test::clamp01(1.0f - l) : test::clamp01(l);
      const float m = test::smoothstepf(threshold - low, threshold + high, l);
      EXPECT_NEAR(result[i], m, 1e-5f) << i;
      EXPECT_NEAR(result[i + 1], m, 1e-5f) << i;
      EXPECT_FLOAT_EQ(result[i + 3], 1.0f);
    }
  }
}

// The whole pass on a 64 x 48 frame: a dark background with a bright square.
class HalationPass : public ::testing::Test {
 protected:
  static constexpr std::uint64_t w = 64, h = 48;

  void SetUp() override {
    state.halation_options.enabled = true;
    // The radii scale with the working height over the basic size: a basic size of the frame's
    // height gives the glow of a full HD frame, a few texels wide.
    state.halation_options.basic_size = static_cast<float>(h);
    image = test::spot_image(w, h, {0.05f, 0.05f, 0.05f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 32, 24, 4);
    source = test::make_texture(w, h, image);
  }

  std::vector<float> run(const State& s, const std::shared_ptr<TextureHolder>& overscan = {}) {
    const auto destination = test::make_texture(w, h);
    HalationKernel pass(test::gpu_queue(), s, source, destination);
    pass.set_overscan_texture(overscan);
    pass.process();
    return test::read_pixels(*destination);
  }

  State state;
  std::vector<float> image;
  std::shared_ptr<TextureHolder> source;
};

TEST_F(HalationPass, zero_opacity_returns_the_input) {
  state.halation_options.opacity.value = 0.0f;
  EXPECT_LT(test::max_difference(run(state), image), 1e-6f);
  // Also on a frame with negative and over-range values, which must not turn into NaN.
  image = test::random_image(w, h, 21, -0.5f, 2.0f);
  source = test::make_texture(w, h, image);
  EXPECT_LT(test::max_difference(run(state), image), 1e-6f);
}

TEST_F(HalationPass, glows_red_first_around_the_highlight_and_leaves_far_areas_alone) {
  const auto out = run(state);
  // Two texels outside the square's right edge: a red-orange glow.
  const Rgba near_in = test::texel(image, w, 38, 24);
  const Rgba near_out = test::texel(out, w, 38, 24);
  const float red = near_out[0] - near_in[0];
  const float green = near_out[1] - near_in[1];
  const float blue = near_out[2] - near_in[2];
  EXPECT_GT(red, 0.2f);
  EXPECT_GT(red, green);
  EXPECT_GE(green, blue - 1e-4f);
  EXPECT_FLOAT_EQ(near_out[3], near_in[3]);
  // The far corner keeps (nearly) its value; the square itself stays bright.
  const Rgba far_out = test::texel(out, w, 2, 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(far_out[c], 0.05f, 5e-3f) << c;
  EXPECT_GT(test::texel(out, w, 32, 24)[0], 0.99f);
}

TEST_F(HalationPass, mask_view_shows_the_glow_alone) {
  const auto full = run(state);
  state.halation_options.mask_view.mode = true;
  const auto glow = run(state);
  std::vector<float> expected(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    expected[i] = i % 4 == 3 ? image[i] : test::clamp01(full[i] - image[i]);
  }
  EXPECT_LT(test::max_difference(glow, expected), 1e-5f);
  // Black where no glow arises.
  const Rgba corner = test::texel(glow, w, 1, 1);
  for (int c = 0; c < 3; ++c) EXPECT_LT(corner[c], 5e-3f) << c;
}

TEST_F(HalationPass, overscan_mask_scales_the_glow_and_a_one_texel_mask_is_no_mask) {
  const auto unmasked = run(state);
  EXPECT_LT(test::max_difference(run(state, test::make_texture(1, 1, {0.0f, 0.0f, 0.0f, 0.0f})), unmasked), 1e-6f);
  EXPECT_LT(test::max_difference(run(state, test::make_texture(w, 1, std::vector<float>(w * 4, 0.0f))), unmasked),
            1e-6f);
  // A black mask over the whole frame removes the glow.
  EXPECT_LT(test::max_difference(run(state, test::make_texture(w, h, std::vector<float>(w * h * 4, 0.0f))), image),
            1e-6f);
}

TEST_F(HalationPass, follows_each_frames_size_and_does_nothing_without_textures) {
  // The working textures follow each frame's size; the kernel's destination is the final one.
  HalationKernel pass(test::gpu_queue(), state);
  EXPECT_EQ(pass.get_destination(), nullptr);
  pass.process();  // nothing to do without textures
  const auto destination = test::make_texture(w, h);
  pass.process(source, destination);
  EXPECT_EQ(pass.get_destination(), destination);
  const auto small_source = test::make_texture(w / 2, h / 2, test::spot_image(w / 2, h / 2, {0.05f, 0.05f, 0.05f, 1.0f},
                                                                              {1.0f, 1.0f, 1.0f, 1.0f}, 16, 12, 2));
  const auto small_destination = test::make_texture(w / 2, h / 2);
  pass.process(small_source, small_destination);
  EXPECT_GT(test::read_pixels(*small_destination)[(12 * (w / 2) + 19) * 4], 0.05f);
}


// The blurs on channel planes in buffers against the same pass with every blur on textures: the
// same pixels up to a rare last-place difference of a half-float working value (the curves'
// exp2/log2 may round differently in the two sets of kernels), over the paths the buffers take (working size equal to the frame's or
// below it, softened or not, mask view, overscan mask, out-of-range input, a blurred-down radius).
TEST_F(HalationPass, buffer_blurs_give_the_pixels_of_the_texture_blurs) {
  struct Case {
    const char* name;
    float basic_size;
    float smoothness;
    bool mask_view;
    bool overscan;
    bool wild_input;
    float local_diffusion;
  };
  const Case cases[] = {
      {"defaults", h, 0.0f, false, false, false, 15.0f},
      {"softened", h, 60.0f, false, false, false, 15.0f},
      {"reduced working size", h * 0.6f, 0.0f, false, false, false, 15.0f},
      {"reduced and softened", h * 0.6f, 35.0f, false, false, false, 15.0f},
      {"mask view", h, 0.0f, true, false, false, 15.0f},
      {"overscan mask", h, 0.0f, false, true, false, 15.0f},
      {"negative and over-range input", h, 20.0f, false, false, true, 15.0f},
      {"wide radius", h, 0.0f, false, false, false, 100.0f},
  };
  std::vector<float> overscan(w * h * 4);
  for (std::uint64_t i = 0; i < w * h; ++i) {
    const float v = static_cast<float>(i % w) / static_cast<float>(w - 1);
    for (int c = 0; c < 4; ++c) overscan[i * 4 + c] = v;
  }
  const auto overscan_texture = test::make_texture(w, h, overscan);
  const auto spot = source;
  const auto wild = test::make_texture(w, h, test::random_image(w, h, 7, -0.5f, 3.0f));
  for (const Case& c : cases) {
    State s = state;
    s.halation_options.basic_size = c.basic_size;
    s.halation_options.smoothness.value = c.smoothness;
    s.halation_options.mask_view.mode = c.mask_view;
    s.halation_options.local_diffusion.value = c.local_diffusion;
    const auto input = c.wild_input ? wild : spot;
    std::vector<std::vector<float>> out;
    for (const bool planes : {true, false}) {
      const auto destination = test::make_texture(w, h);
      HalationKernel pass(test::gpu_queue(), s, input, destination);
      pass.set_planes_enabled(planes);
      if (c.overscan) pass.set_overscan_texture(overscan_texture);
      pass.process();
      out.push_back(test::read_pixels(*destination));
    }
    EXPECT_LE(test::max_difference(out[0], out[1]), 2e-3f) << c.name;
    EXPECT_GT(test::max_difference(out[0], test::read_pixels(*input)), 1e-3f) << c.name << ": no glow";
  }
}

// Widths that are no multiple of the layer kernel's eight texels per work item, with the highlight
// at the right edge so that the last texels of each row carry glow: the buffer path's row ends
// give the texture path's pixels and every texel is written.
TEST(HalationRowEnds, buffer_path_lays_every_texel_of_short_rows) {
  struct Case {
    std::uint64_t width, height;
  };
  const Case cases[] = {{61, 13}, {9, 7}, {3, 5}, {17, 4}};
  for (const Case& c : cases) {
    State s;
    s.halation_options.enabled = true;
    s.halation_options.basic_size = static_cast<float>(c.height);
    const auto image = test::spot_image(c.width, c.height, {0.05f, 0.05f, 0.05f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                        c.width - 1, c.height / 2, 1);
    const auto input = test::make_texture(c.width, c.height, image);
    std::vector<std::vector<float>> out;
    for (const bool planes : {true, false}) {
      // A destination filled with NaN: a texel the pass leaves unwritten shows as a difference.
      const auto destination =
          test::make_texture(c.width, c.height, std::vector<float>(c.width * c.height * 4, std::nanf("")));
      HalationKernel pass(test::gpu_queue(), s, input, destination);
      pass.set_planes_enabled(planes);
      pass.process();
      out.push_back(test::read_pixels(*destination));
    }
    EXPECT_LE(test::max_difference(out[0], out[1]), 2e-3f) << c.width << "x" << c.height;
    EXPECT_GT(test::max_difference(out[0], image), 1e-3f) << c.width << "x" << c.height << ": no glow";
  }
}

}  // namespace
}  // namespace korvesta
