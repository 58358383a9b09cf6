// The command line of the project's host (its main() under another name): fuzzed options, with
// every file name confined to the scratch folder and the bundle chosen by the harness. Bad options
// must end in the usage error (exit status 2) or a failed step (1), never a crash or undefined
// behaviour; most inputs only parse (the bundle does not exist), the rest render a small frame
// through the real plug-in.
//
// Input: byte 0 picks parse-only or a real run, the rest holds the arguments separated by NUL or
// line-feed bytes.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "korvesta/ofxhost/Image.h"

int korvesta_ofx_host_main(int argc, char** argv);

namespace {

using namespace korvesta;

const char* const bundle_path =
    KORVESTA_FUZZ_BINARY_DIR "/bundles/KorvestaTessavoriaGrainOpenCLAllTools_x86_64_v7.ofx.bundle";
const char* const binary_path = KORVESTA_FUZZ_BINARY_DIR
    "/bundles/KorvestaTessavoriaGrainOpenCLAllTools_x86_64_v7.ofx.bundle/Contents/Linux-x86-64/"
    "KorvestaTessavoriaGrainOpenCLAllTools_x86_64_v7.ofx";

const std::string& input_image() {
  static const std::string path = [] {
    const std::string made = fuzz::scratch() + "/frame.tif";
    ofxhost::FloatImage frame(12, 8);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      frame.pixels[i] = static_cast<float>(i % 37) / 36.0f;
    }
    ofxhost::writeImage(made, frame);
    return made;
  }();
  return path;
}

// Options whose value names a file (replaced by a scratch file) and the other options with a value.
const std::set<std::string> file_options = {"--describe-json", "--input", "--output"};
const std::set<std::string> value_options = {"--context",       "--plugin-index",   "--set",
                                             "--press",         "--frames",         "--time",
                                             "--render-scale",  "--row-padding",    "--bounds-offset",
                                             "--render-window", "--threads"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input_image();
  // Every run loads and unloads the plug-in; its coverage counters are registered with the fuzzer
  // when it is first loaded, so it must stay mapped after the host's dlclose.
  if (!::dlopen(binary_path, RTLD_NOW | RTLD_NODELETE)) {
    std::fprintf(stderr, "cannot load %s: %s\n", binary_path, ::dlerror());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::trim_logs();
  fuzz::Input input(data, size);
  const bool real_run = (input.byte() & 7) == 0;
  std::vector<std::string> fuzzed;
  while (input.remaining() > 0 && fuzzed.size() < 24) {
    std::string word = input.until('\0');
    // A line feed also separates, so that text seeds read naturally.
    std::size_t start = 0;
    for (std::size_t end = word.find('\n'); end != std::string::npos; end = word.find('\n', start)) {
      fuzzed.push_back(word.substr(start, end - start));
      start = end + 1;
    }
    fuzzed.push_back(word.substr(start));
  }

  std::vector<std::string> args = {"korvesta-ofx-host"};
  for (std::size_t i = 0; i < fuzzed.size(); ++i) {
    const std::string& word = fuzzed[i];
    if (word == "--help" || word == "-h") {
      continue;  // prints the usage and exits the process
    }
    if (file_options.count(word) != 0) {
      args.push_back(word);
      if (i + 1 < fuzzed.size()) {
        ++i;
        args.push_back(word == "--input" ? input_image() : fuzz::scratch() + (word == "--output" ? "/out.tif" : "/d.json"));
      }
    } else if (value_options.count(word) != 0) {
      args.push_back(word);
      if (i + 1 < fuzzed.size()) {
        std::string value = fuzzed[++i];
        // Many frames only make the run long, which tells nothing about the host.
        if (word == "--frames" && value.size() > 1) {
          value = "2";
        }
        args.push_back(value);
      }
    } else if (!word.empty() && word[0] == '-') {
      args.push_back(word);
    }
    // Other words would name the bundle or binary to load; the harness gives that.
  }
  args.push_back(real_run ? bundle_path : fuzz::scratch() + "/missing.ofx.bundle");

  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const int status = korvesta_ofx_host_main(static_cast<int>(args.size()), argv.data());
  if (status < 0 || status > 2) {
    std::fprintf(stderr, "host answered exit status %d\n", status);
    std::abort();
  }
  return 0;
}
