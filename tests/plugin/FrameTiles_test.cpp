// A host that renders a frame tile by tile: the plug-in asks for the source's whole region of
// definition, renders the whole frame once for its first tile (and logs that run) and serves the
// frame's other tiles from it; anything the frame's pixels follow from renders it again. A host that still hands over
// only the tile's part of the source gets a render of that part, reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "common/TestTmp.h"

namespace {

using namespace plugin_test;
using korvesta::ofxhost::RenderOptions;
using korvesta::ofxhost::SavedValues;

constexpr const char* rendered_line = "rendered whole for the window";
constexpr const char* cropped_line = "the host handed over the source's";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

// What the plug-in's log (the file the test environment names) gained since the mark.
class LogMark {
 public:
  LogMark() : path_(log_path()), start_(read_text(path_).size()) {}
  std::string since() const {
    const std::string text = read_text(path_);
    return text.size() > start_ ? text.substr(start_) : std::string();
  }
  size_t count(const char* what) const { return occurrences(since(), what); }

 private:
  static std::string log_path() {
    const char* path = std::getenv("KORVESTA_LOGFILE");
    return path != nullptr ? path : "";
  }
  std::string path_;
  size_t start_;
};

void copy_window(const FloatImage& from, FloatImage& to, const OfxRectI& window) {
  for (int y = window.y1; y < window.y2; ++y) {
    std::copy(from.at(window.x1, y), from.at(window.x1, y) + 4 * (window.x2 - window.x1), to.at(window.x1, y));
  }
}

std::vector<float> window_pixels(const FloatImage& image, const OfxRectI& window) {
  std::vector<float> pixels;
  for (int y = window.y1; y < window.y2; ++y) {
    pixels.insert(pixels.end(), image.at(window.x1, y), image.at(window.x1, y) + 4 * (window.x2 - window.x1));
  }
  return pixels;
}

// The bundle's switches of every tool, on, as --set arguments.
std::vector<std::string> every_tool_on(const std::string& bundle, const std::string& dir) {
  const std::string json = dir + "/description.json";
  const HostRun described = run_host(bundle, {"--describe-json", json}, {}, dir + "/describe.txt");
  EXPECT_EQ(described.exit_code, 0) << described.errors;
  std::ifstream in(json);
  const nlohmann::json description = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::string> sets;
  for (const auto& param : description["contexts"][kOfxImageEffectContextFilter]["params"]) {
    const std::string name = param["name"];
    if (param["type"] == kOfxParamTypeBoolean && (name.ends_with("Enabled") || name.ends_with("enabled"))) {
      sets.insert(sets.end(), {"--set", name + "=true"});
    }
  }
  return sets;
}

// The host program as a tiling host runs it: with every tool on, four strips write the whole frame's
// picture bit for bit, and the film filter runs once for them.
TEST(FrameTiles, every_tool_in_four_strips_is_the_whole_frame_rendered_once) {
  const std::string dir = test_scratch_dir().string();
  korvesta::ofxhost::writeImage(dir + "/in.exr", ramp(96, 64));
  std::vector<std::string> common = every_tool_on(all_tools_bundle, dir);
  common.insert(common.end(), {"--input", dir + "/in.exr", "--time", "5", "--set", "randomSeed=4711", "--timing"});
  const auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"--output", dir + "/" + name + ".exr"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::string log = dir + "/" + name + "-plugin.log";
    const HostRun result =
        run_host(all_tools_bundle, arguments, {{"KORVESTA_LOGFILE", log}}, dir + "/" + name + ".txt");
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.errors;
    return std::pair(korvesta::ofxhost::readImage(dir + "/" + name + ".exr").pixels, read_text(log));
  };
  const auto [whole, whole_log] = run("whole", {});
  const auto [strips, strips_log] = run("strips", {"--strips", "4"});
  EXPECT_TRUE(strips == whole) << "four strips differ from the whole frame";
  EXPECT_EQ(occurrences(strips_log, rendered_line), 1u) << strips_log;
  // A whole frame keeps nothing for tiles that will not come.
  EXPECT_EQ(occurrences(whole_log, rendered_line), 0u) << whole_log;
}

// Between two strips of a frame, a change of anything its pixels follow from renders the frame
// again, and the second strip is that of a whole render under the new conditions; without a change
// the second strip is served from the first strip's frame.
TEST(FrameTiles, a_change_between_strips_renders_the_frame_again) {
  constexpr int width = 64, height = 48;
  const OfxRectI first{0, 0, width, 24};
  const OfxRectI second{0, 24, width, height};
  struct Case {
    const char* what;
    // Changes the instance, the render options or the source between the strips.
    std::function<void(Instance&, RenderOptions&, FloatImage&)> change;
    bool renders_again;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Instance&, RenderOptions&, FloatImage&) {}, false},
      {"a parameter", [](Instance& i, RenderOptions&, FloatImage&) { i.setParam("grainAmount", 80.0); }, true},
      {"a key at the frame's time, without a change notice",
       [](Instance& i, RenderOptions& o, FloatImage&) { i.setParamKey("grainAmount", o.time, 70.0); }, true},
      {"the time", [](Instance&, RenderOptions& o, FloatImage&) { o.time += 1.0; }, true},
      {"the render scale",
       [](Instance&, RenderOptions& o, FloatImage&) { o.renderScaleX = o.renderScaleY = 0.5; }, true},
      {"one source pixel", [](Instance&, RenderOptions&, FloatImage& s) { s.at(5, 40)[1] += 0.25f; }, true},
      {"purged caches", [](Instance& i, RenderOptions&, FloatImage&) { i.purgeCaches(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    auto instance = start(host, product_bundle);
    FloatImage source = ramp(width, height);
    RenderOptions options;
    options.time = 2.0;
    const LogMark mark;
    options.renderWindow = first;
    instance->render(source, options);
    c.change(*instance, options, source);
    options.renderWindow = second;
    const FloatImage tile = instance->render(source, options).output;
    EXPECT_EQ(mark.count(rendered_line), c.renders_again ? 2u : 1u) << mark.since();

    RenderOptions whole = options;
    whole.renderWindow.reset();
    const FloatImage expected = instance->render(source, whole).output;
    EXPECT_TRUE(window_pixels(tile, second) == window_pixels(expected, second))
        << "the second strip is not that of a whole render under the new conditions";
  }
}

// Two instances tiling the same frame keep a frame each: their grain is their own.
TEST(FrameTiles, instances_keep_their_own_frame) {
  Host host;
  auto a = start(host, product_bundle);
  auto b = host.createInstance(kOfxImageEffectContextFilter, SavedValues{{"randomSeed", 12345}});
  const FloatImage source = ramp(64, 48);
  RenderOptions options;
  options.time = 1.0;
  std::vector<FloatImage> stitched(2, FloatImage(64, 48));
  const LogMark mark;
  for (const OfxRectI window : {OfxRectI{0, 0, 64, 16}, OfxRectI{0, 16, 64, 32}, OfxRectI{0, 32, 64, 48}}) {
    options.renderWindow = window;
    copy_window(a->render(source, options).output, stitched[0], window);
    copy_window(b->render(source, options).output, stitched[1], window);
  }
  EXPECT_EQ(mark.count(rendered_line), 2u) << mark.since();
  options.renderWindow.reset();
  EXPECT_TRUE(stitched[0].pixels == a->render(source, options).output.pixels) << "first instance";
  EXPECT_TRUE(stitched[1].pixels == b->render(source, options).output.pixels) << "second instance";
  EXPECT_FALSE(stitched[0].pixels == stitched[1].pixels) << "two instances rendered one grain";
}

// The plug-in asks for the source's whole region of definition, so the host hands the whole source
// over for a tile; a host that crops the source to the tile anyway gets the tile rendered from the
// part it gave (finite pixels, the render succeeds), and the log says so once per instance.
TEST(FrameTiles, the_whole_source_is_asked_for_and_a_cropped_source_is_reported_once) {
  Host host;
  auto instance = start(host, product_bundle);
  const FloatImage source = ramp(64, 48);
  RenderOptions options;
  options.renderWindow = OfxRectI{8, 8, 40, 30};
  const LogMark mark;
  instance->render(source, options);
  const auto& actions = host.actions();
  const auto asked = std::find_if(actions.begin(), actions.end(), [](const auto& a) {
    return a.action == kOfxImageEffectActionGetRegionsOfInterest;
  });
  ASSERT_NE(asked, actions.end());
  EXPECT_EQ(asked->status, kOfxStatOK);
  EXPECT_EQ(mark.count(cropped_line), 0u) << mark.since();

  // The cropped source in each image layout of the host: the same tiles, and one report per instance.
  const struct {
    const char* what;
    int row_padding;
    bool negative_row_bytes;
    bool opencl;
  } layouts[] = {{"tight rows", 0, false, false},
                 {"padded top-down rows", 13, true, false},
                 {"OpenCL buffers with padded rows", 16, false, true}};
  std::vector<std::vector<float>> tiles;
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    auto cropped = host.createInstance(kOfxImageEffectContextFilter, SavedValues{{"randomSeed", 777}});
    RenderOptions crop;
    crop.sourceWindowOnly = true;
    crop.rowPaddingBytes = layout.row_padding;
    crop.negativeRowBytes = layout.negative_row_bytes;
    crop.openCL = layout.opencl;
    const LogMark crop_mark;
    std::vector<float> pixels;
    for (const OfxRectI window : {OfxRectI{0, 0, 64, 24}, OfxRectI{0, 24, 64, 48}, OfxRectI{10, 3, 11, 4}}) {
      crop.renderWindow = window;
      const std::vector<float> tile = window_pixels(cropped->render(source, crop).output, window);
      ASSERT_TRUE(std::all_of(tile.begin(), tile.end(), [](float v) { return std::isfinite(v); }));
      pixels.insert(pixels.end(), tile.begin(), tile.end());
    }
    EXPECT_EQ(crop_mark.count(cropped_line), 1u) << crop_mark.since();
    tiles.push_back(pixels);
  }
  for (size_t i = 1; i < tiles.size(); ++i) {
    EXPECT_TRUE(tiles[i] == tiles[0]) << layouts[i].what << " renders other tiles than " << layouts[0].what;
  }
}

}  // namespace
