/*
 * Builds tiny PNG gates in memory and checks what the cache and the assembler make of them on a
 * GPU queue. A TestGate supplies encoded images and a gate definition, which goes with an Overscan
 * state into a GateCache or an OverscanAssembler. The tests then look at returned sizes, the
 * cached texture count, computed parameters or pixels read back. Flat colours carry the image
 * number, so one pixel tells which frame was picked, and gate_frame_index gives the expected
 * answer. Where a test asks the cache directly, gate and state must be set before it can expect an
 * image.
 */
#include "korvesta/framework/overscan/GateCache.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "korvesta/framework/overscan/OverscanAssembler.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

// PNG bytes of a w x h image of one BGRA colour.
std::vector<std::uint8_t> png(int w, int h, const cv::Scalar& bgra) {
  std::vector<std::uint8_t> bytes;
  // cv::Mat takes rows before columns, hence h before w. The check is EXPECT because a fatal
  // ASSERT returns without a value, which does not compile in a function that returns one.
  EXPECT_TRUE(cv::imencode(".png", cv::Mat(h, w, CV_8UC4, bgra), bytes));
  return bytes;
}

// A small gate of frames whose red channel tells the image index (index x 20 / 255).
struct TestGate {
  std::vector<std::vector<std::uint8_t>> frame_bytes;
  std::vector<std::vector<std::uint8_t>> strip_bytes;
  std::vector<std::vector<std::uint8_t>> positive_bytes;
  EmbeddedPngSet frames;
  EmbeddedPngSet strips;
  EmbeddedPngSet positive;
  // The definition is shared, but its image pointers lead to the sets above, which are members of
  // this object. A TestGate must therefore outlive every use of its gate, and a copy would share a
  // gate that still points into the original.
  std::shared_ptr<OverscanBundleDefinition> gate = std::make_shared<OverscanBundleDefinition>();

  TestGate(int frame_count, int frame_w, int frame_h, int strip_count = 3, int strip_w = 4, int strip_h = 30,
           const std::string& id = "test_gate") {
    // cv::Scalar is in BGRA order, so the third value is red. Index 12 gives 240 and is the last
    // one that can be told apart: 13 would need 260, which saturates at 255.
    for (int i = 0; i < frame_count; ++i) frame_bytes.push_back(png(frame_w, frame_h, cv::Scalar(0, 0, 20.0 * i, 255)));
    for (int i = 0; i < strip_count; ++i) strip_bytes.push_back(png(strip_w, strip_h, cv::Scalar(0, 10.0 * i, 0, 255)));
    // Blue marks the positive strip, while the negative strips above count in steps of 10 in
    // green.
    positive_bytes.push_back(png(strip_w, strip_h, cv::Scalar(200, 0, 0, 255)));
    frames = EmbeddedPngSet(frame_bytes);
    strips = EmbeddedPngSet(strip_bytes);
    positive = EmbeddedPngSet(positive_bytes);
    gate->id = id;
    // The corners lie 5 units inside a 40 x 30 frame, so at 0.125 and 0.875 of its width, whatever
    // pixel size the test images have.
    gate->geometry.frame_size = {40.0f, 30.0f};
    gate->geometry.top_left = {5.0f, 5.0f};
    gate->geometry.top_right = {35.0f, 5.0f};
    gate->geometry.bottom_left = {5.0f, 25.0f};
    gate->geometry.bottom_right = {35.0f, 25.0f};
    PatchBundleDefinition shape;
    shape.state.id = "shape";
    shape.state.name = "Shape";
    // The shape keeps the address, not the set as it is now, so a later assignment to frames
    // reaches the gate without rebuilding it.
    shape.images = &frames;
    gate->shapes.push_back(shape);
    gate->negative_perforations.images = &strips;
    gate->positive_perforations.images = &positive;
  }
};

TextureDesc desc_of(std::uint64_t w, std::uint64_t h) {
  TextureDesc d;
  d.width = w;
  d.height = h;
  return d;
}

// Both ids match what TestGate sets by default. The shape id matters: with one the gate lacks,
// get_frame returns nothing.
states::Overscan overscan_state(bool static_gate, states::PerforationMode mode = states::PerforationMode::negative) {
  states::Overscan o;
  o.id = "test_gate";
  o.gate_shape_id = "shape";
  o.static_gate = static_gate;
  o.perforation_mode = mode;
  return o;
}

// Undoes the colour coding of TestGate: index 3 is stored as red 60, read back as 60 / 255 =
// 0.235, and 0.235 x 255 / 20 rounds to 3. The frame is one flat colour, so the first pixel of the
// left piece is enough.
int index_of(const OverscanSplit& split) {
  const auto px = test::read_pixels(*split.left);
  return static_cast<int>(std::lround(px[0] * 255.0f / 20.0f));
}

TEST(GateFrameIndex, consecutive_frames_never_repeat_and_each_frame_keeps_its_index) {
  // Two images are the tightest case: with no repeats allowed, they have to alternate strictly.
  for (const std::uint32_t count : {2u, 3u, 10u}) {
    for (const std::uint32_t seed : {0u, 7u, 123456u}) {
      SCOPED_TRACE(testing::Message() << count << " images, seed " << seed);
      std::set<std::uint32_t> seen;
      // The range starts below zero so that negative times are covered. There a half frame must
      // round down: -20 + 0.5 = -19.5 belongs to frame -20, while truncation would give -19, whose
      // index has to differ.
      for (int frame = -20; frame < 200; ++frame) {
        const std::uint32_t now = gate_frame_index(seed, frame, count, false);
        ASSERT_LT(now, count);
        ASSERT_NE(now, gate_frame_index(seed, frame - 1, count, false)) << "frame " << frame;
        // Sub-frame times belong to their frame.
        ASSERT_EQ(now, gate_frame_index(seed, frame + 0.5, count, false));
        seen.insert(now);
      }
      EXPECT_EQ(seen.size(), count) << "every image is shown";
    }
  }
  // One image (the OFF shape) is always index 0; a static gate keeps one index per seed.
  EXPECT_EQ(gate_frame_index(5, 3.0, 1, false), 0u);
  std::set<std::uint32_t> statics;
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    const std::uint32_t first = gate_frame_index(seed, 0.0, 10, true);
    for (double t : {1.0, 2.0, 50.0}) ASSERT_EQ(gate_frame_index(seed, t, 10, true), first);
    statics.insert(first);
  }
  // Two different results among 40 seeds are enough; the test does not ask that all ten images
  // turn up.
  EXPECT_GT(statics.size(), 1u) << "seeds choose different static frames";
  // The two strips of a frame differ.
  for (int frame = 0; frame < 100; ++frame) {
    // Two strips leave just one valid pairing per frame, so any clash between the sides shows
    // here; five leave room for other pairings.
    ASSERT_NE(gate_strip_index(3, frame, 2, PerforationSide::left), gate_strip_index(3, frame, 2, PerforationSide::right));
    ASSERT_NE(gate_strip_index(3, frame, 5, PerforationSide::left), gate_strip_index(3, frame, 5, PerforationSide::right));
  }
}

TEST(GateCache, serves_the_frame_of_the_seed_and_time_across_resets) {
  TestGate test_gate(10, 40, 30);
  GateCache cache;
  cache.set_gate(test_gate.gate);
  const auto queue = test::gpu_queue();
  const auto target = desc_of(40, 30);
  for (const bool static_gate : {false, true}) {
    SCOPED_TRACE(static_gate ? "static" : "changing");
    cache.set_state(overscan_state(static_gate));
    // Holds the index seen at each whole time t, so that first[t] can be compared after the reset.
    std::vector<int> first;
    for (double t = 0; t < 4; ++t) {
      const auto split = cache.get_frame(queue, target, false, states::Frame{9, t, 1.0f});
      ASSERT_TRUE(split);
      first.push_back(index_of(*split));
      EXPECT_EQ(first.back(), static_cast<int>(gate_frame_index(9, t, 10, static_gate)));
    }
    cache.reset();
    // Asking in reverse order from an emptied cache shows that the image follows from seed and
    // time alone, not from earlier requests or from textures still held.
    for (double t = 3; t >= 0; --t) {
      EXPECT_EQ(index_of(*cache.get_frame(queue, target, false, states::Frame{9, t, 1.0f})),
                first[static_cast<std::size_t>(t)]);
    }
  }
}

TEST(GateCache, keys_settings_contexts_and_sizes) {
  TestGate test_gate(2, 40, 30);
  GateCache cache;
  cache.set_gate(test_gate.gate);
  // A static gate keeps the image index fixed, so the counts below change because of size, queue
  // or settings and not because another frame was picked.
  cache.set_state(overscan_state(true));
  const auto queue = test::gpu_queue();
  const states::Frame frame{1, 0.0, 1.0f};
  ASSERT_TRUE(cache.get_frame(queue, desc_of(40, 30), false, frame));
  EXPECT_EQ(cache.cached_count(), 1u);
  // The same request is a hit.
  ASSERT_TRUE(cache.get_frame(queue, desc_of(40, 30), false, frame));
  EXPECT_EQ(cache.cached_count(), 1u);

  // Sizes whose weighted sum is one number are two keys, each served at its own size.
  const auto a = cache.get_frame(queue, desc_of(1920, 1080), false, frame);
  const auto b = cache.get_frame(queue, desc_of(1921, 980), false, frame);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(cache.cached_count(), 3u);
  EXPECT_EQ(a->desc.width, 1920u);
  EXPECT_EQ(b->desc.width, 1921u);

  // A second queue of the same context shares the textures: a host may hand over a new queue for
  // every render.
  cl_context context = nullptr;
  // clGetCommandQueueInfo does not add a reference to the context or device it returns, so neither
  // is released here; only the queue created below is.
  cl_device_id device = nullptr;
  ASSERT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr), CL_SUCCESS);
  ASSERT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr), CL_SUCCESS);
  cl_int status = CL_SUCCESS;
  cl_command_queue other = clCreateCommandQueue(context, device, 0, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  const auto shared = cache.get_frame(other, desc_of(40, 30), false, frame);
  ASSERT_TRUE(shared);
  // An equal result together with an unchanged count shows that the second queue caused no new
  // upload.
  EXPECT_EQ(shared, cache.get_frame(queue, desc_of(40, 30), false, frame));
  EXPECT_EQ(cache.cached_count(), 3u);
  clFinish(other);

  // A changed setting drops every texture; an equal one keeps them.
  cache.set_state(overscan_state(true));
  EXPECT_EQ(cache.cached_count(), 3u);
  states::Overscan brighter = overscan_state(true);
  brighter.exposure = 0.5f;
  cache.set_state(brighter);
  // The count is read before any new request, so set_state itself must drop the textures.
  EXPECT_EQ(cache.cached_count(), 0u);
  clReleaseCommandQueue(other);
}

TEST(GateCache, fits_cuts_and_falls_back) {
  const auto queue = test::gpu_queue();
  {
    // A 1000 px frame of the target's height is used as decoded and cut at 0.75.
    TestGate test_gate(1, 1000, 40);
    GateCache cache;
    cache.set_gate(test_gate.gate);
    cache.set_state(overscan_state(true));
    const auto split = cache.get_frame(queue, desc_of(500, 40), false, states::Frame{});
    ASSERT_TRUE(split);
    // The width stays 1000 although the target is 500 wide, because the heights already agree. The
    // cuts at a quarter and three quarters give columns of 250, 500 and 250 and, in the middle
    // column, rows of 10, 20 and 10; the side pieces keep the full height of 40.
    EXPECT_EQ(split->desc.width, 1000u);
    EXPECT_EQ(split->left->get_width(), 250u);
    EXPECT_EQ(split->right->get_width(), 250u);
    EXPECT_EQ(split->top->get_width(), 500u);
    EXPECT_EQ(split->top->get_height(), 10u);
    EXPECT_EQ(split->bottom->get_width(), 500u);
    EXPECT_EQ(split->bottom->get_height(), 10u);
    EXPECT_EQ(split->left->get_height(), 40u);
  }
  {
    // A strip keeps its aspect at the target height.
    TestGate test_gate(1, 40, 30, 1, 1077, 2254);
    GateCache cache;
    cache.set_gate(test_gate.gate);
    cache.set_state(overscan_state(true));
    const auto strip = cache.get_perforation(queue, desc_of(500, 2160), true, states::Frame{}, PerforationSide::left);
    ASSERT_TRUE(strip && strip->texture);
    // 1077 x 2160 / 2254 = 1032.09, so 1032. The target's width of 500 plays no part.
    EXPECT_EQ(strip->texture->get_width(), 1032u);
    EXPECT_EQ(strip->texture->get_height(), 2160u);
  }
  {
    TestGate test_gate(2, 40, 30);
    GateCache cache;
    // No gate yet.
    EXPECT_FALSE(cache.get_frame(queue, desc_of(40, 30), false, states::Frame{}));
    cache.set_gate(test_gate.gate);
    // A shape the gate does not have.
    states::Overscan unknown = overscan_state(true);
    unknown.gate_shape_id = "nothing";
    cache.set_state(unknown);
    EXPECT_FALSE(cache.get_frame(queue, desc_of(40, 30), false, states::Frame{}));
    // Perforation OFF in a fresh cache: a transparent stand-in, no strip fetched.
    cache.set_state(overscan_state(true, states::PerforationMode::off));
    const auto off = cache.get_perforation(queue, desc_of(4, 30), true, states::Frame{}, PerforationSide::left);
    ASSERT_TRUE(off && off->texture);
    EXPECT_EQ(off->texture->get_width(), 1u);
    EXPECT_EQ(test::read_pixels(*off->texture)[3], 0.0f);
    EXPECT_EQ(cache.cached_count(), 0u);
  }
}

// The gate image shows as drawn; only Flip mirrors it. The test frame is bright blue on its left half
// and dark on its right, so the left piece of the split tells the side.
TEST(GateCache, the_gate_image_is_mirrored_only_when_flip_is_on) {
  TestGate test_gate(1, 40, 30);
  cv::Mat sides(30, 40, CV_8UC4, cv::Scalar(20, 0, 0, 255));
  // The rectangle is a view into sides, so setTo fills columns 0 to 19 of the image itself.
  sides(cv::Rect(0, 0, 20, 30)).setTo(cv::Scalar(240, 0, 0, 255));
  ASSERT_TRUE(cv::imencode(".png", sides, test_gate.frame_bytes[0]));
  // Assigning in place keeps the address that the shape holds, so the gate now serves the
  // two-sided picture.
  test_gate.frames = EmbeddedPngSet(test_gate.frame_bytes);
  const auto queue = test::gpu_queue();
  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flip" : "no flip");
    GateCache cache;
    cache.set_gate(test_gate.gate);
    states::Overscan state = overscan_state(true);
    state.flip = flip;
    cache.set_state(state);
    const auto split = cache.get_frame(queue, desc_of(40, 30), false, states::Frame{});
    ASSERT_TRUE(split && split->left);
    // Pixels are read back as RGBA, so blue is at index 2 although OpenCV takes it first. Bright
    // is 240 / 255 = 0.94 and dark is 20 / 255 = 0.08, well clear of both limits.
    const float blue = test::read_pixels(*split->left)[2];
    if (flip) {
      EXPECT_LT(blue, 0.2f);
    } else {
      EXPECT_GT(blue, 0.8f);
    }
  }
}

TEST(OverscanAssembler, sides_exposure_and_strip_offset) {
  TestGate test_gate(1, 40, 30);
  OverscanBundleDefinition& gate = *test_gate.gate;
  gate.exposure_offset = 1.0f;
  // The first four fields are inputs; left and right are the strip opacities expected from them.
  struct Case {
    bool left_side;
    bool right_side;
    bool flip;
    states::PerforationMode mode;
    float left;
    float right;
  };
  // In the third case only the left side is on, and flip moves it to the right: 0 and 1. With
  // strips off both are 0 whatever the side flags say.
  const std::vector<Case> cases = {
      {true, true, false, states::PerforationMode::negative, 1, 1},
      {true, false, false, states::PerforationMode::negative, 1, 0},
      {true, false, true, states::PerforationMode::positive, 0, 1},
      {true, true, false, states::PerforationMode::off, 0, 0},
  };
  for (const Case& c : cases) {
    gate.negative_perforations.left_side = c.left_side;
    gate.negative_perforations.right_side = c.right_side;
    states::Overscan o = overscan_state(true, c.mode);
    o.flip = c.flip;
    o.exposure = -1.0f;
    const overscan_params_t p = overscan_assembly_params(gate, o, 25, 100);
    EXPECT_FLOAT_EQ(p.perforation.left_opacity, c.left);
    EXPECT_FLOAT_EQ(p.perforation.right_opacity, c.right);
    // The gate's offset of 1 and the state's exposure of -1 add up to 0.
    EXPECT_FLOAT_EQ(p.perforation.exposure, 0.0f);
    // The right strip starts where its width still fits: 1 - 25 / 100 = 0.75 of the target's
    // width.
    EXPECT_FLOAT_EQ(p.perforation.r_offset.x, 0.75f);
    // The opacity of the whole layer stays 1 even with strips off, since that mode hides the
    // strips and not the gate.
    EXPECT_FLOAT_EQ(p.opacity, 1.0f);
  }
}

TEST(OverscanAssembler, layers_with_strips_off_and_empty_layers_for_tiny_renders) {
  TestGate test_gate(2, 40, 30);
  // The test never calls set_gate or set_state on this cache; gate and state are given to the
  // assembler instead.
  GateCache cache;
  {
    // Perforation OFF keeps the gate: a layer whose mask is 1 everywhere.
    const auto working = test::make_texture(40, 30);
    const auto layer = OverscanAssembler(working, test_gate.gate, overscan_state(true, states::PerforationMode::off),
                                         states::Frame{})
                           .assemble(cache);
    ASSERT_TRUE(layer && layer->texture && layer->mask);
    for (const float v : test::read_pixels(*layer->mask)) ASSERT_FLOAT_EQ(v, 1.0f);
  }
  {
    const auto working = test::make_texture(40, 30);
    const auto layer =
        OverscanAssembler(working, test_gate.gate, overscan_state(true), states::Frame{}).assemble(cache);
    ASSERT_TRUE(layer && layer->texture && layer->mask);
    EXPECT_EQ(layer->texture->get_width(), 40u);
  }
  {
    // One pixel wide: no middle pieces, so no layer.
    const auto working = test::make_texture(1, 1);
    EXPECT_FALSE(OverscanAssembler(working, test_gate.gate, overscan_state(true), states::Frame{}).assemble(cache));
  }
}

}  // namespace
}  // namespace korvesta
