#include "korvesta/ofxhost/Image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "korvesta/base/ImageHeader.h"
#include "korvesta/base/Platform.h"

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

// Encodes `image` into a new file beside `path` (named with the same extension, so that the encoder
// follows it), reads it back to see that it is whole, and renames it over `path`: the path then holds either
// its old content or the whole image, never a part of one (a full disk, a killed process), and nothing is
// left beside it. The encoders work on the file itself, never through a temporary file of their own.
// A symlink at `path` is written through to its target.
// The encoded image goes as soon as the file is written, before the file is read back.
void writeWhole(const std::string& path, const std::string& ext, cv::Mat image) {
  std::error_code ignored;
  const std::filesystem::path target = std::filesystem::is_symlink(path, ignored)
                                           ? std::filesystem::weakly_canonical(path, ignored)
                                           : std::filesystem::path(path);
  const std::string where = target.empty() ? path : target.string();
  const auto fail = [&](const std::string& why) {
    return std::runtime_error("cannot write image '" + path + "': " + why);
  };
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = where + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + "." + ext;
    // Mode 0666 less the umask, as the file a plain create makes.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST || attempt >= 100) {
      throw fail(std::string("cannot create it: ") + std::strerror(errno));
    }
  }
  std::string problem;
  try {
    const int rows = image.rows;
    const int cols = image.cols;
    const int type = image.type();
    const bool encoded = cv::imwrite(temp, image);
    image.release();
    if (!encoded) {
      problem = "the encoder failed";
    } else if (const cv::Mat back = cv::imread(temp, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
               back.rows != rows || back.cols != cols || back.type() != type) {
      problem = "the written file is not whole (is the disk full?)";
    }
  } catch (const cv::Exception& e) {
    problem = e.what();
  }
  if (problem.empty() && ::rename(temp.c_str(), where.c_str()) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    ::unlink(temp.c_str());
    throw fail(problem);
  }
}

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
  writeWhole(path, ext, std::move(out));
}

}  // namespace korvesta::ofxhost
