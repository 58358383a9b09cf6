/*
 * Turns patch images into GPU textures and remembers them per OpenCL context, and keeps the first
 * index and parameters offered for each combination of state, slot and seed. A texture request
 * looks under the lock, decodes with the lock released, then locks again to store the result and
 * evict old entries. The parameter cache is separate and simpler: the first value stored under a
 * key answers later requests for that key. Both caches keep their data behind a shared pointer, so
 * their const methods can still change it.
 */
#include "korvesta/framework/damage/PatchCache.h"

#include <exception>
#include <stdexcept>
#include <string_view>

#include "korvesta/base/Hash.h"
#include "korvesta/base/Log.h"
#include "korvesta/gpu/TextureInput.h"

namespace korvesta {

namespace {

// Feeds the bytes to the hash lowest first, so the result doesn't depend on the host's byte order:
// 0x0102 is hashed as 02 01 followed by six zeros.
std::uint64_t hash_u64(std::uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
}

// An option value truncated toward zero; negative and non-finite values count as 0.
std::uint64_t whole(float value) {
  // The negated comparison also catches NaN, which a plain value <= 0 test would let through to
  // the cast.
  if (!(value > 0.0f)) return 0;
  // Casting a float of 2^64 (about 1.845e19) or more is undefined, so large values, positive
  // infinity included, saturate just below that limit.
  if (value >= 1.8e19f) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

// The drop callback holds only a weak pointer, so the registration doesn't keep the cache data
// alive and a late call finds nothing to do. It copies impl_, which must therefore be initialised
// first.
PatchCache::PatchCache()
    : impl_(std::make_shared<impl::patch_cache>()),
      drop_(std::make_shared<context_cache::DropRegistration>([cache = std::weak_ptr(impl_)](cl_context context) {
        if (const auto impl = cache.lock()) {
          std::lock_guard lock(impl->mutex);
          impl->textures.drop(context);
        }
      })) {}

// The sum wraps modulo 2^64. Index 3 of a 2000-byte, 64 by 32 image adds 300 + 200000000000 +
// 64000000 + 320000 = 200064320300 to the bundle hash.
std::uint64_t PatchCache::make_key(const states::PatchImage& image, std::uint64_t index) {
  return hash_u64(image.bundle_key) + index * 100u +
         static_cast<std::uint64_t>(image.data.size()) * 100000000u +
         static_cast<std::uint64_t>(image.width) * 1000000u + static_cast<std::uint64_t>(image.height) * 10000u;
}

std::shared_ptr<TextureHolder> PatchCache::get_texture(cl_command_queue command_queue,
                                                       const std::shared_ptr<const states::PatchImage>& image,
                                                       std::uint64_t index) const {
  if (!image || image->data.empty()) return {};
  const std::uint64_t key = make_key(*image, index);
  const cl_context context = context_cache::context_of(command_queue);
  try {
    {
      std::lock_guard lock(impl_->mutex);
      if (auto* textures = impl_->textures.find(context)) {
        const auto it = textures->entries.find(key);
        if (it != textures->entries.end()) {
          it->second.last_use = ++textures->uses;
          return it->second.texture;
        }
      }
    }
    // Decoding runs unlocked so that other threads can use the cache meanwhile. Two threads may
    // therefore decode the same image; the later one replaces the entry. A failed decode stores
    // nothing and is tried again on the next request.
    TextureInput input(command_queue, TextureDesc::float32);
    const Error error = input.load_from_data(image->data);
    if (error) {
      plugin_log_error(true, " **** patch_cache PATCH cache error: image buffer is not VALID. message = %s",
                       error.get_message().c_str());
      return {};
    }
    auto texture = input.get_texture();
    std::lock_guard lock(impl_->mutex);
    // The context is looked up afresh, because its textures may have been dropped while the lock
    // was released. Without a slot for it, the texture is still returned, just not cached.
    if (auto* textures = impl_->textures.at(context); textures && texture) {
      auto& entry = textures->entries[key];
      // Takes off the length of an entry being replaced, so that length stays the sum over the
      // entries.
      textures->length -= entry.length;
      entry = {texture, texture->get_length(), ++textures->uses};
      textures->length += entry.length;
      // Past the budget the least recently drawn go (never the one just made); kernels holding
      // one keep it.
      while (textures->length > patch_cache_length && textures->entries.size() > 1) {
        // With more than one entry, at least one has another key, so oldest is a real entry when
        // erased. With a budget of 100, lengths 40 and 50 and a new 30 make 120; dropping the
        // older 40 leaves 80. A single texture over the budget stays.
        auto oldest = textures->entries.end();
        for (auto it = textures->entries.begin(); it != textures->entries.end(); ++it) {
          if (it->first != key && (oldest == textures->entries.end() || it->second.last_use < oldest->second.last_use)) {
            oldest = it;
          }
        }
        textures->length -= oldest->second.length;
        textures->entries.erase(oldest);
      }
    }
    return texture;
  } catch (const std::exception& e) {
    plugin_log_error(true, " **** patch_cache PATCH cache exception: %s", e.what());
  } catch (...) {
    plugin_log_error(true, " **** patch_cache PATCH cache exception: %s", "unknown error");
  }
  return {};
}

void PatchCache::clear() const {
  std::lock_guard lock(impl_->mutex);
  impl_->textures.clear();
}

std::size_t PatchCache::size() const {
  std::lock_guard lock(impl_->mutex);
  std::size_t count = 0;
  impl_->textures.for_each([&](const auto& textures) { count += textures.entries.size(); });
  return count;
}

std::uint64_t PatchCache::length(cl_command_queue command_queue) const {
  std::lock_guard lock(impl_->mutex);
  const auto* textures = impl_->textures.find(context_cache::context_of(command_queue));
  return textures ? textures->length : 0;
}

const PatchCache& patch_cache() {
  static const PatchCache cache;
  return cache;
}

PatchParamsCache::PatchParamsCache() : impl_(std::make_shared<impl::patch_params_cache>()) {}

// Fractions are cut, so scales 2.1 and 2.9 share a key. Slot 1, scale 2.9, size balance 3,
// negative balance 0 and seed 7 add 7000001003020 to the id hash.
std::uint64_t PatchParamsCache::make_key(const states::PatchState& state, std::uint64_t slot, std::uint32_t seed) {
  return state.get_id_hash() + slot * 1000000u + whole(state.scale.get_value()) * 10u +
         whole(state.size_balance.get_value()) * 1000u + whole(state.negative_balance.get_value()) * 10000u +
         static_cast<std::uint64_t>(seed) * 1000000000000u;
}

std::uint64_t PatchParamsCache::get_index(std::uint64_t offered, const states::PatchState& state,
                                          std::uint64_t slot, std::uint32_t seed) const {
  const std::uint64_t key = make_key(state, slot, seed);
  try {
    std::lock_guard lock(impl_->mutex);
    // try_emplace leaves an existing entry alone: offering 5 and later 9 under one key returns 5
    // both times.
    return impl_->indices.try_emplace(key, offered).first->second;
  } catch (const std::system_error&) {
    return offered;
  }
}

patch_params_t PatchParamsCache::get(const patch_params_t& offered, const states::PatchState& state,
                                     std::uint64_t slot, std::uint32_t seed) const {
  const std::uint64_t key = make_key(state, slot, seed);
  try {
    std::lock_guard lock(impl_->mutex);
    return impl_->params.try_emplace(key, offered).first->second;
  } catch (const std::system_error& e) {
    plugin_log_error(true, " **** patch_params_cache PATCH cache exception: %s", e.what());
    // Unlike get_index, a failed lock here yields default parameters, not the offered ones.
    return patch_params_t{};
  }
}

const PatchParamsCache& patch_params_cache_instance() {
  static const PatchParamsCache cache;
  return cache;
}

}  // namespace korvesta
