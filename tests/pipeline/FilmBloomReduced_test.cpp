// The bloom pass's kernels that read blurs left at a reduced size, from buffers, against the plain
// composition they stand for: the scale back (bilinear resample) into float textures, then the
// kernels of one texel each. The fused forms skip only the rounding of the scaled-back textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GlowImages.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

struct Size {
  std::uint64_t w, h;
};

std::shared_ptr<TextureHolder> half_texture(Size size, std::uint32_t seed, float low, float high) {
  return test::make_texture(size.w, size.h, test::random_image(size.w, size.h, seed, low, high),
                            TextureDesc::half_float);
}

// The texture's texels as four floats each ("kernel_glowLoad").
std::shared_ptr<MemoryHolder> load_floats(const TextureHolder& texture) {
  auto texels = MemoryHolder::Make(test::gpu_queue(), nullptr, texture.get_width() * texture.get_height() * 16);
  Function(test::gpu_queue(), "kernel_glowLoad", true).execute([&](CommandEncoder& encoder) {
    encoder.set(texture, 0);
    encoder.set(*texels, 1);
    encoder.set(static_cast<std::int32_t>(texture.get_width()), 2);
    encoder.set(static_cast<std::int32_t>(texture.get_height()), 3);
    return CommandEncoder::Size{texture.get_width(), texture.get_height(), 1};
  });
  return texels;
}

// The blur a fast blur leaves at `size` from its reduced texture: the bilinear scale back into a
// float texture, or a copy when there was no reduction.
std::shared_ptr<TextureHolder> scaled_back(const std::shared_ptr<TextureHolder>& reduced, Size size) {
  auto out = test::make_texture(size.w, size.h);
  if (reduced->get_width() == size.w && reduced->get_height() == size.h) {
    PassKernel(test::gpu_queue(), reduced, out, true).process();
  } else {
    ResampleKernel(test::gpu_queue(), reduced, out, KRVS_Bilinear, true).process();
  }
  return out;
}

void expect_near(const std::vector<float>& actual, const std::vector<float>& expected, std::uint64_t width,
                 float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_NEAR(actual[i], expected[i], tolerance)
        << "texel " << i / 4 % width << "," << i / 4 / width << " channel " << i % 4;
  }
}

// Within the roundings of a sampling position (the compiler may fuse its product and shift or not,
// a last bit of the position), or one step of a half float.
void expect_same_roundings(const std::vector<float>& actual, const std::vector<float>& expected, std::uint64_t width,
                           bool half) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const float magnitude = std::max(std::fabs(expected[i]), half ? 6.2e-5f : 1.0f);
    const float tolerance = half ? std::ldexp(1.0f, std::ilogb(magnitude) - 10) : 1e-5f * magnitude;
    ASSERT_NEAR(actual[i], expected[i], tolerance)
        << "texel " << i / 4 % width << "," << i / 4 / width << " channel " << i % 4;
  }
}

// The resample's box average covers nine texels around the shifted position (between equal sizes
// the texel and the two before it on each axis), clamped at the borders; the buffer form must give
// the same, on frames of one texel and of odd sizes, between equal sizes and into half the size.
TEST(BloomReducedPaths, box_average_from_a_buffer_equals_the_resample_kernel) {
  for (const auto& [s, d] : {std::pair{Size{1, 1}, Size{1, 1}}, std::pair{Size{2, 3}, Size{2, 3}},
                             std::pair{Size{37, 23}, Size{37, 23}}, std::pair{Size{16, 16}, Size{16, 16}},
                             std::pair{Size{41, 29}, Size{20, 14}}, std::pair{Size{64, 36}, Size{32, 18}},
                             std::pair{Size{5, 3}, Size{1, 1}}, std::pair{Size{67, 2}, Size{33, 1}}}) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " into " << d.w << "x" << d.h);
    const std::vector<float> image = test::random_image(s.w, s.h, 7, -0.2f, 1.5f);
    auto source = test::make_texture(s.w, s.h, image);
    auto expected = test::make_texture(d.w, d.h);
    ResampleKernel(test::gpu_queue(), source, expected, KRVS_BoxAverage, true).process();

    const auto texels = load_floats(*source);
    const auto w = static_cast<std::int32_t>(s.w);
    const auto h = static_cast<std::int32_t>(s.h);
    auto actual = test::make_texture(d.w, d.h);
    Function(test::gpu_queue(), "kernel_glowBoxAverage", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*texels, 0);
      encoder.set(w, 1);
      encoder.set(h, 2);
      encoder.set(*actual, 3);
      return CommandEncoder::Size{d.w, d.h, 1};
    });
    expect_near(test::read_pixels(*actual), test::read_pixels(*expected), d.w, 1e-6f);

    // The form that keeps its result writes the same texels into the image and into the buffer.
    auto kept_image = test::make_texture(d.w, d.h);
    auto kept = MemoryHolder::Make(test::gpu_queue(), nullptr, d.w * d.h * 16);
    Function(test::gpu_queue(), "kernel_glowBoxAverageKeep", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*texels, 0);
      encoder.set(w, 1);
      encoder.set(h, 2);
      encoder.set(*kept_image, 3);
      encoder.set(*kept, 4);
      return CommandEncoder::Size{d.w, d.h, 1};
    });
    expect_near(test::read_pixels(*kept_image), test::read_pixels(*expected), d.w, 1e-6f);
    std::vector<float> kept_texels(d.w * d.h * 4);
    ASSERT_FALSE(kept->get_contents(kept_texels.data(), kept_texels.size() * sizeof(float)));
    expect_near(kept_texels, test::read_pixels(*expected), d.w, 1e-6f);

    // The row forms of eight texels a work item sum in the same order: the same texels to the bit,
    // and without its image write the buffer alone, the image left as it was.
    auto row_average = test::make_texture(d.w, d.h);
    Function(test::gpu_queue(), "kernel_glowBoxAverageRow8", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*texels, 0);
      encoder.set(w, 1);
      encoder.set(h, 2);
      encoder.set(*row_average, 3);
      return CommandEncoder::Size{(d.w + 7) / 8, d.h, 1};
    });
    expect_near(test::read_pixels(*row_average), test::read_pixels(*actual), d.w, 0.0f);
    const std::vector<float> untouched(d.w * d.h * 4, -3.0f);
    for (const bool write_destination : {true, false}) {
      SCOPED_TRACE(write_destination ? "row form" : "row form, buffer alone");
      auto row_image = test::make_texture(d.w, d.h, untouched);
      auto row_kept = MemoryHolder::Make(test::gpu_queue(), nullptr, d.w * d.h * 16);
      Function(test::gpu_queue(), "kernel_glowBoxAverageKeepRow8", true).execute([&](CommandEncoder& encoder) {
        encoder.set(*texels, 0);
        encoder.set(w, 1);
        encoder.set(h, 2);
        encoder.set(*row_image, 3);
        encoder.set(*row_kept, 4);
        encoder.set(write_destination, 5);
        return CommandEncoder::Size{(d.w + 7) / 8, d.h, 1};
      });
      std::vector<float> row_texels(d.w * d.h * 4);
      ASSERT_FALSE(row_kept->get_contents(row_texels.data(), row_texels.size() * sizeof(float)));
      expect_near(row_texels, kept_texels, d.w, 0.0f);
      expect_near(test::read_pixels(*row_image), write_destination ? kept_texels : untouched, d.w, 0.0f);
    }
  }
}

// The emitter's last pass: brightness then the inverse mask over the two blurs scaled back, with
// the blurs at half, at the same and at a far smaller size (the inverse mask's).
TEST(BloomReducedPaths, brightness_and_inverse_mask_over_reduced_blurs_equal_the_two_kernels_after_the_scale_back) {
  struct Case {
    Size out, diffused, inverse;
  };
  const float level = 1.375f;
  for (const Case c : {Case{{40, 30}, {20, 15}, {2, 1}}, Case{{37, 23}, {37, 23}, {37, 23}},
                       Case{{41, 29}, {20, 14}, {5, 3}}}) {
    SCOPED_TRACE(::testing::Message() << c.out.w << "x" << c.out.h << " from " << c.diffused.w << "x"
                                      << c.diffused.h << " and " << c.inverse.w << "x" << c.inverse.h);
    auto diffused = half_texture(c.diffused, 3, 0.0f, 1.0f);
    auto inverse = half_texture(c.inverse, 4, -0.2f, 1.2f);  // the luma clamps the mask to [0, 1]

    auto bright = test::make_texture(c.out.w, c.out.h);
    test::launch("kernel_glowBrightness", scaled_back(diffused, c.out), bright,
                 [&](CommandEncoder& encoder) { encoder.set(level, 2); });
    auto expected = test::make_texture(c.out.w, c.out.h);
    const auto inverse_back = scaled_back(inverse, c.out);
    test::launch("kernel_glowBlendInverseMask", bright, expected,
                 [&](CommandEncoder& encoder) { encoder.set(*inverse_back, 2); });

    const auto diffused_texels = load_floats(*diffused);
    const auto inverse_texels = load_floats(*inverse);
    // The last pass into `out`; the form that keeps its texels also takes the buffer and its format.
    const auto last_pass = [&](const char* name, TextureHolder& out, const std::function<void(CommandEncoder&)>& more) {
      Function(test::gpu_queue(), name, true).execute([&](CommandEncoder& encoder) {
        encoder.set(*diffused_texels, 0);
        encoder.set(static_cast<std::int32_t>(c.diffused.w), 1);
        encoder.set(static_cast<std::int32_t>(c.diffused.h), 2);
        encoder.set(out, 3);
        encoder.set(level, 4);
        encoder.set(*inverse_texels, 5);
        encoder.set(static_cast<std::int32_t>(c.inverse.w), 6);
        encoder.set(static_cast<std::int32_t>(c.inverse.h), 7);
        more(encoder);
        return CommandEncoder::Size{c.out.w, c.out.h, 1};
      });
    };
    auto actual = test::make_texture(c.out.w, c.out.h);
    last_pass("kernel_glowBrightnessInverseMask", *actual, [](CommandEncoder&) {});
    expect_near(test::read_pixels(*actual), test::read_pixels(*expected), c.out.w, 1e-5f);

    // The form that keeps its texels: the same image, and a buffer that holds what the image holds,
    // also when the image stores half floats; the buffer alone leaves the image as it was.
    for (const auto format : {TextureDesc::float32, TextureDesc::half_float}) {
      const auto keep = [&](TextureHolder& out, bool write_destination) {
        auto kept = MemoryHolder::Make(test::gpu_queue(), nullptr, c.out.w * c.out.h * 16);
        last_pass("kernel_glowBrightnessInverseMaskKeep", out, [&](CommandEncoder& encoder) {
          encoder.set(*kept, 8);
          encoder.set(format == TextureDesc::half_float, 9);
          encoder.set(write_destination, 10);
        });
        std::vector<float> kept_texels(c.out.w * c.out.h * 4);
        EXPECT_FALSE(kept->get_contents(kept_texels.data(), kept_texels.size() * sizeof(float)));
        return kept_texels;
      };
      auto kept_image = test::make_texture(c.out.w, c.out.h, {}, format);
      const std::vector<float> kept_texels = keep(*kept_image, true);
      const std::vector<float> image_texels = test::read_pixels(*kept_image);
      expect_near(image_texels, test::read_pixels(*expected), c.out.w, format == TextureDesc::half_float ? 4e-3f : 1e-5f);
      expect_near(kept_texels, image_texels, c.out.w, 0.0f);

      const std::vector<float> untouched(c.out.w * c.out.h * 4, -3.0f);
      auto other_image = test::make_texture(c.out.w, c.out.h, untouched, format);
      expect_near(keep(*other_image, false), image_texels, c.out.w, 0.0f);
      expect_near(test::read_pixels(*other_image), untouched, c.out.w, 0.0f);
    }
  }
}

// The edge weighting written straight into the wide blur's reduction: the edges (at the glow's size
// or half of it) resampled to the glow's size, the glow weighted there, the result reduced by the
// pass kernel; reductions by 2 and 4 and none, odd sizes whose borders clamp.
TEST(BloomReducedPaths, edge_weighting_into_the_reduction_equals_weighting_then_reducing) {
  struct Case {
    Size glow, edges, reduced;
  };
  for (const Case c : {Case{{40, 30}, {40, 30}, {20, 15}}, Case{{41, 29}, {20, 14}, {10, 7}},
                       Case{{37, 23}, {18, 11}, {37, 23}}, Case{{67, 9}, {33, 4}, {16, 2}}}) {
    SCOPED_TRACE(::testing::Message() << c.glow.w << "x" << c.glow.h << " edges " << c.edges.w << "x" << c.edges.h
                                      << " into " << c.reduced.w << "x" << c.reduced.h);
    auto glow = half_texture(c.glow, 5, 0.0f, 2.0f);
    auto edges = half_texture(c.edges, 6, 0.0f, 1.0f);

    auto weighted = test::make_texture(c.glow.w, c.glow.h);
    // The detector's edges reach the blender through a bilinear resample, also between equal sizes.
    auto edges_back = test::make_texture(c.glow.w, c.glow.h);
    ResampleKernel(test::gpu_queue(), edges, edges_back, KRVS_Bilinear, true).process();
    test::launch("kernel_glowMaskBlender", glow, weighted, [&](CommandEncoder& encoder) { encoder.set(*edges_back, 2); });
    auto expected = test::make_texture(c.reduced.w, c.reduced.h);
    PassKernel(test::gpu_queue(), weighted, expected, true).process();

    const auto edges_texels = load_floats(*edges);
    const auto glow_texels = load_floats(*glow);
    auto actual = test::make_texture(c.reduced.w, c.reduced.h);
    Function(test::gpu_queue(), "kernel_glowEdgesMaskReduced", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*glow_texels, 0);
      encoder.set(static_cast<std::int32_t>(c.glow.w), 1);
      encoder.set(static_cast<std::int32_t>(c.glow.h), 2);
      encoder.set(*actual, 3);
      encoder.set(*edges_texels, 4);
      encoder.set(static_cast<std::int32_t>(c.edges.w), 5);
      encoder.set(static_cast<std::int32_t>(c.edges.h), 6);
      return CommandEncoder::Size{c.reduced.w, c.reduced.h, 1};
    });
    expect_near(test::read_pixels(*actual), test::read_pixels(*expected), c.reduced.w, 1e-5f);

    // The row form of eight texels a work item gives what the form of one texel each gives.
    auto row = test::make_texture(c.reduced.w, c.reduced.h);
    Function(test::gpu_queue(), "kernel_glowEdgesMaskReducedRow8", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*glow_texels, 0);
      encoder.set(static_cast<std::int32_t>(c.glow.w), 1);
      encoder.set(static_cast<std::int32_t>(c.glow.h), 2);
      encoder.set(*row, 3);
      encoder.set(*edges_texels, 4);
      encoder.set(static_cast<std::int32_t>(c.edges.w), 5);
      encoder.set(static_cast<std::int32_t>(c.edges.h), 6);
      return CommandEncoder::Size{(c.reduced.w + 7) / 8, c.reduced.h, 1};
    });
    expect_same_roundings(test::read_pixels(*row), test::read_pixels(*actual), c.reduced.w, false);
  }
}

// The emitter's two blurs start from the thresholded image reduced (by the resample's bilinear
// filter above a downscale of 2, by the pass kernel up to 2), the inverse mask's from its inversion:
// the reduction that thresholds (and inverts) the texels it reads must give the threshold kernel,
// the inversion and the reduction run one after the other. Texels on both sides of the threshold,
// negative and above 1; odd sizes, one texel, and the pass kernel's copy between equal sizes.
TEST(BloomReducedPaths, threshold_into_the_reduction_equals_thresholding_then_reducing) {
  struct Case {
    Size source, reduced;
    bool pass;
  };
  const float upper = 0.6f;
  const float falloff = 0.3f;
  for (const Case c : {Case{{40, 28}, {10, 7}, false}, Case{{41, 29}, {13, 9}, false}, Case{{37, 23}, {1, 1}, false},
                       Case{{5, 4}, {2, 1}, false}, Case{{40, 28}, {20, 14}, true}, Case{{41, 29}, {20, 14}, true},
                       Case{{5, 4}, {5, 4}, true}, Case{{7, 5}, {1, 1}, true}}) {
    for (const bool inverse : {false, true}) {
      const Size s = c.source;
      const Size d = c.reduced;
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " into " << d.w << "x" << d.h
                                        << (c.pass ? " pass" : " bilinear") << (inverse ? " inverted" : ""));
      auto source = test::make_texture(s.w, s.h, test::random_image(s.w, s.h, 9, -0.2f, 1.4f));
      auto thresholded = test::make_texture(s.w, s.h);
      test::launch("kernel_glowUpperThreshold", source, thresholded, [&](CommandEncoder& encoder) {
        encoder.set(upper, 2);
        encoder.set(falloff, 3);
      });
      if (inverse) {
        auto inverted = test::make_texture(s.w, s.h);
        test::launch("kernel_glowReveresedEdges", thresholded, inverted,
                     [&](CommandEncoder& encoder) { encoder.set(true, 2); });
        thresholded = inverted;
      }
      auto expected = test::make_texture(d.w, d.h);
      if (c.pass) {
        PassKernel(test::gpu_queue(), thresholded, expected, true).process();
      } else {
        ResampleKernel(test::gpu_queue(), thresholded, expected, KRVS_Bilinear, true).process();
      }

      auto actual = test::make_texture(d.w, d.h);
      const auto texels = load_floats(*source);
      Function(test::gpu_queue(), "kernel_glowUpperThresholdReduced", true).execute([&](CommandEncoder& encoder) {
        encoder.set(*texels, 0);
        encoder.set(static_cast<std::int32_t>(s.w), 1);
        encoder.set(static_cast<std::int32_t>(s.h), 2);
        encoder.set(*actual, 3);
        encoder.set(upper, 4);
        encoder.set(falloff, 5);
        encoder.set(inverse, 6);
        encoder.set(c.pass, 7);
        return CommandEncoder::Size{d.w, d.h, 1};
      });
      expect_near(test::read_pixels(*actual), test::read_pixels(*expected), d.w, 1e-5f);

      // The row form of eight texels a work item gives what the form of one texel each gives.
      auto row = test::make_texture(d.w, d.h);
      Function(test::gpu_queue(), "kernel_glowUpperThresholdReducedRow8", true).execute([&](CommandEncoder& encoder) {
        encoder.set(*texels, 0);
        encoder.set(static_cast<std::int32_t>(s.w), 1);
        encoder.set(static_cast<std::int32_t>(s.h), 2);
        encoder.set(*row, 3);
        encoder.set(upper, 4);
        encoder.set(falloff, 5);
        encoder.set(inverse, 6);
        encoder.set(c.pass, 7);
        return CommandEncoder::Size{(d.w + 7) / 8, d.h, 1};
      });
      expect_same_roundings(test::read_pixels(*row), test::read_pixels(*actual), d.w, false);
    }
  }
}

// The blender over the wide blur at its reduced size equals the blender over the scaled-back blur,
// in both mask views.
TEST(BloomReducedPaths, blender_over_the_reduced_glow_equals_the_blender_over_the_scaled_back_glow) {
  // The source may have another size than the output: it is sampled at the output's size.
  struct Case {
    Size out, glow, source;
    bool mode;
  };
  auto no_mask = test::make_texture(1, 1, {1.0f, 1.0f, 1.0f, 1.0f});
  for (const Case c : {Case{{40, 30}, {20, 15}, {40, 30}, false}, Case{{41, 29}, {20, 14}, {41, 29}, true},
                       Case{{40, 30}, {20, 15}, {53, 37}, false}}) {
    SCOPED_TRACE(::testing::Message() << c.out.w << "x" << c.out.h << " source " << c.source.w << "x" << c.source.h
                                      << " mode " << c.mode);
    auto source =
        test::make_texture(c.source.w, c.source.h, test::random_image(c.source.w, c.source.h, 8, 0.0f, 1.2f));
    auto mask = test::make_texture(c.out.w, c.out.h, test::random_image(c.out.w, c.out.h, 9, 0.0f, 1.0f));
    auto glow = half_texture(c.glow, 10, 0.0f, 0.8f);
    const float lights = 1.0f, impact = 0.6f, saturation = 0.8f;

    auto expected = test::make_texture(c.out.w, c.out.h);
    test::launch("kernel_glowBlender", scaled_back(glow, c.out), expected, [&](CommandEncoder& encoder) {
      encoder.set(*source, 2);
      encoder.set(*mask, 3);
      encoder.set(c.mode, 4);
      encoder.set(lights, 5);
      encoder.set(impact, 6);
      encoder.set(saturation, 7);
      encoder.set(*no_mask, 8);
      encoder.set(false, 9);
    });

    const auto glow_texels = load_floats(*glow);
    const auto source_texels = load_floats(*source);
    const auto mask_texels = load_floats(*mask);
    auto actual = test::make_texture(c.out.w, c.out.h);
    Function(test::gpu_queue(), "kernel_glowBlenderBuffer", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*glow_texels, 0);
      encoder.set(static_cast<std::int32_t>(c.glow.w), 1);
      encoder.set(static_cast<std::int32_t>(c.glow.h), 2);
      encoder.set(*actual, 3);
      encoder.set(*source_texels, 4);
      encoder.set(static_cast<std::int32_t>(c.source.w), 5);
      encoder.set(static_cast<std::int32_t>(c.source.h), 6);
      encoder.set(*mask_texels, 7);
      encoder.set(static_cast<std::int32_t>(c.out.w), 8);
      encoder.set(static_cast<std::int32_t>(c.out.h), 9);
      encoder.set(c.mode, 10);
      encoder.set(lights, 11);
      encoder.set(impact, 12);
      encoder.set(saturation, 13);
      encoder.set(*no_mask, 14);
      encoder.set(false, 15);
      return CommandEncoder::Size{c.out.w, c.out.h, 1};
    });
    expect_near(test::read_pixels(*actual), test::read_pixels(*expected), c.out.w, 1e-5f);
  }
}

// The row forms of the emitter's last pass and of the buffer blender take eight texels of a row a
// work item: they must give what the forms of one texel each give, on rows that end inside a work
// item's eight and rows shorter than eight, from sources at the same, at half and at far smaller
// sizes, into float and half-float images.
TEST(BloomReducedPaths, row_forms_of_eight_texels_equal_the_forms_of_one_texel_each) {
  struct Case {
    Size out, a, b;
  };
  auto no_mask = test::make_texture(1, 1, {1.0f, 1.0f, 1.0f, 1.0f});
  for (const Case c : {Case{{40, 30}, {20, 15}, {2, 1}}, Case{{37, 23}, {37, 23}, {37, 23}},
                       Case{{41, 29}, {20, 14}, {5, 3}}, Case{{5, 3}, {2, 2}, {5, 3}}, Case{{1, 1}, {1, 1}, {1, 1}},
                       Case{{67, 9}, {16, 2}, {67, 9}}}) {
    SCOPED_TRACE(::testing::Message() << c.out.w << "x" << c.out.h << " from " << c.a.w << "x" << c.a.h << " and "
                                      << c.b.w << "x" << c.b.h);
    const auto a_texels = load_floats(*half_texture(c.a, 21, -0.1f, 1.3f));
    const auto b_texels = load_floats(*half_texture(c.b, 22, -0.2f, 1.2f));
    const auto source_texels = load_floats(*test::make_texture(
        c.out.w, c.out.h, test::random_image(c.out.w, c.out.h, 23, 0.0f, 1.2f)));
    const std::uint64_t row_items = (c.out.w + 7) / 8;
    for (const auto format : {TextureDesc::float32, TextureDesc::half_float}) {
      const bool half = format == TextureDesc::half_float;
      SCOPED_TRACE(half ? "half floats" : "floats");
      // The emitter's last pass, image and kept texels.
      const auto last_pass = [&](const char* name, std::uint64_t items) {
        auto out = test::make_texture(c.out.w, c.out.h, {}, format);
        auto kept = MemoryHolder::Make(test::gpu_queue(), nullptr, c.out.w * c.out.h * 16);
        Function(test::gpu_queue(), name, true).execute([&](CommandEncoder& encoder) {
          encoder.set(*a_texels, 0);
          encoder.set(static_cast<std::int32_t>(c.a.w), 1);
          encoder.set(static_cast<std::int32_t>(c.a.h), 2);
          encoder.set(*out, 3);
          encoder.set(1.375f, 4);
          encoder.set(*b_texels, 5);
          encoder.set(static_cast<std::int32_t>(c.b.w), 6);
          encoder.set(static_cast<std::int32_t>(c.b.h), 7);
          encoder.set(*kept, 8);
          encoder.set(half, 9);
          encoder.set(true, 10);
          return CommandEncoder::Size{items, c.out.h, 1};
        });
        std::vector<float> kept_texels(c.out.w * c.out.h * 4);
        EXPECT_FALSE(kept->get_contents(kept_texels.data(), kept_texels.size() * sizeof(float)));
        return std::pair{test::read_pixels(*out), kept_texels};
      };
      const auto one = last_pass("kernel_glowBrightnessInverseMaskKeep", c.out.w);
      const auto row = last_pass("kernel_glowBrightnessInverseMaskKeepRow8", row_items);
      expect_same_roundings(row.first, one.first, c.out.w, half);
      expect_same_roundings(row.second, one.second, c.out.w, half);

      // The blender: the source at the output's size, the glow and the mask at theirs.
      // The overscan mask: the one-texel placeholder or a mask of the output's size.
      auto overscan = test::make_texture(c.out.w, c.out.h, test::random_image(c.out.w, c.out.h, 24, 0.0f, 1.0f));
      const auto blender = [&](const char* name, std::uint64_t items, bool mode, const TextureHolder& mask) {
        auto out = test::make_texture(c.out.w, c.out.h, {}, format);
        Function(test::gpu_queue(), name, true).execute([&](CommandEncoder& encoder) {
          encoder.set(*a_texels, 0);
          encoder.set(static_cast<std::int32_t>(c.a.w), 1);
          encoder.set(static_cast<std::int32_t>(c.a.h), 2);
          encoder.set(*out, 3);
          encoder.set(*source_texels, 4);
          encoder.set(static_cast<std::int32_t>(c.out.w), 5);
          encoder.set(static_cast<std::int32_t>(c.out.h), 6);
          encoder.set(*b_texels, 7);
          encoder.set(static_cast<std::int32_t>(c.b.w), 8);
          encoder.set(static_cast<std::int32_t>(c.b.h), 9);
          encoder.set(mode, 10);
          encoder.set(0.8f, 11);
          encoder.set(0.6f, 12);
          encoder.set(0.7f, 13);
          encoder.set(mask, 14);
          encoder.set(half, 15);
          return CommandEncoder::Size{items, c.out.h, 1};
        });
        return test::read_pixels(*out);
      };
      for (const bool mode : {false, true}) {
        for (const TextureHolder* mask : {no_mask.get(), overscan.get()}) {
          SCOPED_TRACE(::testing::Message() << (mode ? "glow alone" : "glow over the image")
                                            << (mask == no_mask.get() ? ", no mask" : ", overscan mask"));
          expect_same_roundings(blender("kernel_glowBlenderBufferRow8", row_items, mode, *mask),
                                blender("kernel_glowBlenderBuffer", c.out.w, mode, *mask), c.out.w, half);
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
