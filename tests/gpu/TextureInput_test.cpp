/*
 * Checks how encoded images, raw pixels and device buffers become textures, and which inputs are
 * refused. For conversions, a small cv::Mat is filled, written losslessly to a scratch file and
 * loaded back as bytes; the texels are then compared with values computed on the CPU from the same
 * Mat. That keeps the expectation independent of the loader's own decoding and scaling. Refusals
 * are told apart by code: 400 for bytes that cannot be accepted as an image, 300 for unsupported
 * depths or operations and for pixel sources that are missing or too short. An Error tests true
 * when the call failed.
 */
#include "korvesta/gpu/TextureInput.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TextureTestSupport.h"
#include "common/HostileImages.h"

namespace korvesta {
namespace {

using testing::read_bytes;
using testing::read_pixels;
using testing::scratch_dir;

// Writes `image` with OpenCV under the scratch folder and answers the file's bytes. TIFF files are
// written uncompressed (OpenCV's default for float RGB is a lossy log encoding).
std::vector<std::uint8_t> fixture(const std::string& name, const cv::Mat& image) {
  // The extension in `name` selects OpenCV's encoder, and reusing a name overwrites the earlier
  // file.
  const std::string path = scratch_dir() + "/" + name;
  // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
  // returning void.
  EXPECT_TRUE(cv::imwrite(path, image, {cv::IMWRITE_TIFF_COMPRESSION, 1})) << path;
  std::ifstream file(path, std::ios::binary);
  // The iterator pair reads the file to its end; a file that could not be opened gives an empty
  // vector.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A 3 x 2 image whose channel c of pixel i holds (i * 4 + c) * step + base, blue first as OpenCV stores it.
cv::Mat pattern(int type, double base, double step) {
  // cv::Mat takes rows before columns, so this is 3 wide and 2 high.
  cv::Mat image(2, 3, type);
  const int channels = image.channels();
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The index advances by 4 per pixel whatever the channel count, so grey neighbours lie
        // four steps apart. For base 10 and step 10, pixel 1 starts at 50.
        const double v = base + step * ((y * image.cols + x) * 4 + c);
        switch (image.depth()) {
          case CV_8U: image.ptr<std::uint8_t>(y)[x * channels + c] = cv::saturate_cast<std::uint8_t>(v); break;
          // Saturation matters for the 16-bit RGB cases: base 7 and step 3000 reach 7 + 3000 * 22
          // = 66007 in the last sample, which is stored as 65535. Expectations must therefore be
          // read from the Mat, not recomputed from the formula.
          case CV_16U: image.ptr<std::uint16_t>(y)[x * channels + c] = cv::saturate_cast<std::uint16_t>(v); break;
          case CV_32F: image.ptr<float>(y)[x * channels + c] = static_cast<float>(v); break;
          case CV_8S: image.ptr<std::int8_t>(y)[x * channels + c] = cv::saturate_cast<std::int8_t>(v); break;
          case CV_32S: image.ptr<std::int32_t>(y)[x * channels + c] = cv::saturate_cast<std::int32_t>(v); break;
          case CV_64F: image.ptr<double>(y)[x * channels + c] = v; break;
          // Reports a depth without a branch as a test failure instead of leaving the pixels
          // uninitialised unnoticed.
          default: ADD_FAILURE() << "pattern depth";
        }
      }
    }
  }
  return image;
}

// The decoded sample as a double, stored value as OpenCV holds it.
double sample(const cv::Mat& image, int x, int y, int c) {
  // Accepts just the depths that pattern() can write, since the default branch reads the memory as
  // 32-bit floats.
  const int channels = image.channels();
  switch (image.depth()) {
    case CV_8U: return image.ptr<std::uint8_t>(y)[x * channels + c];
    case CV_16U: return image.ptr<std::uint16_t>(y)[x * channels + c];
    case CV_8S: return image.ptr<std::int8_t>(y)[x * channels + c];
    case CV_32S: return image.ptr<std::int32_t>(y)[x * channels + c];
    case CV_64F: return image.ptr<double>(y)[x * channels + c];
    default: return image.ptr<float>(y)[x * channels + c];
  }
}

// The full value of a depth: the alpha the conversion adds to grey and RGB images.
double full_value(int depth) {
  // Given in stored units, before the conversion factor. An added 8-bit alpha of 255 thus ends as
  // 255 / 256 in a float texture, not as 1.
  switch (depth) {
    case CV_8U: return 255.0;
    case CV_16U: return 65535.0;
    case CV_8S: return 127.0;
    case CV_32S: return 2147483647.0;
    default: return 1.0;
  }
}

// RGBA of a stored pixel: grey copies to R, G, B; BGR(A) is reordered; alpha missing means the
// depth's full value.
std::array<double, 4> rgba_of(const cv::Mat& image, int x, int y) {
  const double full = full_value(image.depth());
  switch (image.channels()) {
    case 1: {
      const double g = sample(image, x, y, 0);
      return {g, g, g, full};
    }
    case 3: return {sample(image, x, y, 2), sample(image, x, y, 1), sample(image, x, y, 0), full};
    // Assumes four channels; a two-channel image would be read past its pixel.
    default:
      return {sample(image, x, y, 2), sample(image, x, y, 1), sample(image, x, y, 0), sample(image, x, y, 3)};
  }
}

// Lets OpenCV expand the 16 bits, so no hand-written decoder is needed; the bit pattern 0x3C00
// comes back as 1.0.
float half_to_float(std::uint16_t h) {
  cv::Mat one(1, 1, CV_16FC1);
  std::memcpy(one.data, &h, 2);
  cv::Mat f;
  one.convertTo(f, CV_32F);
  return f.at<float>(0, 0);
}

// Element e of a texture read back as raw bytes, as a double.
double element(const std::vector<std::uint8_t>& bytes, TextureDesc::PixelFormat format, std::size_t e) {
  // `e` counts channel values, not pixels or bytes, so each branch scales it by its element size.
  // memcpy avoids reading wider types through a byte pointer, which could break alignment and
  // aliasing rules. A double holds every value of these formats exactly.
  switch (format) {
    case TextureDesc::uint8: return bytes[e];
    case TextureDesc::uint16: {
      std::uint16_t v;
      std::memcpy(&v, bytes.data() + e * 2, 2);
      return v;
    }
    case TextureDesc::half_float: {
      std::uint16_t v;
      std::memcpy(&v, bytes.data() + e * 2, 2);
      return half_to_float(v);
    }
    case TextureDesc::uint32: {
      std::uint32_t v;
      std::memcpy(&v, bytes.data() + e * 4, 4);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, bytes.data() + e * 4, 4);
      return v;
    }
  }
}

struct ConversionCase {
  // Serves as both the gtest parameter name and the file name, so it must be unique and use only
  // letters, digits and underscores.
  const char* name;
  int type;         // stored OpenCV type
  double base, step;
  TextureDesc::PixelFormat format;
  double factor;    // the conversion table's factor for this depth and format
  // Zero where scaling by a power of two, plus any rounding, gives an exactly representable
  // result; half floats and some 32-bit and double sources need a margin.
  double tolerance;
};

// Inside this namespace `testing` means the project's own test support, so gtest's namespace needs
// the leading `::`.
class TextureInputConversion : public testing::QueueTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(TextureInputConversion, scales_by_the_table_into_the_texture_element_type) {
  const ConversionCase& c = GetParam();
  const cv::Mat stored = pattern(c.type, c.base, c.step);
  const int depth = CV_MAT_DEPTH(c.type);
  // PNG holds unsigned 8-bit and 16-bit samples; signed, 32-bit and floating-point depths need
  // TIFF.
  const std::string extension = depth == CV_8U || depth == CV_16U ? ".png" : ".tiff";
  const auto bytes = fixture(std::string(c.name) + extension, stored);

  TextureInput input(queue, c.format);
  Error error = input.load_from_data(bytes);
  ASSERT_FALSE(error) << error.get_message();
  auto texture = input.get_texture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_width(), 3u);
  EXPECT_EQ(texture->get_height(), 2u);
  EXPECT_EQ(texture->get_pixel_format(), c.format);

  const auto texels = read_bytes(*texture);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const auto rgba = rgba_of(stored, x, y);
      for (int k = 0; k < 4; ++k) {
        double expected = rgba[k] * c.factor;
        // Integer formats round first and then clamp. A signed grey of -40 becomes 0 in an 8-bit
        // texture, and a 16-bit 57600 becomes 57600 / 256 = 225.
        if (c.format == TextureDesc::uint8) expected = std::clamp(std::round(expected), 0.0, 255.0);
        if (c.format == TextureDesc::uint16) expected = std::clamp(std::round(expected), 0.0, 65535.0);
        // Just the lower bound is needed: the one uint32 case scales 16-bit samples by 1 / 65536,
        // so its results round to 0 or 1.
        if (c.format == TextureDesc::uint32) expected = std::max(std::round(expected), 0.0);
        // Rows are tightly packed, 3 texels of 4 elements: pixel (2, 1), channel 3 is element (3 +
        // 2) * 4 + 3 = 23, the last.
        const std::size_t e = (static_cast<std::size_t>(y) * 3 + x) * 4 + k;
        EXPECT_NEAR(element(texels, c.format, e), expected, c.tolerance)
            << "pixel (" << x << ", " << y << ") channel " << k;
      }
    }
  }
}

// 8-bit to float is x 1/256 (255 -> 0.99609375), never 1/255.
INSTANTIATE_TEST_SUITE_P(
    Table, TextureInputConversion,
    ::testing::Values(
        ConversionCase{"rgb8_to_float", CV_8UC3, 10, 10, TextureDesc::float32, 1.0 / 256.0, 0.0},
        ConversionCase{"rgba8_to_float", CV_8UC4, 20, 9, TextureDesc::float32, 1.0 / 256.0, 0.0},
        ConversionCase{"grey8_to_float", CV_8UC1, 3, 11, TextureDesc::float32, 1.0 / 256.0, 0.0},
        ConversionCase{"rgba8_to_8bit", CV_8UC4, 1, 10, TextureDesc::uint8, 1.0, 0.0},
        ConversionCase{"rgb8_to_16bit", CV_8UC3, 0, 10, TextureDesc::uint16, 256.0, 0.0},
        ConversionCase{"rgba16_to_16bit", CV_16UC4, 100, 2500, TextureDesc::uint16, 1.0, 0.0},
        ConversionCase{"rgba16_to_8bit", CV_16UC4, 100, 2500, TextureDesc::uint8, 1.0 / 256.0, 0.0},
        ConversionCase{"rgb16_to_float", CV_16UC3, 7, 3000, TextureDesc::float32, 1.0 / 65536.0, 0.0},
        ConversionCase{"rgb8_to_half", CV_8UC3, 10, 10, TextureDesc::half_float, 1.0 / 256.0, 1e-3},
        ConversionCase{"rgba16_to_half", CV_16UC4, 100, 2500, TextureDesc::half_float, 1.0 / 65536.0, 1e-3},
        ConversionCase{"rgb16_to_uint32", CV_16UC3, 7, 3000, TextureDesc::uint32, 1.0 / 65536.0, 0.0},
        ConversionCase{"rgb32f_to_float", CV_32FC3, -0.5, 0.125, TextureDesc::float32, 1.0, 0.0},
        ConversionCase{"rgb32f_to_16bit", CV_32FC3, 0.0, 0.01, TextureDesc::uint16, 65536.0, 0.0},
        // Depths the colour conversion does not take directly (signed 8-bit, 32-bit, double).
        ConversionCase{"grey8s_to_float", CV_8SC1, -40, 7, TextureDesc::float32, 1.0 / 256.0, 0.0},
        ConversionCase{"grey8s_to_8bit", CV_8SC1, -40, 7, TextureDesc::uint8, 1.0, 0.0},
        ConversionCase{"grey32s_to_float", CV_32SC1, 1000, 1 << 20, TextureDesc::float32, 1.0 / 16777216.0, 1e-6},
        ConversionCase{"grey32s_to_16bit", CV_32SC1, 1000, 1 << 20, TextureDesc::uint16, 1.0 / 256.0, 0.0},
        ConversionCase{"grey64f_to_float", CV_64FC1, -0.5, 0.1, TextureDesc::float32, 1.0, 1e-6}),
    [](const ::testing::TestParamInfo<ConversionCase>& param_info) { return std::string(param_info.param.name); });

using TextureInputTest = testing::QueueTest;

TEST_F(TextureInputTest, full_white_rgb_becomes_0_99609375_with_matching_alpha) {
  const auto bytes = fixture("white.png", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(255)));
  TextureInput input(queue, TextureDesc::float32);
  ASSERT_FALSE(input.load_from_data(bytes.data(), bytes.size()));
  // One value covers all four channels, because the alpha added to an RGB image is 255 and is
  // scaled by 1 / 256 like the colours.
  for (float v : read_pixels(*input.get_texture())) EXPECT_FLOAT_EQ(v, 0.99609375f);
}

TEST_F(TextureInputTest, signed_16_bit_images_are_refused_and_the_texture_stays) {
  TextureInput input(queue, TextureDesc::float32);
  ASSERT_FALSE(input.load_from_data(fixture("first.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(40)))));
  // Kept so the final check can compare pointers: after a refused load the loader must still hold
  // this very texture, not an equal copy or none.
  auto first = input.get_texture();

  const auto bytes = fixture("signed16.tiff", cv::Mat(2, 2, CV_16SC1, cv::Scalar::all(-3)));
  Error error = input.load_from_data(bytes);
  EXPECT_EQ(error.code.value(), 300);
  EXPECT_EQ(error.message, "Image pixel depth is not supported");
  EXPECT_EQ(input.get_texture(), first);
}

TEST_F(TextureInputTest, bytes_that_are_no_image_answer_400_without_a_texture) {
  TextureInput input(queue, TextureDesc::float32);
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  // Nothing has loaded successfully on this loader, so it must hold no texture after either
  // failure.
  for (const auto& bytes : {garbage, std::vector<std::uint8_t>{}}) {
    Error error = input.load_from_data(bytes);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(input.get_texture());
  }
  // The pointer overload must refuse a null pointer with length 0 as well, with the same code as
  // the empty vector.
  EXPECT_EQ(input.load_from_data(nullptr, 0).code.value(), 400);
}

TEST_F(TextureInputTest, hostile_images_answer_400_before_the_decoder_sees_them) {
  // Unknown bytes reached every decoder of the image library (one aborts the process on these);
  // the others claim gigabytes of texels in a few bytes.
  struct Case {
    const char* name;
    test::ImageBytes bytes;
    // Matched as a part of the full message, so each case fails for its own reason and not merely
    // with code 400. The TIFF header alone claims about 898 million texels, roughly 14 GB as float
    // RGBA; the PNG claims only one million and is refused too.
    const char* reason;
  };
  const Case cases[] = {
      {"dicom preamble", test::dicom_preamble(), "not a PNG, JPEG, TIFF or OpenEXR image"},
      {"tiff 54784 x 16387 in 211 bytes", test::tiff_claiming(54784, 16387), "of 54784 x 16387 texels"},
      {"jpeg 65000 x 65000 in 69 bytes", test::jpeg_claiming(65000, 65000), "of 65000 x 65000 texels"},
      {"png 1000000 x 1 in 177 bytes", test::png_claiming(1000000, 1), "of 1000000 x 1 texels"},
  };
  TextureInput input(queue, TextureDesc::float32);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = input.load_from_data(c.bytes);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_NE(error.get_message().find(c.reason), std::string::npos) << error.get_message();
    EXPECT_FALSE(input.get_texture());
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    // The static decoder is called directly as well, to show that it refuses these bytes without a
    // loader instance or a queue.
    EXPECT_EQ(TextureInput::decode_image(c.bytes, TextureDesc::float32, pixels, width, height, channels).code.value(),
              400);
  }
}

TEST_F(TextureInputTest, decode_image_answers_the_whole_converted_image) {
  const cv::Mat stored = pattern(CV_16UC4, 100, 2500);
  const auto bytes = fixture("decode16.png", stored);
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0, channels = 0;
  Error error = TextureInput::decode_image(bytes, TextureDesc::float32, pixels, width, height, channels);
  ASSERT_FALSE(error) << error.get_message();
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(channels, 4u);
  ASSERT_EQ(pixels.size(), 3u * 2u * 4u * sizeof(float));
  // The last pixel's alpha proves the copy covers the whole image.
  float last_alpha;
  // The last alpha is stored as 100 + 2500 * 23 = 57600, so the float read here is 57600 / 65536 =
  // 0.87890625.
  std::memcpy(&last_alpha, pixels.data() + pixels.size() - sizeof(float), sizeof(float));
  EXPECT_FLOAT_EQ(last_alpha, static_cast<float>(rgba_of(stored, 2, 1)[3] / 65536.0));

  TextureInput input(queue, TextureDesc::uint8);
  // The member overload takes its format from the loader, here uint8. The reused vector must
  // shrink from 96 bytes to 24, so leftovers of the float result would show in the size.
  ASSERT_FALSE(input.decode_image(bytes, pixels, width, height, channels));
  EXPECT_EQ(pixels.size(), 3u * 2u * 4u);
  EXPECT_FALSE(input.get_texture()) << "decoding makes no texture";
}

TEST_F(TextureInputTest, raw_pixels_choose_the_texture_kind_by_their_extent) {
  TextureInput input(queue, TextureDesc::float32);
  // 96 floats make 24 RGBA texels, which is the product of every extent below: 24 * 1 * 1, 6 * 4 *
  // 1 and 4 * 3 * 2.
  const std::vector<float> texels(4 * 3 * 2 * 4, 0.5f);
  struct Extent {
    std::size_t w, h, d;
    TextureDesc::Type type;
  };
  for (const Extent& e : {Extent{24, 1, 1, TextureDesc::texture_1d}, Extent{6, 4, 1, TextureDesc::texture_2d},
                          Extent{4, 3, 2, TextureDesc::texture_3d}}) {
    // The cast selects the raw-pointer overload, which carries no length, so the extents must not
    // ask for more than the vector holds.
    ASSERT_FALSE(input.load_from_image(static_cast<const void*>(texels.data()), e.w, e.h, e.d));
    EXPECT_EQ(input.get_texture()->get_type(), e.type);
    EXPECT_EQ(read_pixels(*input.get_texture()), texels);
  }
}

TEST_F(TextureInputTest, float_vectors_are_checked_and_converted) {
  TextureInput half(queue, TextureDesc::half_float);
  // Each value is exactly representable as a half float, so the round trip can be compared without
  // a tolerance.
  std::vector<float> texels = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, -1.0f, 0.125f, 4.0f};
  ASSERT_FALSE(half.load_from_image(texels, 2, 1));
  const auto bytes = read_bytes(*half.get_texture());
  for (std::size_t i = 0; i < texels.size(); ++i) EXPECT_FLOAT_EQ(element(bytes, TextureDesc::half_float, i), texels[i]);

  // A 2 x 2 RGBA image needs 16 floats and the vector has 8.
  Error error = half.load_from_image(texels, 2, 2);
  EXPECT_EQ(error.code.value(), 300) << "a vector shorter than the image is refused";
}

TEST_F(TextureInputTest, device_buffers_are_copied_and_checked_for_length) {
  const std::vector<float> texels = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  auto buffer = MemoryHolder::Make(queue, texels.data(), texels.size() * sizeof(float));
  TextureInput input(queue, TextureDesc::float32);
  ASSERT_FALSE(input.load_from_image(buffer, 2, 1));
  // Source and texture are both float32, so the values must come back unscaled and equal.
  EXPECT_EQ(read_pixels(*input.get_texture()), texels);
  // The buffer holds 32 bytes while 2 x 2 float texels need 64; a null holder on the next line is
  // refused with the same code.
  EXPECT_EQ(input.load_from_image(buffer, 2, 2).code.value(), 300);
  EXPECT_EQ(input.load_from_image(std::shared_ptr<MemoryHolder>(), 2, 1).code.value(), 300);
}

TEST_F(TextureInputTest, saving_and_cube_loading_are_unsupported) {
  TextureInput input(queue, TextureDesc::float32);
  std::vector<std::uint8_t> data;
  std::vector<float> pixels;
  std::size_t w = 0, h = 0, d = 0;
  EXPECT_EQ(input.save_to_data(data).code.value(), 300);
  EXPECT_EQ(input.save_to_image(pixels, w, h).code.value(), 300);
  EXPECT_EQ(input.save_to_image(pixels, w, h, d).code.value(), 300);
  // Unsupported operations answer with the code alone, unlike the refused image depth above, which
  // also carries a message.
  EXPECT_TRUE(input.save_to_data(data).message.empty());
  // One RGBA texel, enough for a cube of edge 1, so the refusal is not due to missing data.
  const float texel[4] = {};
  EXPECT_EQ(input.load_from_cube(texel, 1).code.value(), 300);
}

}  // namespace
}  // namespace korvesta
