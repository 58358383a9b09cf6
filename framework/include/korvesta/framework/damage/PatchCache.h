#pragma once

// The two process-wide caches of the damage pass. PatchCache keeps the textures of the sprites drawn
// last, per context, up to `patch_cache_length` bytes a context (the least recently drawn go first:
// the sprite sets decode to several hundred MiB, and a long sequence draws them all); PatchParamsCache keeps the frozen draws (sprite index and placement) per
// instance seed, damage type and slot while freeze is on. Equal keys share an entry by design. Both
// guard their maps with their own mutex and decode nothing under it.

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "korvesta/framework/damage/PatchRepository.h"
#include "korvesta/gpu/ContextCache.h"
#include "korvesta/base/shared/PatchParams.h"

namespace korvesta {

class TextureHolder;

namespace impl {

// The sprite textures of one context, with the order of their last use.
struct patch_textures {
  struct Entry {
    std::shared_ptr<TextureHolder> texture;
    std::uint64_t length = 0;
    std::uint64_t last_use = 0;
  };
  std::unordered_map<std::uint64_t, Entry> entries;
  std::uint64_t length = 0;
  std::uint64_t uses = 0;
};

struct patch_cache {
  context_cache::PerContext<patch_textures> textures;
  std::mutex mutex;
};

struct patch_params_cache {
  std::unordered_map<std::uint64_t, patch_params_t> params;
  std::unordered_map<std::uint64_t, std::uint64_t> indices;
  std::mutex mutex;
};

}  // namespace impl

inline constexpr std::uint64_t patch_cache_length = std::uint64_t{64} << 20;

class PatchCache {
 public:
  PatchCache();

  // The sprite's float RGBA texture on this queue's context (shared by the context's queues), made
  // on the first request and kept while it is among the context's recently drawn sprites. Empty for an empty
  // image or empty data (nothing logged) and when the data does not decode (logged on every request,
  // since nothing is stored). Never throws.
  std::shared_ptr<TextureHolder> get_texture(cl_command_queue command_queue,
                                             const std::shared_ptr<const states::PatchImage>& image,
                                             std::uint64_t index) const;
  // Drops every texture; kernels that hold one keep it.
  void clear() const;
  std::size_t size() const;
  // Bytes of the textures kept for the queue's context.
  std::uint64_t length(cl_command_queue command_queue) const;

  static std::uint64_t make_key(const states::PatchImage& image, std::uint64_t index);

 private:
  std::shared_ptr<impl::patch_cache> impl_;
  std::shared_ptr<context_cache::DropRegistration> drop_;
};

// The process-wide texture cache.
const PatchCache& patch_cache();

class PatchParamsCache {
 public:
  PatchParamsCache();

  // The first index stored for the key; the first call stores `offered`.
  std::uint64_t get_index(std::uint64_t offered, const states::PatchState& state, std::uint64_t slot,
                          std::uint32_t seed) const;
  // The first record stored for the key; the first call stores `offered`.
  patch_params_t get(const patch_params_t& offered, const states::PatchState& state, std::uint64_t slot,
                     std::uint32_t seed) const;

  // id hash + slot x 10^6 + scale x 10 + size balance x 1000 + negative balance x 10^4 (unmapped
  // values truncated) + seed x 10^12, wrapping.
  static std::uint64_t make_key(const states::PatchState& state, std::uint64_t slot, std::uint32_t seed);

 private:
  std::shared_ptr<impl::patch_params_cache> impl_;
};

// The process-wide frozen cache.
const PatchParamsCache& patch_params_cache_instance();

}  // namespace korvesta
