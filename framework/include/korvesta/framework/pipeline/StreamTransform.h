#pragma once

// StreamTransform: converts a frame between a stream space and the working colours
// ("kernel_stream_transform_ext"): KRVS_Inverse from the stream into the working colours,
// KRVS_Forward back. Spaces with built-in tables also apply one 3D table, uploaded once per command
// queue and kept in the process-wide StreamLutCache.

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/gpu/ContextCache.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class CLut;

// One process-wide map from a key of (space, direction) to a loaded cube, per OpenCL context
// (context_cache): the queues of one context share the cubes, at most a few contexts are kept (each
// retained), and a context's cubes go when its last instance goes.
class StreamLutCache {
 public:
  struct Lookup {
    // The cube to bind; empty when its upload failed.
    std::shared_ptr<CLut> table;
    // The parameters the lookup chose: the direction's own table, or the placeholder (one zero
    // texel, enabled 0) when the space has no enabled table for that direction.
    KRVS_LutParameters parameters;
    bool placeholder = true;
  };

  static StreamLutCache& instance();

  // Chooses the table of the space and direction, and uploads it on its first use with this queue.
  // The cache's mutex is held for the whole lookup, upload included. Never throws for a failed
  // upload (it is logged and answers an empty table).
  Lookup lookup(cl_command_queue command_queue, const KRVS_StreamSpace& space, KRVS_TransformDirection direction);

  // The key: a wrapping sum of the id's FNV-1a hash and weighted hashes of the direction, type,
  // curve bases, expandable flag and curve switches. It does not depend on the table contents:
  // spaces that agree in all of these share a table.
  static std::uint64_t key(const KRVS_StreamSpace& space, KRVS_TransformDirection direction);

  // The parameters of the placeholder table.
  static const KRVS_LutParameters& placeholder_parameters();

  // Cubes held, over every context.
  std::size_t size() const;

  StreamLutCache(const StreamLutCache&) = delete;
  StreamLutCache& operator=(const StreamLutCache&) = delete;
  ~StreamLutCache();

 private:
  StreamLutCache();

  mutable std::mutex mutex_;
  KRVS_StreamSpace default_space_;
  context_cache::PerContext<std::unordered_map<std::uint64_t, std::shared_ptr<CLut>>> entries_;
  std::shared_ptr<context_cache::DropRegistration> drop_;
};

class StreamTransform : public Kernel, public PointwisePass {
 public:
  // The film chain passes empty textures and sets them later. `impact` mixes the clamped input (0)
  // with the transformed colour (1).
  StreamTransform(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, const KRVS_StreamSpace& space,
                  KRVS_TransformDirection direction, float impact = 1.0f, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~StreamTransform() override;

  using Kernel::process;
  // Looks the table up (outside the GPU lock), then launches. Throws std::runtime_error when the
  // space's table could not be uploaded.
  void process() override;
  // Binds the table, the curve parameters, both matrices, the direction, the two switches and the
  // impact (indices 2 to 10).
  void setup(CommandEncoder& encoder) override;
  // The transform as a stage of a pointwise chain, with the table and switches process would bind.
  bool append_to(PointwiseChainKernel& chain) const override;

  const KRVS_StreamSpace& get_space() const { return space_; }
  KRVS_TransformDirection get_direction() const { return direction_; }
  float get_impact() const { return impact_; }
  void set_space(const KRVS_StreamSpace& space) { space_ = space; }
  void set_impact(float impact) { impact_ = impact; }

  // What the last process() bound, for diagnostics and tests.
  bool lut_enabled() const { return lut_enabled_; }
  bool function_enabled() const { return space_.transform_func.is_identity == 0; }

 private:
  KRVS_StreamSpace space_;
  KRVS_TransformDirection direction_;
  float impact_;
  StreamLutCache::Lookup lookup_;
  bool lut_enabled_ = false;
};

}  // namespace korvesta
