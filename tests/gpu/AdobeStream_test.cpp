// Packed host pixel formats into and out of RGBA textures, with a padded row stride.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// Width and height differ, so a kernel or a readback that swapped the axes would put pixels in the
// wrong place.
constexpr std::uint64_t kWidth = 6;
constexpr std::uint64_t kHeight = 4;

using Rgba = std::array<float, 4>;

// One row of the format table. component_bytes picks the storage the test writes and reads: 4 is a
// float, 1 a byte, and 2 a 16-bit integer unless the kernel name marks it as half float.
struct Format {
  const char* to_texture;
  const char* from_texture;
  std::size_t component_bytes;
  // Turns the four stored components of a pixel (as floats, unscaled) into the texture's RGBA.
  std::function<Rgba(const Rgba&)> decode;
  // Largest difference allowed between a stored component and its round trip.
  float round_trip_tolerance;
};

// Expects a finite half. Exponent 0 is the subnormal range, which has no implicit leading 1 and
// counts in steps of 2^-24. Otherwise 0x3A00 has exponent 14 and mantissa 512, giving (1 + 0.5) x
// 2^-1 = 0.75.
float half_to_float(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  const float sign = (h & 0x8000) ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  return sign * std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
}

class AdobeStreamTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();
};

TEST_F(AdobeStreamTest, packed_formats_decode_and_round_trip) {
  // Builds a decoder for components stored in the order V, U, Y, A. The offset is subtracted after
  // scaling: with 255 and 0.5, a stored V of 255 becomes 0.5, while the 32-bit format passes 0 and
  // uses its chroma unshifted. The inner lambda captures by value because it outlives this call's
  // parameters.
  const auto vuya = [](float scale, float chroma_offset) {
    return [=](const Rgba& s) {
      const float v = s[0] / scale - chroma_offset, u = s[1] / scale - chroma_offset, y = s[2] / scale;
      return Rgba{y + 1.4f * v, y - 0.343f * u - 0.711f * v, y + 1.765f * u, s[3] / scale};
    };
  };
  // Tolerances are in stored units, so 1.0 allows an integer component to come back one code off.
  // The 16-bit ARGB format has full scale at 32768, not 65535: a stored 16384 decodes to 0.5.
  const Format formats[] = {
      {"kernel_argb_to_texture_8b", "kernel_texture_to_argb_8b", 1,
       [](const Rgba& s) { return Rgba{s[1] / 255, s[2] / 255, s[3] / 255, s[0] / 255}; }, 1.0f},
      {"kernel_argb_to_texture_16b", "kernel_texture_to_argb_16b", 2,
       [](const Rgba& s) { return Rgba{s[1] / 32768, s[2] / 32768, s[3] / 32768, s[0] / 32768}; }, 1.0f},
      {"kernel_argb_to_texture_32b", "kernel_texture_to_argb_32b", 4,
       [](const Rgba& s) { return Rgba{s[1], s[2], s[3], s[0]}; }, 0.0f},
      {"kernel_bgra_to_texture_8b", "kernel_texture_to_bgra_8b", 1,
       [](const Rgba& s) { return Rgba{s[2] / 255, s[1] / 255, s[0] / 255, s[3] / 255}; }, 1.0f},
      {"kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b", 4,
       [](const Rgba& s) { return Rgba{s[2], s[1], s[0], s[3]}; }, 0.0f},
      {"kernel_bgra16f_to_texture", "kernel_texture_to_bgra16f", 2,
       [](const Rgba& s) { return Rgba{s[2], s[1], s[0], s[3]}; }, 0.0f},
      {"kernel_vuya_to_texture_8b", "kernel_texture_to_vuya_8b", 1, vuya(255.0f, 0.5f), 3.0f},
      {"kernel_vuya_to_texture_32b", "kernel_texture_to_vuya_32b", 4, vuya(1.0f, 0.0f), 0.02f},
  };
  // The engine is shared by the whole table, so adding or moving a row changes the pixels of the
  // rows after it.
  std::mt19937 engine(3);
  for (const Format& f : formats) {
    SCOPED_TRACE(f.to_texture);
    // A half float and a 16-bit integer both take two bytes, so the size cannot tell them apart.
    // The branches below therefore test is_half before they look at component_bytes.
    const bool is_half = std::string(f.to_texture).find("16f") != std::string::npos;
    const bool is_float = f.component_bytes == 4;
    // Rows padded by one pixel.
    const std::uint32_t row_bytes = static_cast<std::uint32_t>((kWidth + 1) * 4 * f.component_bytes);
    // For one-byte components a row is (6 + 1) x 4 = 28 bytes, and the four rows take 112.
    const std::size_t bytes = row_bytes * kHeight;
    std::vector<std::uint8_t> packed(bytes, 0xAB);
    std::vector<Rgba> stored(kWidth * kHeight);
    for (std::uint64_t y = 0; y < kHeight; ++y)
      for (std::uint64_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c) {
          // With one-byte components, y = 1, x = 2, c = 1 lands at 28 + 9 = 37.
          std::uint8_t* at = packed.data() + y * row_bytes + (x * 4 + c) * f.component_bytes;
          float value = 0.0f;
          if (is_half) {
            const std::uint16_t halves[] = {0x0000, 0x3400, 0x3800, 0x3A00, 0x3C00};  // 0, .25, .5, .75, 1
            const std::uint16_t h = halves[engine() % 5];
            std::memcpy(at, &h, 2);
            value = half_to_float(h);
          } else if (is_float) {
            // Multiples of 1/64 are exact in a float, so swapping channels loses nothing and a
            // round trip tolerance of 0 can hold.
            value = static_cast<float>(engine() % 64) / 64.0f;
            std::memcpy(at, &value, 4);
          } else if (f.component_bytes == 1) {
            // Gives 16 to 239, which keeps clear of both ends of the byte range.
            const std::uint8_t v = static_cast<std::uint8_t>(16 + engine() % 224);
            *at = v;
            value = v;
          } else {
            // Gives 0 to 32767, so the decoded value stays below 1.
            const std::uint16_t v = static_cast<std::uint16_t>(engine() % 32768);
            std::memcpy(at, &v, 2);
            value = v;
          }
          stored[y * kWidth + x][c] = value;
        }

    auto input = MemoryHolder::Make(queue, packed.data(), bytes);
    auto texture = test::make_texture(kWidth, kHeight);
    Function(queue, f.to_texture, true).execute([&](CommandEncoder& encoder) {
      encoder.set(*input, 0);
      encoder.set(*texture, 1);
      encoder.set(row_bytes, 2);
      return CommandEncoder::Size{kWidth, kHeight, 1};
    });
    const std::vector<float> pixels = test::read_pixels(*texture);
    // Expected values are not clamped. A VUYA pixel with V and Y both 239 has red 0.937 + 1.4 x
    // 0.437, about 1.55, so the texture has to keep values above 1.
    for (std::size_t p = 0; p < kWidth * kHeight; ++p) {
      const Rgba expected = f.decode(stored[p]);
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(pixels[p * 4 + c], expected[c], 1e-5f) << "pixel " << p << " c " << c;
    }

    // The output starts from the same 0xAB pattern in a buffer of its own, so stored pixels can
    // only come from the second kernel, and a write into the padding shows.
    std::vector<std::uint8_t> blank(bytes, 0xAB);
    auto output = MemoryHolder::Make(queue, blank.data(), bytes);
    Function(queue, f.from_texture, true).execute([&](CommandEncoder& encoder) {
      encoder.set(*texture, 0);
      encoder.set(*output, 1);
      encoder.set(row_bytes, 2);
      return CommandEncoder::Size{kWidth, kHeight, 1};
    });
    std::vector<std::uint8_t> back;
    ASSERT_FALSE(output->get_contents(back));
    for (std::uint64_t y = 0; y < kHeight; ++y) {
      // The row padding is never written.
      for (std::size_t i = kWidth * 4 * f.component_bytes; i < row_bytes; ++i) ASSERT_EQ(back[y * row_bytes + i], 0xAB);
      for (std::uint64_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t* at = back.data() + y * row_bytes + (x * 4 + c) * f.component_bytes;
          float value = 0.0f;
          if (is_half) {
            std::uint16_t h;
            std::memcpy(&h, at, 2);
            value = half_to_float(h);
          } else if (is_float) {
            std::memcpy(&value, at, 4);
          } else if (f.component_bytes == 1) {
            value = *at;
          } else {
            std::uint16_t v;
            std::memcpy(&v, at, 2);
            value = v;
          }
          // This compares stored components, not decoded colours. The added 1e-5 is all the slack
          // the formats with tolerance 0 get.
          ASSERT_NEAR(value, stored[y * kWidth + x][c], f.round_trip_tolerance + 1e-5f) << x << "," << y << " c" << c;
        }
    }
  }
}

}  // namespace
}  // namespace korvesta
