// korvesta-grain-still: reads a still image, runs the whole film filter on the OpenCL device with the
// default State, included by the tool mask (the product build's 0x10105 unless --mask says
// otherwise) and with the grain and output fields given on the command line, and writes the result.
// It shows the effect on a real image without a host application, as one render call would.
//
//   korvesta-grain-still <input> <output> [options]
//
// The output format follows the output file's extension: EXR keeps 32-bit float, PNG and TIFF get
// 16 bits per channel, other formats 8 bits. Pixel values are taken as the working colours
// (Rec.709, gamma 2.2) the pass expects.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Film.h"
#include "korvesta/framework/pipeline/ToolMask.h"
#include "korvesta/framework/state/DefaultState.h"
#include "korvesta/framework/state/TimeCurveHolder.h"
#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Texture.h"

namespace {

using namespace korvesta;

void print_usage() {
  std::fprintf(stderr,
               "usage: korvesta-grain-still <input> <output> [options]\n"
               "  --amount V        grain amount, 0 .. 100 (default 20)\n"
               "  --scale V         grain size, 1 .. 48 (default 1)\n"
               "  --shadows V       shadows strength, 0 .. 100 (default 50)\n"
               "  --midtones V      midtones strength, 0 .. 100 (default 75)\n"
               "  --highlights V    highlights strength, 0 .. 100 (default 50)\n"
               "  --color V         chroma amount, 0 .. 100 (default 50)\n"
               "  --resolution V    film resolution, 0 .. 100 (default 75; higher is finer)\n"
               "  --cluster-size V  cluster uniformity, 0.4 .. 3 (default 1.6)\n"
               "  --rotation V      rotation (default 1)\n"
               "  --canvas WxH      virtual film canvas in texels (default 5200x3100)\n"
               "  --positive        positive film (softer resolution loss)\n"
               "  --mono            monochrome grain\n"
               "  --noise           noise grain instead of analogue grain\n"
               "  --no-grain        grain switched off\n"
               "  --defringe        chromatic-aberration reduction on\n"
               "  --opacity V       output opacity, 0 .. 100 (default 100)\n"
               "  --clipping-view   clipping colours view on\n"
               "  --false-colors    false-colour view on (needs the mask bit 0x2000)\n"
               "  --mask HEX        tool mask (default 0x10105)\n");
}

// Accepts the text only if all of it is one finite number: "12px" stops at the p, "" converts
// nothing, and "inf" or "1e99" fails the finite test. On failure `value` keeps what it held.
bool parse_float(const char* text, float& value) {
  char* end = nullptr;
  const float parsed = std::strtof(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

// "still.PNG" gives "png" and a name without a dot gives "". The lambda takes an unsigned char
// because tolower is undefined for negative values other than EOF.
std::string lower_extension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Any decoded image as float RGBA in [0, 1] (float images as they are).
cv::Mat to_float_rgba(const cv::Mat& image) {
  // The factor maps the largest integer of the depth to 1.0, so 255 in an 8-bit image and 65535 in
  // a 16-bit one both become 1.0.
  double scale = 1.0;
  switch (image.depth()) {
    case CV_8U: scale = 1.0 / 255.0; break;
    case CV_16U: scale = 1.0 / 65535.0; break;
    case CV_32F:
    case CV_64F: scale = 1.0; break;
    default: throw std::runtime_error("unsupported pixel depth");
  }
  cv::Mat rgba;
  // OpenCV decodes colour as BGR, hence the swap. Images without alpha get the depth's opaque
  // value here, before scaling, so an added 8-bit alpha of 255 ends up as 1.0.
  switch (image.channels()) {
    case 1: cv::cvtColor(image, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(image, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(image, rgba, cv::COLOR_BGRA2RGBA); break;
    default: throw std::runtime_error("unsupported channel count");
  }
  cv::Mat result;
  rgba.convertTo(result, CV_32FC4, scale);
  return result;
}

// Undoes the channel order of to_float_rgba, because imwrite expects blue first, and picks the
// pixel depth from the extension.
cv::Mat to_output(const cv::Mat& rgba, const std::string& extension) {
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  // Returns before the clamp, so EXR keeps values below 0 and above 1.
  if (extension == "exr") {
    return bgra;
  }
  cv::Mat clamped = cv::max(cv::min(bgra, 1.0), 0.0);
  cv::Mat result;
  if (extension == "png" || extension == "tif" || extension == "tiff") {
    // Alpha is kept here: 1.0 becomes 65535, and an input of 1.2 was clamped to 1.0 first.
    clamped.convertTo(result, CV_16UC4, 65535.0);
  } else {
    // The remaining formats get three channels, so alpha is dropped.
    cv::Mat bgr;
    cv::cvtColor(clamped, bgr, cv::COLOR_BGRA2BGR);
    bgr.convertTo(result, CV_8UC3, 255.0);
  }
  return result;
}

// Answers 2 for a mistake on the command line, 1 when reading, the device or writing fails, and 0
// on success. Options are parsed in full before the image or the device is touched.
int run(int argc, char** argv) {
  if (argc < 3) {
    print_usage();
    return 2;
  }
  const std::string input_path = argv[1];
  const std::string output_path = argv[2];

  State state = default_state();
  // A reference into `state`, so the option handlers below change the very State that is rendered.
  auto& grain = state.grain_options;
  bool noise = false;
  std::uint32_t tool_mask = processor::product_tool_mask;
  // The keys decide which options take a number, the functions where it goes. The lambdas capture
  // by reference, so the table must not outlive `state`.
  const std::map<std::string, std::function<void(float)>> numbers = {
      {"--amount", [&](float v) { grain.amount.value = v; }},
      {"--scale", [&](float v) { grain.scale.value = v; }},
      {"--shadows", [&](float v) { grain.shadows.value = v; }},
      {"--midtones", [&](float v) { grain.midtones.value = v; }},
      {"--highlights", [&](float v) { grain.highlights.value = v; }},
      {"--color", [&](float v) { grain.color.value = v; }},
      {"--resolution", [&](float v) { grain.resolution_factor.value = v; }},
      {"--cluster-size", [&](float v) { grain.cluster_size = v; }},
      {"--rotation", [&](float v) { grain.rotation = v; }},
      {"--opacity", [&](float v) { state.output.opacity.value = v; }},
  };
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--positive") {
      grain.resolution_type = states::FilmType::positive;
    } else if (option == "--mono") {
      grain.is_colored = false;
    } else if (option == "--noise") {
      noise = true;
    } else if (option == "--no-grain") {
      grain.enabled = false;
    } else if (option == "--defringe") {
      state.input.ca_reduction.enabled = true;
    } else if (option == "--clipping-view") {
      state.output.clipping_colors.enabled = true;
    } else if (option == "--false-colors") {
      state.output.false_colors.enabled = true;
    } else if (option == "--mask") {
      char* end = nullptr;
      // A missing value is replaced by "", from which strtoul converts nothing, so it is refused
      // by the same test as a malformed one. Base 16 accepts the mask with or without 0x.
      const char* value = i + 1 < argc ? argv[++i] : "";
      const unsigned long parsed = std::strtoul(value, &end, 16);
      // The bound is checked before the cast below, which would otherwise cut a longer mask such
      // as 1FFFFFFFF down to FFFFFFFF without a word.
      if (end == value || *end != '\0' || parsed > 0xFFFFFFFFul) {
        std::fprintf(stderr, "error: --mask takes a 32-bit hexadecimal mask, not '%s'\n", value);
        return 2;
      }
      tool_mask = static_cast<std::uint32_t>(parsed);
    } else if (numbers.count(option) != 0 || option == "--canvas") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "error: %s needs a value\n", option.c_str());
        return 2;
      }
      const char* value = argv[++i];
      if (option == "--canvas") {
        float w = 0.0f, h = 0.0f;
        const char* x = std::strchr(value, 'x');
        // The part before the x is copied because parse_float needs text that ends there:
        // "5200x3100" gives 5200 and 3100. A missing x is tested first, since x + 1 would
        // otherwise start from a null pointer. Sizes below 1 are refused.
        if (!x || !parse_float(std::string(value, x).c_str(), w) || !parse_float(x + 1, h) || w < 1.0f || h < 1.0f) {
          std::fprintf(stderr, "error: --canvas takes WxH with positive sizes, not '%s'\n", value);
          return 2;
        }
        grain.canvas_size = {w, h};
      } else {
        float v = 0.0f;
        if (!parse_float(value, v)) {
          std::fprintf(stderr, "error: %s takes a number, not '%s'\n", option.c_str(), value);
          return 2;
        }
        // at() is needed because the map is const; the key was found by count() above, so it
        // cannot throw for a missing one.
        numbers.at(option)(v);
      }
    } else {
      std::fprintf(stderr, "error: unknown option '%s'\n", option.c_str());
      print_usage();
      return 2;
    }
  }

  // Set after the loop, so --noise works at any position among the options.
  grain.type = noise ? states::GrainType::noise : states::GrainType::analogue;
  // Needs the final mask, so it follows the loop too. The Film is constructed from this State
  // further down, and everything that changes a field comes before that.
  processor::set_include_flags(state, tool_mask);
  // The animated tools (film breath, gate weave) take their first frame's values.
  TimeCurveHolder curves;
  curves.update(state);

  // EXR support of OpenCV is off unless the process asks for it.
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
  // IMREAD_UNCHANGED keeps the file's depth, channel count and alpha, which to_float_rgba switches
  // on; the default flag would give 8-bit BGR. Failure shows as an empty Mat.
  const cv::Mat decoded = cv::imread(input_path, cv::IMREAD_UNCHANGED);
  if (decoded.empty()) {
    std::fprintf(stderr, "error: cannot read an image from '%s'\n", input_path.c_str());
    return 1;
  }
  const cv::Mat rgba = to_float_rgba(decoded);

  auto& devices = get_gpu_device_cache();
  const auto list = devices.get_compute_device_list();
  if (list.empty()) {
    std::fprintf(stderr, "error: no OpenCL device\n");
    return 1;
  }
  // The queue belongs to the cache: it is taken for the first device listed and given back once
  // the result has been read.
  const cl_command_queue queue = devices.get_command_queue(list.front()->get_id());

  TextureDesc desc;
  desc.width = static_cast<std::uint64_t>(rgba.cols);
  desc.height = static_cast<std::uint64_t>(rgba.rows);
  desc.pixel_format = TextureDesc::float32;
  // Make receives a bare pointer and the size but no row stride, so the rows must lie one after
  // another; clone() gives such a copy when the Mat has gaps.
  const cv::Mat packed = rgba.isContinuous() ? rgba : rgba.clone();
  auto source = TextureHolder::Make(queue, desc, packed.ptr<float>());
  // Shares the source's description, so the result has the same size and format, and starts
  // without pixel data from here.
  auto destination = TextureHolder::Make(queue, desc);

  processor::Film film(queue, state, false, nullptr, nullptr, nullptr, "", processor::default_wait_until_completed, "");
  film.set_source(source);
  film.set_destination(destination);
  film.process();

  // A newly allocated Mat has no gaps between rows, so one read fills it: 640x360 pixels of 16
  // bytes make 3686400 bytes.
  cv::Mat result(rgba.rows, rgba.cols, CV_32FC4);
  const Error error = destination->get_contents(result.ptr<float>(), result.total() * result.elemSize());
  // Comes before the error check, so the queue goes back whether or not the read succeeded.
  devices.return_command_queue(queue);
  if (error) {
    std::fprintf(stderr, "error: cannot read the result back: %s\n", error.get_message().c_str());
    return 1;
  }
  // The extension chooses the depth here, and imwrite chooses the encoder from the same path, so
  // the two agree.
  const cv::Mat encoded = to_output(result, lower_extension(output_path));
  if (!cv::imwrite(output_path, encoded)) {
    std::fprintf(stderr, "error: cannot write '%s'\n", output_path.c_str());
    return 1;
  }
  std::printf("%s: %dx%d, film filter (mask 0x%x, %s grain%s) written to %s\n", input_path.c_str(), rgba.cols,
              rgba.rows, tool_mask, noise ? "noise" : "analogue", grain.enabled ? "" : " off", output_path.c_str());
  return 0;
}

}  // namespace

// Exceptions, such as those to_float_rgba throws for an unsupported depth or channel count, end as
// a message and exit code 1.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
