#pragma once

// The patch repository: one bundle per damage type of the damage-type table, each holding the
// type's sprites sorted into size groups by pixel area. Every group of a bundle is filled to the same
// number of images (at most 512) and put in its own shuffled order. Built once, read-only afterwards:
// any thread may look bundles and images up without a lock.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "korvesta/framework/damage/DamageTypes.h"
#include "korvesta/framework/damage/PatchState.h"
#include "korvesta/framework/overscan/EmbeddedPngSet.h"

namespace korvesta {

namespace states {

// One sprite of a size group; never changed once in a group. Only the encoded bytes are kept.
struct PatchImage {
  std::uint64_t bundle_key = 0;
  std::vector<std::uint8_t> data;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t channels = 0;
  std::int32_t kind = 0;
};

}  // namespace states

namespace impl {

struct PatchBundleImpl {
  PatchBundleImpl(const states::PatchState& state, const EmbeddedPngSet* images, std::int32_t kind,
                  const std::vector<int>& tags);

  // One pass over the set: every sprite is decoded (to learn its size) and appended to its size
  // group while that group holds fewer than images_per_group images.
  void load_images(const EmbeddedPngSet* images, std::int32_t kind);
  // Some group holds fewer than images_per_group images.
  bool is_incomplete() const;

  states::PatchState state;
  std::vector<int> tags;
  std::map<std::uint64_t, std::vector<std::shared_ptr<const states::PatchImage>>> groups;
  std::vector<std::uint64_t> areas;
  std::uint64_t images_per_group = 512;
};

}  // namespace impl

// A shared handle on one damage type's sprites.
class PatchBundle {
 public:
  static constexpr std::uint64_t max_images_per_group = 512;

  PatchBundle(const states::PatchState& state, const EmbeddedPngSet* images, std::int32_t kind,
              const std::vector<int>& tags);

  const states::PatchState& get_state() const;
  std::vector<int> get_tags() const;
  // Pixel areas of the groups, ascending; empty when the type has no usable sprite.
  std::vector<std::uint64_t> get_areas() const;
  // Images in the group of `area`, 0 without such a group.
  std::uint64_t get_group_size(std::uint64_t area) const;
  // The image at index modulo the group size; empty without such a group.
  std::shared_ptr<const states::PatchImage> get_image(std::uint64_t area, std::uint64_t index) const;
  std::uint64_t get_images_per_group() const;

 private:
  std::shared_ptr<impl::PatchBundleImpl> impl_;
};

namespace impl {

struct patch_repo_impl {
  std::vector<std::uint64_t> keys;
  std::map<std::uint64_t, std::shared_ptr<PatchBundle>> bundles;
};

}  // namespace impl

class PatchRepository {
 public:
  // Builds every bundle of the damage-type table (decoding each sprite once).
  PatchRepository();
  // The same over a table of the caller's (whose sets must outlive the call).
  explicit PatchRepository(const std::vector<DamageTypeDefinition>& table);

  // Rebuilds from the damage-type table; returns the number of keys.
  std::size_t reload();
  std::size_t reload(const std::vector<DamageTypeDefinition>& table);

  // Without tags every key in table order; otherwise, per type in order, its key once for every
  // given tag that the type carries.
  std::vector<std::uint64_t> get_list(const std::vector<int>& tags = {}) const;
  // The bundle of key, or empty; never changes the repository.
  std::shared_ptr<PatchBundle> get(std::uint64_t key) const;

 private:
  std::shared_ptr<impl::patch_repo_impl> impl_;
};

// The process-wide repository, built on first use.
const PatchRepository& patch_repository();

}  // namespace korvesta
