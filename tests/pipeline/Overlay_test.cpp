// The overlay pass: fitting geometry, blending, mirroring, the pass-through without an overlay, and
// the image cache's keys and failures.
#include "korvesta/framework/pipeline/Overlay.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "korvesta/base/Log.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/TextureInput.h"
#include "support/GpuTest.h"
#include "support/LogLines.h"

namespace korvesta {
namespace {

std::shared_ptr<TextureHolder> filled(std::uint64_t w, std::uint64_t h, float r, float g, float b, float a) {
  std::vector<float> pixels(w * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  return test::make_texture(w, h, pixels);
}

// The fit takes the smaller of the two scales and centres the rest. 1000 x 100 on 1920 x 1080
// scales by 1.92 to 1920 x 192, which leaves (1080 - 192) / 2 = 444 rows above. 16 x 8 on 63 x 48
// scales by 3.9375: the height 31.5 is cut to 31, and the offset (48 - 31) / 2 = 8.5 keeps its
// half pixel.
TEST(OverlayKernel, fits_keeping_aspect_and_centres) {
  struct Case {
    std::uint64_t ow, oh, dw, dh;
    std::uint64_t fw, fh;
    float ox, oy;
  };
  const Case cases[] = {
      {1000, 100, 1920, 1080, 1920, 192, 0.0f, 444.0f},
      {100, 1000, 1920, 1080, 108, 1080, 906.0f, 0.0f},
      {10, 10, 64, 48, 48, 48, 8.0f, 0.0f},
      {16, 8, 63, 48, 63, 31, 0.0f, 8.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ow) + "x" + std::to_string(c.oh) + " on " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    auto overlay = test::make_texture(c.ow, c.oh);
    auto destination = test::make_texture(c.dw, c.dh);
    // No source is given and process() is not called: the constructor alone must fit the overlay
    // and set the offset.
    OverlayKernel kernel(test::gpu_queue(), nullptr, destination, overlay, {}, KRVS_Bilinear);
    // Stops before the size checks, which would dereference a null fitted overlay.
    ASSERT_TRUE(kernel.get_fitted_overlay());
    EXPECT_EQ(kernel.get_fitted_overlay()->get_width(), c.fw);
    EXPECT_EQ(kernel.get_fitted_overlay()->get_height(), c.fh);
    EXPECT_FLOAT_EQ(kernel.get_offset().x.get(), c.ox);
    EXPECT_FLOAT_EQ(kernel.get_offset().y.get(), c.oy);
  }
}

// 16 x 16 fits 64 x 32 at 32 x 32. In 20 x 40 the width becomes the limit, giving 20 x 20 with (40
// - 20) / 2 = 10 rows above. The old fit would be too wide for the new frame, so set_destination
// has to replace both the texture and the offset.
TEST(OverlayKernel, a_new_destination_size_refits) {
  auto overlay = test::make_texture(16, 16);
  OverlayKernel kernel(test::gpu_queue(), nullptr, test::make_texture(64, 32), overlay, {}, KRVS_Bilinear);
  EXPECT_EQ(kernel.get_fitted_overlay()->get_width(), 32u);
  kernel.set_destination(test::make_texture(20, 40));
  EXPECT_EQ(kernel.get_fitted_overlay()->get_width(), 20u);
  EXPECT_FLOAT_EQ(kernel.get_offset().y.get(), 10.0f);
}

// Repeats the blend per texel on the CPU. Opacity enters twice, once inside the normal blend and
// once in the last mix: over an opaque source of 0.1, an opaque 0.9 at opacity 0.25 gives normal =
// 0.9 x 0.25 + 0.1 x 0.75 = 0.3, then 0.1 + (0.3 - 0.1) x 0.25 = 0.15.
TEST(OverlayKernel, blends_overlay_alpha_and_opacity_over_the_source_keeping_its_alpha) {
  // Overlay 8 x 4 on 8 x 8: rows 2 to 5 are covered.
  const auto source = test::ramp_image(8, 8);
  struct Case {
    float overlay_alpha;
    float opacity;
  };
  for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f}, Case{0.5f, 1.0f}, Case{1.0f, 0.25f}}) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.overlay_alpha << " opacity " << c.opacity);
    auto overlay = filled(8, 4, 0.9f, 0.1f, 0.3f, c.overlay_alpha);
    auto destination = test::make_texture(8, 8);
    OverlayKernel kernel(test::gpu_queue(), test::make_texture(8, 8, source), destination, overlay,
                         {c.opacity, false, false}, KRVS_Bilinear);
    kernel.process();
    const auto out = test::read_pixels(*destination);
    for (std::uint64_t y = 0; y < 8; ++y) {
      for (std::uint64_t x = 0; x < 8; ++x) {
        // 8 x 4 already has the frame's width, so it keeps its size and starts at row (8 - 4) / 2
        // = 2.
        const bool covered = y >= 2 && y < 6;
        const float o[3] = {0.9f, 0.1f, 0.3f};
        // Outside the overlay the alpha is 0, so mixed equals the source. The normal blend then
        // multiplies and divides by the same alpha, which gives the source back.
        const float oa = covered ? c.overlay_alpha : 0.0f;
        float b[4];
        for (int k = 0; k < 4; ++k) b[k] = test::pixel(source, 8, x, y, k);
        // mix by the overlay's alpha, then the normal blend at the opacity.
        const float a = c.opacity;
        const float alpha = a + b[3] * (1.0f - a);
        // A blended alpha of 0 is replaced by a divisor of 1, so a fully clear result does not
        // divide by zero.
        const float divisor = alpha <= 0.0f ? alpha + 1.0f : alpha;
        for (int k = 0; k < 3; ++k) {
          const float mixed = b[k] + ((covered ? o[k] : 0.0f) - b[k]) * oa;
          const float normal = std::clamp((mixed * a + b[k] * b[3] * (1.0f - a)) / divisor, 0.0f, 1.0f);
          EXPECT_NEAR(test::pixel(out, 8, x, y, k), b[k] + (normal - b[k]) * a, 1e-4f) << x << "," << y << " c" << k;
        }
        // The output takes the source's alpha, not the blended alpha computed above, even where
        // the overlay covers.
        EXPECT_FLOAT_EQ(test::pixel(out, 8, x, y, 3), b[3]);
      }
    }
  }
}

TEST(OverlayKernel, vertical_flip_draws_the_top_row_at_the_bottom) {
  // A 4 x 8 overlay, red over its top half and green below, fills a 4 x 8 frame.
  std::vector<float> pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      pixels.insert(pixels.end(), {y < 4 ? 1.0f : 0.0f, y < 4 ? 0.0f : 1.0f, 0.0f, 1.0f});
    }
  }
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "upright");
    auto destination = test::make_texture(4, 8);
    // The source is blue and the overlay opaque, so neither red nor green in the result can come
    // from the picture underneath.
    OverlayKernel kernel(test::gpu_queue(), filled(4, 8, 0, 0, 1, 1), destination, test::make_texture(4, 8, pixels),
                         {1.0f, false, flipped}, KRVS_Bilinear);
    kernel.process();
    const auto out = test::read_pixels(*destination);
    // Rows 0 and 7 are the farthest from the colour change between rows 3 and 4, so filtering
    // during the fit cannot blur one colour into the other there.
    const float top_red = test::pixel(out, 4, 1, 0, 0);
    const float bottom_green = test::pixel(out, 4, 1, 7, 1);
    EXPECT_NEAR(top_red, flipped ? 0.0f : 1.0f, 0.05f);
    EXPECT_NEAR(bottom_green, flipped ? 0.0f : 1.0f, 0.05f);
    EXPECT_NEAR(test::pixel(out, 4, 1, 0, 1), flipped ? 1.0f : 0.0f, 0.05f);
  }
}

TEST(OverlayKernel, mirroring_maps_every_row_and_column_to_its_mirror) {
  // Every texel of the 5 x 7 overlay has its own colour (red by row, green by column), so a mirror
  // that is one row or column off shows on every line, not only at a band edge.
  const std::uint64_t w = 5, h = 7;
  std::vector<float> pixels;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      // Red runs from 0.1 to 0.7 and green from 0.15 to 0.75. All stay below 1, so clamping in the
      // blend cannot make two rows or columns look alike.
      pixels.insert(pixels.end(), {0.1f * static_cast<float>(y + 1), 0.15f * static_cast<float>(x + 1), 0.5f, 1.0f});
    }
  }
  // Both flips together are a case of their own, since each axis must be mirrored independently of
  // the other.
  const struct {
    bool h_flipped, v_flipped;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "h " << c.h_flipped << " v " << c.v_flipped);
    auto destination = test::make_texture(w, h);
    OverlayKernel kernel(test::gpu_queue(), filled(w, h, 0, 0, 0, 1), destination, test::make_texture(w, h, pixels),
                         {1.0f, c.h_flipped, c.v_flipped}, KRVS_Bilinear);
    kernel.process();
    const auto out = test::read_pixels(*destination);
    // The fitted overlay (the frame's size, resampled with the library's shift) is what is mirrored.
    const auto fitted = test::read_pixels(*kernel.get_fitted_overlay());
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        // The mirror of column x is w - 1 - x: 0 goes to 4 and 2 stays in the middle. Using w - x
        // instead would read one column too far.
        const std::uint64_t sx = c.h_flipped ? w - 1 - x : x;
        const std::uint64_t sy = c.v_flipped ? h - 1 - y : y;
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(test::pixel(out, w, x, y, k), test::pixel(fitted, w, sx, sy, k), 1e-6f) << x << "," << y << " c" << k;
        }
      }
    }
  }
}

TEST(OverlayKernel, without_an_overlay_the_source_passes_unchanged) {
  const auto source = test::ramp_image(16, 8);
  // The destination starts at 7 in every channel, so a texel the pass leaves unwritten fails the
  // exact comparison below.
  auto destination = filled(16, 8, 7, 7, 7, 7);
  OverlayKernel kernel(test::gpu_queue(), test::make_texture(16, 8, source), destination, nullptr, {}, KRVS_Bicubic);
  // Without an overlay there is nothing to fit. Callers must expect a null fitted overlay, while
  // process() still has to copy the source.
  EXPECT_FALSE(kernel.get_fitted_overlay());
  kernel.process();
  EXPECT_EQ(test::read_pixels(*destination), source);
}

// An image cache over two images supplied by the test, one that decodes and one that does not. It
// owns the encoded bytes that its records point to.
class TestImages : public overlay::image_cache {
 public:
  explicit TestImages(std::vector<std::uint8_t> good, std::vector<std::uint8_t> bad)
      : image_cache(77), good_(std::move(good)), bad_(std::move(bad)) {
    // The records hold raw pointers into good_ and bad_, so they are filled after the vectors have
    // been moved into the members. Neither vector may be resized or replaced while the cache is in
    // use.
    images_ = {{0, "good", good_.data(), good_.size()}, {1, "bad", bad_.data(), bad_.size()}};
  }
  const std::vector<overlay::EmbeddedImage>& images() const override { return images_; }

 private:
  std::vector<std::uint8_t> good_, bad_;
  std::vector<overlay::EmbeddedImage> images_;
};

// Counts over the whole log file, which can hold lines from earlier tests. Callers therefore
// compare with a count taken beforehand.
int count_log(const std::string& needle) { return test::count_lines_with(plugin_log_path(), needle); }

TEST(OverlayImageCache, decodes_once_per_key_and_logs_corrupt_images_each_try) {
  std::vector<std::uint8_t> png;
  // cv::Mat takes rows before columns: 3 x 5 here is an image 5 wide and 3 high.
  cv::imencode(".png", cv::Mat(3, 5, CV_8UC4, cv::Scalar(10, 20, 30, 255)), png);
  // These bytes begin like a PNG signature but stop short of its eight bytes, so the decode fails
  // although the data is not empty.
  TestImages cache(png, std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
  const std::string line = "overlay cache error: ";

  const int before = count_log(line);
  const auto first = cache.get(test::gpu_queue());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_width(), 5u);
  EXPECT_EQ(first->get_height(), 3u);
  // The index defaults to 0, so this is the same key as the first call. The same pointer shows a
  // hit, where a second decode would give another texture.
  EXPECT_EQ(cache.get(test::gpu_queue(), 0), first);
  // Another stream-space type is another key.
  KRVS_StreamSpace camera;
  camera.type = KRVS_Camera;
  const auto other = cache.get(test::gpu_queue(), 0, camera);
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);

  // Index 5 names no image in the list. That is a quiet miss, with a null result and no line in
  // the log.
  EXPECT_FALSE(cache.get(test::gpu_queue(), 5));
  EXPECT_EQ(count_log(line), before);

  EXPECT_FALSE(cache.get(test::gpu_queue(), 1));
  EXPECT_EQ(count_log(line), before + 1);
  // A failed decode must not be stored. The second request tries again and adds a second line.
  EXPECT_FALSE(cache.get(test::gpu_queue(), 1));
  EXPECT_EQ(count_log(line), before + 2);
}

// Watches the reference count of the OpenCL context to see what a cache entry retains and when it
// lets go. The exact comparisons need nothing else in the process to retain or release that
// context meanwhile.
TEST(OverlayImageCache, entries_hold_their_queue_context_until_the_cache_goes) {
  cl_context context = nullptr;
  ASSERT_EQ(clGetCommandQueueInfo(test::gpu_queue(), CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr),
            CL_SUCCESS);
  const auto references = [context] {
    cl_uint count = 0;
    clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
  };
  std::vector<std::uint8_t> png;
  cv::imencode(".png", cv::Mat(4, 6, CV_8UC4, cv::Scalar(1, 2, 3, 255)), png);
  const cl_uint at_start = references();
  // How many references one loaded texture adds depends on the OpenCL implementation, so it is
  // measured here with a texture outside the cache.
  cl_uint per_texture = 0;
  {
    TextureInput reference(test::gpu_queue(), TextureDesc::float32);
    // load_from_data gives a false value on success.
    ASSERT_FALSE(reference.load_from_data(png.data(), png.size()));
    per_texture = references() - at_start;
  }
  // The reference texture has gone with its scope. If it had left a reference behind, the counts
  // below would start from a wrong base.
  ASSERT_EQ(references(), at_start);
  {
    TestImages cache(png, std::vector<std::uint8_t>{1, 2, 3});
    const auto texture = cache.get(test::gpu_queue());
    ASSERT_TRUE(texture);
    const cl_uint with_entry = references();
    // The texture's own share plus one: the additional reference belongs to the entry, not to the
    // texture.
    EXPECT_EQ(with_entry, at_start + per_texture + 1) << "the entry retains its queue's context once";
    EXPECT_EQ(cache.get(test::gpu_queue()), texture);
    EXPECT_EQ(references(), with_entry) << "a hit retains nothing";
    // The failing image takes the path where a context retained before the decode would have to be
    // released again.
    EXPECT_FALSE(cache.get(test::gpu_queue(), 1));
    EXPECT_EQ(references(), with_entry) << "a failed decode leaves no retained context behind";
  }
  EXPECT_EQ(references(), at_start) << "the cache releases each context it retained, once";
}

}  // namespace
}  // namespace korvesta
