#pragma once

// OverlayKernel draws an image over the frame: the overlay is resampled to fit the destination
// (aspect kept, centred) whenever the overlay or the destination changes, then blended over the
// source with an opacity, optionally mirrored. Without an overlay (none set, or an image that could
// not be decoded) the pass copies its source unchanged.
//
// overlay::image_cache turns embedded encoded images into textures once per key (cache id, image
// index, command queue, stream-space type) and hands out the cached texture afterwards; entries live
// until process exit.

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvesta/base/Vector.h"
#include "korvesta/base/shared/InterpolationMode.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/gpu/ContextCache.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class TextureInput;

class OverlayKernel : public Kernel {
 public:
  struct Options {
    float opacity = 1.0f;
    bool is_h_flipped = false;
    bool is_v_flipped = false;
  };

  OverlayKernel(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
                const Options& options, KRVS_InterpolationMode resample_mode, bool wait_until_completed = false,
                const std::string& library_path = {});
  ~OverlayKernel() override;

  using Kernel::process;
  // Without a fitted overlay: copies the source into the destination (nothing when they are one
  // texture). Otherwise one launch of "kernel_overlay_image".
  void process() override;
  // Binds from index 2: the fitted overlay, opacity, h flip, v flip, offset.
  void setup(CommandEncoder& encoder) override;
  // The Kernel's, then refits the overlay.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  // Stores the overlay, drops the fitted copy and refits.
  void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
  const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
  const std::shared_ptr<TextureHolder>& get_fitted_overlay() const { return fitted_overlay_; }
  const math::float2& get_offset() const { return offset_; }
  const Options& get_options() const { return options_; }

 private:
  void fit();

  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> fitted_overlay_;
  KRVS_InterpolationMode resample_mode_;
  Options options_;
  math::float2 offset_;
  // The destination size fitted_overlay_ was made for: a new destination of the same size keeps it.
  std::uint64_t fitted_width_ = 0;
  std::uint64_t fitted_height_ = 0;
};

namespace overlay {

// One embedded encoded image of a cache's table.
struct EmbeddedImage {
  int index = 0;
  std::string name;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

class image_cache {
 public:
  explicit image_cache(std::uint64_t id);
  virtual ~image_cache();
  image_cache(const image_cache&) = delete;
  image_cache& operator=(const image_cache&) = delete;

  virtual const std::vector<EmbeddedImage>& images() const = 0;
  virtual std::shared_ptr<TextureHolder> get(cl_command_queue command_queue);
  virtual std::shared_ptr<TextureHolder> get(cl_command_queue command_queue, int index);
  // Looks the index up in images(); an index that is not in the table gives an empty texture.
  virtual std::shared_ptr<TextureHolder> get(cl_command_queue command_queue, int index,
                                             const KRVS_StreamSpace& space);

 protected:
  // Decodes once per key. No bytes: an empty texture. A decoding failure is logged with the key and
  // gives an empty texture; nothing is cached, so the next request tries again. Entries are kept
  // per OpenCL context (context_cache): the queues of one context share them, and a freed and
  // reused queue handle never reaches a texture of a dead context.
  std::shared_ptr<TextureHolder> load(cl_command_queue command_queue, int index, const std::uint8_t* data,
                                      std::size_t size, const KRVS_StreamSpace& space);

 private:
  std::uint64_t id_;
  context_cache::PerContext<std::map<std::uint64_t, std::shared_ptr<TextureInput>>> cache_;
  std::mutex mutex_;
  std::shared_ptr<context_cache::DropRegistration> drop_;
};

}  // namespace overlay

}  // namespace korvesta
