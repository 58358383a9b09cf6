#pragma once

// The two process-wide caches of the damage pass. PatchCache keeps the texture of every sprite drawn
// so far, per command queue; PatchParamsCache keeps the frozen draws (sprite index and placement) per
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

struct patch_cache {
  context_cache::PerContext<std::unordered_map<std::uint64_t, std::shared_ptr<TextureHolder>>> textures;
  std::mutex mutex;
};

struct patch_params_cache {
  std::unordered_map<std::uint64_t, patch_params_t> params;
  std::unordered_map<std::uint64_t, std::uint64_t> indices;
  std::mutex mutex;
};

}  // namespace impl

class PatchCache {
 public:
  PatchCache();

  // The sprite's float RGBA texture on this queue's context (shared by the context's queues), made
  // on the first request. Empty for an empty
  // image or empty data (nothing logged) and when the data does not decode (logged on every request,
  // since nothing is stored). Never throws.
  std::shared_ptr<TextureHolder> get_texture(cl_command_queue command_queue,
                                             const std::shared_ptr<const states::PatchImage>& image,
                                             std::uint64_t index) const;
  // Drops every texture; kernels that hold one keep it.
  void clear() const;
  std::size_t size() const;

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
