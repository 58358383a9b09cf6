#include "korvesta/gpu/FramePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "TextureTestSupport.h"

namespace korvesta {
namespace {

using testing::rgba_desc;

constexpr std::uint64_t kFrameBytes = 64 * 48 * 16;

class FramePoolTest : public testing::QueueTest {
 protected:
  void SetUp() override { frame_pool::clear(); }
  void TearDown() override { frame_pool::clear(); }
};

TEST_F(FramePoolTest, a_released_object_goes_to_the_next_request_of_its_shape_and_never_to_two_holders) {
  cl_mem texture_memory = nullptr;
  cl_mem buffer_memory = nullptr;
  std::vector<cl_mem> released;
  {
    auto texture = frame_pool::texture(queue, rgba_desc(64, 48, 1, TextureDesc::half_float));
    auto buffer = frame_pool::buffer(queue, kFrameBytes);
    texture_memory = texture->get_memory();
    buffer_memory = buffer->get_memory();
    // While held, the same shapes get other objects.
    auto second_texture = frame_pool::texture(queue, rgba_desc(64, 48, 1, TextureDesc::half_float));
    auto second_buffer = frame_pool::buffer(queue, kFrameBytes);
    EXPECT_NE(second_texture->get_memory(), texture_memory);
    EXPECT_NE(second_buffer->get_memory(), buffer_memory);
    EXPECT_EQ(frame_pool::free_bytes(), 0u);
    released = {texture_memory, buffer_memory, second_texture->get_memory(), second_buffer->get_memory()};
  }
  EXPECT_EQ(frame_pool::free_bytes(), 2 * (kFrameBytes + kFrameBytes / 2));

  auto buffer = frame_pool::buffer(queue, kFrameBytes);
  auto texture = frame_pool::texture(queue, rgba_desc(64, 48, 1, TextureDesc::half_float));
  auto float_texture = frame_pool::texture(queue, rgba_desc(64, 48));
  for (cl_mem reused : {buffer->get_memory(), texture->get_memory()}) {
    EXPECT_NE(std::find(released.begin(), released.end(), reused), released.end());
  }
  EXPECT_EQ(std::find(released.begin(), released.end(), float_texture->get_memory()), released.end())
      << "another pixel format is another shape";
  EXPECT_EQ(buffer->get_length(), kFrameBytes);
  EXPECT_EQ(texture->get_pixel_format(), TextureDesc::half_float);
  // One of each released pair came back; one of each is still waiting.
  EXPECT_EQ(frame_pool::free_bytes(), kFrameBytes + kFrameBytes / 2);
}

TEST_F(FramePoolTest, keeps_only_the_frame_size_last_asked_for_and_a_bounded_number_of_objects) {
  auto old_size = frame_pool::texture(queue, rgba_desc(64, 48));
  { auto waiting = frame_pool::buffer(queue, kFrameBytes); }
  EXPECT_EQ(frame_pool::free_bytes(), kFrameBytes);

  // A new frame size lets the old size's waiting objects go at once ...
  const std::uint64_t small = 32 * 16 * 16;
  auto buffer = frame_pool::buffer(queue, small);
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
  // ... and an object of the old size given back later is not kept.
  old_size.reset();
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
  buffer.reset();
  EXPECT_EQ(frame_pool::free_bytes(), small);

  std::vector<std::shared_ptr<MemoryHolder>> many;
  for (std::size_t i = 0; i < frame_pool::max_free_objects_per_queue + 4; ++i) {
    many.push_back(frame_pool::buffer(queue, small));
  }
  many.clear();
  EXPECT_EQ(frame_pool::free_bytes(), frame_pool::max_free_objects_per_queue * small);

  frame_pool::clear();
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
}

TEST_F(FramePoolTest, an_out_of_order_queue_gets_fresh_objects_and_keeps_none) {
  cl_context context = nullptr;
  cl_device_id device = nullptr;
  ASSERT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr), CL_SUCCESS);
  ASSERT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr), CL_SUCCESS);
  cl_int status = CL_SUCCESS;
  cl_command_queue out_of_order = clCreateCommandQueue(context, device, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &status);
  if (status != CL_SUCCESS) {
    GTEST_SKIP() << "the device offers no out-of-order queue";
  }
  {
    auto texture = frame_pool::texture(out_of_order, rgba_desc(64, 48));
    auto buffer = frame_pool::buffer(out_of_order, kFrameBytes);
    EXPECT_NE(texture->get_memory(), nullptr);
    EXPECT_NE(buffer->get_memory(), nullptr);
  }
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
  frame_pool::clear();
  clReleaseCommandQueue(out_of_order);
}

// A layer drawn for every frame at a size near the frame's is kept beside the frame's own objects:
// asking for it leaves them waiting, and it goes when the frame size changes.
TEST_F(FramePoolTest, a_texture_of_a_frame_is_kept_beside_the_frame_objects_until_the_size_changes) {
  const TextureDesc frame = rgba_desc(64, 48);
  const TextureDesc layer = rgba_desc(64, 44);
  cl_mem frame_memory = nullptr;
  cl_mem layer_memory = nullptr;
  {
    auto frame_texture = frame_pool::texture(queue, frame);
    auto layer_texture = frame_pool::texture(queue, layer, frame);
    frame_memory = frame_texture->get_memory();
    layer_memory = layer_texture->get_memory();
  }
  const std::uint64_t both = kFrameBytes + 64 * 44 * 16;
  EXPECT_EQ(frame_pool::free_bytes(), both);
  {
    // Either order of the next frame's requests gets both objects back.
    auto layer_texture = frame_pool::texture(queue, layer, frame);
    auto frame_texture = frame_pool::texture(queue, frame);
    EXPECT_EQ(layer_texture->get_memory(), layer_memory);
    EXPECT_EQ(frame_texture->get_memory(), frame_memory);
    EXPECT_EQ(layer_texture->get_height(), 44u);
    EXPECT_EQ(frame_pool::free_bytes(), 0u);
  }
  EXPECT_EQ(frame_pool::free_bytes(), both);
  // A plain request of the layer's size is a new frame size: everything kept for the old one goes.
  auto other = frame_pool::texture(queue, layer);
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
}

// Reduced copies and line buffers of a frame are kept beside the frame's objects: asking for them
// leaves the frame size and its waiting objects as they are, many of them never push a frame object
// out, and they go with the frame size.
TEST_F(FramePoolTest, working_objects_are_kept_beside_the_frame_objects_until_the_size_changes) {
  const TextureDesc frame = rgba_desc(64, 48);
  const TextureDesc reduced = rgba_desc(32, 24, 1, TextureDesc::half_float);
  const std::uint64_t line_bytes = 32 * 24 * 8;
  {
    // A queue that was never asked for a frame object has no frame to keep them for.
    auto texture = frame_pool::working_texture(queue, reduced);
    auto buffer = frame_pool::working_buffer(queue, line_bytes);
  }
  EXPECT_EQ(frame_pool::free_bytes(), 0u);

  cl_mem frame_memory = nullptr;
  cl_mem texture_memory = nullptr;
  cl_mem buffer_memory = nullptr;
  {
    auto frame_texture = frame_pool::texture(queue, frame);
    frame_memory = frame_texture->get_memory();
  }
  {
    auto texture = frame_pool::working_texture(queue, reduced);
    auto buffer = frame_pool::working_buffer(queue, line_bytes);
    texture_memory = texture->get_memory();
    buffer_memory = buffer->get_memory();
    // A frame object of the same shape is not handed out as a working object.
    auto frame_shaped = frame_pool::working_texture(queue, frame);
    EXPECT_NE(frame_shaped->get_memory(), frame_memory);
    EXPECT_EQ(frame_pool::free_bytes(), kFrameBytes) << "the frame's texture still waits";
  }
  const std::uint64_t reduced_bytes = 32 * 24 * 8;
  EXPECT_EQ(frame_pool::free_bytes(), 2 * kFrameBytes + reduced_bytes + line_bytes);
  {
    // The next frame gets every object back, the working ones in either order.
    auto buffer = frame_pool::working_buffer(queue, line_bytes);
    auto texture = frame_pool::working_texture(queue, reduced);
    auto frame_texture = frame_pool::texture(queue, frame);
    EXPECT_EQ(buffer->get_memory(), buffer_memory);
    EXPECT_EQ(texture->get_memory(), texture_memory);
    EXPECT_EQ(frame_texture->get_memory(), frame_memory);
    EXPECT_EQ(buffer->get_length(), line_bytes);
    EXPECT_EQ(texture->get_height(), 24u);
  }

  // Working objects past their own cap go, the frame's objects stay.
  {
    std::vector<std::shared_ptr<MemoryHolder>> frame_objects;
    for (std::size_t i = 0; i < frame_pool::max_free_objects_per_queue; ++i) {
      frame_objects.push_back(frame_pool::buffer(queue, kFrameBytes));
    }
    std::vector<std::shared_ptr<MemoryHolder>> working;
    for (std::size_t i = 0; i < frame_pool::max_free_working_objects_per_queue + 4; ++i) {
      working.push_back(frame_pool::working_buffer(queue, line_bytes));
    }
    frame_objects.clear();
    working.clear();
  }
  std::uint64_t waiting = frame_pool::max_free_objects_per_queue * kFrameBytes +
                          frame_pool::max_free_working_objects_per_queue * line_bytes;
  EXPECT_EQ(frame_pool::free_bytes(), waiting);

  // A new frame size lets them all go; a working object of the old frame given back later is not kept.
  auto held = frame_pool::working_texture(queue, reduced);
  auto other_frame = frame_pool::texture(queue, rgba_desc(32, 16));
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
  held.reset();
  EXPECT_EQ(frame_pool::free_bytes(), 0u);
}

}  // namespace
}  // namespace korvesta
