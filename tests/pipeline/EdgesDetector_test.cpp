/*
 * Checks the edge detector from the outside and through the kernels it is built from. Hand-made
 * steps and a flat frame show which channel answers to which direction. Random frames then compare
 * the luma-buffer kernel with the image-reading one, and the whole detector with the same chain
 * put together by hand. In that chain the order is fixed: blur, luma into a buffer, derivatives
 * from that buffer, blur of the edges, resample. The comparisons also count lit values, so two
 * blank results cannot pass.
 */
#include "korvesta/framework/pipeline/EdgesDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// Used by `edges_of` and the step test; the two comparison tests bring their own sizes.
constexpr std::uint64_t width = 48;
constexpr std::uint64_t height = 32;

// Builds a fresh detector and destination for each call, so results do not depend on an earlier
// frame. The input must hold width * height * 4 floats.
std::vector<float> edges_of(const std::vector<float>& input) {
  auto source = test::make_texture(width, height, input);
  auto destination = test::make_texture(width, height);
  EdgesDetector detector(test::gpu_queue(), EdgesDetector::Options{1.0f, 2.0f, 3.0f, 4.0f, 1.0f}, source, destination, true);
  detector.process();
  return test::read_pixels(*destination);
}

// x carries the horizontal derivative, y the vertical one.
TEST(EdgesDetector, a_vertical_edge_lights_x_and_a_horizontal_edge_lights_y) {
  std::vector<float> vertical(width * height * 4, 1.0f);
  std::vector<float> horizontal(width * height * 4, 1.0f);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The step lies between columns 23 and 24. Alpha is left at 1 by the inner loop, so only
        // the colour changes across the edge.
        vertical[(y * width + x) * 4 + c] = x < width / 2 ? 0.1f : 0.9f;
        horizontal[(y * width + x) * 4 + c] = y < height / 2 ? 0.1f : 0.9f;
      }
    }
  }
  const std::vector<float> v = edges_of(vertical);
  const std::vector<float> h = edges_of(horizontal);
  const auto at = [](const std::vector<float>& image, std::uint64_t x, std::uint64_t y, int c) {
    return image[(y * width + x) * 4 + static_cast<std::uint64_t>(c)];
  };
  // Probes the first bright column, x = 24, halfway down the frame, where the mirrored borders
  // have little say. Along the edge the picture is constant, so the other channel has to stay near
  // 0.
  EXPECT_GT(at(v, width / 2, height / 2, 0), 0.5f);
  EXPECT_LT(at(v, width / 2, height / 2, 1), 0.05f);
  EXPECT_GT(at(h, width / 2, height / 2, 1), 0.5f);
  EXPECT_LT(at(h, width / 2, height / 2, 0), 0.05f);
  // Away from the edge there is nothing.
  EXPECT_LT(at(v, 4, height / 2, 0), 0.01f);
  // Row 2 is 14 rows away from the step at row 16, beyond the reach of the blurs.
  EXPECT_LT(at(h, width / 2, 2, 1), 0.01f);

  const std::vector<float> flat(width * height * 4, 0.5f);
  // Goes over all four channels, so a flat frame must give almost nothing in alpha too. The
  // returned vector lives until the loop ends, as the range expression binds it.
  for (float value : edges_of(flat)) ASSERT_LT(value, 1e-3f);
}

// The detector reads the blurred image's luma from a buffer; its nine filtered reads must repeat
// the image reads of "kernel_derivative_edges" (linear filter, normalised coordinates, mirrored
// repeat), borders included, on frames of odd and even sizes and radii reaching past the edge.
TEST(EdgesDetector, luma_buffer_kernel_matches_the_filtered_image_reads) {
  struct Case {
    int w, h;
    float radius, strength;
  };
  cl_command_queue queue = test::gpu_queue();
  for (const Case c : {Case{48, 32, 4.0f, 2.0f}, Case{37, 23, 4.0f, 2.0f}, Case{9, 14, 6.5f, 5.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
    // Seeded anew in each case, so a frame does not depend on the cases before it. Values reach
    // 1.2 to include lumas above 1.
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> value(0.0f, 1.2f);
    std::vector<float> image(static_cast<std::size_t>(c.w) * c.h * 4);
    for (float& v : image) v = value(engine);
    const auto w = static_cast<std::uint64_t>(c.w);
    const auto h = static_cast<std::uint64_t>(c.h);
    auto source = test::make_texture(w, h, image);
    auto expected = test::make_texture(w, h);
    auto actual = test::make_texture(w, h);
    // The lambda binds the arguments by index and returns the launch size, one work item per
    // texel. This kernel reads the image itself and supplies the expected result.
    Function(queue, "kernel_derivative_edges", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*expected, 1);
      encoder.set(c.radius, 2);
      encoder.set(c.strength, 3);
      return CommandEncoder::Size{w, h, 1};
    });
    // One float per texel, for example 48 * 32 * 4 = 6144 bytes. It starts without data, so the
    // luma kernel below has to fill it before the derivative kernel reads it.
    auto luma = MemoryHolder::Make(queue, nullptr, w * h * sizeof(float));
    Function(queue, "kernel_edges_luma", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*luma, 1);
      // A plain buffer carries no dimensions, so width and height are passed along, as 32-bit
      // integers.
      encoder.set(static_cast<std::int32_t>(c.w), 2);
      encoder.set(static_cast<std::int32_t>(c.h), 3);
      return CommandEncoder::Size{w, h, 1};
    });
    Function(queue, "kernel_derivative_edges_luma", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*luma, 0);
      encoder.set(static_cast<std::int32_t>(c.w), 1);
      encoder.set(static_cast<std::int32_t>(c.h), 2);
      encoder.set(*actual, 3);
      encoder.set(c.radius, 4);
      encoder.set(c.strength, 5);
      return CommandEncoder::Size{w, h, 1};
    });
    const std::vector<float> e = test::read_pixels(*expected);
    const std::vector<float> a = test::read_pixels(*actual);
    ASSERT_EQ(a.size(), e.size());
    int lit = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (e[i] > 0.05f) ++lit;
      // Turns the flat index into a position: with w = 48, i = 205 is texel 51, which is x = 3, y
      // = 1, channel 1.
      ASSERT_NEAR(a[i], e[i], 2e-3f) << "texel " << i / 4 % w << "," << i / 4 / w << " channel " << i % 4;
    }
    EXPECT_GT(lit, 0) << "the random frame has edges to compare";
  }
}

// A details blur at a reduced resolution is not scaled back: the luma kernel samples it at the
// source's size. The edges must be those of the scaled-back blur, composed here step by step (blur
// into a float texture, luma, derivatives, edge blur, resample), with and without the reduction.
TEST(EdgesDetector, a_reduced_details_blur_gives_the_edges_of_the_scaled_back_blur) {
  struct Case {
    std::uint64_t w, h;
    float details;
    float size_limit;
  };
  cl_command_queue queue = test::gpu_queue();
  // The first two cases are meant to run reduced and the last at full size, so both paths are
  // compared.
  for (const Case c : {Case{64, 48, 0.0f, 4.0f}, Case{37, 23, 0.5f, 4.0f}, Case{40, 30, 1.0f, 17.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " details " << c.details);
    std::mt19937 engine(11);
    std::uniform_real_distribution<float> value(0.0f, 1.2f);
    std::vector<float> image(c.w * c.h * 4);
    for (float& v : image) v = value(engine);
    auto source = test::make_texture(c.w, c.h, image);
    const EdgesDetector::Options options{c.details, 2.5f, 2.0f, 4.0f, 1.0f, c.size_limit};

    FastBlur blur(queue, source, {}, EdgesDetector::details_blur_radius(options), true);
    // The limit has to be set before the options are read and before the blur runs, since
    // `downscale` is what tells whether it works at reduced size.
    blur.set_size_limit(options.details_size_limit);
    const bool reduced = blur.get_options().downscale > 1.0f;
    // Pins down which cases are reduced. If the choice of scale changed, the comparison could
    // still pass while testing only one path.
    EXPECT_EQ(reduced, c.details < 1.0f);
    auto blurred = test::make_texture(c.w, c.h);
    // `blurred` has the size of the source, so a reduced blur is scaled back up here, the step the
    // detector leaves out.
    blur.process(source, blurred);
    const auto w = static_cast<std::int32_t>(c.w);
    const auto h = static_cast<std::int32_t>(c.h);
    auto luma = MemoryHolder::Make(queue, nullptr, c.w * c.h * sizeof(float));
    Function(queue, "kernel_edges_luma", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*blurred, 0);
      encoder.set(*luma, 1);
      encoder.set(w, 2);
      encoder.set(h, 3);
      return CommandEncoder::Size{c.w, c.h, 1};
    });
    // Edges are held as half floats before their blur, so the hand-made chain rounds them to that
    // format too.
    auto edges = test::make_texture(c.w, c.h, {}, TextureDesc::half_float);
    Function(queue, "kernel_derivative_edges_luma", true).execute([&](CommandEncoder& encoder) {
      encoder.set(*luma, 0);
      encoder.set(w, 1);
      encoder.set(h, 2);
      encoder.set(*edges, 3);
      encoder.set(options.edge_width, 4);
      encoder.set(options.edge_strength, 5);
      return CommandEncoder::Size{c.w, c.h, 1};
    });
    // The same blur object now works in place on the edges. Without the new radius it would repeat
    // the one used for the details.
    blur.set_radius(options.edge_radius);
    blur.process(edges, edges);
    auto expected = test::make_texture(c.w, c.h);
    // Source and target have the same size, so this step carries the half-float edges into the
    // texture that is read back.
    ResampleKernel(queue, edges, expected, KRVS_Bilinear, true).process();

    auto actual = test::make_texture(c.w, c.h);
    // The detector starts from the unblurred source and gets the same options, so a difference can
    // come only from how it joins the steps.
    EdgesDetector(queue, options, source, actual, true).process();
    const std::vector<float> e = test::read_pixels(*expected);
    const std::vector<float> a = test::read_pixels(*actual);
    ASSERT_EQ(a.size(), e.size());
    int lit = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (e[i] > 0.05f) ++lit;
      ASSERT_NEAR(a[i], e[i], 2e-3f) << "texel " << i / 4 % c.w << "," << i / 4 / c.w << " channel " << i % 4;
    }
    EXPECT_GT(lit, 0) << "the random frame has edges to compare";
  }
}

}  // namespace
}  // namespace korvesta
