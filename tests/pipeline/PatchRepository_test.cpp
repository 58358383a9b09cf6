// The patch repository on small sets of real PNG files and on the built-in sprite sets, and the two
// patch caches on the device.
#include <gtest/gtest.h>

#include <CL/cl.h>

#include <algorithm>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <vector>

#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/framework/damage/PatchCache.h"
#include "korvesta/framework/damage/PatchRepository.h"
#include "korvesta/gpu/Texture.h"
#include "support/GpuTest.h"
#include "support/LogLines.h"

namespace korvesta {
namespace {

// Sets of sprite bytes go by their hashes (GCC 12 at -O3 warns falsely on comparing byte vectors).
std::uint64_t bytes_hash(const std::vector<std::uint8_t>& bytes) {
  // The explicit length matters because PNG data contains zero bytes, which would end a C string
  // early.
  return fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}


// A w x h PNG whose pixels carry `n` so that every sprite of a set is a distinct file.
std::vector<std::uint8_t> png(int w, int h, int n) {
  std::vector<std::uint8_t> bytes;
  // The low byte of n goes into the first channel and the high byte into the second, so n up to
  // 65535 gives distinct pixels: 599 becomes (87, 2, 7, 255). PNG is lossless, so the difference
  // survives encoding. cv::Mat takes rows before columns, hence h before w.
  EXPECT_TRUE(cv::imencode(".png", cv::Mat(h, w, CV_8UC4, cv::Scalar(n % 256, n / 256, 7, 255)), bytes));
  return bytes;
}

// A run of `count` sprites that share one size.
struct Sizes {
  int w, h, count;
};

std::vector<std::vector<std::uint8_t>> sprites(const std::vector<Sizes>& sizes) {
  std::vector<std::vector<std::uint8_t>> files;
  // The number runs on across the sizes, so no two sprites of a set are equal: 300 of 4 x 4
  // followed by 100 of 3 x 3 get 0 to 299 and 300 to 399. It also equals the index in the result,
  // which makes files[i] the i-th sprite in set order.
  int n = 0;
  for (const auto& s : sizes) {
    for (int i = 0; i < s.count; ++i) files.push_back(png(s.w, s.h, n++));
  }
  return files;
}

// The id is what matters here: its hash is the bundle key, and it takes part in the shuffle. The
// other options keep their defaults.
states::PatchState state_of(const std::string& id) {
  states::PatchState state;
  state.id = id;
  state.name = id;
  return state;
}

// Counts over the whole log, which may already hold lines from earlier tests, so callers compare
// the counts before and after a step.
int count_log(const std::string& needle) { return test::count_lines_with(plugin_log_path(), needle); }

TEST(PatchBundle, groups_are_filled_to_one_size_capped_at_512) {
  struct Case {
    const char* name;
    std::vector<Sizes> sizes;
    std::map<std::uint64_t, std::uint64_t> groups;  // area -> images
    // Lower than the group's size when the group was filled up by repeating sprites: 100 different
    // ones fill 300 places in the first case.
    std::uint64_t distinct_in_smallest;
  };
  const std::vector<Case> cases = {
      {"300 and 100 give two groups of 300", {{4, 4, 300}, {3, 3, 100}}, {{9, 300}, {16, 300}}, 100},
      {"600 of one size keep 512", {{2, 2, 600}}, {{4, 512}}, 512},
      {"one sprite", {{5, 1, 1}}, {{5, 1}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = sprites(c.sizes);
    const EmbeddedPngSet set(files);
    // The 3 must come back as the kind of each image read below.
    const PatchBundle bundle(state_of("test"), &set, 3, {0, 1});
    std::vector<std::uint64_t> want_areas;
    // std::map iterates in ascending key order, so want_areas is sorted and the comparison below
    // also requires get_areas() to be ascending.
    for (const auto& [area, count] : c.groups) {
      want_areas.push_back(area);
      EXPECT_EQ(bundle.get_group_size(area), count) << area;
    }
    EXPECT_EQ(bundle.get_areas(), want_areas);
    EXPECT_EQ(bundle.get_images_per_group(), c.groups.begin()->second);
    std::set<std::uint64_t> distinct;
    // The smallest area is the group that needs repeats in the first case: 9 has 100 sprites of
    // its own, while 16 has 300.
    const auto area = want_areas.front();
    for (std::uint64_t i = 0; i < bundle.get_group_size(area); ++i) {
      const auto image = bundle.get_image(area, i);
      ASSERT_TRUE(image);
      EXPECT_EQ(static_cast<std::uint64_t>(image->width * image->height), area);
      EXPECT_EQ(image->bundle_key, state_of("test").get_id_hash());
      EXPECT_EQ(image->kind, 3);
      distinct.insert(bytes_hash(image->data));
    }
    EXPECT_EQ(distinct.size(), c.distinct_in_smallest);
  }
}

TEST(PatchBundle, the_first_512_in_set_order_are_kept_and_each_appears_once) {
  const auto files = sprites({{2, 2, 600}});
  const EmbeddedPngSet set(files);
  const PatchBundle bundle(state_of("many"), &set, 0, {});
  std::set<std::uint64_t> kept;
  // The bundle shuffles its images, so the comparison is by set instead of by position. The 512
  // lookups stay below the group's size and never wrap; reaching 512 different hashes therefore
  // means that no sprite was drawn twice.
  for (std::uint64_t i = 0; i < 512; ++i) kept.insert(bytes_hash(bundle.get_image(4, i)->data));
  std::set<std::uint64_t> first;
  for (std::size_t i = 0; i < 512; ++i) first.insert(bytes_hash(files[i]));
  EXPECT_EQ(kept, first);
}

TEST(PatchBundle, undecodable_sprites_are_logged_and_left_out) {
  // One entry is no PNG at all and the other stops after four bytes of the signature, so each one
  // must fail to decode and log one line.
  const std::vector<std::vector<std::uint8_t>> files = {{1, 2, 3}, {0x89, 'P', 'N', 'G'}};
  const EmbeddedPngSet set(files);
  const int before = count_log("PatchControllerImpl error:");
  const PatchBundle bundle(state_of("broken"), &set, 0, {});
  EXPECT_EQ(count_log("PatchControllerImpl error:") - before, 2);
  EXPECT_TRUE(bundle.get_areas().empty());
  EXPECT_EQ(bundle.get_images_per_group(), 0u);
  // A bundle without groups answers lookups with an empty pointer and a size of 0.
  EXPECT_FALSE(bundle.get_image(0, 0));
  EXPECT_EQ(bundle.get_group_size(0), 0u);

  // A missing set is allowed and gives an empty bundle.
  const PatchBundle without_set(state_of("none"), nullptr, 0, {});
  EXPECT_TRUE(without_set.get_areas().empty());
}

TEST(PatchBundle, index_wraps_and_the_order_is_a_shuffle_fixed_by_type_and_area) {
  const auto files = sprites({{4, 4, 200}});
  const EmbeddedPngSet set(files);
  const PatchBundle a(state_of("dust"), &set, 0, {});
  const PatchBundle b(state_of("dust"), &set, 0, {});
  const PatchBundle other(state_of("hairs"), &set, 0, {});
  // 205 modulo the group's 200 images is 5. The pointers are compared, so the wrapped index must
  // return the very same image object.
  EXPECT_EQ(a.get_image(16, 205), a.get_image(16, 5));
  EXPECT_FALSE(a.get_image(17, 0));
  // Each flag stays true only while every position agrees, so the checks after the loop need just
  // one difference.
  bool in_set_order = true, same_as_other = true;
  for (std::uint64_t i = 0; i < 200; ++i) {
    // Two bundles built separately from the same id must agree at each index, so a stored index
    // keeps meaning the same sprite. `other` differs from them only in its id.
    EXPECT_EQ(a.get_image(16, i)->data, b.get_image(16, i)->data) << i;
    in_set_order = in_set_order && a.get_image(16, i)->data == files[i];
    same_as_other = same_as_other && a.get_image(16, i)->data == other.get_image(16, i)->data;
  }
  EXPECT_FALSE(in_set_order);
  EXPECT_FALSE(same_as_other);
}

TEST(PatchRepository, built_in_types_groups_and_tag_lists) {
  const auto& repository = patch_repository();
  const std::uint64_t dust = fnv1a64("dust"), hairs = fnv1a64("hairs"), scratches = fnv1a64("scratches");
  EXPECT_EQ(repository.get_list(), (std::vector<std::uint64_t>{dust, hairs, scratches}));
  EXPECT_EQ(repository.get_list({1}), (std::vector<std::uint64_t>{dust, hairs, scratches}));
  // A type is listed once for each requested tag it carries, so asking for both tags gives every
  // key twice, side by side.
  EXPECT_EQ(repository.get_list({0, 1}), (std::vector<std::uint64_t>{dust, dust, hairs, hairs, scratches, scratches}));
  EXPECT_TRUE(repository.get_list({7}).empty());
  EXPECT_FALSE(repository.get(12345));
  // The tagged queries above must leave the full list as it was.
  EXPECT_EQ(repository.get_list().size(), 3u);

  struct Want {
    std::uint64_t key;
    std::vector<std::uint64_t> areas;
    std::uint64_t per_group;
  };
  for (const auto& want : {Want{dust, {256, 1024, 4096, 16384}, 200}, Want{hairs, {4096, 16384, 65536}, 200},
                           Want{scratches, {8192, 32768, 65536, 262144}, 50}}) {
    const auto bundle = repository.get(want.key);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->get_areas(), want.areas);
    EXPECT_EQ(bundle->get_images_per_group(), want.per_group);
    for (const auto area : want.areas) EXPECT_EQ(bundle->get_group_size(area), want.per_group);
    EXPECT_EQ(bundle->get_state().get_id_hash(), want.key);
  }
}

// Another queue on the test queue's context and device, made on the first call and kept for the
// rest of the process. A failed creation gives null, which the caller asserts against.
cl_command_queue second_queue() {
  static cl_command_queue queue = [] {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(test::gpu_queue(), CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
    clGetCommandQueueInfo(test::gpu_queue(), CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    cl_int status = CL_SUCCESS;
    return clCreateCommandQueueWithProperties(context, device, nullptr, &status);
  }();
  return queue;
}

TEST(PatchCache, textures_per_context_and_index_clear_and_bad_data) {
  const PatchCache cache;
  auto image = std::make_shared<states::PatchImage>();
  image->data = png(3, 2, 9);
  image->width = 3;
  image->height = 2;
  image->bundle_key = 11;

  EXPECT_FALSE(cache.get_texture(test::gpu_queue(), nullptr, 0));
  // An image without data is refused like a null one, and neither may leave an entry behind, as
  // the size of 0 shows.
  EXPECT_FALSE(cache.get_texture(test::gpu_queue(), std::make_shared<states::PatchImage>(), 0));
  EXPECT_EQ(cache.size(), 0u);

  const auto texture = cache.get_texture(test::gpu_queue(), image, 3);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_width(), 3u);
  EXPECT_EQ(texture->get_height(), 2u);
  const auto pixels = test::read_pixels(*texture);
  EXPECT_NEAR(pixels[2], 9.0f / 255.0f, 1e-3f);  // red of a BGRA-encoded (9, 0, 7) sprite
  EXPECT_EQ(cache.get_texture(test::gpu_queue(), image, 3), texture);
  // The index is part of the key: the same image under index 4 gets a texture of its own.
  EXPECT_NE(cache.get_texture(test::gpu_queue(), image, 4), texture);
  ASSERT_NE(second_queue(), nullptr);
  // Another queue of the same context shares the texture.
  EXPECT_EQ(cache.get_texture(second_queue(), image, 3), texture);
  // The entries are indices 3 and 4. The lookup through the second queue added none, because the
  // key follows the context and not the queue.
  EXPECT_EQ(cache.size(), 2u);

  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  const auto again = cache.get_texture(test::gpu_queue(), image, 3);
  ASSERT_TRUE(again);
  // `texture` is still held here, so its address cannot have been reused and the pointer
  // comparison really shows a new texture.
  EXPECT_NE(again, texture);
  EXPECT_EQ(test::read_pixels(*texture), test::read_pixels(*again));  // the old holder stays valid

  auto corrupt = std::make_shared<states::PatchImage>(*image);
  corrupt->data = {1, 2, 3, 4};
  const std::string line = "patch_cache PATCH cache error: image buffer is not VALID";
  const int before = count_log(line);
  // Index 0 has no entry yet, so no texture stored earlier can answer and the bad bytes have to be
  // decoded. The failure is not remembered: the second call tries again and logs a second line.
  EXPECT_FALSE(cache.get_texture(test::gpu_queue(), corrupt, 0));
  EXPECT_FALSE(cache.get_texture(test::gpu_queue(), corrupt, 0));
  EXPECT_EQ(count_log(line) - before, 2);
}

// A long sequence draws every sprite of a set in turn: the cache keeps the recently drawn ones within
// its budget, the least recently drawn going first, and a texture it let go stays valid for its holder.
TEST(PatchCache, keeps_the_recently_drawn_sprites_within_its_budget) {
  const PatchCache cache;
  auto image = std::make_shared<states::PatchImage>();
  image->data = png(256, 256, 3);  // 1 MiB as a float texture
  image->width = 256;
  image->height = 256;
  image->bundle_key = 12;
  const std::uint64_t sprite = 256 * 256 * 4 * sizeof(float);
  // The number of whole sprites that the budget holds, at 1048576 bytes each.
  const std::uint64_t fit = patch_cache_length / sprite;
  const auto first = cache.get_texture(test::gpu_queue(), image, 0);
  ASSERT_TRUE(first);
  // Together with index 0 this draws fit + 8 different sprites, eight more than the budget holds,
  // so some must go. Index 0 is redrawn every 16 steps, so it survives only if the budget holds at
  // least 17 sprites.
  for (std::uint64_t i = 1; i < fit + 8; ++i) {
    ASSERT_TRUE(cache.get_texture(test::gpu_queue(), image, i));
    // The first sprite is drawn again now and then: it stays while others come and go.
    if (i % 16 == 0) {
      EXPECT_EQ(cache.get_texture(test::gpu_queue(), image, 0), first) << i;
    }
    EXPECT_LE(cache.length(test::gpu_queue()), patch_cache_length) << i;
  }
  EXPECT_EQ(cache.size(), fit);
  EXPECT_NE(cache.get_texture(test::gpu_queue(), image, 1), nullptr);
  EXPECT_EQ(cache.size(), fit) << "the sprite drawn longest ago went for it";
  EXPECT_EQ(test::read_pixels(*first).size(), 256u * 256u * 4u);
}

TEST(PatchParamsCache, first_value_wins_and_keys_follow_whole_option_values) {
  const PatchParamsCache cache;
  auto state = state_of("dust");
  EXPECT_EQ(cache.get_index(17, state, 2, 5), 17u);
  // The value offered second, 5, is ignored: 17 is already stored under this key.
  EXPECT_EQ(cache.get_index(5, state, 2, 5), 17u);
  EXPECT_EQ(cache.get_index(5, state, 2, 6), 5u);  // another instance seed draws afresh
  patch_params_t first{};
  first.angle = 0.25f;
  patch_params_t second{};
  second.angle = 0.75f;
  EXPECT_FLOAT_EQ(cache.get(first, state, 0, 5).angle, 0.25f);
  EXPECT_FLOAT_EQ(cache.get(second, state, 0, 5).angle, 0.25f);
  // A different index is a separate entry, so the second value is stored there although index 0
  // kept the first.
  EXPECT_FLOAT_EQ(cache.get(second, state, 1, 5).angle, 0.75f);

  auto with = [&](float scale, float size_balance) {
    auto s = state;
    s.scale.value = scale;
    s.size_balance.value = size_balance;
    return PatchParamsCache::make_key(s, 0, 1);
  };
  struct Case {
    float scale_a, balance_a, scale_b, balance_b;
    bool equal;
  };
  // The first row expects one key for two settings: 100 of scale with balance 0, and scale 0 with
  // balance 1. The others show that fractions are dropped (50.2 and 50.9 both count as 50, 51.0
  // does not) and that a negative scale counts as 0.
  for (const auto& c : {Case{100, 0, 0, 1, true}, Case{50.2f, 50, 50.9f, 50, true}, Case{50.9f, 50, 51.0f, 50, false},
                        Case{-3.0f, 50, 0.0f, 50, true}}) {
    EXPECT_EQ(with(c.scale_a, c.balance_a) == with(c.scale_b, c.balance_b), c.equal)
        << c.scale_a << "/" << c.balance_a << " vs " << c.scale_b << "/" << c.balance_b;
  }
  // Amount and opacity are not part of the key, so changing them keeps the parameters already
  // drawn.
  auto amount = state;
  amount.amount.value = 99;
  amount.opacity.value = 1;
  EXPECT_EQ(PatchParamsCache::make_key(amount, 0, 1), PatchParamsCache::make_key(state, 0, 1));
}

}  // namespace
}  // namespace korvesta
