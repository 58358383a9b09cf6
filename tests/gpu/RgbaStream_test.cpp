/*
 * Checks that RGBA float frames survive the trip into a texture and back, between host memory or
 * OpenCL buffers and float or half textures. The usual path runs from a HostImage or a padded
 * vector through an Rgba2Texture upload, a shared TextureHolder and an RgbaFromTexture download;
 * pixels are then compared, exactly except in the ACES test, and padding is compared with a
 * sentinel. The fixture supplies the command queue and holds the OpenCL buffers until teardown.
 * Tests that switch between host and kernel conversion change a setting that outlives them, so
 * each keeps a guard object that puts it back to true.
 */
#include "korvesta/gpu/RgbaStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>

#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// A row is 13 * 4 = 52 floats, or 208 bytes. Since 52 is not a multiple of 8, a conversion that
// works on 8 floats at a time is left with 4 at the end of a row.
constexpr std::uint64_t kWidth = 13;
constexpr std::uint64_t kHeight = 7;
// Lies outside the -1 to 2 range of frame(), so it cannot be mistaken for a pixel, and it is exact
// in float, so plain equality finds it.
constexpr float kSentinel = -1234.5f;

// Values on a 1/64 grid: exact in half float, so half textures round-trip bit for bit.
std::vector<float> frame() {
  // The fixed seed makes each call return the same pixels, so two calls give equal frames until
  // one is changed.
  std::mt19937 engine(17);
  // Steps of -64 to 128 divided by 64 give -1 to 2. The largest magnitude needs 8 significant
  // bits, well within the 11 of a half float.
  std::uniform_int_distribution<int> steps(-64, 128);
  std::vector<float> pixels(kWidth * kHeight * 4);
  for (float& v : pixels) v = static_cast<float>(steps(engine)) / 64.0f;
  return pixels;
}

// A host image with `row_bytes` between rows (negative: rows go up in memory), padding filled with
// the sentinel. `first_row` points at row 0.
struct HostImage {
  // first_row points into this vector. A copied HostImage would still point at the original's
  // storage, and a reallocation would leave the pointer dangling.
  std::vector<float> storage;
  float* first_row = nullptr;
  std::int64_t row_bytes = 0;

  HostImage(std::int64_t stride, const std::vector<float>* pixels) : row_bytes(stride) {
    // The stride counts bytes and has to be a multiple of 4 whose magnitude is at least one row,
    // 208 bytes. A stride of -224 gives 56 floats per row and 392 floats in all.
    const std::int64_t floats_per_row = (stride < 0 ? -stride : stride) / 4;
    storage.assign(static_cast<std::size_t>(floats_per_row * kHeight), kSentinel);
    // With a negative stride, row 0 is the last row in memory: for -224 it starts at float 56 * 6
    // = 336, and row 6 ends up at float 0.
    first_row = storage.data() + (stride < 0 ? floats_per_row * (kHeight - 1) : 0);
    // Without pixels the whole image stays sentinel, which is how the download targets are made.
    if (pixels)
      for (std::uint64_t y = 0; y < kHeight; ++y) std::memcpy(row(y), &(*pixels)[y * kWidth * 4], kWidth * 16);
  }
  float* row(std::uint64_t y) {
    // The row index is made signed before the multiplication so that a negative stride steps back
    // in memory. The arithmetic is done on bytes because row_bytes is in bytes.
    return reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(first_row) + static_cast<std::int64_t>(y) * row_bytes);
  }
  // Gathers the rows in image order without their padding, so the result compares directly with a
  // tightly packed frame whatever the stride and direction.
  std::vector<float> pixels() {
    std::vector<float> out(kWidth * kHeight * 4);
    for (std::uint64_t y = 0; y < kHeight; ++y) std::memcpy(&out[y * kWidth * 4], row(y), kWidth * 16);
    return out;
  }
  // Every float outside the rows' pixels still holds the sentinel.
  bool padding_untouched() {
    // Marks pixel floats by their index in storage. Since row(y) already accounts for direction,
    // the same mask works for rows going up and down.
    std::vector<bool> inside(storage.size(), false);
    for (std::uint64_t y = 0; y < kHeight; ++y) {
      const std::size_t start = static_cast<std::size_t>(row(y) - storage.data());
      for (std::size_t i = 0; i < kWidth * 4; ++i) inside[start + i] = true;
    }
    for (std::size_t i = 0; i < storage.size(); ++i)
      if (!inside[i] && storage[i] != kSentinel) return false;
    return true;
  }
};

class RgbaStreamTest : public ::testing::Test {
 protected:
  cl_command_queue queue = test::gpu_queue();

  // Copies the whole storage, padding included, starting at the lowest address and not at
  // first_row. Byte 0 of the buffer is therefore row 0 only for a positive stride. The copy is
  // taken at creation, so later changes to the image do not reach the buffer. The fixture releases
  // the buffer; callers must not.
  cl_mem make_device_buffer(const HostImage& image) {
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                   image.storage.size() * sizeof(float), const_cast<float*>(image.storage.data()),
                                   &status);
    // A fatal ASSERT cannot be used here, because it needs a function returning void.
    EXPECT_EQ(status, CL_SUCCESS);
    buffers.push_back(buffer);
    return buffer;
  }
  // The read blocks, so the storage is filled on return; the buffer must hold at least as many
  // bytes as the storage. A failing ASSERT leaves only this helper, and the calling test carries
  // on.
  void read_device_buffer(cl_mem buffer, HostImage& image) {
    ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, image.storage.size() * sizeof(float),
                                  image.storage.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
  }
  // Takes the context from the queue, so buffers and transfers share one context. The query does
  // not retain it, so there is nothing to release.
  cl_context get_context() {
    cl_context context = nullptr;
    clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
    return context;
  }
  // GoogleTest also runs this after a fatal assertion has ended the test body early, so buffers
  // are released on that path too.
  void TearDown() override {
    for (cl_mem buffer : buffers) clReleaseMemObject(buffer);
  }
  std::vector<cl_mem> buffers;
};

TEST_F(RgbaStreamTest, round_trips_through_host_memory_and_device_buffers) {
  struct Case {
    bool half;
    bool device;
    // A negative value makes rows go up in memory. The device cases use only zero or positive
    // values, as their buffers start at row 0.
    std::int64_t row_bytes;  // 0: tightly packed
  };
  const std::int64_t tight = kWidth * 16;
  const Case cases[] = {
      {false, false, 0}, {true, false, 0},  {false, false, tight + 48}, {true, false, tight + 48},
      {false, false, -tight - 16}, {true, false, -tight},
      {false, true, 0},  {true, true, 0},   {false, true, tight + 32},  {true, true, tight + 32},
  };
  // The second frame of each case gets the staging buffers and textures the first one left to the
  // frame pool: it must come out as itself, never as a mix with the first frame.
  std::vector<float> frames[2] = {frame(), frame()};
  // 1 - v keeps values on the 1/64 grid and inside -1 to 2, so the second frame is also exact in
  // half float. Only v = 0.5 maps to itself, so leftovers of the first frame show up.
  for (float& v : frames[1]) v = 1.0f - v;
  for (const Case& c : cases)
  for (int round = 0; round < 2; ++round) {
    const std::vector<float>& pixels = frames[round];
    SCOPED_TRACE(std::string(c.half ? "half" : "float") + (c.device ? " device" : " host") + " row bytes " +
                 std::to_string(c.row_bytes) + " frame " + std::to_string(round));
    // The transfers receive 0 as it is and have to work out the tight stride themselves; HostImage
    // needs the real number, 208.
    const std::int64_t stride = c.row_bytes == 0 ? tight : c.row_bytes;
    HostImage in(stride, &pixels);
    HostImage out(stride, nullptr);
    // Declared outside the branches because the upload object ends with its branch, while the
    // texture is still inspected after it.
    std::shared_ptr<TextureHolder> texture;
    if (c.device) {
      cl_mem in_buffer = make_device_buffer(in);
      cl_mem out_buffer = make_device_buffer(out);
      // The cl_mem handle travels through the float pointer parameter, and the true after the
      // height marks it as a buffer. The pointer must not be dereferenced; passing false with a
      // handle would make it be taken for host memory.
      Rgba2Texture upload(queue, reinterpret_cast<const float*>(in_buffer), kWidth, kHeight, true, c.half,
                          Rgba2Texture::default_kernel_name, true, {}, c.row_bytes);
      texture = upload.get_texture();
      ASSERT_NE(texture, nullptr);
      // The constructor does the whole transfer, so a temporary is enough. The result stays in the
      // OpenCL buffer until read_device_buffer copies it, padding included, into the host image.
      RgbaFromTexture(queue, reinterpret_cast<float*>(out_buffer), texture, true, c.half,
                      RgbaFromTexture::default_kernel_name, true, {}, c.row_bytes);
      read_device_buffer(out_buffer, out);
    } else {
      Rgba2Texture upload(queue, in.first_row, kWidth, kHeight, false, c.half, Rgba2Texture::default_kernel_name,
                          true, {}, c.row_bytes);
      texture = upload.get_texture();
      ASSERT_NE(texture, nullptr);
      RgbaFromTexture(queue, out.first_row, texture, false, c.half, RgbaFromTexture::default_kernel_name, true, {},
                      c.row_bytes);
    }
    // The pixel comparisons alone would not notice a wrong format, because the frame's values are
    // exact in both half and float.
    EXPECT_EQ(texture->get_pixel_format(), c.half ? TextureDesc::half_float : TextureDesc::float32);
    // Looking at the texture itself catches an upload error that the download would undo, such as
    // channels swapped on the way in and again on the way out.
    EXPECT_EQ(test::read_pixels(*texture), pixels);
    EXPECT_EQ(out.pixels(), pixels);
    EXPECT_TRUE(out.padding_untouched());
  }
}

TEST_F(RgbaStreamTest, half_texture_downloads_into_float_host_memory_as_floats) {
  // A half texture made directly (not by the upload) must never have its raw bytes copied out.
  const std::vector<float> pixels = frame();
  auto texture = test::make_texture(kWidth, kHeight, pixels, TextureDesc::half_float);
  // The half texels take 364 * 2 = 728 bytes while the output takes 1456, so a raw copy would give
  // wrong values and leave sentinels in the second half.
  std::vector<float> out(pixels.size(), kSentinel);
  // The half-float flag is clear: the conversion follows the texture's own pixel format.
  RgbaFromTexture(queue, out.data(), texture, false, false, RgbaFromTexture::default_kernel_name, true);
  EXPECT_EQ(out, pixels);
}

TEST_F(RgbaStreamTest, aces_transfer_kernels_round_trip_through_a_device_buffer) {
  std::vector<float> pixels(kWidth * kHeight * 4);
  for (std::size_t p = 0; p < kWidth * kHeight; ++p) {
    // The periods 13, 7 and 5 and the different offsets set the channels apart, so swapped
    // channels fail the comparison. Red runs from 0.01 to 0.61, green from 0.02 to 0.26, blue from
    // 0.03 to 0.15.
    pixels[p * 4 + 0] = 0.01f + 0.05f * static_cast<float>(p % 13);
    pixels[p * 4 + 1] = 0.02f + 0.04f * static_cast<float>(p % 7);
    pixels[p * 4 + 2] = 0.03f + 0.03f * static_cast<float>(p % 5);
    pixels[p * 4 + 3] = 0.5f;
  }
  // Pixel 0 is made neutral because the change of primaries leaves a neutral colour neutral, so
  // one expected number serves all three channels: (log2(0.18) + 9.72) / 17.52 is about 0.41359.
  pixels[0] = pixels[1] = pixels[2] = 0.18f;
  HostImage in(kWidth * 16, &pixels);
  HostImage out(kWidth * 16, nullptr);
  cl_mem in_buffer = make_device_buffer(in);
  cl_mem out_buffer = make_device_buffer(out);
  Rgba2Texture upload(queue, reinterpret_cast<const float*>(in_buffer), kWidth, kHeight, true, false,
                      "kernel_buffer_to_texture_ap0_acescct", true);
  EXPECT_TRUE(upload.is_custom_kernel());
  const std::vector<float> cct = test::read_pixels(*upload.get_texture());
  // Mid grey (0.18 in AP0) is ACEScct 0.4135884 in every channel; alpha passes through.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(cct[c], 0.4135884f, 2e-4f);
  for (std::size_t p = 0; p < kWidth * kHeight; ++p) EXPECT_FLOAT_EQ(cct[p * 4 + 3], 0.5f);
  RgbaFromTexture(queue, reinterpret_cast<float*>(out_buffer), upload.get_texture(), true, false,
                  "kernel_texture_to_buffer_acescct_ap0", true);
  read_device_buffer(out_buffer, out);
  const std::vector<float> back = out.pixels();
  // The trip goes through a matrix and a logarithm and back, so rounding rules out exact equality.
  for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(back[i], pixels[i], 2e-4f) << i;
}

TEST_F(RgbaStreamTest, failed_transfers_throw_instead_of_reporting_nothing) {
  const std::vector<float> pixels = frame();
  // Texture, queue and output are valid here, so each throwing call below has just one thing wrong
  // with it.
  auto texture = test::make_texture(kWidth, kHeight, pixels);
  std::vector<float> out(pixels.size());
  EXPECT_THROW(RgbaFromTexture(queue, out.data(), nullptr, false, false), std::runtime_error);
  EXPECT_THROW(RgbaFromTexture(queue, nullptr, texture, false, false), std::runtime_error);
  // A row stride shorter than a row.
  EXPECT_THROW(RgbaFromTexture(queue, out.data(), texture, false, false, RgbaFromTexture::default_kernel_name, true,
                               {}, kWidth * 16 - 4),
               std::runtime_error);
  // A stride of 8 bytes against a row of 208.
  EXPECT_THROW(Rgba2Texture(queue, pixels.data(), kWidth, kHeight, false, false, Rgba2Texture::default_kernel_name,
                            true, {}, 8),
               std::runtime_error);
  // A device buffer too small for the frame.
  HostImage small(kWidth * 16, nullptr);
  // Halving leaves 182 floats, 728 bytes, where the frame needs 1456. Only the storage size
  // matters from here on, as the buffer is made from it.
  small.storage.resize(small.storage.size() / 2);
  cl_mem buffer = make_device_buffer(small);
  EXPECT_THROW(RgbaFromTexture(queue, reinterpret_cast<float*>(buffer), texture, true, false), std::runtime_error);
  EXPECT_THROW(Rgba2Texture(queue, reinterpret_cast<const float*>(buffer), kWidth, kHeight, true, false),
               std::runtime_error);
  // A null upload buffer leaves no texture and is not an error.
  Rgba2Texture none(queue, nullptr, kWidth, kHeight, false, false);
  EXPECT_EQ(none.get_texture(), nullptr);
}

// Requests a host image smaller than the texture in both directions, then one larger in both. Only
// the overlap may be written; the rest of the host image and the padding must keep the sentinel.
TEST_F(RgbaStreamTest, download_writes_only_inside_both_images) {
  const std::vector<float> pixels = frame();
  auto texture = test::make_texture(kWidth, kHeight, pixels);
  struct Case {
    std::uint64_t host_width, host_height;
    bool device;
  };
  for (const Case c : {Case{10, 5, false}, Case{16, 9, false}, Case{10, 5, true}, Case{16, 9, true}}) {
    SCOPED_TRACE(std::to_string(c.host_width) + " x " + std::to_string(c.host_height) + (c.device ? " device" : " host"));
    // The 8 extra floats look like two more pixels per row: a width of 10 gives 48 floats, or 192
    // bytes.
    const std::uint64_t row_floats = c.host_width * 4 + 8;  // padded rows
    std::vector<float> host(row_floats * c.host_height, kSentinel);
    if (c.device) {
      cl_int status = CL_SUCCESS;
      // The buffer starts out full of sentinels, so whatever the download leaves alone can be
      // recognised after the whole buffer is read back.
      cl_mem buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, host.size() * 4,
                                     host.data(), &status);
      ASSERT_EQ(status, CL_SUCCESS);
      buffers.push_back(buffer);
      RgbaFromTexture(queue, reinterpret_cast<float*>(buffer), texture, true, false,
                      RgbaFromTexture::default_kernel_name, true, {}, static_cast<std::int64_t>(row_floats * 4),
                      c.host_width, c.host_height);
      ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, host.size() * 4, host.data(), 0, nullptr, nullptr),
                CL_SUCCESS);
    } else {
      RgbaFromTexture(queue, host.data(), texture, false, false, RgbaFromTexture::default_kernel_name, true, {},
                      static_cast<std::int64_t>(row_floats * 4), c.host_width, c.host_height);
    }
    for (std::uint64_t y = 0; y < c.host_height; ++y)
      for (std::uint64_t i = 0; i < row_floats; ++i) {
        // i / 4 is the pixel column and i % 4 the channel. Padding gets columns at or beyond
        // host_width, so the test below sorts it with the untouched floats.
        const std::uint64_t x = i / 4;
        const float value = host[y * row_floats + i];
        // For the 16 x 9 image the overlap is 13 x 7: columns 13 to 15, the padding and rows 7 and
        // 8 must remain sentinel. For 10 x 5 the overlap is the whole host image without its
        // padding.
        if (x < std::min(c.host_width, kWidth) && y < kHeight) {
          ASSERT_EQ(value, pixels[(y * kWidth + x) * 4 + i % 4]) << x << "," << y;
        } else {
          ASSERT_EQ(value, kSentinel) << x << "," << y;
        }
      }
  }
}

// A render window read straight out of the frame's texture: every transfer path (float and half
// textures, the host's or the kernel's half conversion, host memory with rows going down or up, a
// device buffer) puts texel (x0, y0) at the host image's first pixel and writes nothing else.
TEST_F(RgbaStreamTest, download_from_an_origin_reads_the_window_of_the_texture) {
  // Restores the setting from a destructor, so it is also put back when an ASSERT returns early
  // and later tests do not inherit the kernel path.
  struct HostConversionBack {
    ~HostConversionBack() { set_host_half_conversion(true); }
  } host_conversion_back;
  const std::vector<float> pixels = frame();
  // The window covers columns 3 to 8 and rows 2 to 5 of the 13 x 7 texture. It touches no edge, so
  // an origin that is ignored or applied to one axis only reads different texels.
  constexpr std::uint64_t x0 = 3, y0 = 2, w = 6, h = 4;
  struct Case {
    const char* name;
    TextureDesc::PixelFormat format;
    bool by_host, device, rows_up;
  };
  const Case cases[] = {
      {"float, host memory", TextureDesc::float32, true, false, false},
      {"float, rows going up", TextureDesc::float32, true, false, true},
      {"float, device buffer", TextureDesc::float32, true, true, false},
      {"half by the host, host memory", TextureDesc::half_float, true, false, false},
      {"half by the host, device buffer", TextureDesc::half_float, true, true, false},
      {"half by the kernel, host memory", TextureDesc::half_float, false, false, false},
      {"half by the kernel, rows going up", TextureDesc::half_float, false, false, true},
      {"half by the kernel, device buffer", TextureDesc::half_float, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_host_half_conversion(c.by_host);
    auto texture = test::make_texture(kWidth, kHeight, pixels, c.format);
    const std::uint64_t row_floats = w * 4 + 8;  // padded rows
    std::vector<float> host(row_floats * h, kSentinel);
    // A row is 6 * 4 + 8 = 32 floats, so the stride is 128 bytes, or -128 with row 0 starting at
    // float 96 of the vector. The padding follows its row in memory in both directions.
    const std::int64_t stride = static_cast<std::int64_t>(row_floats * 4) * (c.rows_up ? -1 : 1);
    float* first = host.data() + (c.rows_up ? row_floats * (h - 1) : 0);
    if (c.device) {
      cl_int status = CL_SUCCESS;
      cl_mem buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, host.size() * 4,
                                     host.data(), &status);
      ASSERT_EQ(status, CL_SUCCESS);
      buffers.push_back(buffer);
      RgbaFromTexture(queue, reinterpret_cast<float*>(buffer), texture, true, c.format == TextureDesc::half_float,
                      RgbaFromTexture::default_kernel_name, true, {}, stride, w, h, x0, y0);
      ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, host.size() * 4, host.data(), 0, nullptr, nullptr),
                CL_SUCCESS);
    } else {
      RgbaFromTexture(queue, first, texture, false, c.format == TextureDesc::half_float,
                      RgbaFromTexture::default_kernel_name, true, {}, stride, w, h, x0, y0);
    }
    for (std::uint64_t y = 0; y < h; ++y) {
      // The stride is in bytes and the pointer counts floats, hence the division by 4. y is made
      // signed first so that -128 moves back by 32 floats per row.
      const float* row = first + static_cast<std::int64_t>(y) * stride / 4;
      for (std::uint64_t i = 0; i < row_floats; ++i) {
        const std::uint64_t x = i / 4;
        if (x < w) {
          // The host's first pixel comes from texel (3, 2), which starts at float (2 * 13 + 3) * 4
          // = 116 of the frame. The window lies wholly inside the texture, so no clipping has to
          // be allowed for.
          ASSERT_EQ(row[i], pixels[((y0 + y) * kWidth + x0 + x) * 4 + i % 4]) << x << "," << y;
        } else {
          ASSERT_EQ(row[i], kSentinel) << x << "," << y;
        }
      }
    }
  }
}

// The smallest frame has only 4 floats, fewer than one 8-wide step, and its values are exact in
// half float, so equality is the right check.
TEST_F(RgbaStreamTest, one_pixel_frame_transfers_its_pixel) {
  const std::vector<float> pixel = {0.25f, 0.5f, 0.75f, 1.0f};
  Rgba2Texture upload(queue, pixel.data(), 1, 1, false, true, Rgba2Texture::default_kernel_name, true);
  std::vector<float> out(4, kSentinel);
  RgbaFromTexture(queue, out.data(), upload.get_texture(), false, true, RgbaFromTexture::default_kernel_name, true);
  EXPECT_EQ(out, pixel);
}

// On a CPU device the host converts between float rows and half textures itself; the kernels do it
// elsewhere. Both must agree bit for bit, in host memory and in device buffers, with tight and
// padded rows: ties, values past the half range, half subnormals, signed zeros, infinities and NaN
// (both sanitise). The frame is large enough to be converted in several row bands.
TEST_F(RgbaStreamTest, half_transfers_converted_by_the_host_match_the_kernels_bit_for_bit) {
  constexpr std::uint64_t width = 512;
  constexpr std::uint64_t height = 300;
  struct HostConversionBack {
    ~HostConversionBack() { set_host_half_conversion(true); }
  } host_conversion_back;
  std::mt19937 engine(5);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> exponent(100, 150);  // around and past the half range
  std::vector<float> pixels(width * height * 4);
  for (float& v : pixels) {
    // Keeps the random sign and mantissa and replaces the exponent field by 100 to 150, giving
    // magnitudes from 2^-27 to just under 2^24. That reaches below the smallest half subnormal,
    // 2^-24, and above the largest half, 65504. Infinity and NaN need exponent 255, so they come
    // only from the specials.
    const std::uint32_t b = (bits(engine) & 0x807fffffu) | (static_cast<std::uint32_t>(exponent(engine)) << 23);
    std::memcpy(&v, &b, sizeof(v));
  }
  // 1 + 1/2048 and 1 + 3/2048 lie exactly between two halves; rounding ties to even takes the
  // first down to 1 and the second up to 1 + 2/1024. 65520 is the midpoint between 65504 and the
  // next step, 65536, with 65519 just below it. 2.98e-8 is about half of the smallest subnormal.
  const float specials[] = {0.0f, -0.0f, 1.0f + 1.0f / 2048.0f, 1.0f + 3.0f / 2048.0f, 65504.0f, 65519.0f, 65520.0f,
                            -65520.0f, 5.96e-8f, 2.98e-8f, 1e-30f, INFINITY, -INFINITY, NAN};
  std::copy(std::begin(specials), std::end(specials), pixels.begin());
  // Compares bits, because == would accept 0.0 for -0.0 and reject a NaN equal to itself. A
  // failing ASSERT returns from the lambda only; the test goes on to its next check.
  const auto expect_same = [](const std::vector<float>& kernel, const std::vector<float>& host, const char* what) {
    ASSERT_EQ(kernel.size(), host.size());
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      ASSERT_EQ(std::memcmp(&kernel[i], &host[i], 4), 0) << what << " at " << i << ": kernel " << kernel[i] << ", host " << host[i];
    }
  };
  struct Transfer {
    std::shared_ptr<TextureHolder> texture;
    std::vector<float> rows;  // the download of the kernels' texture, padding included
  };
  for (const bool device : {false, true}) {
    for (const std::int64_t padding : {0, 48}) {
      SCOPED_TRACE(std::string(device ? "device buffer" : "host memory") + ", row padding " + std::to_string(padding));
      // With 48 bytes of padding the stride is 8240 bytes, 2060 floats, of which the first 2048
      // are pixels.
      const std::int64_t stride = static_cast<std::int64_t>(width) * 16 + padding;
      const std::size_t floats = static_cast<std::size_t>(stride / 4) * height;
      std::vector<float> in(floats, kSentinel);
      for (std::uint64_t y = 0; y < height; ++y) {
        std::memcpy(&in[y * static_cast<std::size_t>(stride / 4)], &pixels[y * width * 4], width * 16);
      }
      cl_int status = CL_SUCCESS;
      cl_mem in_buffer = nullptr;
      if (device) {
        in_buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, floats * 4, in.data(),
                                   &status);
        ASSERT_EQ(status, CL_SUCCESS);
        buffers.push_back(in_buffer);
      }
      const float* source = device ? reinterpret_cast<const float*>(in_buffer) : in.data();
      std::shared_ptr<TextureHolder> kernel_texture;
      Transfer results[2];
      // The order matters: the kernels' pass comes first, so kernel_texture is the one they wrote.
      // Both downloads read that same texture, so a difference between them cannot come from the
      // upload. The bool also indexes results: 0 is the kernels, 1 the host.
      for (const bool by_host : {false, true}) {
        set_host_half_conversion(by_host);
        Rgba2Texture upload(queue, source, width, height, device, true, Rgba2Texture::default_kernel_name, true, {},
                            stride);
        results[by_host].texture = upload.get_texture();
        if (!kernel_texture) kernel_texture = upload.get_texture();
        std::vector<float>& out = results[by_host].rows;
        out.assign(floats, kSentinel);
        if (device) {
          cl_mem out_buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, floats * 4,
                                             out.data(), &status);
          ASSERT_EQ(status, CL_SUCCESS);
          buffers.push_back(out_buffer);
          RgbaFromTexture(queue, reinterpret_cast<float*>(out_buffer), kernel_texture, true, true,
                          RgbaFromTexture::default_kernel_name, true, {}, stride);
          ASSERT_EQ(clEnqueueReadBuffer(queue, out_buffer, CL_TRUE, 0, floats * 4, out.data(), 0, nullptr, nullptr),
                    CL_SUCCESS);
        } else {
          RgbaFromTexture(queue, out.data(), kernel_texture, false, true, RgbaFromTexture::default_kernel_name, true,
                          {}, stride);
        }
      }
      // results keeps both textures alive until this point, after the uploads that made them have
      // ended.
      expect_same(test::read_pixels(*results[0].texture), test::read_pixels(*results[1].texture), "upload");
      expect_same(results[0].rows, results[1].rows, "download");
      // Checking the host's rows is enough, since expect_same has already compared the kernels'
      // rows with them, padding included. With tight rows the inner loop runs zero times.
      for (std::uint64_t y = 0; y < height; ++y) {
        for (std::int64_t i = static_cast<std::int64_t>(width) * 4; i < stride / 4; ++i) {
          ASSERT_EQ(results[1].rows[y * static_cast<std::size_t>(stride / 4) + static_cast<std::size_t>(i)], kSentinel)
              << "row padding written in row " << y;
        }
      }
    }
  }
}

// Every way into a texture sanitises alike: NaN becomes 0, infinities and values beyond the texture
// format's range become its largest finite value with their sign, everything else arrives as it is
// (as the nearest half for half textures). Scattered over a frame, the lane of an 8-wide host
// conversion and the scalar tail both see them.
// A float texture written by the host (on a CPU device) holds, bit for bit, what the upload kernel
// writes: from host memory with padded or upward rows and from a device buffer, with NaN (any
// payload), infinities, the largest floats, subnormals and signed zeros among random values.
TEST_F(RgbaStreamTest, float_uploads_written_by_the_host_match_the_kernel_bit_for_bit) {
  struct HostConversionBack {
    ~HostConversionBack() { set_host_half_conversion(true); }
  } host_conversion_back;
  // 37 pixels are 148 floats, 18 groups of 8 and 4 left over, so a row does not divide evenly into
  // 8-wide steps.
  constexpr std::uint64_t width = 37, height = 23;
  std::mt19937 engine(9);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::vector<float> pixels(width * height * 4);
  for (float& v : pixels) {
    // Any bit pattern may turn up here, so NaNs and subnormals can also occur away from the
    // specials at the start of the frame.
    const std::uint32_t b = bits(engine);
    std::memcpy(&v, &b, sizeof(v));
  }
  // Given as bits and copied with memcpy, because a NaN's payload cannot be written as a plain
  // literal and passing a signalling NaN around as a float may change it.
  const std::uint32_t specials[] = {0x7fc00000u, 0xffc00001u, 0x7f800001u, 0x7f800000u, 0xff800000u, 0x7f7fffffu,
                                    0xff7fffffu, 0x00000001u, 0x807fffffu, 0x00000000u, 0x80000000u, 0x3f800000u};
  for (std::size_t i = 0; i < std::size(specials); ++i) std::memcpy(&pixels[i], &specials[i], sizeof(float));
  // 20 bytes make a stride of 612, a multiple of 4 but not of 16, so row 1 does not start on a
  // pixel-sized boundary. -1 is no amount of padding: it selects tight rows going up.
  for (const std::int64_t padding : {0, 20, -1}) {
    for (const bool device : {false, true}) {
      // The handle stands for the start of the buffer, and a negative stride from there would
      // leave it.
      if (device && padding < 0) continue;
      SCOPED_TRACE(std::string(device ? "device buffer" : "host memory") + ", padding " + std::to_string(padding));
      const std::int64_t row = static_cast<std::int64_t>(width) * 16 + (padding > 0 ? padding : 0);
      std::vector<std::uint8_t> rows(static_cast<std::size_t>(row) * height, 0xab);
      for (std::uint64_t y = 0; y < height; ++y) {
        std::memcpy(&rows[y * static_cast<std::size_t>(row)], &pixels[y * width * 4], width * 16);
      }
      // Upward rows: the image's row 0 is the last row in memory.
      const std::int64_t stride = padding < 0 ? -row : row;
      std::uint8_t* first = rows.data() + (padding < 0 ? static_cast<std::size_t>(row) * (height - 1) : 0);
      // Replaces the downward layout written above. Upward rows have no padding, so both layouts
      // cover the same bytes and nothing of the first remains.
      if (padding < 0) {
        for (std::uint64_t y = 0; y < height; ++y) {
          std::memcpy(first + static_cast<std::int64_t>(y) * stride, &pixels[y * width * 4], width * 16);
        }
      }
      cl_mem buffer = nullptr;
      if (device) {
        cl_int status = CL_SUCCESS;
        buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, rows.size(), rows.data(),
                                &status);
        ASSERT_EQ(status, CL_SUCCESS);
        buffers.push_back(buffer);
      }
      std::vector<std::vector<std::uint8_t>> written;
      for (const bool by_host : {false, true}) {
        // The same switch is used here for float textures, where it decides between the host's
        // write and the kernel's.
        set_host_half_conversion(by_host);
        const float* from = device ? reinterpret_cast<const float*>(buffer) : reinterpret_cast<const float*>(first);
        Rgba2Texture upload(queue, from, width, height, device, false, Rgba2Texture::default_kernel_name, true, {},
                            stride);
        std::vector<std::uint8_t> texels(width * height * 16);
        // get_contents returns false when it succeeds. Raw bytes are kept so that the comparison
        // sees signs of zero and NaN payloads.
        ASSERT_FALSE(upload.get_texture()->get_contents(texels.data(), texels.size()));
        written.push_back(std::move(texels));
      }
      ASSERT_EQ(written[0].size(), written[1].size());
      // Steps through whole floats so that a failure names the float's index: written[0] is the
      // kernel's texture, written[1] the host's.
      for (std::size_t i = 0; i < written[0].size(); i += 4) {
        ASSERT_EQ(std::memcmp(&written[0][i], &written[1][i], 4), 0) << "float " << i / 4;
      }
    }
  }
}

// The texels of an upload converted on the host are written again, bit for bit, into another texture
// of the frame's size and format (a working texture, whose memory flags differ): in both formats,
// from rows with padding and rows going up, non-finite values included. A texture of another size
// or format is refused and left as it is; an upload from a device buffer offers no rewrite.
TEST_F(RgbaStreamTest, rewrite_writes_the_uploads_texels_again_into_a_working_texture) {
  constexpr std::uint64_t width = 21, height = 9;
  std::vector<float> pixels(width * height * 4);
  // Values run from -9 to 26.52 in steps of 0.37, which are mostly inexact in half float, so a
  // matching rewrite has to round just as the upload did.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 97) * 0.37f - 9.0f;
  pixels[1] = std::numeric_limits<float>::quiet_NaN();
  pixels[6] = std::numeric_limits<float>::infinity();
  // Beyond the half range but ordinary for float, so this value is clamped in one format and kept
  // in the other.
  pixels[11] = -1.0e6f;
  // Returns the raw texel bytes, sized by the texture itself, so one helper serves both formats.
  // EXPECT is used because the lambda returns a value.
  const auto texels = [](const TextureHolder& texture) {
    std::vector<std::uint8_t> bytes(texture.get_length());
    EXPECT_FALSE(texture.get_contents(bytes.data(), bytes.size()));
    return bytes;
  };
  for (const bool half : {true, false}) {
    for (const std::int64_t padding : {0, 24, -1}) {
      SCOPED_TRACE(std::string(half ? "half" : "float") + ", padding " + std::to_string(padding));
      const std::int64_t row = static_cast<std::int64_t>(width) * 16 + (padding > 0 ? padding : 0);
      std::vector<std::uint8_t> rows(static_cast<std::size_t>(row) * height, 0xab);
      const std::int64_t stride = padding < 0 ? -row : row;
      std::uint8_t* first = rows.data() + (padding < 0 ? static_cast<std::size_t>(row) * (height - 1) : 0);
      for (std::uint64_t y = 0; y < height; ++y) {
        std::memcpy(first + static_cast<std::int64_t>(y) * stride, &pixels[y * width * 4], width * 16);
      }
      Rgba2Texture upload(queue, reinterpret_cast<const float*>(first), width, height, false, half,
                          Rgba2Texture::default_kernel_name, true, {}, stride);
      // This test does not set the conversion switch itself, so it depends on the guards in the
      // other tests having put it back to true.
      ASSERT_TRUE(upload.can_rewrite());
      // Starting from the upload's own description leaves the memory flags as the only difference,
      // and those must not stop a rewrite.
      TextureDesc working = upload.get_texture()->get_desc();
      working.mem_flags = TextureDesc::device_only;
      const auto again = TextureHolder::Make(queue, working);
      ASSERT_TRUE(upload.rewrite(*again));
      EXPECT_EQ(texels(*again), texels(*upload.get_texture()));

      // Each of the two descriptions below departs from the accepted one in a single property, so
      // each refusal has one cause.
      TextureDesc other_format = working;
      other_format.pixel_format = half ? TextureDesc::float32 : TextureDesc::half_float;
      TextureDesc other_size = working;
      other_size.width = width - 1;
      for (const TextureDesc& desc : {other_format, other_size}) {
        const auto texture = TextureHolder::Make(queue, desc);
        // The contents of a texture nobody has written to are not known, so a snapshot is taken to
        // show that the refused rewrite changed nothing.
        const auto before = texels(*texture);
        EXPECT_FALSE(upload.rewrite(*texture));
        EXPECT_EQ(texels(*texture), before);
      }
    }
  }
  cl_int status = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, pixels.size() * sizeof(float),
                                 pixels.data(), &status);
  ASSERT_EQ(status, CL_SUCCESS);
  buffers.push_back(buffer);
  const Rgba2Texture from_device(queue, reinterpret_cast<const float*>(buffer), width, height, true, true);
  EXPECT_FALSE(from_device.can_rewrite());
  // The target has the upload's own size and format, so only the device source can be the reason
  // for the refusal.
  EXPECT_FALSE(from_device.rewrite(*TextureHolder::Make(queue, from_device.get_texture()->get_desc())));
}

TEST_F(RgbaStreamTest, uploads_turn_non_finite_and_out_of_range_values_into_the_formats_finite_range) {
  struct HostConversionBack {
    ~HostConversionBack() { set_host_half_conversion(true); }
  } host_conversion_back;
  constexpr float half_max = 65504.0f;
  constexpr float float_max = std::numeric_limits<float>::max();
  // as_half and as_float are the values expected back from the two formats. 65520, for example,
  // would round to infinity in half float but must come back as 65504, while a float texture keeps
  // it.
  const struct Rung {
    float in, as_half, as_float;
  } ladder[] = {
      {0.0f, 0.0f, 0.0f},
      {0.5f, 0.5f, 0.5f},
      {-2.0f, -2.0f, -2.0f},
      {1024.0f, 1024.0f, 1024.0f},
      {65504.0f, 65504.0f, 65504.0f},
      {65520.0f, half_max, 65520.0f},
      {70000.0f, half_max, 70000.0f},
      {-70000.0f, -half_max, -70000.0f},
      {16777216.0f, half_max, 16777216.0f},
      {3e7f, half_max, 3e7f},
      {1e30f, half_max, 1e30f},
      {float_max, half_max, float_max},
      {-float_max, -half_max, -float_max},
      {INFINITY, half_max, float_max},
      {-INFINITY, -half_max, -float_max},
      {NAN, 0.0f, 0.0f},
      {-NAN, 0.0f, 0.0f},
  };
  constexpr std::size_t rungs = std::size(ladder);
  std::vector<float> pixels(kWidth * kHeight * 4);
  // 7 shares no factor with the 17 rungs, so 17 floats in a row visit all of them: rungs 0, 7, 14,
  // 4 and so on. 17 is odd, so a rung moves to another lane of 8 each time it returns, and the 364
  // floats hold 21 full rounds.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = ladder[(i * 7) % rungs].in;
  const HostImage image(static_cast<std::int64_t>(kWidth) * 16, &pixels);
  // One buffer serves all the device passes, so an upload that altered its source would disturb
  // the passes after it.
  const cl_mem device_rows = make_device_buffer(image);
  for (const bool half : {true, false}) {
    for (const bool device : {false, true}) {
      for (const bool by_host : {false, true}) {
        // Float uploads run here with the switch off only; the bit-for-bit float test above
        // compares them with the host's writes.
        if (by_host && !half) continue;
        SCOPED_TRACE(std::string(half ? "half" : "float") + (device ? ", device buffer" : ", host memory") +
                     (by_host ? ", host conversion allowed" : ", kernel conversion"));
        set_host_half_conversion(by_host);
        const float* source = device ? reinterpret_cast<const float*>(device_rows) : image.first_row;
        Rgba2Texture upload(queue, source, kWidth, kHeight, device, half);
        const std::vector<float> out = test::read_pixels(*upload.get_texture());
        ASSERT_EQ(out.size(), pixels.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
          const Rung& rung = ladder[(i * 7) % rungs];
          // A NaN that got through would fail here, as it equals nothing, not even another NaN.
          ASSERT_EQ(out[i], half ? rung.as_half : rung.as_float) << "input " << rung.in << " at " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvesta
