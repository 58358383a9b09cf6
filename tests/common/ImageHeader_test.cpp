/*
 * Checks the header readers on encoded bytes: read_image_header against images that OpenCV has
 * just written, and check_image_header, with limits, against short or hand-built buffers. The
 * first table compares format, width and height with the source matrix. The second expects an
 * error with code 300 and a matching piece of message text. The hand-built headers carry no texel
 * data, so a claim of thousands of texels a side costs a few hundred bytes at most.
 */
#include "korvesta/base/ImageHeader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "HostileImages.h"

namespace korvesta {
namespace {

using test::ImageBytes;

ImageBytes encoded(const std::string& extension, const cv::Mat& image) {
  ImageBytes bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes)) << extension;
  return bytes;
}

// OpenCV keeps its OpenEXR codec off unless this variable is set, so it must be set before the
// first encode. The last argument, 0, keeps a value the environment already has.
TEST(ImageHeader, reads_format_and_size_of_every_accepted_format_as_the_encoder_wrote_it) {
  ::setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
  struct Case {
    const char* extension;
    cv::Mat image;
    ImageFormat format;
  };
  // cv::Mat takes rows before columns: Mat(3, 5) is 5 wide and 3 high. The unequal sides expose a
  // swap, and 70000 columns need more than 16 bits.
  const Case cases[] = {
      {".png", cv::Mat(3, 5, CV_8UC3, cv::Scalar::all(7)), ImageFormat::png},
      {".png", cv::Mat(300, 2, CV_16UC4, cv::Scalar::all(7)), ImageFormat::png},
      {".jpg", cv::Mat(17, 33, CV_8UC3, cv::Scalar::all(7)), ImageFormat::jpeg},
      {".tiff", cv::Mat(4, 70000, CV_8UC1, cv::Scalar::all(7)), ImageFormat::tiff},
      {".tiff", cv::Mat(3, 2, CV_32FC3, cv::Scalar::all(0.5)), ImageFormat::tiff},
      {".exr", cv::Mat(6, 9, CV_32FC3, cv::Scalar::all(0.5)), ImageFormat::exr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.image.cols) + "x" + std::to_string(c.image.rows));
    const auto header = read_image_header(encoded(c.extension, c.image));
    ASSERT_TRUE(header) << header.error().get_message();
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->width, static_cast<std::uint64_t>(c.image.cols));
    EXPECT_EQ(header->height, static_cast<std::uint64_t>(c.image.rows));
  }
}

TEST(ImageHeader, refuses_unknown_cut_short_and_oversized_headers_before_any_decoder) {
  // The second limit is 2^26 = 67108864 texels. 16384 x 16384 meets the side limit but has 2^28
  // texels, so it is refused for its total.
  const ImageLimits limits{16384, std::uint64_t{1} << 26};
  const ImageBytes png = encoded(".png", cv::Mat(3, 5, CV_8UC3, cv::Scalar::all(7)));
  struct Case {
    const char* name;
    ImageBytes bytes;
    const char* reason;
  };
  // Each reason is a fragment searched for in the message. In the segment past the end, the length
  // 0x4000 announces 16384 bytes where two follow.
  const Case cases[] = {
      {"dicom preamble", test::dicom_preamble(), "is not a PNG, JPEG, TIFF or OpenEXR image"},
      {"empty", {}, "is not a PNG, JPEG, TIFF or OpenEXR image"},
      {"png signature only", ImageBytes(png.begin(), png.begin() + 8), "is a PNG without its IHDR header"},
      {"png of 0 rows", test::png_claiming(5, 0), "is a PNG without a width and height"},
      {"png 1000000 wide", test::png_claiming(1000000, 1), "of 1000000 x 1 texels is larger than 16384 a side"},
      {"png of 16384 x 16384", test::png_claiming(16384, 16384), "67108864 texels in all"},
      {"tiff 54784 x 16387", test::tiff_claiming(54784, 16387), "of 54784 x 16387 texels is larger"},
      {"tiff cut in its directory", [] {
         // 20 bytes hold the 8-byte header, the 2-byte entry count and 10 of the first entry's 12
         // bytes, so the cut falls inside its value.
         ImageBytes bytes = test::tiff_claiming(4, 4);
         bytes.resize(20);
         return bytes;
       }(), "is a TIFF cut short"},
      {"jpeg 65000 x 65000", test::jpeg_claiming(65000, 65000), "of 65000 x 65000 texels is larger"},
      {"jpeg without a frame", ImageBytes{0xFF, 0xD8, 0xFF, 0xD9}, "is a JPEG without a frame header"},
      {"jpeg segment past the end", ImageBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 1, 2},
       "is a JPEG cut short before its frame header"},
      {"exr without a data window", ImageBytes{0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0, 0},
       "is an OpenEXR image without a data window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = check_image_header(c.bytes, limits);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().code.value(), 300);
    EXPECT_NE(header.error().get_message().find(c.reason), std::string::npos) << header.error().get_message();
  }
  // Both limits are inclusive: 16384 x 4096 is exactly 2^26.
  EXPECT_TRUE(check_image_header(test::png_claiming(16384, 4096), limits)) << "at the limits";
}

}  // namespace
}  // namespace korvesta
