// Which host images the render entry refuses before touching them, and with which status.
#include <gtest/gtest.h>

#include "korvesta/ofx/grain/HostImage.h"

namespace {

using korvesta::ofx::check_render_images;
using korvesta::ofx::ImageFacts;
using korvesta::ofx::intersect;
using korvesta::ofx::is_empty;

// Baseline that the cases below vary: a tightly packed RGBA float image with its origin at (0, 0).
// Four channels of four bytes make 16 bytes per pixel, so a width of 64 gives rows of 1024 bytes.
ImageFacts sound(int width, int height) {
  ImageFacts facts;
  facts.present = true;
  facts.has_data = true;
  facts.depth = OFX::eBitDepthFloat;
  facts.components = OFX::ePixelComponentRGBA;
  facts.bounds = {0, 0, width, height};
  facts.row_bytes = width * 16;
  return facts;
}

TEST(HostImageCheck, refuses_missing_unsupported_and_malformed_images_with_their_status) {
  // Each call changes its own fresh copy of the 64 x 48 baseline, so no case leaks into the next
  // and a refusal can come only from what the lambda altered.
  const auto with = [](auto change) {
    ImageFacts facts = sound(64, 48);
    change(facts);
    return facts;
  };
  const struct Case {
    const char* name;
    ImageFacts source;
    ImageFacts output;
    OfxStatus status;  // kOfxStatOK: accepted
  } cases[] = {
      {"sound images", sound(64, 48), sound(64, 48), kOfxStatOK},
      {"padded and top-down rows", with([](ImageFacts& f) { f.row_bytes = -(64 * 16 + 32); }),
       with([](ImageFacts& f) { f.row_bytes = 64 * 16 + 8; }), kOfxStatOK},
      {"empty images", sound(0, 0), sound(0, 0), kOfxStatOK},
      {"no source image", ImageFacts{}, sound(64, 48), kOfxStatFailed},
      {"no output image", sound(64, 48), ImageFacts{}, kOfxStatFailed},
      {"output without pixels", sound(64, 48), with([](ImageFacts& f) { f.has_data = false; }), kOfxStatFailed},
      {"8-bit output", sound(64, 48), with([](ImageFacts& f) { f.depth = OFX::eBitDepthUByte; }),
       kOfxStatErrUnsupported},
      {"half source", with([](ImageFacts& f) { f.depth = OFX::eBitDepthHalf; }), sound(64, 48),
       kOfxStatErrUnsupported},
      {"RGB output", sound(64, 48), with([](ImageFacts& f) { f.components = OFX::ePixelComponentRGB; }),
       kOfxStatErrUnsupported},
      {"alpha source", with([](ImageFacts& f) { f.components = OFX::ePixelComponentAlpha; }), sound(64, 48),
       kOfxStatErrUnsupported},
      {"inverted bounds", with([](ImageFacts& f) { f.bounds = {10, 10, 4, 20}; }), sound(64, 48), kOfxStatFailed},
      {"rows overlapping", sound(64, 48), with([](ImageFacts& f) { f.row_bytes = 64 * 16 - 4; }), kOfxStatFailed},
      {"no row stride", with([](ImageFacts& f) { f.row_bytes = 0; }), sound(64, 48), kOfxStatFailed},
      {"top-down OpenCL buffer",
       with([](ImageFacts& f) {
         // The negative stride alone is no reason to refuse: the padded case above passes with
         // -1056. It is the device buffer flag together with it that must fail here.
         f.device_buffer = true;
         f.row_bytes = -64 * 16;
       }),
       sound(64, 48), kOfxStatFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = check_render_images(c.source, c.output);
    if (c.status == kOfxStatOK) {
      EXPECT_FALSE(problem.has_value()) << problem->message;
    } else {
      // Stops before the dereferences below, which need a value. It also ends the whole test, so
      // later cases do not run.
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(problem->status, c.status);
      EXPECT_FALSE(problem->message.empty());
    }
  }
}

TEST(HostImageRegion, intersection_never_inverts) {
  EXPECT_TRUE(is_empty(intersect({0, 0, 10, 10}, {20, 20, 30, 30})));
  // The larger lower edges and the smaller upper edges win: x runs from max(-5, 0) = 0 to min(40,
  // 32) = 32, y from max(2, 0) = 2 to min(30, 24) = 24.
  const OfxRectI both = intersect({-5, 2, 40, 30}, {0, 0, 32, 24});
  EXPECT_EQ(both.x1, 0);
  EXPECT_EQ(both.y1, 2);
  EXPECT_EQ(both.x2, 32);
  EXPECT_EQ(both.y2, 24);
  // Plain max and min would give x1 = 20 and x2 = 10 here, a width of -10. Code that subtracts the
  // edges relies on never seeing that.
  const OfxRectI apart = intersect({0, 0, 10, 10}, {20, 20, 30, 30});
  EXPECT_GE(apart.x2, apart.x1);
  EXPECT_GE(apart.y2, apart.y1);
}

}  // namespace
