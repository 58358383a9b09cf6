/*
 * Runs the StreamTransform pass on small textures and compares the texels read back with values
 * worked out on the CPU for copies, power curves and table reads. Spaces come mostly from the
 * video list, and some are altered before use. A space altered for a run gets an id of its own,
 * because tables are cached by id, direction and curve settings, and an old id could return a
 * table uploaded by an earlier test. The later tests address that cache directly, across queues
 * and threads, and then the error raised when a table has no data.
 */
#include "korvesta/framework/pipeline/StreamTransform.h"

#include <gtest/gtest.h>

#include "korvesta/gpu/ContextCache.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/framework/pipeline/StreamInput.h"
#include "korvesta/framework/pipeline/StreamLutTables.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/CLut.h"
#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"

namespace korvesta {
namespace {

using processor::StreamLut;

constexpr std::uint64_t width = 64;
constexpr std::uint64_t height = 48;

// Ramps with values below 0 and above 1 in red and green, so clamps show.
std::vector<float> extended_image() {
  std::vector<float> image = test::ramp_image(width, height);
  for (std::size_t i = 0; i < image.size(); i += 4) {
    // 0 becomes -0.2 and 1 becomes 1.2; blue and alpha keep their ramp values.
    image[i] = image[i] * 1.4f - 0.2f;
    image[i + 1] = image[i + 1] * 1.4f - 0.2f;
  }
  return image;
}

// A space of the video list (LUT spaces on, so every table-based space is there).
KRVS_StreamSpace video_space(const std::string& id) {
  // The list is filled while it is constructed, so the settings can go back straight after that,
  // before the lookup and its possible throw.
  const int mode = input_space_mode();
  const bool lut = lut_spaces_enabled();
  set_input_space_mode(4);
  set_lut_spaces_enabled(true);
  const processor::video::StreamInputPlugin list;
  set_input_space_mode(mode);
  set_lut_spaces_enabled(lut);
  const std::int64_t index = list.find_by_id(id);
  // Without this check -1 would cast to an index out of range, and get_stream would return the
  // default space unnoticed.
  if (index < 0) throw std::runtime_error("no space " + id);
  // Returned by value, since the list ends with this function; callers can alter their copy
  // without touching the list.
  return list.get_stream(static_cast<std::size_t>(index));
}

std::vector<float> run(const KRVS_StreamSpace& space, KRVS_TransformDirection direction, float impact,
                       const std::vector<float>& pixels, StreamTransform** probe = nullptr) {
  auto source = test::make_texture(width, height, pixels);
  auto destination = test::make_texture(width, height);
  // Holds the transforms handed out through probe until the process ends, so the raw pointer stays
  // valid after this function returns.
  static std::vector<std::shared_ptr<StreamTransform>> kept;
  // Built without textures; process receives them instead.
  auto transform =
      std::make_shared<StreamTransform>(test::gpu_queue(), nullptr, nullptr, space, direction, impact, true);
  transform->process(source, destination);
  if (probe) {
    kept.push_back(transform);
    *probe = transform.get();
  }
  return test::read_pixels(*destination);
}

// The stream kernel's table read: linear filtering at texel position 65 t - 0.5, clamped.
float sample_channel(const processor::StreamLutTable& table, float r, float g, float b, int channel) {
  const float n = static_cast<float>(table.levels);
  const float t[3] = {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f)};
  int i0[3], i1[3];
  float f[3];
  // Splits each axis into two neighbouring texels and a fraction. With 65 levels, t = 0.5 gives p
  // = 32, so texel 32 has the full weight. t = 0 gives -0.5, where both indices end at 0, and t =
  // 1 gives 64.5, where both end at 64.
  for (int a = 0; a < 3; ++a) {
    const float p = t[a] * n - 0.5f;
    const float lo = std::floor(p);
    f[a] = p - lo;
    i0[a] = std::clamp(static_cast<int>(lo), 0, static_cast<int>(n) - 1);
    i1[a] = std::clamp(static_cast<int>(lo) + 1, 0, static_cast<int>(n) - 1);
  }
  const auto at = [&](int x, int y, int z) {
    const auto size = static_cast<std::size_t>(n);
    // Red runs fastest, then green, then blue, with four floats to a texel.
    return table.texels[((static_cast<std::size_t>(z) * size + static_cast<std::size_t>(y)) * size +
                         static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(channel)];
  };
  float sum = 0.0f;
  // The bits of c choose the lower or upper texel on each axis: c = 5 takes the upper one in red
  // and blue and the lower one in green. The eight weights add up to 1.
  for (int c = 0; c < 8; ++c) {
    const float w = (c & 1 ? f[0] : 1 - f[0]) * (c & 2 ? f[1] : 1 - f[1]) * (c & 4 ? f[2] : 1 - f[2]);
    sum += w * at(c & 1 ? i1[0] : i0[0], c & 2 ? i1[1] : i0[1], c & 4 ? i1[2] : i0[2]);
  }
  return sum;
}

TEST(StreamTransform, identity_space_copies_with_impact_one_and_clamps_with_impact_zero) {
  const std::vector<float> input = extended_image();
  StreamTransform* probe = nullptr;
  // With impact 1 the values below 0 and above 1 must survive, hence the exact comparison with the
  // input.
  const std::vector<float> copy = run(KRVS_StreamSpace{}, KRVS_Inverse, 1.0f, input, &probe);
  EXPECT_FALSE(probe->lut_enabled());
  EXPECT_FALSE(probe->function_enabled());
  const std::vector<float> clamped = run(KRVS_StreamSpace{}, KRVS_Forward, 0.0f, input);
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(copy[i], input[i]) << i;
    // Alpha is exempt from the clamp.
    const float expected = (i % 4 == 3) ? input[i] : std::clamp(input[i], 0.0f, 1.0f);
    ASSERT_EQ(clamped[i], expected) << i;
  }
}

// A space whose table is missing for the direction binds the placeholder and must not apply it:
// the all-zero placeholder would turn the frame black.
TEST(StreamTransform, a_direction_without_a_table_never_applies_the_placeholder) {
  const std::vector<float> input = test::ramp_image(width, height);
  // cineon_log has a forward table and no inverse one, so the inverse run has nothing to apply.
  KRVS_StreamSpace forward_only = video_space("cineon_log");
  StreamTransform* probe = nullptr;
  const std::vector<float> out = run(forward_only, KRVS_Inverse, 1.0f, input, &probe);
  EXPECT_FALSE(probe->lut_enabled());
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(out[i], input[i]) << i;

  // Forward enabled but flagged off in the record: still no table.
  KRVS_StreamSpace disabled = forward_only;
  // A new id, so that a cineon_log table cached by another test cannot be picked up here.
  disabled.id = "test_disabled_forward";
  disabled.transform_lut.forward.enabled = 0;
  const std::vector<float> out2 = run(disabled, KRVS_Forward, 1.0f, input, &probe);
  EXPECT_FALSE(probe->lut_enabled());
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(out2[i], input[i]) << i;
}

TEST(StreamTransform, apple_gamma_applies_the_power_curve_in_each_direction) {
  const std::vector<float> input = extended_image();
  const KRVS_StreamSpace space = video_space("apple_gamma");
  struct Case {
    KRVS_TransformDirection direction;
    float exponent;
  };
  // 0.5 becomes about 0.463 forward and 0.536 inverse; the two exponents multiply to 1, so each
  // direction undoes the other.
  for (const Case& c : {Case{KRVS_Forward, 1.0f / 0.9f}, Case{KRVS_Inverse, 0.9f}}) {
    StreamTransform* probe = nullptr;
    const std::vector<float> out = run(space, c.direction, 1.0f, input, &probe);
    EXPECT_TRUE(probe->function_enabled());
    EXPECT_FALSE(probe->lut_enabled());
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(out[i], input[i]);
        continue;
      }
      // Values below 0 pass unchanged.
      const float expected = input[i] < 0.0f ? input[i] : std::pow(input[i], c.exponent);
      ASSERT_NEAR(out[i], expected, 1e-4f) << "direction " << c.direction << " value " << input[i];
    }
  }
}

TEST(StreamTransform, table_spaces_apply_their_table_as_the_kernel_samples_it) {
  const std::vector<float> input = extended_image();
  struct Case {
    const char* id;
    KRVS_TransformDirection direction;
    StreamLut table;
  };
  for (const Case& c : {Case{"cineon_log", KRVS_Forward, StreamLut::cineon_forward},
                        Case{"dvr_wg_intermediate", KRVS_Inverse, StreamLut::dvr_wg_intermediate_inverse},
                        Case{"aces_cct_ap1", KRVS_Forward, StreamLut::aces_cct_forward}}) {
    StreamTransform* probe = nullptr;
    const std::vector<float> out = run(video_space(c.id), c.direction, 1.0f, input, &probe);
    EXPECT_TRUE(probe->lut_enabled()) << c.id;
    const processor::StreamLutTable& table = processor::stream_lut_table(c.table);
    for (std::size_t i = 0; i < input.size(); i += 4) {
      float rgb[3] = {input[i], input[i + 1], input[i + 2]};
      if (c.direction == KRVS_Forward) {
        // Forward tables cover -0.01 to 1.009: -0.01 maps to 0 and 1.009 to 1, and sample_channel
        // clamps what lies beyond. An inverse table is read at the pixel value itself.
        for (float& v : rgb) v = (v + 0.01f) / 1.019f;
      }
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_NEAR(out[i + static_cast<std::size_t>(ch)], sample_channel(table, rgb[0], rgb[1], rgb[2], ch), 2e-3f)
            << c.id << " pixel " << i / 4 << " channel " << ch;
      }
      ASSERT_EQ(out[i + 3], input[i + 3]);
    }
  }
}

TEST(StreamTransform, output_then_input_transform_returns_the_frame) {
  // The plain ramp and not extended_image: table coordinates are clamped, so values well outside
  // the range could not come back.
  const std::vector<float> input = test::ramp_image(width, height);
  for (const char* id : {"dvr_wg_rec709", "cineon_log"}) {
    KRVS_StreamSpace space = video_space(id);
    if (std::string(id) == "cineon_log") {
      // The film chain's print-log space: the Cineon pair of tables.
      space.id = "test_cineon_pair";
      // The list entry has no inverse table, so without this the second run would copy the encoded
      // frame instead of decoding it.
      space.transform_lut.inverse = processor::stream_lut_parameters(StreamLut::cineon_inverse);
    }
    const std::vector<float> encoded = run(space, KRVS_Forward, 1.0f, input);
    const std::vector<float> decoded = run(space, KRVS_Inverse, 1.0f, encoded);
    double worst = 0.0;
    for (std::size_t i = 0; i < input.size(); ++i) worst = std::max(worst, double(std::fabs(decoded[i] - input[i])));
    EXPECT_LT(worst, 0.02) << id;
  }
}

// Queues of one context share one cube: a host that hands over a new queue for every render finds
// the cube its first render uploaded.
TEST(StreamTransform, the_same_space_on_two_queues_of_one_context_shares_one_cache_entry) {
  auto& pool = get_gpu_device_cache();
  const cl_command_queue first = test::gpu_queue();
  // Borrowed from the pool and handed back at the end of the test.
  const cl_command_queue second = pool.get_command_queue(pool.get_compute_device_list().front()->get_id());
  // The test needs a second, different queue on the same context. With one queue used twice, a
  // shared table would say nothing about queues.
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  ASSERT_EQ(context_cache::context_of(first), context_cache::context_of(second));

  KRVS_StreamSpace space = video_space("dvr_wg_rec709");
  space.id = "test_two_queues";
  auto& cache = StreamLutCache::instance();
  // Other tests leave entries in the same cache, so growth is measured from this count and not
  // from zero.
  const std::size_t before = cache.size();

  const auto a = cache.lookup(first, space, KRVS_Forward);
  const auto again = cache.lookup(first, space, KRVS_Forward);
  const auto b = cache.lookup(second, space, KRVS_Forward);
  ASSERT_TRUE(a.table && b.table);
  // Equal pointers mean that one table serves all three lookups, and the count below confirms that
  // they added a single entry.
  EXPECT_EQ(again.table, a.table);
  EXPECT_EQ(b.table, a.table);
  EXPECT_EQ(cache.size(), before + 1);
  // The direction is part of the key, as forward and inverse use different tables.
  EXPECT_NE(StreamLutCache::key(space, KRVS_Forward), StreamLutCache::key(space, KRVS_Inverse));

  // The key follows the id and curve settings, not the table contents or the name.
  KRVS_StreamSpace renamed = space;
  renamed.name = "Other";
  // A different table under the same id still gives the same key, so whoever changes the contents
  // has to change the id as well.
  renamed.transform_lut.forward = processor::stream_lut_parameters(StreamLut::cineon_forward);
  EXPECT_EQ(StreamLutCache::key(renamed, KRVS_Forward), StreamLutCache::key(space, KRVS_Forward));

  pool.return_command_queue(second);
}

TEST(StreamTransform, concurrent_first_lookups_upload_one_table) {
  KRVS_StreamSpace space = video_space("aces_cct_ap1");
  space.id = "test_concurrent_lookups";
  auto& cache = StreamLutCache::instance();
  const std::size_t before = cache.size();
  // One slot for each thread and no resizing afterwards, so the threads write without a lock; the
  // joins come before the slots are read.
  std::vector<std::shared_ptr<CLut>> tables(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // t is captured by value because the loop moves on while the thread runs.
    threads.emplace_back([&, t] { tables[t] = cache.lookup(test::gpu_queue(), space, KRVS_Inverse).table; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cache.size(), before + 1);
  for (const auto& table : tables) {
    ASSERT_TRUE(table);
    EXPECT_EQ(table, tables.front());
  }
}

TEST(StreamTransform, a_table_that_cannot_be_uploaded_fails_the_pass_with_a_message) {
  KRVS_StreamSpace broken = video_space("dvr_wg_rec709");
  // Under its own id the lookup cannot find an intact dvr_wg_rec709 table, so the null data is
  // what the pass has to deal with.
  broken.id = "test_broken_table";
  broken.transform_lut.inverse.data = nullptr;
  auto source = test::make_texture(width, height, test::ramp_image(width, height));
  auto destination = test::make_texture(width, height);
  // Constructed outside the try block: the error is expected from process and not from the
  // constructor.
  StreamTransform transform(test::gpu_queue(), source, destination, broken, KRVS_Inverse, 1.0f, true);
  try {
    transform.process();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // The message has to contain the id, so that a failed render can be traced to its space.
    EXPECT_NE(std::string(error.what()).find("test_broken_table"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace korvesta
