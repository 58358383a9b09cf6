/*
 * Checks how a requested size becomes a launch, which textures a Command makes, and how failures
 * are worded. The geometry table is plain arithmetic on given work-group limits. The other tests
 * use the shared test queue, and where a result depends on the device they ask the kernel for its
 * limit first and compute the expectation from it. Function::execute runs the lambda to bind
 * arguments and takes its returned size as the size to launch.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using test::gpu_queue;

TEST(LaunchGeometry, rounds_grids_up_to_whole_blocks) {
  struct Case {
    std::uint64_t width, height, depth, group;
    CommandEncoder::Size block, grid;
    std::uint64_t groups;
  };
  // The grid is the size rounded up to whole blocks, and groups counts blocks across times blocks
  // down. For 1920 x 1080 with a limit of 1024 the block is 64 x 16, 1080 grows to 1088 = 68 * 16,
  // and 30 * 68 = 2040 blocks result.
  const Case cases[] = {
      {1000, 1, 1, 256, {16, 16, 1}, {1008, 16, 1}, 63},
      {1920, 1080, 1, 1024, {64, 16, 1}, {1920, 1088, 1}, 30 * 68},
      {1920, 1080, 1, 2048, {64, 32, 1}, {1920, 1088, 1}, 30 * 34},
      {64, 48, 1, 4096, {128, 32, 1}, {128, 64, 1}, 2},
      {17, 17, 3, 16, {16, 1, 1}, {32, 17, 3}, 34},
      {65, 5, 1, 512, {32, 16, 1}, {96, 16, 1}, 3},
      // Below 16 (or a failed query, answered as 1) a single row still gives a valid block.
      {10, 3, 1, 8, {8, 1, 1}, {16, 3, 1}, 6},
      {10, 3, 1, 0, {1, 1, 1}, {10, 3, 1}, 30},
  };
  for (const auto& c : cases) {
    const auto size = CommandEncoder::compute_size(c.width, c.height, c.depth, c.group);
    EXPECT_EQ(size.block, c.block) << c.width << "x" << c.height << " g=" << c.group;
    EXPECT_EQ(size.grid, c.grid) << c.width << "x" << c.height << " g=" << c.group;
    // Despite its name, threads_in_grid is compared with a number of blocks, not of work items.
    EXPECT_EQ(size.threads_in_grid, c.groups) << c.width << "x" << c.height << " g=" << c.group;
  }
}

TEST(Command, reads_device_limits_and_makes_textures_by_shape) {
  Command command(gpu_queue(), false);
  EXPECT_FALSE(command.get_wait_completed());
  command.set_wait_completed(true);
  EXPECT_TRUE(command.get_wait_completed());

  const auto limits_2d = command.get_max_texture_size(1);
  const auto limits_3d = command.get_max_texture_size(2);
  // Lower bounds only, because the actual limits vary by device.
  EXPECT_GE(limits_2d.width, 8192u);
  EXPECT_GE(limits_2d.height, 8192u);
  EXPECT_GE(limits_3d.depth, 2048u);

  struct Case {
    std::uint64_t width, height, depth;
    TextureDesc::Type type;
  };
  // The shape alone picks the type: height and depth of 1 give a 1D texture, depth 1 a 2D one, and
  // a greater depth a 3D one.
  for (const Case& c : {Case{64, 1, 1, TextureDesc::texture_1d}, Case{64, 48, 1, TextureDesc::texture_2d},
                        Case{8, 8, 2, TextureDesc::texture_3d}}) {
    auto texture = command.make_texture(c.width, c.height, c.depth);
    EXPECT_EQ(texture->get_type(), c.type);
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::float32);
    EXPECT_EQ(texture->get_channels(), 4u);
    // Four channels of 4-byte floats make 16 bytes a texel, so 64 x 48 takes 49152 bytes.
    EXPECT_EQ(texture->get_length(), c.width * c.height * c.depth * 16);
  }
}

TEST(Command, a_queue_that_is_not_a_queue_is_refused) {
  EXPECT_THROW(Command(nullptr, false), std::runtime_error);
}

TEST(Function, a_missing_kernel_fails_the_same_way_every_time) {
  // The second attempt shows that the first failure leaves nothing behind that changes the outcome
  // or the message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Function(gpu_queue(), "kernel_that_does_not_exist", true);
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Unable to create kernel for: kernel_that_does_not_exist");
    }
  }
}

TEST(Function, enqueue_failures_name_the_kernel) {
  // A grid of depth 0 (a size taken from an absent texture): OpenCL refuses a zero global size.
  auto source = test::make_texture(8, 8);
  auto destination = test::make_texture(8, 8);
  Function function(gpu_queue(), "kernel_korvesta_pass", true);
  try {
    function.execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*destination, 1);
      return CommandEncoder::Size{8, 8, 0};
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // Only the start is compared, since the code after it comes from the driver.
    EXPECT_EQ(std::string(error.what()).rfind("Unable to enqueue kernel: kernel_korvesta_pass error code: ", 0), 0u)
        << error.what();
  }
}

TEST(Function, answers_the_launch_geometry_of_its_kernel) {
  Function function(gpu_queue(), "kernel_korvesta_pass", true);
  // The limit belongs to this kernel on this device, so the expected geometry cannot be written as
  // constants.
  const std::uint64_t group = function.get_max_work_group_size();
  EXPECT_GE(group, 1u);
  const auto expected = CommandEncoder::compute_size(1920, 1080, 1, group);
  const auto size = function.ask_launch_size(1920, 1080, 1);
  EXPECT_EQ(size.grid, expected.grid);
  EXPECT_EQ(size.block, expected.block);
  auto texture = test::make_texture(64, 48);
  EXPECT_EQ(function.ask_launch_size(*texture).grid, CommandEncoder::compute_size(64, 48, 1, group).grid);
  EXPECT_EQ(function.get_name(), "kernel_korvesta_pass");
  EXPECT_EQ(function.get_library_path(), "");
}

TEST(Function, launches_a_kernel_with_a_required_work_group_size_in_blocks_of_that_size) {
  // Any other block is refused by the driver, so the grid is rounded up to whole 8 x 2 blocks.
  Function function(gpu_queue(), "kernel_group_shape", true, "tests/kernels/add_one.cl");
  // 13 rounds up to 16 and 3 to 4, which gives 2 x 2 = 4 blocks.
  const auto launch = function.ask_launch_size(13, 3, 1);
  EXPECT_EQ(launch.block, (CommandEncoder::Size{8, 2, 1}));
  EXPECT_EQ(launch.grid, (CommandEncoder::Size{16, 4, 1}));
  EXPECT_EQ(launch.threads_in_grid, 4u);

  const std::uint32_t width = 13, height = 3;
  // Holds only the 39 requested elements although the rounded grid has 16 * 4 = 64 work items, so
  // the extra items have no element of their own. Width and height are passed to the kernel for
  // that reason as well as the buffer. The zero fill makes an element that was never written
  // differ from the expected value.
  std::vector<std::uint32_t> shape(width * height, 0);
  auto buffer = MemoryHolder::Make(gpu_queue(), shape.data(), shape.size() * sizeof(std::uint32_t));
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(*buffer, 0);
    encoder.set(width, 1);
    encoder.set(height, 2);
    return CommandEncoder::Size{width, height, 1};
  });
  ASSERT_FALSE(buffer->get_contents(shape.data(), shape.size() * sizeof(std::uint32_t)));
  EXPECT_EQ(shape, std::vector<std::uint32_t>(width * height, 802u));
}

}  // namespace
}  // namespace korvesta
