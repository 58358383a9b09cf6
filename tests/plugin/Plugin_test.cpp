// Frames through the product bundle on the OpenCL device, in host memory and with the host's own
// OpenCL queue: what is written where, with the film look and without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "PluginTestSupport.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::RenderOptions;

// Full precision keeps the upload and download in float; with no film impact the frame is the source
// up to the rounding of the colour transforms.
constexpr float transparent_tolerance = 2e-3f;
// A grained frame differs visibly from its source somewhere.
constexpr float grain_visible = 1e-3f;

struct Layout {
  const char* name;
  RenderOptions options;
};

std::vector<Layout> layouts(bool opencl) {
  std::vector<Layout> out;
  RenderOptions plain;
  plain.openCL = opencl;
  out.push_back({"plain", plain});
  RenderOptions padded = plain;
  padded.rowPaddingBytes = 48;
  out.push_back({"padded rows", padded});
  RenderOptions offset = plain;
  offset.boundsX = -7;
  offset.boundsY = 13;
  out.push_back({"offset bounds", offset});
  RenderOptions window = plain;
  window.boundsX = 5;
  window.boundsY = -3;
  window.rowPaddingBytes = 32;
  window.renderWindow = OfxRectI{9, 2, 41, 26};
  window.outputFill = -2.0f;
  out.push_back({"render window inside offset, padded bounds", window});
  // The output image starts elsewhere than the source (and ends before it): its pixels are found
  // from its own bounds.
  RenderOptions own = window;
  own.outputBounds = OfxRectI{7, 0, 45, 27};
  out.push_back({"render window inside output bounds of their own", own});
  if (!opencl) {
    RenderOptions down = plain;
    down.negativeRowBytes = true;
    down.rowPaddingBytes = 16;
    out.push_back({"rows top-down in memory", down});
  }
  return out;
}

// The window in image coordinates.
OfxRectI image_window(const FloatImage& image, const RenderOptions& o) {
  if (!o.renderWindow) {
    return {0, 0, image.width, image.height};
  }
  return {o.renderWindow->x1 - o.boundsX, o.renderWindow->y1 - o.boundsY, o.renderWindow->x2 - o.boundsX,
          o.renderWindow->y2 - o.boundsY};
}

// Outside the window every component still holds the fill value.
void expect_untouched_outside(const FloatImage& out, const OfxRectI& w, float fill) {
  int touched = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      if (x >= w.x1 && x < w.x2 && y >= w.y1 && y < w.y2) {
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        touched += out.at(x, y)[c] != fill ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(touched, 0) << "components written outside the render window";
}

// One instance renders every layout twice, the second time from a darker source: the host's kept
// frame images and the plug-in's reused staging buffers and textures never carry a pixel from one
// frame into the next, whatever layout came before.
TEST(PluginRender, without_film_impact_every_layout_gets_the_source_inside_the_window_only) {
  FloatImage sources[2] = {ramp(48, 32), ramp(48, 32)};
  for (float& v : sources[1].pixels) v *= 0.5f;
  for (const bool opencl : {false, true}) {
    Host host;
    auto instance = start(host, product_bundle);
    instance->setParam("outputImpact", 0.0);
    instance->setParam("precisionComputation", std::string("normal"));
    for (const FloatImage& source : sources) {
      for (const Layout& layout : layouts(opencl)) {
        SCOPED_TRACE(std::string(opencl ? "host OpenCL queue, " : "host memory, ") + layout.name +
                     (&source == &sources[0] ? ", first source" : ", darker source"));
        const auto result = instance->render(source, layout.options);
        const OfxRectI w = image_window(source, layout.options);
        EXPECT_LE(max_colour_difference(result.output, source, w.x1, w.y1, w.x2, w.y2), transparent_tolerance);
        expect_untouched_outside(result.output, w, layout.options.outputFill);
      }
    }
    EXPECT_TRUE(host.messages().empty() || host.messages().front().type != "OfxMessageError");
  }
}

TEST(PluginRender, default_parameters_grain_the_window_and_stay_finite) {
  const FloatImage source = ramp(64, 48);
  for (const bool opencl : {false, true}) {
    SCOPED_TRACE(opencl ? "host OpenCL queue" : "host memory");
    Host host;
    auto instance = start(host, product_bundle);
    RenderOptions options;
    options.openCL = opencl;
    options.renderWindow = OfxRectI{4, 4, 60, 44};
    options.outputFill = 7.0f;
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      options.time = frame;
      const auto result = instance->render(source, options);
      const OfxRectI w = image_window(source, options);
      const float difference = max_colour_difference(result.output, source, w.x1, w.y1, w.x2, w.y2);
      EXPECT_TRUE(std::isfinite(difference));
      EXPECT_GT(difference, grain_visible);
      EXPECT_LT(difference, 1.0f);
      expect_untouched_outside(result.output, w, options.outputFill);
    }
    for (const auto& message : host.messages()) {
      EXPECT_NE(message.type, "OfxMessageError") << message.text;
    }
  }
}

// Hosts ask for thumbnails at these sizes; the plug-in hands the source through unprocessed.
TEST(PluginRender, thumbnail_windows_receive_the_source_unprocessed) {
  const FloatImage source = ramp(560, 510);
  const struct {
    OfxRectI window;
    bool opencl;
    std::optional<OfxRectI> output_bounds = std::nullopt;
  } cases[] = {{{10, 20, 210, 200}, false},
               {{0, 0, 550, 500}, false},
               {{3, 5, 203, 185}, true},
               {{10, 20, 210, 200}, false, OfxRectI{4, 11, 300, 260}},
               {{3, 5, 203, 185}, true, OfxRectI{2, 1, 230, 190}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.x2 - c.window.x1) + "x" + std::to_string(c.window.y2 - c.window.y1) +
                 (c.opencl ? " OpenCL" : " host memory") + (c.output_bounds ? ", output bounds of their own" : ""));
    Host host;
    auto instance = start(host, product_bundle);
    RenderOptions options;
    options.openCL = c.opencl;
    options.renderWindow = c.window;
    options.outputBounds = c.output_bounds;
    options.outputFill = -1.0f;
    const auto result = instance->render(source, options);
    for (int y = c.window.y1; y < c.window.y2; y += 7) {
      for (int x = c.window.x1; x < c.window.x2; x += 5) {
        for (int ch = 0; ch < 4; ++ch) {
          ASSERT_EQ(result.output.at(x, y)[ch], source.at(x, y)[ch]) << x << "," << y;
        }
      }
    }
    expect_untouched_outside(result.output, c.window, options.outputFill);
  }
}

}  // namespace

namespace {

using namespace plugin_test;
using korvesta::ofxhost::HostError;
using korvesta::ofxhost::RenderOptions;

// Wider than the widest 2D image the device can make, so the upload cannot get its texture.
constexpr int wider_than_any_texture = 16384 + 16;

TEST(PluginFailures, a_texture_the_device_cannot_make_fails_every_frame_with_the_memory_status) {
  Host host;
  auto instance = start(host, product_bundle);
  const FloatImage source = ramp(wider_than_any_texture, 2);
  RenderOptions options;
  options.outputFill = 3.0f;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    try {
      const auto result = instance->render(source, options);
      FAIL() << "the render reported success";
    } catch (const HostError& e) {
      EXPECT_EQ(e.status(), kOfxStatErrMemory);
    }
  }
  const size_t errors = count_messages(host, "OfxMessageError", "kOfxStatErrMemory");
  size_t warnings = 0;
  for (const auto& message : host.messages()) {
    warnings += message.type == "OfxMessageWarning" ? 1 : 0;
  }
  EXPECT_EQ(errors, 2u);
  // The first failure of the process warns; later ones only while the throttle allows.
  EXPECT_GE(warnings, 1u);
  EXPECT_LE(warnings, errors);
}

TEST(PluginFailures, no_opencl_device_fails_the_render_with_a_message_instead_of_crashing) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  ASSERT_NE(scratch, nullptr);
  const std::string dir = std::string(scratch) + "/no-device";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  korvesta::ofxhost::writeImage(dir + "/in.exr", ramp(32, 24));
  // The ICD loader finds no vendor in an empty folder.
  const HostRun run = run_host(product_bundle, {"--input", dir + "/in.exr", "--output", dir + "/out.exr"},
                               {{"OCL_ICD_VENDORS", dir}}, dir + "/err.txt");
  const std::string& text = run.errors;
  EXPECT_GT(run.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.exr"));
  EXPECT_NE(text.find("OfxMessageError"), std::string::npos) << text;
  EXPECT_NE(text.find("kOfxStatFailed"), std::string::npos) << text;
  EXPECT_NE(text.find("GPU processing mode should be enabled with OpenCL"), std::string::npos) << text;
}

// Layouts the plug-in does not take and a source clip without an image: the render fails with the
// matching status and an error message instead of reporting success over an unwritten output.
TEST(PluginFailures, unsupported_layouts_and_missing_images_fail_with_their_status) {
  const struct Case {
    const char* name;
    const char* depth;
    const char* components;
    bool without_source;
    bool opencl;
    std::optional<OfxRectI> window;
    OfxStatus status;
  } cases[] = {
      {"8-bit output", kOfxBitDepthByte, kOfxImageComponentRGBA, false, false, {}, kOfxStatErrUnsupported},
      {"16-bit output", kOfxBitDepthShort, kOfxImageComponentRGBA, false, false, {}, kOfxStatErrUnsupported},
      {"half output, OpenCL", kOfxBitDepthHalf, kOfxImageComponentRGBA, false, true, {}, kOfxStatErrUnsupported},
      {"RGB output", kOfxBitDepthFloat, kOfxImageComponentRGB, false, false, {}, kOfxStatErrUnsupported},
      // A thumbnail window cannot receive a source of another layout either.
      {"8-bit output, thumbnail window", kOfxBitDepthByte, kOfxImageComponentRGBA, false, false,
       OfxRectI{0, 0, 200, 180}, kOfxStatErrUnsupported},
      {"no source image", kOfxBitDepthFloat, kOfxImageComponentRGBA, true, false, {}, kOfxStatFailed},
      {"no source image, OpenCL", kOfxBitDepthFloat, kOfxImageComponentRGBA, true, true, {}, kOfxStatFailed},
      {"no source image, thumbnail window", kOfxBitDepthFloat, kOfxImageComponentRGBA, true, false,
       OfxRectI{0, 0, 200, 180}, kOfxStatFailed},
  };
  const FloatImage source = ramp(210, 190);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    auto instance = start(host, product_bundle);
    RenderOptions options;
    options.outputDepth = c.depth;
    options.outputComponents = c.components;
    options.withoutSourceImage = c.without_source;
    options.openCL = c.opencl;
    options.renderWindow = c.window;
    try {
      instance->render(source, options);
      ADD_FAILURE() << "the render reported success";
    } catch (const HostError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
    }
    size_t errors = 0;
    for (const auto& message : host.messages()) {
      errors += message.type == "OfxMessageError" ? 1 : 0;
    }
    EXPECT_EQ(errors, 1u);
  }
  // The instance renders again once the host delivers float RGBA images.
  Host host;
  auto instance = start(host, product_bundle);
  RenderOptions bad;
  bad.outputDepth = kOfxBitDepthByte;
  EXPECT_THROW(instance->render(source, bad), HostError);
  EXPECT_NO_THROW(instance->render(source));
}

TEST(PluginFailures, non_finite_source_pixels_render_without_touching_outside_the_window) {
  FloatImage source = ramp(40, 30);
  for (int x = 0; x < 40; x += 3) {
    source.at(x, 10)[0] = NAN;
    source.at(x, 11)[1] = INFINITY;
    source.at(x, 12)[2] = -INFINITY;
  }
  Host host;
  auto instance = start(host, product_bundle);
  RenderOptions options;
  options.renderWindow = OfxRectI{2, 2, 38, 28};
  options.outputFill = 5.0f;
  const auto result = instance->render(source, options);
  expect_untouched_outside(result.output, *options.renderWindow, options.outputFill);
}

}  // namespace
