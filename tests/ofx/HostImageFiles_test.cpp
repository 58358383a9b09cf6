// The host's image files against OpenCV's own whole-image conversions: files of every layout it reads
// come out as bottom-up RGBA floats, and what it writes decodes to the flipped, reordered (and for PNG
// clamped and 16-bit scaled) image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/TestTmp.h"
#include "korvesta/ofxhost/Image.h"

namespace {

namespace fs = std::filesystem;
using korvesta::ofxhost::FloatImage;

fs::path scratch(const std::string& name) { return fresh_scratch_dir(fs::path("image-files") / name); }

// Top row first, as files store it; every channel differs from the others and from row to row.
cv::Mat file_pattern(int type, double top) {
  // Mat takes rows before columns, so this is 5 wide and 7 high; the unequal sides make a swap of
  // width and height show up in the size checks.
  cv::Mat image(7, 5, type);
  const int channels = image.channels();
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      for (int c = 0; c < channels; ++c) {
        // For x=1, y=2, c=1 this gives 0.22 + 0.14 + 0.05 = 0.41, and with a top of 255 the sample
        // is 104.55. The largest sum, at x=4, y=6, c=3, is 1.12, which fmod wraps to 0.12 so that
        // integer samples stay below top.
        const double value = (x + 1) * 0.11 + y * 0.07 + c * 0.05;
        const double scaled = top * std::fmod(value, 1.0);
        switch (image.depth()) {
          // Channels are interleaved, so a sample sits at x * channels + c in units of the
          // matrix's own element type. saturate_cast rounds to the nearest integer (104.55 becomes
          // 105), while the float case stores fractions and values above one.
          case CV_8U: image.ptr<unsigned char>(y)[x * channels + c] = cv::saturate_cast<unsigned char>(scaled); break;
          case CV_16U: image.ptr<unsigned short>(y)[x * channels + c] = cv::saturate_cast<unsigned short>(scaled); break;
          default: image.ptr<float>(y)[x * channels + c] = static_cast<float>(scaled); break;
        }
      }
    }
  }
  return image;
}

TEST(HostImageFiles, every_file_layout_reads_as_bottom_up_rgba_floats) {
  // OpenCV builds that keep OpenEXR off by default turn it on through this variable, so it is set
  // before the first image call. The last argument, 0, leaves a value from the environment in
  // place.
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
  const fs::path dir = scratch("read");
  const struct {
    const char* name;
    int type;
    double top;
    // The conversion from the channel order OpenCV decodes to RGBA. Layouts without alpha get 1.0
    // there, the full value for float images, and grey is copied to all three colours.
    int to_rgba;
  } cases[] = {
      {"grey.png", CV_8UC1, 255.0, cv::COLOR_GRAY2RGBA},      {"bgr.png", CV_8UC3, 255.0, cv::COLOR_BGR2RGBA},
      {"bgra16.png", CV_16UC4, 65535.0, cv::COLOR_BGRA2RGBA}, {"bgr16.tif", CV_16UC3, 65535.0, cv::COLOR_BGR2RGBA},
      {"bgr.exr", CV_32FC3, 4.0, cv::COLOR_BGR2RGBA},         {"bgra.tif", CV_32FC4, 2.0, cv::COLOR_BGRA2RGBA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    const cv::Mat written = file_pattern(c.type, c.top);
    ASSERT_TRUE(cv::imwrite(path, written));
    // The expectation starts from the decoded file and not from the matrix that was written, so a
    // change of values made by a codec affects both sides of the comparison equally.
    const cv::Mat file = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    // The decoded depth picks the scale, so that full white becomes 1.0 from 255 as well as from
    // 65535; float files pass unscaled.
    const double scale = file.depth() == CV_8U ? 1.0 / 255.0 : file.depth() == CV_16U ? 1.0 / 65535.0 : 1.0;
    cv::Mat floats;
    file.convertTo(floats, CV_32F, scale);
    cv::Mat expected;
    cv::cvtColor(floats, expected, c.to_rgba);

    const FloatImage image = korvesta::ofxhost::readImage(path);
    // Both sizes are asserted before the loop, because it indexes the reference rows by the size
    // of the image that was read.
    ASSERT_EQ(image.width, expected.cols);
    ASSERT_EQ(image.height, expected.rows);
    for (int y = 0; y < image.height; ++y) {
      // OpenCV holds the top row first and the host's image the bottom row first: with 7 rows, y=0
      // is compared with row 6 and y=6 with row 0.
      const float* row = expected.ptr<float>(expected.rows - 1 - y);
      for (int i = 0; i < image.width * 4; ++i) {
        // Exact equality, without a tolerance: the host's reader must scale and round just as
        // convertTo does.
        ASSERT_EQ(image.at(0, y)[i], row[i]) << "row " << y << " value " << i;
      }
    }
  }
}

TEST(HostImageFiles, written_files_hold_the_flipped_image_in_their_channel_order) {
  const fs::path dir = scratch("write");
  FloatImage image(6, 4);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      float* p = image.at(x, y);
      // Red runs from -0.25 at x=0 to 1.25 at x=5, so the PNG case meets values beyond both ends
      // of its range.
      p[0] = -0.25f + 0.3f * static_cast<float>(x);
      p[1] = 0.2f * static_cast<float>(y) + 0.013f;
      p[2] = x == 2 ? 1.7f : 0.5f + 0.01f * static_cast<float>(x * y);
      // Alpha reaches 1.05 in the row y=3, so the clamp has to cover alpha as well as the colours.
      p[3] = 0.75f + 0.1f * static_cast<float>(y);
    }
  }
  for (const char* ext : {"png", "tif", "exr"}) {
    SCOPED_TRACE(ext);
    const std::string path = (dir / (std::string("out.") + ext)).string();
    korvesta::ofxhost::writeImage(path, image);
    // The whole-image reference: top row first, BGRA, and for PNG clamped to 0..1 in 16 bits.
    cv::Mat rgba(image.height, image.width, CV_32FC4);
    for (int y = 0; y < image.height; ++y) {
      // Row 0 of the reference is row 3 of the 4-row image. Each copy moves a whole row of width *
      // 4 floats, which relies on the pixels of a row lying next to each other.
      std::copy(image.at(0, image.height - 1 - y), image.at(0, image.height - 1 - y) + image.width * 4,
                rgba.ptr<float>(y));
    }
    cv::Mat expected;
    cv::cvtColor(rgba, expected, cv::COLOR_RGBA2BGRA);
    if (std::string(ext) == "png") {
      // The float formats skip this step and must keep -0.25 and 1.7 as they are; in the PNG they
      // become 0 and 65535.
      cv::Mat clamped = cv::max(cv::min(expected, 1.0), 0.0);
      clamped.convertTo(expected, CV_16U, 65535.0);
    }
    const cv::Mat file = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    // The type covers both depth and channel count, so an 8-bit file or one without alpha fails
    // here. It comes before the norm because cv::norm raises an error on matrices of different
    // type or size.
    ASSERT_EQ(file.type(), expected.type());
    ASSERT_EQ(file.size(), expected.size());
    // NORM_INF is the largest absolute difference of any sample, so zero means that every value
    // matches exactly.
    EXPECT_EQ(cv::norm(file, expected, cv::NORM_INF), 0.0);
  }
}

}  // namespace
