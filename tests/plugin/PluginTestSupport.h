#pragma once
// Shared pieces of the plug-in tests: bundle paths, generated frames and host message lookups.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ChildEnvironment.h"
#include "korvesta/ofxhost/Host.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"

namespace plugin_test {

inline constexpr const char* product_bundle = KORVESTA_GRAIN_BUNDLE;
inline constexpr const char* all_tools_bundle = KORVESTA_GRAIN_ALL_TOOLS_BUNDLE;
inline constexpr const char* recorder_bundle = KORVESTA_GRAIN_RECORDER_BUNDLE;

using korvesta::ofxhost::FloatImage;
using korvesta::ofxhost::Host;
using korvesta::ofxhost::Instance;

// Smooth colour ramps with alpha stripes, values inside 0..1.
inline FloatImage ramp(int width, int height) {
  FloatImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = 0.1f + 0.8f * static_cast<float>(x) / static_cast<float>(width);
      p[1] = 0.1f + 0.8f * static_cast<float>(y) / static_cast<float>(height);
      p[2] = 0.3f + 0.4f * static_cast<float>((x + y) % 7) / 7.0f;
      p[3] = (x % 3 == 0) ? 0.5f : 1.0f;
    }
  }
  return image;
}

inline std::unique_ptr<Instance> start(Host& host, const std::string& bundle,
                                       const std::string& context = kOfxImageEffectContextFilter) {
  host.loadBundle(bundle);
  host.describe(context);
  return host.createInstance(context);
}

inline size_t count_messages(const Host& host, const std::string& type, const std::string& text) {
  size_t count = 0;
  for (const auto& message : host.messages()) {
    if (message.type == type && message.text == text) {
      ++count;
    }
  }
  return count;
}

inline nlohmann::json param_entry(const nlohmann::json& description, const std::string& name,
                                  const std::string& context = kOfxImageEffectContextFilter) {
  for (const auto& param : description["contexts"][context]["params"]) {
    if (param["name"] == name) {
      return param;
    }
  }
  return nullptr;
}

// Largest difference of the colour channels inside the window; alpha must match exactly.
inline float max_colour_difference(const FloatImage& a, const FloatImage& b, int x1, int y1, int x2, int y2) {
  float worst = 0.0f;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float d = std::fabs(a.at(x, y)[c] - b.at(x, y)[c]);
        worst = std::isfinite(d) ? std::max(worst, d) : INFINITY;
      }
    }
  }
  return worst;
}

// A run of the project's host program.
struct HostRun {
  int exit_code = -1;  // -1 when it did not start or did not exit normally
  std::string errors;  // what it wrote to stderr (the host messages among it)
};

// Starts the host program on `bundle` with an argument vector (no shell). `environment` changes the
// child's environment only: a value sets the variable, no value removes it. stderr goes through
// `stderr_path`.
inline HostRun run_host(const std::string& bundle, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::optional<std::string>>& environment,
                        const std::string& stderr_path) {
  std::vector<std::string> argv{KORVESTA_OFX_HOST_EXE, bundle};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = korvesta::test::child_environment(environment);
  std::vector<char*> argp = korvesta::test::exec_pointers(argv);
  std::vector<char*> envp = korvesta::test::exec_pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  HostRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  std::ifstream errors(stderr_path);
  run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace plugin_test
