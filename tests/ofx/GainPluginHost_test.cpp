// The test plug-in through the project's own host: description, parameters, host behaviours and renders in host
// memory and with OpenCL, compared with a scalar reference of the plug-in's rule.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <string>

#include "korvesta/ofxhost/Host.h"
#include "korvesta/ofxhost/Isolation.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"

namespace {

using korvesta::ofxhost::FloatImage;
using korvesta::ofxhost::Host;
using korvesta::ofxhost::HostError;
using korvesta::ofxhost::HostOptions;
using korvesta::ofxhost::Instance;
using korvesta::ofxhost::RenderOptions;

// The build supplies this path as a macro. The discovery tests also expect the host to arrive at
// exactly this path, so both must spell it alike.
constexpr const char* kBundle = KORVESTA_TEST_GAIN_BUNDLE;

// Test image whose values depend on position, so that a renderer reading the wrong row, column or
// component gives visibly different numbers. Red runs from 0 up to just below 1 across x, and
// green does the same across y.
FloatImage ramp(int width, int height) {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = static_cast<float>(x) / width;
      p[1] = static_cast<float>(y) / height;
      // The remainder jumps between neighbours instead of rising smoothly. For x = 2, y = 1 it is
      // 17 % 11 = 6, which gives 0.25 + 3/11, about 0.523.
      p[2] = 0.25f + 0.5f * static_cast<float>((x * 7 + y * 3) % 11) / 11.0f;
      // Alpha is 0.5 in even columns and 1.0 in odd ones, so a plug-in that wrote a constant alpha
      // would fail the comparison.
      p[3] = 0.5f + 0.5f * static_cast<float>(x % 2);
    }
  }
  return image;
}

// Shared by apply(), which sends the values to the plug-in, and reference(), which computes the
// expected pixels. The tests fill it by position, as in {2.0, false, 0, true, 0}, so reordering
// the fields or inserting one in the middle changes the meaning of those lists. The defaults leave
// a picture unchanged.
struct Settings {
  double gain = 1.0;
  bool invert = false;
  // 0 means all three colours; 1, 2 and 3 select red, green or blue.
  int channel = 0;
  bool offset = false;
  int border = 0;  // full-resolution pixels
};

// The plug-in's rule, written out independently. x, y are image-relative; the window is image-relative too.
FloatImage reference(const FloatImage& src, const Settings& s, const RenderOptions& o) {
  // Pixels outside the render window keep the fill value, which lets the comparison catch a
  // plug-in that writes beyond its window.
  FloatImage out(src.width, src.height, o.outputFill);
  // The border scales separately per axis, and lround takes halves away from zero: 4 pixels at
  // scale 0.25 become 1, and 3 pixels at scale 0.5 become 2.
  const int bx = static_cast<int>(std::lround(s.border * o.renderScaleX));
  const int by = static_cast<int>(std::lround(s.border * o.renderScaleY));
  OfxRectI window{0, 0, src.width, src.height};
  // The render window shares the coordinate system of the bounds, so the bounds origin is
  // subtracted to index the image. With bounds at (7, 3), the window {10, 5, 30, 17} becomes {3,
  // 2, 23, 14}; the upper ends are exclusive. Nothing here clips the window, so a test must pass
  // one that lies within the image.
  if (o.renderWindow) {
    window = {o.renderWindow->x1 - o.boundsX, o.renderWindow->y1 - o.boundsY, o.renderWindow->x2 - o.boundsX,
              o.renderWindow->y2 - o.boundsY};
  }
  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      const float* in = src.at(x, y);
      float* p = out.at(x, y);
      // The border is measured from the edges of the image, not of the window. In a 33 pixel wide
      // image with bx = 4, columns 0 to 3 and 29 to 32 belong to it.
      const bool inBorder = x < bx || x >= src.width - bx || y < by || y >= src.height - by;
      for (int c = 0; c < 3; ++c) {
        float v = in[c];
        if (s.channel == 0 || s.channel == c + 1) {
          // Offset mode adds the distance of the gain from 1, so a gain of 1.0 is neutral in both
          // modes and a gain of 2.0 adds 1.0.
          v = s.offset ? v + static_cast<float>(s.gain - 1.0) : v * static_cast<float>(s.gain);
        }
        // Inversion follows the gain and covers all three colours, including those the channel
        // setting left alone. With gain 0.5 on green, a green of 0.6 becomes 0.3 and then 0.7,
        // while a red of 0.6 becomes 0.4.
        if (s.invert) {
          v = 1.0f - v;
        }
        // The border replaces the finished colour, so it stays black even when the picture is
        // inverted.
        p[c] = inBorder ? 0.0f : v;
      }
      // Alpha passes through unchanged, inside the border as well.
      p[3] = in[3];
    }
  }
  return out;
}

// The ASSERT macros return from this helper but not from the test that called it, so a test goes
// on after a size mismatch. The size checks come first because the loop uses one index for both
// pixel arrays.
void expectImagesNear(const FloatImage& actual, const FloatImage& expected, float tolerance) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  int mismatches = 0;
  // Reporting stops after five mismatches, so a wholly wrong image does not flood the log.
  for (size_t i = 0; i < actual.pixels.size() && mismatches < 5; ++i) {
    // The negated comparison makes a NaN count as a mismatch, since any comparison with NaN is
    // false; a plain "greater than" would let it pass.
    if (!(std::fabs(actual.pixels[i] - expected.pixels[i]) <= tolerance)) {
      // Four floats make a pixel. In an image 33 wide, index 141 is pixel 35, so it is reported as
      // (2, 1), component 1.
      const size_t pixel = i / 4;
      ADD_FAILURE() << "pixel (" << pixel % actual.width << ", " << pixel / actual.width << ") component " << i % 4
                    << ": " << actual.pixels[i] << " vs " << expected.pixels[i];
      ++mismatches;
    }
  }
}

// Sends every field, including those at their defaults, through the same call as a user edit. The
// mode goes out as its string value; the test with an OFX 1.4 host that sets the mode directly
// passes an index instead.
void apply(Instance& instance, const Settings& s) {
  instance.setParam("gain", s.gain);
  instance.setParam("invert", s.invert);
  instance.setParam("channel", s.channel);
  instance.setParam("mode", std::string(s.offset ? "offset" : "multiply"));
  instance.setParam("border", s.border);
}

// Both the id and the whole text must match exactly. How often or when the message came plays no
// part; messageIndex() serves for order.
bool hasMessage(const Host& host, const std::string& id, const std::string& text) {
  for (const auto& message : host.messages()) {
    if (message.id == id && message.text == text) {
      return true;
    }
  }
  return false;
}

// Position of the first match, or the number of messages when there is none. Callers must rule out
// that end value before they compare two positions.
size_t messageIndex(const Host& host, const std::string& id, const std::string& text) {
  for (size_t i = 0; i < host.messages().size(); ++i) {
    if (host.messages()[i].id == id && host.messages()[i].text == text) {
      return i;
    }
  }
  return host.messages().size();
}

// Load, describe and create, in that order and with one context for the last two steps. The host
// stays with the caller; the tests declare it before the instance, so the instance is destroyed
// first.
std::unique_ptr<Instance> start(Host& host, const std::string& context = kOfxImageEffectContextFilter) {
  host.loadBundle(kBundle);
  host.describe(context);
  return host.createInstance(context);
}

// Looks in the filter context, which must have been described before. An unknown name gives a JSON
// null, which equals none of the values the tests expect.
nlohmann::json paramEntry(const nlohmann::json& description, const std::string& name) {
  for (const auto& param : description["contexts"][kOfxImageEffectContextFilter]["params"]) {
    if (param["name"] == name) {
      return param;
    }
  }
  return nullptr;
}

TEST(GainPluginDescription, dump_lists_clips_pages_and_parameters_with_types_defaults_and_ranges) {
  Host host;
  host.loadBundle(kBundle);
  // Called without a context, yet the checks below read the filter entry, so the default has to
  // cover that context.
  host.describe();
  const nlohmann::json d = host.descriptionJson();
  EXPECT_EQ(d["plugin"]["identifier"], "com.korvesta.test.Gain");
  EXPECT_EQ(d["plugin"]["versionMajor"], 1);
  EXPECT_EQ(d["plugin"]["versionMinor"], 2);
  EXPECT_EQ(d["descriptor"]["label"], "Korvesta Test Gain");
  EXPECT_EQ(d["descriptor"]["grouping"], "Korvesta/Test");
  EXPECT_EQ(d["descriptor"]["pixelDepths"], nlohmann::json::array({kOfxBitDepthFloat}));
  EXPECT_EQ(d["descriptor"]["properties"][kOfxImageEffectPropOpenCLRenderSupported], "true");
  EXPECT_EQ(d["descriptor"]["version"], nlohmann::json::array({1, 2, 0, 7}));
  const nlohmann::json& filter = d["contexts"][kOfxImageEffectContextFilter];
  // An ASSERT, because the next lines index into the array; the page count below is guarded for
  // the same reason.
  ASSERT_EQ(filter["clips"].size(), 2u);
  EXPECT_EQ(filter["clips"][0]["name"], "Source");
  EXPECT_EQ(filter["clips"][1]["name"], "Output");
  EXPECT_EQ(filter["pageOrder"], nlohmann::json::array({"gainGroup"}));
  ASSERT_EQ(filter["pages"].size(), 1u);
  EXPECT_EQ(filter["pages"][0]["longLabel"], "Test Gain Controls");
  EXPECT_EQ(filter["pages"][0]["children"][0], "gain");

  const nlohmann::json gain = paramEntry(d, "gain");
  EXPECT_EQ(gain["type"], kOfxParamTypeDouble);
  EXPECT_EQ(gain["default"], 1.0);
  EXPECT_EQ(gain["min"], 0.0);
  EXPECT_EQ(gain["max"], 8.0);
  EXPECT_EQ(gain["displayMax"], 4.0);
  EXPECT_EQ(gain["doubleType"], kOfxParamDoubleTypeScale);
  EXPECT_EQ(gain["longLabel"], "Channel Gain");
  const nlohmann::json mode = paramEntry(d, "mode");
  EXPECT_EQ(mode["type"], kOfxParamTypeStrChoice);
  EXPECT_EQ(mode["default"], "multiply");
  EXPECT_EQ(mode["options"], nlohmann::json::array({"Multiply", "Offset"}));
  EXPECT_EQ(mode["optionValues"], nlohmann::json::array({"multiply", "offset"}));
  const nlohmann::json channel = paramEntry(d, "channel");
  // Four options give the valid indices 0 to 3, which is why a later test expects 7 to be refused.
  EXPECT_EQ(channel["options"].size(), 4u);
  // Option descriptions are added to the hint.
  EXPECT_NE(channel["hint"].get<std::string>().find("Blue: Blue channels"), std::string::npos);
  EXPECT_EQ(paramEntry(d, "center")["default"], nlohmann::json::array({0.5, 0.5}));
  EXPECT_EQ(paramEntry(d, "status")["secret"], 1);
  EXPECT_EQ(paramEntry(d, "resetButton")["type"], kOfxParamTypePushButton);
}

TEST(GainPluginDescription, general_context_defines_the_same_parameters) {
  Host host;
  host.loadBundle(kBundle);
  host.describe(kOfxImageEffectContextFilter);
  host.describe(kOfxImageEffectContextGeneral);
  const nlohmann::json d = host.descriptionJson();
  // Compares the number of parameters in the two contexts, not their names or types.
  EXPECT_EQ(d["contexts"][kOfxImageEffectContextGeneral]["params"].size(),
            d["contexts"][kOfxImageEffectContextFilter]["params"].size());
}

// Hosts differ; the plug-in must load, describe, take parameters and render under each of these.
TEST(GainPluginHosts, loads_and_renders_under_every_host_behaviour) {
  // Each lambda is called on the spot and changes a few fields of a default HostOptions, so every
  // entry states just how it departs from the default host.
  const struct {
    const char* name;
    HostOptions options;
  } hosts[] = {
      {"default", {}},
      {"ofx 1.4", [] { HostOptions o; o.ofx14 = true; return o; }()},
      {"ofx 1.4 refusing unknown properties", [] { HostOptions o; o.ofx14 = true; o.strictProperties = true; return o; }()},
      {"strict 1.5", [] { HostOptions o; o.strictProperties = true; return o; }()},
      {"never calls OfxSetHost, repeats Load and Describe", [] { HostOptions o; o.callSetHost = false; o.repeatLoadDescribe = true; return o; }()},
      {"nested user edits", [] { HostOptions o; o.nestedChangeNotifications = true; o.nestedChangesAsUserEdits = true; return o; }()},
  };
  const FloatImage source = ramp(24, 16);
  // Must agree with the parameters set by hand in the loop: gain 2.0 in offset mode adds 1.0 to
  // each colour. The other fields rely on the plug-in's own defaults being neutral.
  const Settings settings{2.0, false, 0, true, 0};
  for (const auto& entry : hosts) {
    SCOPED_TRACE(entry.name);
    Host host(entry.options);
    auto instance = start(host);
    instance->setParam("gain", 2.0);
    // A string choice is set by value even where the host shows it as a plain choice (index 1 = "offset").
    if (entry.options.ofx14) {
      // Checked before the value is set, since the type decides whether an index or a string has
      // to be passed.
      EXPECT_EQ(instance->paramType("mode"), kOfxParamTypeChoice);
      instance->setParam("mode", 1);
    } else {
      EXPECT_EQ(instance->paramType("mode"), kOfxParamTypeStrChoice);
      instance->setParam("mode", std::string("offset"));
    }
    RenderOptions options;
    const auto result = instance->render(source, options);
    expectImagesNear(result.output, reference(source, settings, options), 1e-6f);
    EXPECT_FALSE(hasMessage(host, "early", "change of status before construction ended"));
  }
}

TEST(GainPluginParams, a_user_edit_reaches_the_plugin_and_changes_the_render) {
  Host host;
  auto instance = start(host);
  const FloatImage source = ramp(20, 12);
  const Settings settings{0.5, true, 2, false, 0};
  apply(*instance, settings);
  // The number after the name is the reason for the change: 0 for a user edit, 1 for an edit by
  // the plug-in, as the test of nested edits shows.
  EXPECT_TRUE(hasMessage(host, "changed", "gain 0"));
  EXPECT_TRUE(hasMessage(host, "changed", "channel 0"));
  ASSERT_FALSE(instance->changes().empty());
  EXPECT_EQ(instance->changes().back().reason, kOfxChangeUserEdited);
  RenderOptions options;
  expectImagesNear(instance->render(source, options).output, reference(source, settings, options), 1e-6f);
  EXPECT_EQ(std::get<double>(instance->getParam("gain")), 0.5);
}

TEST(GainPluginParams, refused_values_and_unknown_names_are_reported) {
  Host host;
  auto instance = start(host);
  EXPECT_THROW(instance->setParam("mode", std::string("nonsense")), HostError);
  // An index outside the option list throws, unlike a number outside its range, which is clamped
  // further down.
  EXPECT_THROW(instance->setParam("channel", 7), HostError);
  EXPECT_THROW(instance->setParam("missing", 1.0), HostError);
  EXPECT_THROW(instance->setParamFromString("invert", "maybe"), HostError);
  instance->setParamFromString("mode", "Offset");  // a label stands for its value
  EXPECT_EQ(std::get<std::string>(instance->getParam("mode")), "offset");
  instance->setParam("gain", 100.0);  // clamped to the range
  EXPECT_EQ(std::get<double>(instance->getParam("gain")), 8.0);
}

TEST(GainPluginParams, string_choice_options_rebuilt_on_the_instance_map_values_under_both_hosts) {
  for (const bool ofx14 : {false, true}) {
    SCOPED_TRACE(ofx14 ? "OFX 1.4 host" : "OFX 1.5 host");
    HostOptions options;
    options.ofx14 = ofx14;
    Host host(options);
    auto instance = start(host);
    // The button leaves the instance with a third option, and with that option selected.
    instance->pressButton("refreshButton");
    EXPECT_TRUE(hasMessage(host, "refresh", "square 3 Square offset"));
    if (ofx14) {
      // The same choice reads back as its position in the list under OFX 1.4 and as its string
      // value under 1.5.
      EXPECT_EQ(std::get<int>(instance->getParam("mode")), 2);
    } else {
      EXPECT_EQ(std::get<std::string>(instance->getParam("mode")), "square");
    }
    EXPECT_EQ(instance->paramProperty("mode", kOfxParamPropChoiceOption),
              nlohmann::json::array({"Multiply", "Offset", "Square"}));
  }
}

TEST(GainPluginParams, animated_parameters_are_read_at_the_render_time) {
  Host host;
  auto instance = start(host);
  // The keys put gain 1.0 at time 0 and 3.0 at time 10, so a render at time 5 must see 2.0,
  // halfway between them. A plug-in that read the parameter at another time would get a different
  // gain.
  instance->setParamKey("gain", 0.0, 1.0);
  instance->setParamKey("gain", 10.0, 3.0);
  const FloatImage source = ramp(8, 8);
  RenderOptions options;
  options.time = 5.0;
  expectImagesNear(instance->render(source, options).output, reference(source, {2.0}, options), 1e-5f);
}

TEST(GainPluginParams, plugin_edits_are_notified_nested_with_the_configured_reason) {
  for (const bool asUserEdits : {false, true}) {
    SCOPED_TRACE(asUserEdits ? "as user edits" : "as plug-in edits");
    HostOptions options;
    options.nestedChangeNotifications = true;
    options.nestedChangesAsUserEdits = asUserEdits;
    Host host(options);
    auto instance = start(host);
    // Moves the gain away from its default first, so that the reset has something to change.
    instance->setParam("gain", 3.0);
    instance->pressButton("resetButton");
    EXPECT_EQ(std::get<double>(instance->getParam("gain")), 1.0);
    const auto& changes = instance->changes();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes.back().name, "gain");
    EXPECT_EQ(changes.back().reason, asUserEdits ? kOfxChangeUserEdited : kOfxChangePluginEdited);
    // A depth above 1 shows that the notification arrived while another one, here for the button,
    // was still being handled.
    EXPECT_GT(changes.back().depth, 1);
    EXPECT_TRUE(hasMessage(host, "changed", asUserEdits ? "gain 0" : "gain 1"));
  }
}

TEST(GainPluginParams, changes_during_construction_wait_until_the_instance_exists) {
  HostOptions options;
  options.nestedChangeNotifications = true;
  Host host(options);
  auto instance = start(host);
  // The constructor wrote "status"; the host notified at once, inside CreateInstance.
  ASSERT_FALSE(instance->changes().empty());
  EXPECT_EQ(instance->changes().front().name, "status");
  const size_t constructed = messageIndex(host, "constructed", "instance constructed");
  const size_t changed = messageIndex(host, "changed", "status 1");
  // A missing message yields the list size, so both positions are checked before their order means
  // anything.
  ASSERT_LT(constructed, host.messages().size());
  ASSERT_LT(changed, host.messages().size());
  // Although the host notified during creation, the plug-in must handle the change after its
  // constructor has finished.
  EXPECT_LT(constructed, changed);
  EXPECT_FALSE(hasMessage(host, "early", "change of status before construction ended"));
}

// A deferred change that fails is the plug-in's own error after the host was answered: the instance still
// comes into being and renders.
TEST(GainPluginParams, a_failing_change_during_construction_leaves_the_instance_usable) {
  // The variable is set just around start(). The check on start() is an EXPECT, so a failure still
  // reaches unsetenv and later tests in this process do not inherit the setting.
  setenv("KORVESTA_TEST_GAIN_STATUS_THROWS", "1", 1);
  HostOptions options;
  options.nestedChangeNotifications = true;
  Host host(options);
  std::unique_ptr<Instance> instance;
  EXPECT_NO_THROW(instance = start(host));
  unsetenv("KORVESTA_TEST_GAIN_STATUS_THROWS");
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(hasMessage(host, "changed", "status 1"));
  instance->setParam("gain", 2.0);
  expectImagesNear(instance->render(ramp(6, 6)).output, reference(ramp(6, 6), {2.0}, {}), 1e-6f);
}

// Layouts of the host's images the plug-in must honour: strides, row order, bounds, windows and scales.
TEST(GainPluginRender, host_memory_layouts_match_the_reference) {
  const FloatImage source = ramp(33, 21);
  // The border of 4 makes the render scale visible in the result; gain alone would look the same
  // at every scale.
  const Settings settings{1.5, false, 0, false, 4};
  struct Case {
    const char* name;
    RenderOptions options;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", {}});
  {
    RenderOptions o;
    // 12 bytes are three floats, so a row takes 540 bytes: still float-aligned, but no whole
    // number of 16-byte pixels. Code that steps rows in pixels goes wrong here.
    o.rowPaddingBytes = 12;
    cases.push_back({"padded rows", o});
  }
  {
    // Rows no longer start float-aligned: the host copies them bytewise.
    RenderOptions o;
    o.rowPaddingBytes = 2;
    cases.push_back({"rows padded by 2 bytes", o});
  }
  {
    RenderOptions o;
    // With a negative stride, each following row lies at a lower address, so the plug-in must step
    // with the signed value.
    o.negativeRowBytes = true;
    o.rowPaddingBytes = 32;
    cases.push_back({"negative row bytes", o});
  }
  {
    RenderOptions o;
    // The image then covers x from 100 to 132 and y from -40 to -20, so a plug-in that used these
    // coordinates as array indices would miss the pixels.
    o.boundsX = 100;
    o.boundsY = -40;
    cases.push_back({"non-zero bounds", o});
  }
  {
    RenderOptions o;
    o.boundsX = 7;
    o.boundsY = 3;
    o.renderWindow = OfxRectI{10, 5, 30, 17};
    // No rendered value can be negative here, as the source is not and the gain is positive, so an
    // untouched pixel is recognisable.
    o.outputFill = -2.0f;
    cases.push_back({"render window inside offset bounds", o});
  }
  {
    RenderOptions o;
    // Different scales per axis turn the border of 4 into 2 columns and 1 row, which exposes
    // swapped axes.
    o.renderScaleX = 0.5;
    o.renderScaleY = 0.25;
    cases.push_back({"render scale", o});
  }
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Host host;
    auto instance = start(host);
    apply(*instance, settings);
    const auto result = instance->render(source, entry.options);
    // Without this check, a plug-in that declared itself an identity would have the host copy the
    // source instead of rendering.
    EXPECT_FALSE(result.identity);
    expectImagesNear(result.output, reference(source, settings, entry.options), 1e-6f);
  }
}

TEST(GainPluginRender, layouts_beyond_the_int_range_of_ofx_are_refused) {
  // Bounds and row bytes reach the plug-in as int: these sums overflowed before.
  struct Case {
    const char* name;
    int boundsX;
    int rowPaddingBytes;
    const char* reason;
  };
  // The image is 4 by 3, so its right edge would be 2147483647 + 4 in the first case, and its row
  // 64 + 2147483647 bytes in the second. Both exceed a 32-bit int.
  const Case cases[] = {
      {"bounds offset at the int limit", 2147483647, 0, "bounds offset"},
      {"row padding at the int limit", 0, 2147483647, "row bytes"},
  };
  Host host;
  auto instance = start(host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options;
    options.boundsX = c.boundsX;
    options.rowPaddingBytes = c.rowPaddingBytes;
    // Written out instead of EXPECT_THROW because the text must name the right reason; a HostError
    // for some other cause fails the test.
    try {
      instance->render(ramp(4, 3), options);
      ADD_FAILURE() << "rendered";
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(GainPluginRender, identity_settings_let_the_host_copy_the_source) {
  Host host;
  auto instance = start(host);
  const FloatImage source = ramp(16, 9);
  RenderOptions options;
  // This value does not occur in the source, so any pixel the host failed to copy would show. The
  // tolerance of zero demands an exact copy.
  options.outputFill = 5.0f;
  const auto result = instance->render(source, options);
  EXPECT_TRUE(result.identity);
  expectImagesNear(result.output, source, 0.0f);
}

TEST(GainPluginRender, opencl_buffers_match_the_cpu_reference) {
  const FloatImage source = ramp(40, 24);
  const Settings settings{0.75, true, 1, false, 3};
  struct Case {
    const char* name;
    RenderOptions options;
  };
  std::vector<Case> cases;
  {
    RenderOptions o;
    o.openCL = true;
    cases.push_back({"plain", o});
  }
  {
    RenderOptions o;
    o.openCL = true;
    // 48 bytes are three whole pixels, so the stride is 688 bytes, or 43 pixels, for an image 40
    // wide.
    o.rowPaddingBytes = 48;
    o.boundsX = -5;
    o.boundsY = 9;
    // Relative to the bounds origin (-5, 9) this is {5, 3, 35, 21}, inside the 40 by 24 image.
    o.renderWindow = OfxRectI{0, 12, 30, 30};
    o.outputFill = 3.0f;
    // The border of 3 becomes 1.5 and rounds to 2, so the plug-in has to round halves as the
    // reference does.
    o.renderScaleX = 0.5;
    o.renderScaleY = 0.5;
    cases.push_back({"padded, offset, windowed, scaled", o});
  }
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Host host;
    auto instance = start(host);
    apply(*instance, settings);
    const auto result = instance->render(source, entry.options);
    expectImagesNear(result.output, reference(source, settings, entry.options), 1e-5f);
  }
}

TEST(GainPluginRender, opencl_is_not_offered_by_an_ofx14_host) {
  HostOptions options;
  options.ofx14 = true;
  Host host(options);
  auto instance = start(host);
  RenderOptions render;
  render.openCL = true;
  // The request must be refused; quietly rendering in host memory instead would fail this test.
  EXPECT_THROW(instance->render(ramp(4, 4), render), HostError);
}

TEST(GainPluginFailures, a_failing_action_is_reported_with_its_name_and_status) {
  Host host;
  auto instance = start(host);
  // The exception is caught by hand because its action, status and text are all checked.
  try {
    instance->pressButton("throwButton");
    FAIL() << "no error reported";
  } catch (const HostError& e) {
    EXPECT_EQ(e.action(), kOfxActionInstanceChanged);
    EXPECT_EQ(e.status(), kOfxStatFailed);
    EXPECT_NE(std::string(e.what()).find("OfxActionInstanceChanged returned kOfxStatFailed"), std::string::npos);
  }
  // The instance survives its failed action.
  instance->setParam("gain", 2.0);
  expectImagesNear(instance->render(ramp(6, 6)).output, reference(ramp(6, 6), {2.0}, {}), 1e-6f);
}

TEST(GainPluginFailures, a_crashing_plugin_fails_the_isolated_run_not_the_runner) {
  // Each callback builds its own host and instance, and the expectations stand outside, on the
  // returned result.
  const auto crashed = korvesta::ofxhost::runIsolated([] {
    Host host;
    auto instance = start(host);
    instance->pressButton("crashButton");
  });
  EXPECT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.signal, SIGABRT);

  const auto thrown = korvesta::ofxhost::runIsolated([] {
    Host host;
    host.loadBundle("/nonexistent/Missing.ofx.bundle");
  });
  EXPECT_FALSE(thrown.ok());
  // An exception leaving the callback is reported as exit code 1 with its text, in contrast to the
  // crash, which is reported by its signal.
  EXPECT_EQ(thrown.exitCode, 1);
  EXPECT_NE(thrown.message.find("not found"), std::string::npos);

  // The counterpart to the two failures: a callback that returns normally must count as a success.
  const auto fine = korvesta::ofxhost::runIsolated([] {
    Host host;
    auto instance = start(host);
    instance->setParam("gain", 2.0);
  });
  EXPECT_TRUE(fine.ok()) << fine.message;
}

TEST(GainPluginFailures, the_host_refuses_bad_handles_and_arguments_from_the_plugin) {
  Host host;
  auto instance = start(host);
  instance->pressButton("probeButton");
  // The adjacent literals join into one string that must match exactly, including the space at the
  // end of each piece. The statuses stand in the order the plug-in reports them, so a probe added
  // or moved there needs the same change here.
  EXPECT_TRUE(hasMessage(host, "probe",
                         "kOfxStatErrBadHandle kOfxStatErrUnknown kOfxStatErrValue kOfxStatErrBadIndex "
                         "kOfxStatErrValue kOfxStatErrBadHandle kOfxStatErrBadHandle kOfxStatErrUnsupported "
                         "fetch kOfxStatErrBadHandle"));
}

TEST(GainPluginFailures, bad_bundles_are_refused_with_a_reason) {
  Host host;
  EXPECT_THROW(host.loadBundle("/nonexistent/Missing.ofx.bundle"), HostError);
  Host other;
  // Describing needs a loaded bundle; this host has none.
  EXPECT_THROW(other.describe(), HostError);
}

}  // namespace

namespace {

TEST(GainPluginDiscovery, bundles_are_found_by_name_on_the_plugin_path) {
  const char* previous = std::getenv("OFX_PLUGIN_PATH");
  // Copied before the first setenv, which may invalidate the text that getenv returned. Afterwards
  // the old pointer is just compared with null, to tell an unset variable from an empty one.
  const std::string saved = previous != nullptr ? previous : "";
  // The missing directory comes first, so the search has to pass over it and go on to the next
  // entry.
  setenv("OFX_PLUGIN_PATH", (std::string("/nonexistent:") + KORVESTA_TEST_BUNDLES_DIR).c_str(), 1);
  const auto found = Host::findBundle("KorvestaTestGain");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, kBundle);
  EXPECT_FALSE(Host::findBundle("NoSuchBundle").has_value());
  Host host;
  // loadBundle takes a bare bundle name as well as a path, and must resolve it to the same bundle.
  host.loadBundle("KorvestaTestGain");
  EXPECT_EQ(host.plugin().bundlePath, kBundle);
  if (previous != nullptr) {
    setenv("OFX_PLUGIN_PATH", saved.c_str(), 1);
  } else {
    unsetenv("OFX_PLUGIN_PATH");
  }
}

TEST(GainPluginDiscovery, a_binary_exporting_ofxsethost_works_with_and_without_the_call) {
  const std::string bundle = std::string(KORVESTA_TEST_BUNDLES_DIR) + "/KorvestaTestGainSetHost.ofx.bundle";
  // Both runs must give the same picture, so the binary may not depend on the host making the
  // OfxSetHost call.
  for (const bool callSetHost : {true, false}) {
    SCOPED_TRACE(callSetHost ? "OfxSetHost called" : "OfxSetHost skipped");
    HostOptions options;
    options.callSetHost = callSetHost;
    Host host(options);
    host.loadBundle(bundle);
    host.describe();
    auto instance = host.createInstance();
    instance->setParam("gain", 2.0);
    expectImagesNear(instance->render(ramp(5, 5)).output, reference(ramp(5, 5), {2.0}, {}), 1e-6f);
  }
}

}  // namespace
