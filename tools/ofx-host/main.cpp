// korvesta-ofx-host: loads an OFX image-effect bundle, describes it, sets parameters and renders still images.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/ofxhost/Host.h"

namespace {

// Goes to stdout for --help and to stderr after a usage error, through fputs or as a "%s"
// argument, so a percent sign in the text needs no escaping. The limits quoted here are plain
// text, separate from the checks in parse(): a changed range, such as that of --time or
// --render-scale, has to be changed in both places.
constexpr const char* kUsage = R"(usage: korvesta-ofx-host [options] <bundle folder | binary | bundle name>

  --context filter|general      context to describe and instantiate (default filter)
  --plugin-index N              plug-in of the binary to use (default 0)
  --describe-json FILE          write the description (clips, pages, parameters) as JSON; '-' for stdout
  --set NAME=VALUE              set a parameter as a user edit (repeatable, applied in order)
  --press NAME                  press a push button (repeatable, after the --set options)
  --params-json FILE            write the instance's parameters after the sets, presses and render (value
                                at --time, secret, enabled, options, key count) as JSON; '-' for stdout
  --input FILE                  source image (PNG, TIFF, EXR)
  --output FILE                 rendered image (.png 16-bit, .tif/.tiff/.exr float); "{frame}" in the name
                                writes every frame (replaced by its time), "{instance}" names the instance
  --frames N                    render N frames at times 0..N-1 (the last one is written; default 1)
  --instances N                 N instances, each with the sets and presses, each rendering its own
                                --frames frames on a thread of its own at the same time (instance K at
                                times T+K*N'..T+K*N'+N'-1 for --frames N' and --time T); with N > 1
                                --output names "{instance}"
  --edit NAME=VALUE             while the instances render, an editing thread sets this parameter as a
                                user edit, as a host's interface thread does (repeatable; the edits are
                                applied in order, round after round, until every render is done)
  --edited-instances K          the editing thread edits instances 0..K-1 only (default all)
  --edit-rounds R               the editing thread applies the edits at least R rounds (default 1)
  --time T                      time of the first frame, from -16777216 to 16777216 (default 0)
  --opencl                      render through the host's OpenCL queue and buffers
  --new-queue-per-frame         with --opencl, hand over a new command queue for every render (the
                                one before released)
  --ofx14                       behave as an OFX 1.4 host (no string choices, no OpenCL render)
  --no-animation                behave as a host whose parameters never animate (key calls, copies and
                                edit blocks answer kOfxStatErrMissingHostFeature)
  --strict-properties           refuse descriptor properties the host does not know
  --report-unknown-params       print every parameter the plug-in asks for and did not define
  --no-set-host                 never call the binary's OfxSetHost
  --repeat-load                 send Load and Describe twice
  --nested-changes              notify parameter changes made by the plug-in at once (nested)
  --nested-user-edits           ... and mark them as user edits
  --render-scale S[,SY]         render scale, above 0 and at most 1 (default 1)
  --row-padding BYTES           extra bytes at the end of each image row
  --negative-row-bytes          store image rows top-down (negative row bytes)
  --bounds-offset X,Y           pixel position of the images' bottom-left corner
  --render-window X1,Y1,X2,Y2   render window in pixels (default the whole image)
  --strips N                    render each frame as N row strips (N render windows) and stitch them
  --source-window-only          hand over only the render window's part of the source, whatever region
                                the plug-in asks for (as a host that crops its inputs to the window)
  --threads N                   most threads of the multi-thread suite
  --timing                      print milliseconds per rendered frame (and per strip with --strips), and
                                the peak resident memory once the output is written
  --resident                    print the process's resident memory after every rendered frame
Messages of the plug-in are printed to stderr; the exit status is 0 only when every step succeeded.
)";

// Filled by parse() and then read by the rest of the tool. The sets, edits and presses are vectors
// rather than maps because their order on the command line is the order of application and a name
// may come twice: "--set a=1 --set a=2" sends two user edits and ends at 2. The time in render is
// not the one used, since renderFrames() overwrites it for each frame.
struct Arguments {
  std::string bundle;
  std::string context = "OfxImageEffectContextFilter";
  int pluginIndex = 0;
  std::string describeJson;
  std::string paramsJson;
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<std::string> presses;
  std::string input;
  std::string output;
  int frames = 1;
  int strips = 1;
  int instances = 1;
  std::vector<std::pair<std::string, std::string>> edits;
  // -1 stands for "not given" until parse() ends, where it becomes the instance count. The option
  // itself accepts 0 as its lowest value, so a user's 0 (edit none) stays distinct from the
  // default.
  int editedInstances = -1;  // every instance
  int editRounds = 1;
  double time = 0;
  bool timing = false;
  bool resident = false;
  korvesta::ofxhost::HostOptions host;
  korvesta::ofxhost::RenderOptions render;
};

// A decimal number option value: the whole text is one finite number within [low, high] (no "nan", "inf",
// or 1e300); anything else is a usage error.
double decimal(const std::string& text, const char* option, double low, double high, const char* range) {
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and skips neither spaces nor a leading plus, so " 1" and "+1"
  // are refused. It stops at the first character that doesn't fit, which is why stop must equal
  // end: "0.5x" parses as 0.5 but leaves the x behind.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The isfinite test is needed beside the range test, because from_chars accepts "nan" and both
  // comparisons with a NaN are false, which would let it through.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < low || value > high) {
    throw std::invalid_argument(std::string(option) + " takes numbers " + range + ", not '" + text + "'");
  }
  return value;
}

// The render scale: one number for both axes or two comma-separated ones, each in (0, 1].
std::vector<double> renderScale(const std::string& text) {
  // The text is split at the first comma only. A third number therefore stays in the second part,
  // and decimal() refuses it: "0.5,0.25,1" gives "0.5" and "0.25,1". A trailing comma gives an
  // empty second part, refused as well.
  const size_t comma = text.find(',');
  const std::vector<std::string> parts =
      comma == std::string::npos ? std::vector<std::string>{text}
                                 : std::vector<std::string>{text.substr(0, comma), text.substr(comma + 1)};
  std::vector<double> values;
  for (const std::string& part : parts) {
    values.push_back(decimal(part, "--render-scale", 0, 1, "above 0 and at most 1"));
    // The range of decimal() includes its lower end, so 0 passes there and has to be turned away
    // here to keep the scale strictly positive.
    if (!(values.back() > 0)) {
      throw std::invalid_argument("--render-scale takes numbers above 0 and at most 1, not '" + part + "'");
    }
  }
  return values;
}

// An integer option value: digits with an optional minus sign, within [low, high]; anything else is a usage error.
long long integer(const std::string& text, const char* option, long long low, long long high) {
  // Parsed as long long, so that a number too large for int is still read and then refused by the
  // range check; one too large even for long long comes back as an error code. Callers narrow the
  // result with a cast, which loses nothing as long as the high they pass fits the target type.
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) {
    throw std::invalid_argument(std::string(option) + " takes integers from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

// `count` comma-separated integers, each within [low, high].
std::vector<int> integers(const std::string& text, size_t count, const char* option, int low, int high) {
  // Starts with one empty part, and each comma opens another, so there is always one part more
  // than there are commas. "1,,2" gives three parts, the middle one empty: it either fails the
  // count or is refused by integer(). Empty fields are thus never dropped silently.
  std::vector<std::string> parts{""};
  for (const char c : text) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  if (parts.size() != count) {
    throw std::invalid_argument(std::string(option) + " takes " + std::to_string(count) + " integers");
  }
  std::vector<int> values;
  for (const std::string& part : parts) {
    values.push_back(static_cast<int>(integer(part, option, low, high)));
  }
  return values;
}

// Frame times stay within 2^24, where a float (as the plug-in may hold a time) still tells every whole frame
// from the next.
constexpr double kMaxTime = 1 << 24;

// Image positions stay far inside int, so that a position plus an image size never overflows.
constexpr int kMaxPosition = 1 << 28;

// Text other than the two short names passes through unchanged, so a full OFX context name can be
// given too. No check happens here; a context the plug-in doesn't support shows up only once the
// host describes it.
std::string contextName(const std::string& text) {
  if (text == "filter") return "OfxImageEffectContextFilter";
  if (text == "general") return "OfxImageEffectContextGeneral";
  return text;
}

// Walks the arguments once, then checks the combinations that can't be judged until all options
// are known. Problems are thrown as exceptions, which main() turns into the usage text and exit
// status 2. An option given twice keeps its last value, except --set, --edit and --press, which
// accumulate.
Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Takes the next argument and moves the loop's own index past it, so it must be called exactly
    // once per option that has a value. The argument is taken whatever it looks like, which is
    // what lets "--time -5" and "--describe-json -" work although both values begin with a dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        throw std::invalid_argument(option + " needs a value");
      }
      return argv[++i];
    };
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (option == "--context") {
      args.context = contextName(value());
    } else if (option == "--plugin-index") {
      args.pluginIndex = static_cast<int>(integer(value(), "--plugin-index", 0, 1 << 20));
    } else if (option == "--describe-json") {
      args.describeJson = value();
    } else if (option == "--params-json") {
      args.paramsJson = value();
    } else if (option == "--set" || option == "--edit") {
      const std::string text = value();
      const auto equals = text.find('=');
      // Only the first equals sign separates, so a value may hold more of them: "expr=a=b" sets
      // expr to "a=b". An empty name is refused, while an empty value ("name=") is let through and
      // left to the parameter's own parsing.
      if (equals == std::string::npos || equals == 0) {
        throw std::invalid_argument(option + " takes NAME=VALUE");
      }
      (option == "--set" ? args.sets : args.edits).emplace_back(text.substr(0, equals), text.substr(equals + 1));
    } else if (option == "--instances") {
      args.instances = static_cast<int>(integer(value(), "--instances", 1, 256));
    } else if (option == "--edited-instances") {
      args.editedInstances = static_cast<int>(integer(value(), "--edited-instances", 0, 256));
    } else if (option == "--edit-rounds") {
      args.editRounds = static_cast<int>(integer(value(), "--edit-rounds", 1, 1 << 20));
    } else if (option == "--press") {
      args.presses.push_back(value());
    } else if (option == "--input") {
      args.input = value();
    } else if (option == "--output") {
      args.output = value();
    } else if (option == "--frames") {
      args.frames = static_cast<int>(integer(value(), "--frames", 1, 1 << 24));
    } else if (option == "--time") {
      args.time = decimal(value(), "--time", -kMaxTime, kMaxTime, "from -16777216 to 16777216");
    } else if (option == "--opencl") {
      args.render.openCL = true;
    } else if (option == "--new-queue-per-frame") {
      args.render.newQueuePerRender = true;
    } else if (option == "--ofx14") {
      args.host.ofx14 = true;
    } else if (option == "--no-animation") {
      args.host.noAnimation = true;
    } else if (option == "--strict-properties") {
      args.host.strictProperties = true;
    } else if (option == "--report-unknown-params") {
      args.host.reportUnknownParams = true;
    } else if (option == "--no-set-host") {
      args.host.callSetHost = false;
    } else if (option == "--repeat-load") {
      args.host.repeatLoadDescribe = true;
    } else if (option == "--nested-changes") {
      args.host.nestedChangeNotifications = true;
    } else if (option == "--nested-user-edits") {
      // Switches the nested notifications on as well, because the user-edit mark only says how
      // such a notification is labelled and would have nothing to act on alone.
      args.host.nestedChangeNotifications = true;
      args.host.nestedChangesAsUserEdits = true;
    } else if (option == "--render-scale") {
      const auto v = renderScale(value());
      args.render.renderScaleX = v[0];
      // A single number serves both axes: "0.5" gives 0.5 by 0.5, while "0.5,1" halves the width
      // only.
      args.render.renderScaleY = v.size() > 1 ? v[1] : v[0];
    } else if (option == "--row-padding") {
      args.render.rowPaddingBytes = static_cast<int>(integer(value(), "--row-padding", 0, 1 << 20));
    } else if (option == "--negative-row-bytes") {
      args.render.negativeRowBytes = true;
    } else if (option == "--bounds-offset") {
      const auto v = integers(value(), 2, "--bounds-offset", -kMaxPosition, kMaxPosition);
      args.render.boundsX = v[0];
      args.render.boundsY = v[1];
    } else if (option == "--render-window") {
      const auto v = integers(value(), 4, "--render-window", -kMaxPosition, kMaxPosition);
      args.render.renderWindow = OfxRectI{v[0], v[1], v[2], v[3]};
    } else if (option == "--strips") {
      args.strips = static_cast<int>(integer(value(), "--strips", 1, 1 << 16));
    } else if (option == "--source-window-only") {
      args.render.sourceWindowOnly = true;
    } else if (option == "--timing") {
      args.timing = true;
    } else if (option == "--resident") {
      args.resident = true;
    } else if (option == "--threads") {
      args.host.threads = static_cast<unsigned int>(integer(value(), "--threads", 0, 1024));
    } else if (!option.empty() && option[0] == '-') {
      throw std::invalid_argument("unknown option " + option);
    } else if (args.bundle.empty()) {
      args.bundle = option;
    } else {
      throw std::invalid_argument("more than one bundle given");
    }
  }
  if (args.bundle.empty()) {
    throw std::invalid_argument("no bundle given");
  }
  // True when exactly one of the two is given. Both absent is fine and means that nothing is
  // rendered.
  if (args.input.empty() != args.output.empty()) {
    throw std::invalid_argument("--input and --output go together");
  }
  // Without the placeholder the instances' threads would write to the same file at the same time.
  // An absent --output fails this test too, so several instances always come with a render.
  if (args.instances > 1 && args.output.find("{instance}") == std::string::npos) {
    throw std::invalid_argument("--instances above 1 needs {instance} in the --output name");
  }
  if (!args.edits.empty() && args.input.empty()) {
    throw std::invalid_argument("--edit needs a render (--input and --output)");
  }
  if (args.editedInstances > args.instances) {
    throw std::invalid_argument("--edited-instances is more than --instances");
  }
  if (args.editedInstances < 0) {
    args.editedInstances = args.instances;
  }
  return args;
}

// One frame, whole or as `strips` row strips of the render window (or of the image), each rendered
// alone and copied into one output, as a host that renders a frame in pieces does. With `timing`,
// each strip's milliseconds are printed.
korvesta::ofxhost::RenderResult renderFrame(korvesta::ofxhost::Instance& instance,
                                            const korvesta::ofxhost::FloatImage& source,
                                            const korvesta::ofxhost::RenderOptions& options, int strips,
                                            bool timing = false) {
  // With a single strip the options go through untouched, so an unset render window stays unset
  // and the host picks the whole image itself.
  if (strips <= 1) {
    return instance.render(source, options);
  }
  const OfxRectI whole = options.renderWindow.value_or(
      OfxRectI{options.boundsX, options.boundsY, options.boundsX + source.width, options.boundsY + source.height});
  korvesta::ofxhost::RenderResult stitched;
  const int rows = whole.y2 - whole.y1;
  for (int strip = 0; strip < strips; ++strip) {
    korvesta::ofxhost::RenderOptions part = options;
    // Multiplying before dividing spreads the remainder, and each strip ends exactly where the
    // next begins, so no row is lost or rendered twice. 10 rows in 3 strips give rows 0 to 3, 3 to
    // 6 and 6 to 10, upper ends excluded. With more strips than rows, some strips are empty.
    part.renderWindow = OfxRectI{whole.x1, whole.y1 + rows * strip / strips, whole.x2, whole.y1 + rows * (strip + 1) / strips};
    const auto start = std::chrono::steady_clock::now();
    korvesta::ofxhost::RenderResult rendered = instance.render(source, part);
    if (timing) {
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      std::printf("strip %d: %.3f ms\n", strip, elapsed.count());
    }
    if (strip == 0) {
      // The first strip's complete output becomes the canvas for the later ones, which copy only
      // their own rows into it. Whatever lies outside the render window therefore stays as the
      // first render left it.
      stitched = rendered;
      continue;
    }
    for (int y = part.renderWindow->y1; y < part.renderWindow->y2; ++y) {
      // Window coordinates include the bounds offset while FloatImage counts from its own first
      // pixel, so the offset is taken off again: with boundsY 100, window row 103 is image row 3.
      const int row = y - options.boundsY;
      const int column = part.renderWindow->x1 - options.boundsX;
      // The length is in floats, four to a pixel. Only the window's columns are copied, so a
      // window narrower than the image leaves the columns beside it alone.
      std::copy(rendered.output.at(column, row), rendered.output.at(column, row) + 4 * (whole.x2 - whole.x1),
                stitched.output.at(column, row));
    }
  }
  return stitched;
}

// The output file of one frame: "{instance}" and "{frame}" in the name replaced by the instance's
// index and the frame's time.
std::string outputPath(std::string name, int instance, double time) {
  char timeText[32];
  std::snprintf(timeText, sizeof timeText, "%g", time);
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{instance}", std::to_string(instance)},
                                   std::pair<std::string, std::string>{"{frame}", timeText}}) {
    // The search resumes behind the inserted text, so each occurrence is replaced once and the
    // loop ends whatever the value holds. "out_{instance}_{frame}.exr" for instance 2 at time 7
    // becomes "out_2_7.exr".
    for (size_t at = name.find(key); at != std::string::npos; at = name.find(key, at + value.size())) {
      name.replace(at, key.size(), value);
    }
  }
  return name;
}

// The process's resident memory now (not the peak), from /proc/self/statm; 0 where it cannot be read.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0;
  long long resident = 0;
  // The file's first two fields are the total and the resident size, both counted in pages, hence
  // the multiplication by the page size below: 25600 pages of 4096 bytes make 100 MiB.
  if (!(statm >> size >> resident)) {
    return 0;
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Renders the --frames frames of one instance from `firstTime` on and writes the last one, or every
// one when the output name holds "{frame}".
// `release`, when given, is the source image itself: it goes before the last output is encoded.
void renderFrames(const Arguments& args, korvesta::ofxhost::Instance& instance,
                  const korvesta::ofxhost::FloatImage& source, int index, double firstTime,
                  korvesta::ofxhost::FloatImage* release = nullptr) {
  const bool everyFrame = args.output.find("{frame}") != std::string::npos;
  korvesta::ofxhost::RenderResult result;
  korvesta::ofxhost::RenderOptions options = args.render;
  // parse() makes sure there is at least one frame, so after the loop result holds a real output
  // and options.time the time of the last frame; the write below relies on both.
  for (int frame = 0; frame < args.frames; ++frame) {
    options.time = firstTime + frame;
    // The last frame's output goes before the next one is made.
    result = {};
    const auto start = std::chrono::steady_clock::now();
    result = renderFrame(instance, source, options, args.strips, args.timing && args.instances == 1);
    // Taken before any file is written, so the figure covers rendering, and the stitching with
    // --strips, but not the encoding of the image.
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (args.timing && args.instances == 1) {
      std::printf("frame %d: %.3f ms\n", frame, elapsed.count());
    } else if (args.timing) {
      std::printf("instance %d frame %d: %.3f ms\n", index, frame, elapsed.count());
    }
    if (args.resident) {
      std::printf("frame %d: resident %.1f MiB\n", frame, residentMiB());
    }
    if (everyFrame) {
      korvesta::ofxhost::writeImage(outputPath(args.output, index, options.time), result.output);
    }
  }
  if (!everyFrame) {
    // Only the output is needed from here on.
    if (release != nullptr) {
      *release = {};
    }
    // Comes after the release, which empties the very image that source refers to; source must not
    // be read from that point on.
    korvesta::ofxhost::writeImage(outputPath(args.output, index, options.time), result.output);
  }
}

// Every instance renders its own frames on a thread of its own while an editing thread (when there
// are edits) sets the edited instances' parameters, round after round, until the last render is done.
// Throws the first failure of any thread once all have ended.
void renderConcurrently(const Arguments& args, const std::vector<std::unique_ptr<korvesta::ofxhost::Instance>>& instances,
                        const korvesta::ofxhost::FloatImage& source) {
  const int count = static_cast<int>(instances.size());
  // One slot per instance and a last one for the editing thread. Each thread writes only its own
  // slot and the slots are read after the joins, so no lock is needed. An empty string means that
  // the thread did not fail.
  std::vector<std::string> failures(instances.size() + 1);
  std::atomic<int> rendering{count};
  std::vector<std::thread> threads;
  for (int index = 0; index < count; ++index) {
    // The index is captured by value because the loop variable changes while the threads run. The
    // rest is captured by reference, which holds because the threads are joined before this
    // function returns.
    threads.emplace_back([&, index] {
      try {
        // Gives each instance a stretch of time of its own: with --time 5 and --frames 10,
        // instance 2 renders times 25 to 34. The index becomes a double before the multiplication,
        // since 255 times the largest frame count would overflow an int. The source image is
        // shared by all threads, so no release pointer is passed.
        renderFrames(args, *instances[static_cast<size_t>(index)], source, index,
                     args.time + static_cast<double>(index) * args.frames);
      } catch (const std::exception& e) {
        failures[static_cast<size_t>(index)] = "instance " + std::to_string(index) + ": " + e.what();
      }
      // Stands after the catch so that a failed render counts as finished too. Otherwise the
      // editing thread would wait for it forever and the join would never return.
      rendering.fetch_sub(1);
    });
  }
  if (!args.edits.empty() && args.editedInstances > 0) {
    threads.emplace_back([&] {
      try {
        // Runs on until both conditions are met. With --edit-rounds 3 and renders that end during
        // the first round, two more rounds follow; with long renders the rounds go on past 3.
        // Within a round, an edit reaches all edited instances before the next edit starts.
        for (int round = 0; round < args.editRounds || rendering.load() > 0; ++round) {
          for (const auto& [name, value] : args.edits) {
            for (int index = 0; index < args.editedInstances; ++index) {
              instances[static_cast<size_t>(index)]->setParamFromString(name, value);
            }
          }
          std::this_thread::yield();
        }
      } catch (const std::exception& e) {
        failures.back() = std::string("editing thread: ") + e.what();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Goes by slot, not by time: the failure of the lowest instance index is reported first, and one
  // of the editing thread only when no instance failed.
  for (const std::string& failure : failures) {
    if (!failure.empty()) {
      throw std::runtime_error(failure);
    }
  }
}

// Writes JSON to a file, or to stdout for '-'.
void writeJson(const std::string& path, const nlohmann::json& json) {
  const std::string text = json.dump(2) + "\n";
  if (path == "-") {
    std::fputs(text.c_str(), stdout);
    return;
  }
  std::ofstream file(path);
  file << text;
  // A file that could not be opened leaves the stream in a failed state and the write then does
  // nothing, so this one test after the write covers a failed open as well.
  if (!file) {
    throw std::runtime_error("cannot write '" + path + "'");
  }
}

}  // namespace

// Exit status 2 means a bad command line, 1 a failure while loading, describing, rendering or
// writing, and 0 success. The host is declared outside the second try block, so when something
// throws, the instances inside it are destroyed first and the host, which they must not outlive,
// goes last.
int main(int argc, char** argv) {
  Arguments args;
  try {
    args = parse(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvesta-ofx-host: %s\n\n%s", e.what(), kUsage);
    return 2;
  }
  // The plug-in's messages reach stderr as they come, so a long first render is not silent.
  args.host.messagesToStderr = true;
  korvesta::ofxhost::Host host(args.host);
  try {
    host.loadBundle(args.bundle, args.pluginIndex);
    host.describe(args.context);
    if (!args.describeJson.empty()) {
      writeJson(args.describeJson, host.descriptionJson());
    }
    // With nothing to set, press, render or list, no instance is created: a plain run loads and
    // describes the plug-in, and the host's destructor unloads it. Edits need no test here, as
    // parse() ties them to --input.
    if (args.sets.empty() && args.presses.empty() && args.input.empty() && args.paramsJson.empty()) {
      return 0;
    }
    std::vector<std::unique_ptr<korvesta::ofxhost::Instance>> instances;
    for (int index = 0; index < args.instances; ++index) {
      instances.push_back(host.createInstance(args.context));
      for (const auto& [name, value] : args.sets) {
        instances.back()->setParamFromString(name, value);
      }
      for (const auto& name : args.presses) {
        instances.back()->pressButton(name);
      }
    }
    if (!args.input.empty()) {
      korvesta::ofxhost::FloatImage source = korvesta::ofxhost::readImage(args.input);
      // Only this path may free the source early, as nobody else reads it. A single instance with
      // edits takes the other path, because the editing thread has to run beside the render.
      if (instances.size() == 1 && args.edits.empty()) {
        renderFrames(args, *instances.front(), source, 0, args.time, &source);
      } else {
        renderConcurrently(args, instances, source);
      }
      // Taken last, so that the peak covers the encoding of the written image too.
      if (args.timing) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in KiB, so one division makes it MiB.
        std::printf("peak memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
      }
    }
    if (!args.paramsJson.empty()) {
      // Describes the first instance only, after the renders and any edits to it.
      writeJson(args.paramsJson, instances.front()->paramsJson(args.time));
    }
    // The instances go before the unload because destroying one sends DestroyInstance, which needs
    // the plug-in still loaded.
    instances.clear();
    host.unload();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvesta-ofx-host: %s\n", e.what());
    return 1;
  }
  return 0;
}
