#include "korvesta/ofxhost/Image.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "korvesta/framework/common/ImageHeader.h"
#include "korvesta/framework/common/Platform.h"

namespace korvesta::ofxhost {
namespace {

// OpenCV reads the switch for its EXR codec from the environment; set it before the first EXR call unless the
// user has decided otherwise.
void enableExr() {
  static const bool once = [] {
    setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
    return true;
  }();
  (void)once;
}

std::string lowerExtension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// A frame of up to 32K a side and 256 Mpixels (4 GiB as float RGBA); an uncompressed float RGBA file
// of that size is the largest file read.
constexpr korvesta::ImageLimits frame_limits{32768, std::uint64_t{1} << 28};
constexpr std::uint64_t max_frame_file_size = std::uint64_t{4} << 30;

}  // namespace

FloatImage readImage(const std::string& path) {
  enableExr();
  platform::RegularFileRules rules;
  rules.max_size = max_frame_file_size;
  rules.follow_symlink = true;
  const auto bytes = platform::read_regular_file(path, rules);
  if (!bytes) {
    throw std::runtime_error("cannot read image '" + path + "': " + bytes.error().get_message());
  }
  // Only the formats whose header was read reach the decoder (which otherwise tries every codec it
  // has on unknown bytes), and only at a size a frame may have.
  if (const auto header = check_image_header(*bytes, frame_limits); !header) {
    throw std::runtime_error("cannot read image '" + path + "': " + header.error().get_message());
  }
  cv::Mat raw;
  try {
    raw = cv::imdecode(*bytes, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
  } catch (const cv::Exception& e) {
    throw std::runtime_error("cannot read image '" + path + "': " + e.what());
  }
  if (raw.empty()) {
    throw std::runtime_error("cannot read image '" + path + "'");
  }
  double scale = 1.0;
  switch (raw.depth()) {
    case CV_8U:
      scale = 1.0 / 255.0;
      break;
    case CV_16U:
      scale = 1.0 / 65535.0;
      break;
    case CV_32F:
    case CV_64F:
      break;
    default:
      throw std::runtime_error("unsupported pixel type in '" + path + "'");
  }
  int conversion = 0;
  switch (raw.channels()) {
    case 1:
      conversion = cv::COLOR_GRAY2RGBA;
      break;
    case 3:
      conversion = cv::COLOR_BGR2RGBA;
      break;
    case 4:
      conversion = cv::COLOR_BGRA2RGBA;
      break;
    default:
      throw std::runtime_error("unsupported channel count in '" + path + "'");
  }
  // Row by row into the image itself: a whole-frame float copy and RGBA copy of a 4K file would
  // cost a quarter of a gigabyte more than the image.
  FloatImage image(raw.cols, raw.rows);
  cv::Mat floats;
  for (int y = 0; y < raw.rows; ++y) {
    raw.row(y).convertTo(floats, CV_32F, scale);
    // Files store the top row first; OFX rows go bottom-up.
    cv::Mat row(1, raw.cols, CV_32FC4, image.at(0, raw.rows - 1 - y));
    cv::cvtColor(floats, row, conversion);
  }
  return image;
}

void writeImage(const std::string& path, const FloatImage& image) {
  enableExr();
  if (image.empty()) {
    throw std::runtime_error("cannot write an empty image to '" + path + "'");
  }
  const std::string ext = lowerExtension(path);
  const bool png = ext == "png";
  if (!png && ext != "tif" && ext != "tiff" && ext != "exr") {
    throw std::runtime_error("unsupported image format '" + ext + "' for '" + path + "' (png, tif, tiff, exr)");
  }
  // The encoded Mat is made row by row from the image, without whole-frame intermediate copies.
  cv::Mat out(image.height, image.width, png ? CV_16UC4 : CV_32FC4);
  cv::Mat bgra;
  for (int y = 0; y < image.height; ++y) {
    const cv::Mat rgba(1, image.width, CV_32FC4, const_cast<float*>(image.at(0, image.height - 1 - y)));
    if (!png) {
      cv::Mat row = out.row(y);
      cv::cvtColor(rgba, row, cv::COLOR_RGBA2BGRA);
      continue;
    }
    cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
    const cv::Mat clamped = cv::max(cv::min(bgra, 1.0), 0.0);
    cv::Mat row = out.row(y);
    clamped.convertTo(row, CV_16U, 65535.0);
  }
  bool written = false;
  try {
    written = cv::imwrite(path, out);
  } catch (const cv::Exception& e) {
    throw std::runtime_error("cannot write image '" + path + "': " + e.what());
  }
  if (!written) {
    throw std::runtime_error("cannot write image '" + path + "'");
  }
}

}  // namespace korvesta::ofxhost
