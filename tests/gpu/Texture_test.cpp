/*
 * Exercises the texture and buffer holders on a real queue: creating them from host data, images
 * and buffers, reading them back, and the errors they report. Most tests write a known pattern,
 * pass it through one or more holders and compare it with what comes back. Failed creation is
 * expected to throw with a given message, while failed reads and copies return an Error whose true
 * value means failure. The last two tests use frame-size objects, first for their contents and
 * then for the process memory they release.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/gpu/Context.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using test::gpu_queue;

TextureDesc desc_of(std::uint64_t width, std::uint64_t height, TextureDesc::PixelFormat format,
                    TextureDesc::Type type = TextureDesc::texture_2d) {
  // Fields not set here keep the defaults of TextureDesc; the length test below relies on these
  // meaning four channels and a depth of one.
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  desc.type = type;
  return desc;
}

TEST(TextureDesc, labels_take_no_part_in_equality) {
  TextureDesc a = desc_of(64, 48, TextureDesc::half_float);
  TextureDesc b = a;
  b.label = "other";
  EXPECT_EQ(a, b);
  // Unlike the label, the memory flags count in the comparison.
  b.mem_flags = TextureDesc::read_only;
  EXPECT_FALSE(a == b);
}

TEST(TextureHolder, lengths_follow_size_channels_and_format) {
  struct Case {
    TextureDesc::PixelFormat format;
    std::uint64_t length;
  };
  // Length is width * height * 4 channels * bytes per channel: 1920 * 1080 * 4 = 8294400 for
  // uint8, twice that for the 16-bit formats and four times for the 32-bit ones.
  for (const Case& c : {Case{TextureDesc::float32, 33177600}, Case{TextureDesc::half_float, 16588800},
                        Case{TextureDesc::uint8, 8294400}, Case{TextureDesc::uint16, 16588800},
                        Case{TextureDesc::uint32, 33177600}}) {
    auto texture = TextureHolder::Make(gpu_queue(), desc_of(1920, 1080, c.format));
    EXPECT_EQ(texture->get_length(), c.length) << "format " << c.format;
    EXPECT_EQ(texture->get_desc(), desc_of(1920, 1080, c.format));
  }
}

TEST(TextureHolder, uploads_and_reads_back_float_and_half_pixels) {
  const auto image = test::ramp_image(64, 48);
  auto texture = test::make_texture(64, 48, image);
  std::vector<float> read;
  ASSERT_FALSE(texture->get_contents(read));
  EXPECT_EQ(read, image);

  auto half = test::make_texture(64, 48, image, TextureDesc::half_float);
  EXPECT_EQ(half->get_length(), 64u * 48 * 4 * 2);
  const auto from_half = test::read_pixels(*half);
  ASSERT_EQ(from_half.size(), image.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    // Half keeps 11 significant bits, so neighbouring values just below 1 are about 0.0005 apart
    // and exact equality cannot be expected.
    EXPECT_NEAR(from_half[i], image[i], 1e-3f) << i;
  }
}

TEST(TextureHolder, a_buffer_one_byte_short_is_refused_and_left_alone) {
  auto texture = test::make_texture(8, 4, test::ramp_image(8, 4));
  // The texture takes 8 * 4 * 16 = 512 bytes and the buffer has 511. The 0xAB fill would reveal a
  // partial copy made before the refusal.
  std::vector<unsigned char> buffer(texture->get_length() - 1, 0xAB);
  const Error error = texture->get_contents(buffer.data(), buffer.size());
  EXPECT_EQ(error.code.value(), 603);
  EXPECT_EQ(error.message, "Texture length greater then buffer length");
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0xAB; }));
}

TEST(TextureHolder, copies_from_images_and_buffers_of_the_device) {
  const auto image = test::ramp_image(16, 8);
  auto source = test::make_texture(16, 8, image);

  // From a 2D image: the new texture has the description given, the copied region is its size.
  auto smaller = TextureHolder::Make(gpu_queue(), desc_of(8, 4, TextureDesc::float32), source->get_memory(), true);
  EXPECT_EQ(smaller->get_width(), 8u);
  const auto part = test::read_pixels(*smaller);
  for (std::uint64_t y = 0; y < 4; ++y) {
    for (std::uint64_t x = 0; x < 8; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The row widths differ, 8 in the copy and 16 in the source, so each side is indexed with
        // its own. The region is taken from the source's origin.
        EXPECT_EQ(test::pixel(part, 8, x, y, c), test::pixel(image, 16, x, y, c));
      }
    }
  }

  // Through a device buffer and back.
  auto buffer = MemoryHolder::Make(gpu_queue(), nullptr, source->get_length());
  ASSERT_FALSE(source->copy_to_memory(buffer->get_memory()));
  auto from_buffer = TextureHolder::Make(gpu_queue(), source->get_desc(), buffer->get_memory(), true);
  EXPECT_EQ(test::read_pixels(*from_buffer), image);

  // A null target is reported through the returned Error, not by an exception.
  const Error no_target = source->copy_to_memory(nullptr);
  EXPECT_EQ(no_target.code.value(), 603);
  EXPECT_EQ(no_target.message, "Target buffer is undefined");
}

TEST(TextureHolder, creation_failures_become_memory_exceptions) {
  // A 1D image is valid as a texture but refused as the source of a copy, even for an identical
  // description.
  auto one_d = TextureHolder::Make(gpu_queue(), desc_of(16, 1, TextureDesc::float32, TextureDesc::texture_1d));
  try {
    TextureHolder::Make(gpu_queue(), desc_of(16, 1, TextureDesc::float32, TextureDesc::texture_1d), one_d->get_memory(),
                        true);
    // FAIL returns from the test, so a call that does not throw ends it here.
    FAIL() << "no exception";
  } catch (const texture::memory_exception& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to copy image from object buffer type " +
                                             std::to_string(CL_MEM_OBJECT_IMAGE1D));
  }

  for (auto format : {static_cast<TextureDesc::PixelFormat>(7), static_cast<TextureDesc::PixelFormat>(-1)}) {
    try {
      TextureHolder::Make(gpu_queue(), desc_of(16, 16, format));
      FAIL() << "no exception";
    } catch (const texture::memory_exception& error) {
      // Searching backwards from position 0 makes this a prefix test; the rest of the message is
      // left open.
      EXPECT_EQ(std::string(error.what()).rfind("Unable to create texture: ", 0), 0u) << error.what();
    }
  }
  EXPECT_THROW(TextureHolder::Make(gpu_queue(), desc_of(0, 16, TextureDesc::float32)), texture::memory_exception);
}

TEST(MemoryHolder, creates_wraps_and_reads_buffers) {
  std::vector<std::uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The product wraps at 256 (37 * 7 = 259 is stored as 3), yet all 100 bytes differ because 7
    // is odd, so a shifted copy would not match.
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  auto buffer = MemoryHolder::Make(gpu_queue(), bytes.data(), bytes.size());
  EXPECT_EQ(buffer->get_length(), 100u);
  ASSERT_NE(buffer->get_memory_pointer(), nullptr);
  EXPECT_EQ(*buffer->get_memory_pointer(), buffer->get_memory());
  std::vector<std::uint8_t> read;
  ASSERT_FALSE(buffer->get_contents(read));
  EXPECT_EQ(read, bytes);

  std::vector<std::uint8_t> short_buffer(99);
  const Error error = buffer->get_contents(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(error.code.value(), 603);
  EXPECT_EQ(error.message, "Buffer length not enough to copy memory object");

  // Given only a memory handle, the holder has to find the length from the buffer itself.
  auto wrapped = MemoryHolder::Make(gpu_queue(), buffer->get_memory());
  EXPECT_EQ(wrapped->get_length(), 100u);
  ASSERT_FALSE(wrapped->get_contents(read));
  EXPECT_EQ(read, bytes);
  wrapped.reset();
  // The wrapper does not own the buffer: the original still reads.
  ASSERT_FALSE(buffer->get_contents(read));

  // No contents are read here, as the buffer is created without host access.
  auto device_only = MemoryHolder::Make(gpu_queue(), nullptr, 64, MemoryHolder::host_no_access);
  EXPECT_EQ(device_only->get_length(), 64u);
}

// Three refusals, each with its own message: a size of zero, an image where a buffer is needed,
// and a null handle.
TEST(MemoryHolder, refuses_empty_sizes_and_images) {
  try {
    MemoryHolder::Make(gpu_queue(), nullptr, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Device memory could not be allocated with size: 0");
  }
  auto texture = test::make_texture(4, 4);
  try {
    MemoryHolder::Make(gpu_queue(), texture->get_memory());
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Device memory is not a memory object");
  }
  try {
    // The cast gives the null the type of a memory handle, so this call tests wrapping rather than
    // allocation.
    MemoryHolder::Make(gpu_queue(), static_cast<cl_mem>(nullptr));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Device memory could not bind with device handler object");
  }
}


// Frame-size textures and buffers live on pages of their own: what goes in reads back, for every way
// of filling them (host pixels, a device image, a device buffer).
TEST(FrameSizeMemory, uploads_copies_and_reads_back) {
  struct Case {
    std::uint64_t width, height;
    TextureDesc::PixelFormat format;
  };
  // The sizes are 14745600, 1048576 and 2103288 bytes; the last is not a multiple of a 4096-byte
  // page.
  for (const Case& c : {Case{1280, 720, TextureDesc::float32}, Case{1024, 256, TextureDesc::uint8},
                        Case{1023, 257, TextureDesc::half_float}}) {
    const TextureDesc desc = desc_of(c.width, c.height, c.format);
    std::vector<std::uint8_t> bytes(c.width * c.height * 4 * TextureDesc::bytes_per_channel(c.format));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Contents are compared as bytes because an arbitrary pattern can form float NaNs, which
      // never equal themselves.
      bytes[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    }
    auto texture = TextureHolder::Make(gpu_queue(), desc, bytes.data());
    ASSERT_TRUE(texture) << c.width << "x" << c.height;
    std::vector<std::uint8_t> read(bytes.size());
    ASSERT_FALSE(texture->get_contents(read.data(), read.size()));
    EXPECT_EQ(read, bytes) << c.width << "x" << c.height << " from host pixels";

    auto copied = TextureHolder::Make(gpu_queue(), desc, texture->get_memory(), true);
    ASSERT_TRUE(copied);
    // The source goes before the copy is read, so the copy must hold its own pixels. Zeroing the
    // read buffer next keeps the earlier result from passing as this one.
    texture.reset();
    std::fill(read.begin(), read.end(), std::uint8_t{0});
    ASSERT_FALSE(copied->get_contents(read.data(), read.size()));
    EXPECT_EQ(read, bytes) << c.width << "x" << c.height << " from a device image";
    copied.reset();

    auto buffer = MemoryHolder::Make(gpu_queue(), bytes.data(), bytes.size());
    std::vector<std::uint8_t> from_buffer;
    ASSERT_FALSE(buffer->get_contents(from_buffer));
    EXPECT_EQ(from_buffer, bytes) << c.width << "x" << c.height << " buffer";
  }
}

// A long sequence makes and drops frame-size memory every frame while small blocks made in between
// stay. Dropped textures and buffers give their pages back to the system: resident memory does not
// keep what the dropped objects held.
TEST(FrameSizeMemory, dropped_objects_give_their_pages_back) {
  const auto resident_bytes = [] {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, pages = 0;
    // The second field of statm is the resident size, counted in pages.
    statm >> size >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  };
  const TextureDesc desc = desc_of(1280, 720, TextureDesc::float32);  // 14 MiB
  const std::vector<float> pixels(1280 * 720 * 4, 0.5f);
  // A larger frame made and dropped first, as earlier frames of a sequence would have: the heap's
  // allocator then keeps blocks of this size in its heap instead of giving each its own mapping.
  TextureHolder::Make(gpu_queue(), desc_of(1600, 900, TextureDesc::float32)).reset();

  std::vector<std::shared_ptr<TextureHolder>> textures;
  std::vector<std::shared_ptr<MemoryHolder>> buffers;
  // These outlive the textures and buffers. A heap that shrinks only from its top could not return
  // memory lying below such a live block.
  std::vector<std::unique_ptr<char[]>> small_blocks;
  for (int frame = 0; frame < 8; ++frame) {
    textures.push_back(TextureHolder::Make(gpu_queue(), desc, pixels.data()));
    buffers.push_back(MemoryHolder::Make(gpu_queue(), pixels.data(), pixels.size() * sizeof(float)));
    small_blocks.push_back(std::make_unique<char[]>(4096));
    // Writing to the block makes its memory resident.
    small_blocks.back()[0] = 1;
  }
  // Pending work must end before the first measurement, or memory still to be filled could be
  // missed.
  clFinish(gpu_queue());
  const std::uint64_t held = resident_bytes();
  textures.clear();
  buffers.clear();
  // Eight textures and eight buffers of 14745600 bytes each. The check below asks for a drop of
  // more than three quarters of that, about 169 MiB, and so depends on device memory counting as
  // resident memory of this process.
  const std::uint64_t dropped = 16 * pixels.size() * sizeof(float);  // 225 MiB
  // Nearly all of it goes; the allocator and the driver keep some slack.
  EXPECT_LT(resident_bytes() + dropped * 3 / 4, held) << "held " << held << " bytes, then " << resident_bytes();
}

}  // namespace
}  // namespace korvesta
