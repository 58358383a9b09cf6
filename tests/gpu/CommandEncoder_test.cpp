/*
 * Checks which bytes a kernel receives when typed values are bound by argument index, and how
 * refused arguments are reported. The first three tests bind into a recorder that keeps each
 * value's bytes, so sizes, padding and offsets can be compared without launching a kernel. The
 * last two go through Function::execute on the shared test queue: the lambda binds the arguments
 * and returns the size to launch, and the outcome is read from a buffer or from the exception
 * text. Expected images are written as 32-bit words, lowest byte first, so the recorder tests rely
 * on a little-endian host.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/ProbeProgram.h"

namespace korvesta {
namespace {

using Bytes = std::vector<unsigned char>;

// Keeps the byte image of every value bound through the encoder's value operations.
class RecordingEncoder : public CommandEncoder {
 public:
  using CommandEncoder::set;
  std::uint64_t get_max_work_group_size() override { return 256; }
  // The inherited typed overloads arrive here with the bytes meant for the kernel, so the stored
  // size shows padding as well as values. The bytes are copied because the pointer may refer to a
  // temporary that ends with the call. Binding the same index again replaces the earlier image.
  void set(const void* bytes, std::size_t size, std::uint32_t index) override {
    const auto* first = static_cast<const unsigned char*>(bytes);
    arguments[index] = Bytes(first, first + size);
  }
  // Buffer and texture binds are accepted but leave no entry in the map.
  void set(const MemoryHolder&, std::uint32_t) override {}
  void set(const TextureHolder&, std::uint32_t) override {}

  // Keyed by argument index. Reading an index that was never bound through operator[] gives an
  // empty image, so a missing bind shows up as a failed comparison.
  std::map<std::uint32_t, Bytes> arguments;
};

// Spells the lowest byte first whatever the host's order: words({1}) is 01 00 00 00.
Bytes words(std::initializer_list<std::uint32_t> values) {
  Bytes bytes;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
  }
  return bytes;
}

// Gives the bit pattern, not the converted number: bits(1.0f) is 0x3F800000. Copying the bytes
// avoids reading a float through an integer pointer, which the language does not allow.
std::uint32_t bits(float value) {
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  return word;
}

TEST(CommandEncoder, value_byte_images) {
  RecordingEncoder encoder;
  encoder.set(true, 0);
  encoder.set(false, 1);
  encoder.set(CommandEncoder::bool3{true, false, true}, 2);
  encoder.set(CommandEncoder::bool2{false, true}, 3);
  encoder.set(CommandEncoder::bool4{true, true, false, true}, 4);
  encoder.set(math::float3{1.5f, -2.0f, 0.25f}, 5);
  encoder.set(math::float2{1.0f, 2.0f}, 6);
  encoder.set(math::float4{1.0f, 2.0f, 3.0f, 4.0f}, 7);
  encoder.set(arma::fvec3{3.0f, 4.0f, 5.0f}, 8);
  encoder.set(static_cast<std::int16_t>(-2), 9);
  encoder.set('k', 10);
  encoder.set(KRVS_Inverse, 11);
  encoder.set(static_cast<std::uint8_t>(200), 12);
  encoder.set(0.5f, 13);

  EXPECT_EQ(encoder.arguments[0], words({1}));
  EXPECT_EQ(encoder.arguments[1], words({0}));
  // Each bool widens to a 32-bit word, since OpenCL does not accept bool as a kernel argument
  // type. A three-component vector occupies four words there, so bool3 ends in a zero word and
  // takes 16 bytes, while bool2 stays at 8.
  EXPECT_EQ(encoder.arguments[2], words({1, 0, 1, 0}));
  EXPECT_EQ(encoder.arguments[3], words({0, 1}));
  EXPECT_EQ(encoder.arguments[4], words({1, 1, 0, 1}));
  EXPECT_EQ(encoder.arguments[5], words({bits(1.5f), bits(-2.0f), bits(0.25f), 0}));
  EXPECT_EQ(encoder.arguments[6], words({bits(1.0f), bits(2.0f)}));
  EXPECT_EQ(encoder.arguments[7], words({bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f)}));
  // The Armadillo vector must give the same padded 16-byte image as math::float3 above, including
  // the zeroed fourth word.
  EXPECT_EQ(encoder.arguments[8], words({bits(3.0f), bits(4.0f), bits(5.0f), 0}));
  // Narrow integers keep their own size instead of widening to a word: -2 as a 16-bit value is
  // 0xFFFE, stored as FE FF.
  EXPECT_EQ(encoder.arguments[9], (Bytes{0xFE, 0xFF}));
  EXPECT_EQ(encoder.arguments[10], (Bytes{'k'}));
  // An enum value travels as a full 32-bit word.
  EXPECT_EQ(encoder.arguments[11], words({1}));
  EXPECT_EQ(encoder.arguments[12], (Bytes{200}));
  EXPECT_EQ(encoder.arguments[13], words({bits(0.5f)}));
}

// Each element holds its own linear index, so any reordering shows. Armadillo's m(i) counts down
// the columns, and the bytes must follow that same order. The 3x3 matrix must take 9 * 4 = 36
// bytes; padding each column to four floats would make it 48.
TEST(CommandEncoder, matrices_go_in_element_order_unpadded) {
  RecordingEncoder encoder;
  arma::fmat44 m;
  for (arma::uword i = 0; i < 16; ++i) {
    m(i) = static_cast<float>(i);
  }
  encoder.set(m, 0);
  arma::fmat33 m3;
  for (arma::uword i = 0; i < 9; ++i) {
    m3(i) = static_cast<float>(i);
  }
  encoder.set(m3, 1);
  ASSERT_EQ(encoder.arguments[0].size(), 64u);
  ASSERT_EQ(encoder.arguments[1].size(), 36u);
  for (int i = 0; i < 16; ++i) {
    float value;
    std::memcpy(&value, encoder.arguments[0].data() + 4 * i, 4);
    EXPECT_EQ(value, static_cast<float>(i));
  }
}

// Nearly every field gets a value of its own (100 + i forward, 200 + i inverse), so a swapped or
// shifted field cannot match by accident.
TEST(CommandEncoder, stream_space_uses_the_packed_kernel_layout) {
  KRVS_StreamSpace space;
  space.type = KRVS_Camera;
  space.expandable = 1;
  space.transform_func.is_identity = 0;
  for (int i = 0; i < 16; ++i) {
    space.transform_func.cs_forward_matrix[static_cast<std::size_t>(i)] = 100.0f + static_cast<float>(i);
    space.transform_func.cs_inverse_matrix[static_cast<std::size_t>(i)] = 200.0f + static_cast<float>(i);
  }
  space.transform_func.cs_params.gamma.enabled = 1;
  space.transform_func.cs_params.gamma.base = 2.4f;
  space.transform_func.cs_params.gamma.gamma_side_break = 0.04f;
  space.transform_func.cs_params.log.enabled = 1;
  space.transform_func.cs_params.log.base = 10.0f;
  space.transform_func.cs_params.log.log2_base = 3.3f;
  space.transform_lut.is_identity = 0;
  space.transform_lut.forward = {1, 33, 3, nullptr};
  space.transform_lut.inverse = {1, 65, 4, nullptr};

  RecordingEncoder encoder;
  encoder.set(space, 4);
  const Bytes& b = encoder.arguments[4];
  // 60 words without gaps: 3 header words, two matrices of 16, 18 words of curve parameters from
  // 140 to 211, and 7 for the lookup tables. The table pointers take no room in the image, as a
  // host address means nothing to the kernel.
  ASSERT_EQ(b.size(), 240u);
  auto word = [&](std::size_t offset) {
    std::uint32_t w;
    std::memcpy(&w, b.data() + offset, 4);
    return w;
  };
  struct Field {
    std::size_t offset;
    std::uint32_t value;
    const char* name;
  };
  // First and last members pin the extent of each block: element 15 of the forward matrix lies at
  // 12 + 15 * 4 = 72, so the inverse matrix must begin at 76.
  const Field fields[] = {
      {0, static_cast<std::uint32_t>(KRVS_Camera), "type"},
      {4, 1, "expandable"},
      {8, 0, "transform_func.is_identity"},
      {12, bits(100.0f), "cs_forward_matrix[0]"},
      {72, bits(115.0f), "cs_forward_matrix[15]"},
      {76, bits(200.0f), "cs_inverse_matrix[0]"},
      {136, bits(215.0f), "cs_inverse_matrix[15]"},
      {140, 1, "gamma.enabled"},
      {144, bits(2.4f), "gamma.base"},
      {164, bits(0.04f), "gamma.gamma_side_break"},
      {168, 1, "log.enabled"},
      {172, bits(10.0f), "log.base"},
      {208, bits(3.3f), "log.log2_base"},
      {212, 0, "transform_lut.is_identity"},
      {216, 1, "forward.enabled"},
      {220, 33, "forward.size"},
      {224, 3, "forward.channels"},
      {228, 1, "inverse.enabled"},
      {232, 65, "inverse.size"},
      {236, 4, "inverse.channels"},
  };
  for (const auto& field : fields) {
    EXPECT_EQ(word(field.offset), field.value) << field.name << " at " << field.offset;
  }
}

TEST(CommandEncoder, values_reach_the_kernel_as_the_kernel_declares_them) {
  Function function(test::gpu_queue(), "kernel_probe_args", true, test::probe_program());
  auto out = MemoryHolder::Make(test::gpu_queue(), nullptr, 64 * 4);
  arma::fmat44 m;
  for (arma::uword i = 0; i < 16; ++i) {
    m(i) = static_cast<float>(i) * 0.5f;
  }
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(*out, 0);
    encoder.set(true, 1);
    encoder.set(math::float3{1.5f, -2.0f, 0.25f}, 2);
    encoder.set(CommandEncoder::bool3{true, false, true}, 3);
    encoder.set(CommandEncoder::bool4{false, true, true, false}, 4);
    encoder.set(CommandEncoder::bool2{true, false}, 5);
    encoder.set(math::float2{3.0f, 4.0f}, 6);
    encoder.set(m, 7);
    encoder.set(static_cast<std::int16_t>(-3), 8);
    encoder.set(static_cast<char>(-4), 9);
    encoder.set(static_cast<std::uint8_t>(250), 10);
    encoder.set(KRVS_None, 11);
    // One work item, so the buffer has a single writer.
    return CommandEncoder::Size{1, 1, 1};
  });
  std::vector<std::uint32_t> w(64);
  // get_contents answers false on success here, hence ASSERT_FALSE.
  ASSERT_FALSE(out->get_contents(w.data(), w.size() * 4));
  // Word 0 is the bool, 1 to 3 the float3, 5 to 7 the bool3, 9 to 12 the bool4, 13 and 14 the
  // bool2, 15 and 16 the float2. The 0xDEAD words at 4 and 8 follow the two three-component
  // values.
  const std::vector<std::uint32_t> expected_head = {
      1,    bits(1.5f), bits(-2.0f), bits(0.25f), 0xDEAD, 1, 0, 1, 0xDEAD, 0, 1, 1, 0, 1, 0, bits(3.0f),
      bits(4.0f)};
  EXPECT_EQ(std::vector<std::uint32_t>(w.begin(), w.begin() + 17), expected_head);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(w[17 + static_cast<std::size_t>(i)], bits(static_cast<float>(i) * 0.5f)) << "matrix element " << i;
  }
  // The matrix ends at word 32. The signed values must arrive sign-extended, so -3 reads as
  // 0xFFFFFFFD, while the unsigned 250 must stay 250 and not turn into -6.
  EXPECT_EQ(static_cast<std::int32_t>(w[33]), -3);
  EXPECT_EQ(static_cast<std::int32_t>(w[34]), -4);
  EXPECT_EQ(w[35], 250u);
  EXPECT_EQ(w[36], static_cast<std::uint32_t>(KRVS_None));
}

TEST(CommandEncoder, refused_arguments_name_kernel_and_index) {
  Function function(test::gpu_queue(), "kernel_probe_args", true, test::probe_program());
  struct Case {
    std::function<void(CommandEncoder&)> bind;
    std::string message_start;
  };
  // An index the kernel does not have, a size that does not fit, and a null pointer, which is
  // reported in different words from the other two.
  const Case cases[] = {
      {[](CommandEncoder& e) { e.set(1.0f, 99); }, "Unable to pass to kernel kernel_probe_args bytes at index: 99, error code: "},
      // A float where the kernel declares a float3: the sizes differ.
      {[](CommandEncoder& e) { e.set(1.0f, 2); }, "Unable to pass to kernel kernel_probe_args bytes at index: 2, error code: "},
      {[](CommandEncoder& e) { e.set(nullptr, 4, 1); },
       "Unable to pass to kernel kernel_probe_args the memory object at index: 1"},
  };
  for (const auto& c : cases) {
    try {
      function.execute([&](CommandEncoder& encoder) {
        c.bind(encoder);
        return CommandEncoder::Size{1, 1, 1};
      });
      FAIL() << "no exception for " << c.message_start;
    } catch (const std::runtime_error& error) {
      // rfind with position 0 matches only at the start of the text, so whatever follows the
      // prefix, such as the error code, may differ between drivers.
      EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << error.what();
    }
  }
  // The global GPU lock was released on the way out: a later launch still runs.
  auto source = test::make_texture(4, 4);
  auto texture = test::make_texture(4, 4);
  Function pass(test::gpu_queue(), "kernel_korvesta_pass", true);
  pass.execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*texture, 1);
    return CommandEncoder::Size{4, 4, 1};
  });
}

}  // namespace
}  // namespace korvesta
