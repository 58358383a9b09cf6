// A whole host run of the plug-in (every tool built in) through the project's own host: fuzzed
// parameter edits, a fuzzed frame (any float bits: NaN, infinities, huge values) and fuzzed render
// options (row padding, bounds, render window, scale, OpenCL or host memory). Each run is one
// instance, edited and rendered once. A value or frame the host or plug-in refuses is a HostError;
// anything else must render a frame of the source's size.
//
// With KORVESTA_FUZZ_FINITE_OUTPUT=1 a non-finite output pixel counts as a finding as well, and
// with KORVESTA_FUZZ_ODD_ROWS=1 the row padding may be any byte count (rows not 4-byte aligned).
//
// Input: a count of parameter edits, each a parameter byte and its value, then the frame's size
// and render options, then its pixels.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "korvesta/ofxhost/Host.h"

namespace {

using namespace korvesta;

const char* const bundle_path =
    KORVESTA_FUZZ_BINARY_DIR "/bundles/KorvestaTessavoriaGrainOpenCLAllTools_x86_64_v7.ofx.bundle";

struct Plugin {
  std::unique_ptr<ofxhost::Host> host;
  std::vector<std::string> params;  // every parameter that takes a value or a press
};

Plugin& plugin() {
  static Plugin loaded = [] {
    Plugin made;
    fuzz::scratch();
    made.host = std::make_unique<ofxhost::Host>();
    made.host->loadBundle(bundle_path);
    made.host->describe();
    const auto instance = made.host->createInstance();
    for (const std::string& name : instance->paramNames()) {
      const std::string type = instance->paramType(name);
      if (type != "OfxParamTypePage" && type != "OfxParamTypeGroup") {
        made.params.push_back(name);
      }
    }
    made.host->clearMessages();
    return made;
  }();
  return loaded;
}

bool env_on(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '1';
}

std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

// The text of one edit of `name`, by its type.
std::string edit_text(ofxhost::Instance& instance, const std::string& name, fuzz::Input& input) {
  const std::string type = instance.paramType(name);
  if (type == "OfxParamTypeBoolean") {
    return (input.byte() & 1) != 0 ? "true" : "false";
  }
  if (type == "OfxParamTypeChoice" || type == "OfxParamTypeStrChoice") {
    const nlohmann::json options = instance.paramProperty(name, "OfxParamPropChoiceOption");
    const std::uint8_t pick = input.byte();
    if (options.is_array() && !options.empty() && pick < 250) {
      return options[pick % options.size()].get<std::string>();
    }
    return options.is_string() ? options.get<std::string>() : std::to_string(pick);
  }
  if (type == "OfxParamTypeInteger") {
    return std::to_string(input.value<std::int32_t>());
  }
  int count = 0;
  if (type == "OfxParamTypeDouble") count = 1;
  if (type == "OfxParamTypeDouble2D" || type == "OfxParamTypeInteger2D") count = 2;
  if (type == "OfxParamTypeRGB" || type == "OfxParamTypeDouble3D" || type == "OfxParamTypeInteger3D") count = 3;
  if (type == "OfxParamTypeRGBA") count = 4;
  if (count > 0) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      // Small steps most of the time, any float bits (NaN, infinities) otherwise.
      const std::uint8_t how = input.byte();
      const double value = how < 200 ? (static_cast<int>(input.byte()) - 64) / 8.0
                                     : static_cast<double>(input.value<float>());
      text += (i ? "," : "") + number_text(type.find("Integer") != std::string::npos ? std::trunc(value) : value);
    }
    return text;
  }
  return input.until('\0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  Plugin& loaded = plugin();
  fuzz::Input input(data, size);
  loaded.host->clearMessages();
  std::unique_ptr<ofxhost::Instance> instance;
  try {
    instance = loaded.host->createInstance();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "instance creation failed: %s\n", error.what());
    std::abort();
  }

  const int edits = input.byte() % 9;
  for (int i = 0; i < edits; ++i) {
    const std::string& name = loaded.params[input.byte() % loaded.params.size()];
    try {
      if (instance->paramType(name) == "OfxParamTypePushButton") {
        instance->pressButton(name);
      } else {
        instance->setParamFromString(name, edit_text(*instance, name, input));
      }
    } catch (const ofxhost::HostError&) {
      // A value the host refuses, or an edit the plug-in answered with a failure.
    }
  }

  const int width = 1 + input.byte() % 40;
  const int height = 1 + input.byte() % 40;
  ofxhost::RenderOptions options;
  const std::uint8_t flags = input.byte();
  options.openCL = (flags & 1) != 0;
  options.negativeRowBytes = !options.openCL && (flags & 2) != 0;
  if ((flags & 4) != 0) {
    const std::uint8_t padding = input.byte() % 32;
    options.rowPaddingBytes = env_on("KORVESTA_FUZZ_ODD_ROWS") ? padding : padding & ~3;
  }
  if ((flags & 8) != 0) {
    options.boundsX = input.value<std::int8_t>();
    options.boundsY = input.value<std::int8_t>();
  }
  if ((flags & 16) != 0) {
    const int x1 = options.boundsX + input.byte() % width;
    const int y1 = options.boundsY + input.byte() % height;
    options.renderWindow = OfxRectI{x1, y1, x1 + 1 + input.byte() % width, y1 + 1 + input.byte() % height};
  }
  if ((flags & 32) != 0) {
    options.renderScaleX = options.renderScaleY = 0.5;
  }
  options.time = input.byte() % 4;
  const bool raw_floats = (flags & 64) != 0;

  ofxhost::FloatImage source(width, height);
  for (float& value : source.pixels) {
    value = raw_floats ? input.value<float>() : input.byte() / 200.0f;
  }

  ofxhost::RenderResult result;
  try {
    result = instance->render(source, options);
  } catch (const ofxhost::HostError&) {
    // The plug-in refused the frame or the options with a failure status.
    return 0;
  }
  if (result.output.width != width || result.output.height != height ||
      result.output.pixels.size() != source.pixels.size()) {
    std::fprintf(stderr, "rendered %d x %d from %d x %d\n", result.output.width, result.output.height, width,
                 height);
    std::abort();
  }
  if (env_on("KORVESTA_FUZZ_FINITE_OUTPUT")) {
    for (const float value : result.output.pixels) {
      if (!std::isfinite(value)) {
        std::fprintf(stderr, "non-finite output pixel\n");
        std::abort();
      }
    }
  }
  return 0;
}
