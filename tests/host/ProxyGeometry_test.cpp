// Geometry through the host, as a user sees it: a proxy render (the source reduced by 2, render scale 0.5)
// looks like the full render reduced by 2, and the overscan frames a picture alike at every output size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/TestTmp.h"
#include "host/HostRun.h"
#include "host/TestCard.h"
#include "korvesta/ofxhost/Image.h"

namespace {

using korvesta::ofxhost::FloatImage;
using korvesta::test::HostCall;
using korvesta::test::HostRun;

constexpr const char* bundle = KORVESTA_GRAIN_ALL_TOOLS_BUNDLE;
constexpr size_t processes_at_once = 4;

HostCall host_call(const std::string& dir, const std::string& name, const std::vector<std::string>& arguments) {
  HostCall call;
  call.bundle = bundle;
  call.arguments = korvesta::test::host_flags_from_environment();
  call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
  call.stderr_path = dir + "/" + name + ".stderr";
  return call;
}

// Every tool switch off, then `sets`.
std::vector<std::string> alone(const std::vector<std::string>& sets) {
  std::vector<std::string> arguments{"--set", "randomSeed=90210", "--time", "5"};
  for (const char* name : korvesta::test::tool_switches()) {
    arguments.insert(arguments.end(), {"--set", std::string(name) + "=false"});
  }
  for (const std::string& set : sets) {
    arguments.insert(arguments.end(), {"--set", set});
  }
  return arguments;
}

// The box average of 2 x 2 blocks, in float.
FloatImage halve(const FloatImage& image) {
  FloatImage out(image.width / 2, image.height / 2);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        out.at(x, y)[c] = 0.25f * (image.at(2 * x, 2 * y)[c] + image.at(2 * x + 1, 2 * y)[c] +
                                   image.at(2 * x, 2 * y + 1)[c] + image.at(2 * x + 1, 2 * y + 1)[c]);
      }
    }
  }
  return out;
}

// Mean absolute difference of the colour channels, each clamped to 0..1 (as a display shows them).
double mean_difference(const FloatImage& a, const FloatImage& b) {
  double sum = 0.0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        sum += std::fabs(std::clamp(a.at(x, y)[c], 0.0f, 1.0f) - std::clamp(b.at(x, y)[c], 0.0f, 1.0f));
      }
    }
  }
  return sum / (3.0 * a.width * a.height);
}

// The glow around the card's lamp: the mean over rings one pixel wide of what the tool added (the render less
// the all-off render, summed over the colour channels), from the lamp's purple ring outwards. The lamp sits at
// (0.73, 0.41) of the frame from its top left corner, its ring ends 0.072 of the height from its centre.
std::vector<double> glow_profile(const FloatImage& tool, const FloatImage& off) {
  const double cx = 0.73 * tool.width;
  const double cy = (1.0 - 0.41) * tool.height;  // rows run bottom-up
  const double start = 0.075 * tool.height;
  const int rings = static_cast<int>(0.3 * tool.height);
  std::vector<double> sum(rings, 0.0), count(rings, 0.0);
  for (int y = 0; y < tool.height; ++y) {
    for (int x = 0; x < tool.width; ++x) {
      const int ring = static_cast<int>(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - start);
      if (ring < 0 || ring >= rings) {
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        sum[ring] += tool.at(x, y)[c] - off.at(x, y)[c];
      }
      count[ring] += 1.0;
    }
  }
  for (int ring = 0; ring < rings; ++ring) {
    sum[ring] = count[ring] > 0.0 ? sum[ring] / count[ring] : 0.0;
  }
  return sum;
}

// The first ring where the glow has fallen to half of its value at the first ring.
int half_width(const std::vector<double>& profile) {
  for (size_t ring = 1; ring < profile.size(); ++ring) {
    if (profile[ring] <= 0.5 * profile.front()) {
      return static_cast<int>(ring);
    }
  }
  return static_cast<int>(profile.size());
}

struct ProxyCase {
  const char* name;
  std::vector<std::string> sets;  // the tool's switch and a strong setting
  int width;                      // of the full render, at 16:9
  double share;                   // the proxy's mean absolute difference, at most this share of the tool's change
  bool glow;                      // also compare the glow's radial profile around the lamp
  double profile = 0.1;           // the profiles' summed difference, at most this share of the full one's
  // Sprites are drawn texel by texel, so a proxy's thin hairs alias: only the share of the frame the marks
  // cover is compared (the proxy's change within this share of the full render's).
  double coverage = 0.0;
};

// Each tool whose settings are lengths on the frame, alone at a strong setting: the proxy equals the full
// render reduced by 2 up to the resampling of edges (and of grain's own fine structure). Small frames where
// they show the fault; halation's radii are a few pixels of a 1080-row frame, so it needs a larger one.
const std::vector<ProxyCase>& proxy_cases() {
  static const std::vector<ProxyCase> cases = {
      {"bloom", {"bloomCorrectionEnabled=true"}, 384, 0.12, true},
      {"halation", {"halationEnabled=true", "halationEdgeBlending=50"}, 1280, 0.35, true, 0.15},
      {"defringe", {"inputEnabled=true", "cameraCAReductionAmount=100", "cameraCAReductionDetails=100"}, 384, 0.45,
       false},
      {"vignette", {"vignetteEnabled=true"}, 384, 0.05, false},
      // The whole frame reads between its texels, which softens it by half a pixel that a proxy of half
      // the pixels cannot soften alike: the offsets match, the softness differs (61 % with the offsets
      // in pixels of the image handed).
      {"gate_weave",
       {"gateWeaveEnabled=true", "gateWeaveOffset_x=100", "gateWeaveOffset_y=100", "gateWeaveRotate=50"},
       384,
       0.36,
       false},
      {"overscan", {"overscanEnabled=true", "overscanLensZoom=0", "overscanGateDefocus=50"}, 384, 0.08, false},
      {"film_damage",
       {"filmDamageEnabled=true", "filmDamageGlobalPresetSelector=Custom", "filmDamageAmountJitter=false",
        "filmDamageGroupDust_amount=64", "filmDamageGroupDust_scale=100", "filmDamageGroupHairs_amount=24",
        "filmDamageGroupHairs_scale=100", "filmDamageGroupScratches_amount=6"},
       960, 0.0, false, 0.0, 0.3},
      {"grain", {"grainEnabled=true", "grainAmount=60"}, 384, 0.1, false},
  };
  return cases;
}

TEST(ProxyGeometry, a_proxy_of_each_tool_equals_the_full_render_reduced_by_two) {
  const std::string dir = fresh_scratch_dir("proxy").string();
  // The glows work at the frame's own size below 1080 rows, where a radius in pixels of the image handed
  // doubles in the proxy.
  const auto card = [&](int width, bool proxy) {
    return dir + "/card_" + std::to_string(width) + (proxy ? "_half" : "_full") + ".exr";
  };
  std::vector<ProxyCase> cases = proxy_cases();
  std::vector<int> widths;
  for (const ProxyCase& c : proxy_cases()) {
    if (std::find(widths.begin(), widths.end(), c.width) == widths.end()) {
      widths.push_back(c.width);
      const FloatImage image = korvesta::test::test_card(c.width, c.width * 9 / 16);
      korvesta::ofxhost::writeImage(card(c.width, false), image);
      korvesta::ofxhost::writeImage(card(c.width, true), halve(image));
    }
  }
  const auto off_name = [](int width) { return "all_off_" + std::to_string(width); };
  for (const int width : widths) {
    cases.push_back({"", {}, width, 0.0, false});
  }
  std::vector<HostCall> calls;
  for (const ProxyCase& c : cases) {
    for (const bool proxy : {false, true}) {
      const std::string name = (*c.name ? std::string(c.name) : off_name(c.width)) + (proxy ? "_proxy" : "_full");
      std::vector<std::string> arguments = alone(c.sets);
      arguments.insert(arguments.end(), {"--input", card(c.width, proxy), "--output", dir + "/" + name + ".exr"});
      if (proxy) {
        arguments.insert(arguments.end(), {"--render-scale", "0.5"});
      }
      calls.push_back(host_call(dir, name, arguments));
    }
  }
  std::vector<HostRun> runs{korvesta::test::run_host(calls.front())};
  const std::vector<HostRun> rest =
      korvesta::test::run_hosts(std::vector<HostCall>(calls.begin() + 1, calls.end()), processes_at_once);
  runs.insert(runs.end(), rest.begin(), rest.end());
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_EQ(runs[i].exit_code, 0) << calls[i].stderr_path << "\n" << runs[i].errors;
  }
  const auto read = [&](const std::string& name) { return korvesta::ofxhost::readImage(dir + "/" + name + ".exr"); };

  for (const ProxyCase& c : proxy_cases()) {
    SCOPED_TRACE(c.name);
    const FloatImage off_full = halve(read(off_name(c.width) + "_full"));
    const FloatImage off_proxy = read(off_name(c.width) + "_proxy");
    const FloatImage full = halve(read(std::string(c.name) + "_full"));
    const FloatImage proxy = read(std::string(c.name) + "_proxy");
    ASSERT_EQ(proxy.width, full.width);
    ASSERT_EQ(proxy.height, full.height);
    // Without the tool, the proxy is the full render reduced: what differs below is the tool's.
    EXPECT_LE(mean_difference(off_proxy, off_full), 1e-3);
    const double change = mean_difference(full, off_full);
    const double d = mean_difference(proxy, full);
    std::printf("%-12s proxy vs full reduced: mean difference %.5f, %.1f %% of the tool's change %.5f\n", c.name, d,
                100.0 * d / change, change);
    if (c.coverage > 0.0) {
      const double proxy_change = mean_difference(proxy, off_proxy);
      std::printf("%-12s the proxy's change %.5f\n", c.name, proxy_change);
      EXPECT_GT(change, 2e-4) << "the tool hardly acts on the card";
      EXPECT_NEAR(proxy_change, change, c.coverage * change);
      continue;
    }
    EXPECT_GT(change, 0.002) << "the tool hardly acts on the card";
    EXPECT_LE(d, c.share * change);
    if (c.glow) {
      const std::vector<double> full_profile = glow_profile(full, off_full);
      const std::vector<double> proxy_profile = glow_profile(proxy, off_proxy);
      double apart = 0.0, total = 0.0;
      for (size_t ring = 0; ring < full_profile.size(); ++ring) {
        apart += std::fabs(proxy_profile[ring] - full_profile[ring]);
        total += std::fabs(full_profile[ring]);
      }
      const int full_half = half_width(full_profile);
      const int proxy_half = half_width(proxy_profile);
      std::printf("%-12s glow halves at ring %d (full) and %d (proxy) of %zu, profiles %.1f %% apart\n", c.name,
                  full_half, proxy_half, full_profile.size(), 100.0 * apart / total);
      ASSERT_GT(total, 0.0);
      EXPECT_LE(apart / total, c.profile);
      EXPECT_LE(std::abs(proxy_half - full_half), std::max(1, full_half / 8));
    }
  }
}

// Where a flat frame's colour shows through the overscan along the middle row and the middle column: the
// picture's left, right, top and bottom edges as shares of the frame's width and height.
struct Span {
  double left = 0, right = 0, top = 0, bottom = 0;
};

Span picture_span(const FloatImage& image, const float colour[3]) {
  const auto shows = [&](int x, int y) {
    const float* p = image.at(x, y);
    return std::fabs(p[0] - colour[0]) < 0.03f && std::fabs(p[1] - colour[1]) < 0.03f &&
           std::fabs(p[2] - colour[2]) < 0.03f;
  };
  int left = image.width, right = -1, top = image.height, bottom = -1;
  for (int x = 0; x < image.width; ++x) {
    if (shows(x, image.height / 2)) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  for (int y = 0; y < image.height; ++y) {
    if (shows(image.width / 2, y)) {
      top = std::min(top, image.height - 1 - y);
      bottom = std::max(bottom, image.height - 1 - y);
    }
  }
  const double w = image.width, h = image.height;
  return {left / w, (right + 1) / w, top / h, (bottom + 1) / h};
}

TEST(ProxyGeometry, the_overscan_frames_the_picture_alike_at_every_output_width) {
  const std::string dir = fresh_scratch_dir("framing").string();
  const float colour[3] = {0.2f, 0.8f, 0.3f};
  const std::vector<int> widths = {640, 1280, 1920, 2880, 4096};
  struct Setting {
    const char* name;
    std::vector<std::string> sets;
  };
  const std::vector<Setting> settings = {
      {"zoomed_out", {"overscanEnabled=true", "overscanLensZoom=0"}},
      {"half_zoom_offset", {"overscanEnabled=true", "overscanLensZoom=50", "overscanLensOffsetX=20"}},
  };
  std::vector<HostCall> calls;
  std::vector<std::string> names;
  for (const int width : widths) {
    const int height = width * 9 / 16;
    const std::string input = dir + "/flat_" + std::to_string(width) + ".exr";
    korvesta::ofxhost::writeImage(input, [&] {
      FloatImage image(width, height);
      for (size_t i = 0; i < image.pixels.size(); i += 4) {
        std::copy(colour, colour + 3, image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
        image.pixels[i + 3] = 1.0f;
      }
      return image;
    }());
    for (const Setting& setting : settings) {
      const std::string name = std::string(setting.name) + "_" + std::to_string(width);
      std::vector<std::string> arguments = alone(setting.sets);
      arguments.insert(arguments.end(), {"--input", input, "--output", dir + "/" + name + ".exr"});
      calls.push_back(host_call(dir, name, arguments));
      names.push_back(name);
    }
  }
  const std::vector<HostRun> runs = korvesta::test::run_hosts(calls, 2);
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_EQ(runs[i].exit_code, 0) << names[i] << "\n" << runs[i].errors;
  }
  for (size_t s = 0; s < settings.size(); ++s) {
    SCOPED_TRACE(settings[s].name);
    std::vector<Span> spans;
    for (size_t w = 0; w < widths.size(); ++w) {
      spans.push_back(picture_span(korvesta::ofxhost::readImage(dir + "/" + names[w * settings.size() + s] + ".exr"),
                                   colour));
      const Span& p = spans.back();
      std::printf("%-16s %4d px: picture from %.4f to %.4f across, %.4f to %.4f down\n", settings[s].name, widths[w],
                  p.left, p.right, p.top, p.bottom);
    }
    // The 1920-wide frame is the reference; the picture shows there, inside the frame.
    const Span& reference = spans[2];
    ASSERT_LT(reference.left, reference.right);
    ASSERT_LT(reference.top, reference.bottom);
    EXPECT_GT(reference.right - reference.left, 0.1);
    for (size_t w = 0; w < widths.size(); ++w) {
      SCOPED_TRACE(widths[w]);
      // One pixel of either frame's width (or height).
      const double across = 1.0 / widths[w] + 1.0 / 1920.0;
      const double down = 1.0 / (widths[w] * 9 / 16) + 1.0 / 1080.0;
      EXPECT_NEAR(spans[w].left, reference.left, across);
      EXPECT_NEAR(spans[w].right, reference.right, across);
      EXPECT_NEAR(spans[w].top, reference.top, down);
      EXPECT_NEAR(spans[w].bottom, reference.bottom, down);
    }
  }
}

}  // namespace
