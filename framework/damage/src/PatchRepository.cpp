/*
 * Builds one bundle of sprites per damage type and serves bundles by the type's id hash. A bundle
 * decodes its sprites to learn their sizes, groups them by pixel area, repeats images until the
 * groups are equally full, then shuffles each group. Callers pick a key from the list, fetch its
 * bundle, and ask for an image by area and index. The images keep their encoded bytes, so turning
 * them into pixels for drawing is left to the user of the image.
 */
#include "korvesta/framework/damage/PatchRepository.h"

#include <algorithm>
#include <random>
#include <string>

#include "korvesta/base/FrameRandom.h"
#include "korvesta/base/Log.h"
#include "korvesta/gpu/TextureInput.h"

namespace korvesta {

namespace impl {

PatchBundleImpl::PatchBundleImpl(const states::PatchState& state_, const EmbeddedPngSet* images, std::int32_t kind,
                                 const std::vector<int>& tags_)
    : state(state_), tags(tags_), images_per_group(PatchBundle::max_images_per_group) {
  // The first pass runs with the maximum as its cap, since the real group size is only known once
  // the sprites have been counted.
  load_images(images, kind);
  std::uint64_t largest = 0;
  for (const auto& [area, group] : groups) largest = std::max<std::uint64_t>(largest, group.size());
  // The fullest group sets the size for all. Groups of 5 and 2, with a maximum of at least 5, give
  // 5, and the smaller one grows from 2 to 4 to 5. Without any decoded sprite this becomes 0 and
  // no further pass runs.
  images_per_group = std::min(images_per_group, largest);
  // Decoding a sprite gives the same size every time, so each pass adds to every group not yet full.
  while (is_incomplete()) load_images(images, kind);

  // Each group's order comes from the type and the group's area alone: the same on every run, and a
  // different permutation per group.
  const std::uint64_t id_hash = state.get_id_hash();
  for (auto& [area, group] : groups) {
    // seed_seq works on 32-bit values, so both halves of each 64-bit number are passed to keep the
    // high bits in play. Changing these inputs changes which sprite a given index returns.
    std::seed_seq seed{static_cast<std::uint32_t>(id_hash), static_cast<std::uint32_t>(id_hash >> 32u),
                       static_cast<std::uint32_t>(area), static_cast<std::uint32_t>(area >> 32u)};
    std::mt19937 engine(seed);
    // Shuffling must wait until the groups are full, so that repeated sprites are mixed in rather
    // than left in passes at the end.
    std::shuffle(group.begin(), group.end(), engine);
    areas.push_back(area);
  }
}

void PatchBundleImpl::load_images(const EmbeddedPngSet* images, std::int32_t kind) {
  if (images == nullptr) return;
  const std::uint64_t key = state.get_id_hash();
  for (const auto& bytes : *images) {
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // Only the size is wanted: the 8-bit decode is the cheapest, and its pixels are dropped.
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    const Error error = korvesta::TextureInput::decode_image(data, TextureDesc::uint8, pixels, width, height, channels);
    // An undecodable sprite is skipped and the rest still load. It creates no group, so it can't
    // hold up the filling loop.
    if (error) {
      plugin_log_error(true, "PatchControllerImpl error: %s", error.get_message().c_str());
      continue;
    }
    const std::uint64_t area = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Only the product counts: 64 by 32 and 32 by 64 sprites both land in group 2048.
    auto& group = groups[area];
    // The cap can only be tested after decoding, because the area names the group. Sprites beyond
    // it are left out.
    if (group.size() >= images_per_group) continue;
    auto image = std::make_shared<states::PatchImage>();
    image->bundle_key = key;
    // The encoded bytes are moved, not the decoded pixels, so data must not be read after this
    // point.
    image->data = std::move(data);
    image->width = static_cast<std::int64_t>(width);
    image->height = static_cast<std::int64_t>(height);
    image->channels = static_cast<std::int64_t>(channels);
    image->kind = kind;
    group.push_back(std::move(image));
  }
}

// With no groups the answer is false, which ends the constructor's loop when there are no images.
bool PatchBundleImpl::is_incomplete() const {
  return std::any_of(groups.begin(), groups.end(),
                     [this](const auto& entry) { return entry.second.size() < images_per_group; });
}

}  // namespace impl

PatchBundle::PatchBundle(const states::PatchState& state, const EmbeddedPngSet* images, std::int32_t kind,
                         const std::vector<int>& tags)
    : impl_(std::make_shared<impl::PatchBundleImpl>(state, images, kind, tags)) {}

const states::PatchState& PatchBundle::get_state() const { return impl_->state; }

std::vector<int> PatchBundle::get_tags() const { return impl_->tags; }

std::vector<std::uint64_t> PatchBundle::get_areas() const { return impl_->areas; }

std::uint64_t PatchBundle::get_group_size(std::uint64_t area) const {
  const auto it = impl_->groups.find(area);
  return it == impl_->groups.end() ? 0 : it->second.size();
}

std::shared_ptr<const states::PatchImage> PatchBundle::get_image(std::uint64_t area, std::uint64_t index) const {
  const auto it = impl_->groups.find(area);
  // The empty check also protects the remainder below from dividing by zero.
  if (it == impl_->groups.end() || it->second.empty()) return {};
  // The index wraps round, so any value is accepted: in a group of 5, index 12 gives image 2.
  return it->second[index % it->second.size()];
}

std::uint64_t PatchBundle::get_images_per_group() const { return impl_->images_per_group; }

PatchRepository::PatchRepository() : impl_(std::make_shared<impl::patch_repo_impl>()) { reload(); }

PatchRepository::PatchRepository(const std::vector<DamageTypeDefinition>& table)
    : impl_(std::make_shared<impl::patch_repo_impl>()) {
  reload(table);
}

std::size_t PatchRepository::reload() { return reload(damage_types_table()); }

// Rebuilds everything from the table, decoding all sprites again. Bundles that callers already
// hold stay alive through their shared pointers. No lock is taken, so it must not overlap with
// lookups on the same repository.
std::size_t PatchRepository::reload(const std::vector<DamageTypeDefinition>& table) {
  impl_->keys.clear();
  impl_->bundles.clear();
  for (const auto& definition : table) {
    const std::uint64_t key = definition.state.get_id_hash();
    impl_->bundles[key] =
        std::make_shared<PatchBundle>(definition.state, definition.images, definition.kind, definition.tags);
    impl_->keys.push_back(key);
  }
  return impl_->keys.size();
}

std::vector<std::uint64_t> PatchRepository::get_list(const std::vector<int>& tags) const {
  // An empty filter means no filtering: all keys come back in table order.
  if (tags.empty()) return impl_->keys;
  std::vector<std::uint64_t> list;
  for (const auto key : impl_->keys) {
    const auto bundle = get(key);
    if (!bundle) continue;
    // get_tags returns a copy, and binding it to a const reference keeps that copy alive for the
    // loop below.
    const auto& own = bundle->get_tags();
    for (const int tag : tags) {
      if (std::find(own.begin(), own.end(), tag) != own.end()) list.push_back(key);
    }
  }
  return list;
}

std::shared_ptr<PatchBundle> PatchRepository::get(std::uint64_t key) const {
  const auto it = impl_->bundles.find(key);
  return it == impl_->bundles.end() ? nullptr : it->second;
}

// Built on the first call, which therefore pays for decoding all the sprites. The instance is
// const, so reload can't be called through it.
const PatchRepository& patch_repository() {
  static const PatchRepository repository;
  return repository;
}

}  // namespace korvesta
