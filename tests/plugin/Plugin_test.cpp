// Frames through the product bundle on the OpenCL device, in host memory and with the host's own
// OpenCL queue: what is written where, with the film look and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <iterator>
#include <limits>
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
  // Strides that are no multiple of 4: rows do not start on float boundaries.
  RenderOptions unaligned = plain;
  unaligned.rowPaddingBytes = 6;
  out.push_back({"rows padded by 6 bytes", unaligned});
  RenderOptions unaligned_window = window;
  unaligned_window.rowPaddingBytes = 3;
  out.push_back({"render window, rows padded by 3 bytes", unaligned_window});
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
    RenderOptions unaligned_down = down;
    unaligned_down.rowPaddingBytes = 2;
    out.push_back({"rows top-down in memory, padded by 2 bytes", unaligned_down});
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

// A fresh folder `name` in the test's scratch folder holding `image` as in.exr; empty without one.
std::string folder_with_input(const std::string& name, const FloatImage& image) {
  const char* scratch = std::getenv("KORVESTA_TEST_TMP");
  if (scratch == nullptr) {
    return {};
  }
  const std::string dir = std::string(scratch) + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  korvesta::ofxhost::writeImage(dir + "/in.exr", image);
  return dir;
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

// Rows whose stride is no multiple of 4 go through the plug-in bytewise; the pixels are those of
// tight rows, bit for bit, in both precisions (the half one converts on the host on a CPU device).
TEST(PluginRender, row_strides_off_float_boundaries_render_what_tight_rows_render) {
  const FloatImage source = ramp(37, 21);
  for (const char* precision : {"half", "normal"}) {
    for (const bool opencl : {false, true}) {
      SCOPED_TRACE(std::string(precision) + (opencl ? ", host OpenCL queue" : ", host memory"));
      Host host;
      auto instance = start(host, product_bundle);
      instance->setParam("outputImpact", 0.0);
      instance->setParam("precisionComputation", std::string(precision));
      RenderOptions tight;
      tight.openCL = opencl;
      const FloatImage expected = instance->render(source, tight).output;
      for (const int padding : {1, 2, 3, 6}) {
        for (const bool top_down : {false, true}) {
          if (opencl && top_down) continue;
          SCOPED_TRACE("padding " + std::to_string(padding) + (top_down ? ", rows top-down" : ""));
          RenderOptions options = tight;
          options.rowPaddingBytes = padding;
          options.negativeRowBytes = top_down;
          EXPECT_EQ(instance->render(source, options).output.pixels, expected.pixels);
        }
      }
    }
  }
}

// The host program with row strides off float boundaries writes the file it writes with tight rows.
TEST(PluginRender, host_program_renders_the_same_file_with_rows_padded_by_odd_byte_counts) {
  const std::string dir = folder_with_input("odd-row-padding", ramp(29, 17));
  ASSERT_FALSE(dir.empty());
  const auto render = [&](const std::vector<std::string>& extra, const std::string& name) {
    std::vector<std::string> arguments{"--set", "outputImpact=0", "--set", "precisionComputation=half",
                                       "--input", dir + "/in.exr", "--output", dir + "/" + name};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const HostRun run = run_host(product_bundle, arguments, {}, dir + "/err.txt");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    return korvesta::ofxhost::readImage(dir + "/" + name).pixels;
  };
  const std::vector<float> tight = render({}, "tight.exr");
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"--row-padding", "2"}, {"--row-padding", "3", "--negative-row-bytes"}, {"--row-padding", "1", "--opencl"}}) {
    SCOPED_TRACE(extra[1] + (extra.size() > 2 ? " " + extra[2] : std::string()));
    EXPECT_EQ(render(extra, "padded.exr"), tight);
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
  const std::string dir = folder_with_input("no-device", ramp(32, 24));
  ASSERT_FALSE(dir.empty());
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

// The film filter fails inside its run (the input colour space claims a table without texels): the
// host hears of it once, by the failure's own text, the render fails, and the output holds the
// unprocessed source.
TEST(PluginFailures, a_film_filter_failure_is_reported_once_and_leaves_the_source_in_the_output) {
  Host host;
  auto instance = start(host, KORVESTA_GRAIN_BROKEN_STREAM_BUNDLE);
  instance->setParam("precisionComputation", std::string("normal"));
  const FloatImage source = ramp(40, 30);
  FloatImage output(source.width, source.height);
  std::fill(output.pixels.begin(), output.pixels.end(), -1.0f);
  try {
    instance->renderInto(source, output);
    ADD_FAILURE() << "the render reported success";
  } catch (const HostError& e) {
    EXPECT_EQ(e.status(), kOfxStatFailed) << e.what();
  }
  std::vector<std::string> errors;
  for (const auto& message : host.messages()) {
    if (message.type == "OfxMessageError") {
      errors.push_back(message.text);
    }
  }
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0], "StreamTransform: no colour table for stream space broken_space");
  EXPECT_LE(max_colour_difference(output, source, 0, 0, source.width, source.height), 1e-5f);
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

// A ladder of values from 0 to the float range's end, NaN and infinities, in both precisions: the
// upload makes them finite (NaN 0, the rest within the transfer format), so the frame comes out
// finite and clamped: every value at 1 and above is white, never NaN (half values beyond 65504 and
// infinities were) or black (values from 2^24 on were, in float precision) or coloured (the white
// balance's matrices overflowed next to the float range's end).
TEST(PluginRender, huge_and_non_finite_values_come_out_finite_and_white_or_black) {
  constexpr float float_max = std::numeric_limits<float>::max();
  const struct Rung {
    float value;
    float expected;
  } ladder[] = {
      {0.0f, 0.0f},       {0.5f, 0.5f},       {1.0f, 1.0f},        {2.0f, 1.0f},         {1000.0f, 1.0f},
      {65504.0f, 1.0f},   {65520.0f, 1.0f},   {70000.0f, 1.0f},    {16777216.0f, 1.0f},  {3e7f, 1.0f},
      {1e30f, 1.0f},      {1e38f, 1.0f},      {-1.0f, 0.0f},       {-70000.0f, 0.0f},    {-1e30f, 0.0f},
      {-INFINITY, 0.0f},  {NAN, 0.0f},        {float_max, 1.0f},   {INFINITY, 1.0f},
  };
  const int rungs = static_cast<int>(std::size(ladder));
  FloatImage source(rungs, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < rungs; ++x) {
      float* p = source.at(x, y);
      p[0] = p[1] = p[2] = ladder[x].value;
      p[3] = 1.0f;
    }
  }
  for (const char* precision : {"half", "normal"}) {
    for (const bool opencl : {false, true}) {
      SCOPED_TRACE(std::string(precision) + (opencl ? ", host OpenCL queue" : ", host memory"));
      Host host;
      auto instance = start(host, product_bundle);
      instance->setParam("precisionComputation", std::string(precision));
      instance->setParam("grainEnabled", false);
      RenderOptions options;
      options.openCL = opencl;
      const FloatImage out = instance->render(source, options).output;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < rungs; ++x) {
          for (int c = 0; c < 3; ++c) {
            const float v = out.at(x, y)[c];
            ASSERT_TRUE(std::isfinite(v)) << "value " << ladder[x].value << " channel " << c;
            ASSERT_NEAR(v, ladder[x].expected, transparent_tolerance) << "value " << ladder[x].value;
          }
        }
      }
    }
  }
}

// NaN and infinities scattered over a frame: they no longer spread through the softening and blur
// passes to their neighbours. With grain every pixel comes out finite; without it the frame is the
// render of the frame the upload makes of it (NaN 0, infinities the format's largest value).
TEST(PluginRender, scattered_non_finite_pixels_stay_where_they_are) {
  const FloatImage clean = ramp(48, 36);
  FloatImage hostile = clean;
  FloatImage sanitised = clean;
  const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f};
  int k = 0;
  for (int y = 2; y < 36; y += 5) {
    for (int x = (y * 3) % 7; x < 48; x += 7, ++k) {
      const float special = specials[k % 4];
      const int c = k % 3;
      hostile.at(x, y)[c] = special;
      sanitised.at(x, y)[c] = std::isnan(special) ? 0.0f : special;
    }
  }
  for (const char* precision : {"half", "normal"}) {
    const float limit = std::string(precision) == "half" ? 65504.0f : std::numeric_limits<float>::max();
    FloatImage expected_in = sanitised;
    for (float& v : expected_in.pixels) v = std::clamp(v, -limit, limit);
    for (const bool grain : {true, false}) {
      SCOPED_TRACE(std::string(precision) + (grain ? ", grain" : ", no grain"));
      Host host;
      auto instance = start(host, product_bundle);
      instance->setParam("precisionComputation", std::string(precision));
      instance->setParam("grainEnabled", grain);
      const FloatImage out = instance->render(hostile).output;
      for (const float v : out.pixels) ASSERT_TRUE(std::isfinite(v));
      if (!grain) {
        EXPECT_EQ(out.pixels, instance->render(expected_in).output.pixels);
      }
    }
  }
}

}  // namespace
