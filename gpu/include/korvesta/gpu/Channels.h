#pragma once

// Per-channel float buffers of a texture. ChannelsInput splits a texture into up to four buffers
// ("image_to_one_channel"), each at its own resolution and optionally through a log or power
// curve; ChannelsOutput writes the buffers back into one channel each of a texture
// ("one_channel_to_image"), upsampling bicubically and applying the curve of its direction.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/base/Vector.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/base/shared/TransformType.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class MemoryHolder;

using ChannelScales = std::array<math::float2, 4>;
using ChannelFlags = std::array<std::uint8_t, 4>;

// Channel i's buffer holds floor(width x scale[i].x) x floor(height x scale[i].y) floats, row-major.
struct ChannelsDesc {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  ChannelScales scale = {math::float2{1.0f, 1.0f}, math::float2{1.0f, 1.0f}, math::float2{1.0f, 1.0f},
                         math::float2{1.0f, 1.0f}};

  std::uint64_t channel_width(std::size_t channel) const;
  std::uint64_t channel_height(std::size_t channel) const;
};

// The curve applied per channel: `linear_log` (KRVS_log_linear) or `linear_pow` (KRVS_pow_linear)
// with the channel's slope and offset, on split and on merge. The split applies `enabled` only when
// `input_switch` is set, the merge only when `output_switch` is set.
struct ChannelsTransform {
  KRVS_TransformType type = KRVS_log_linear;
  math::float4 slope = {0.0f, 0.0f, 0.0f, 0.0f};
  math::float4 offset = {1.0f, 1.0f, 1.0f, 1.0f};
  std::array<std::int32_t, 4> enabled = {0, 0, 0, 0};
  KRVS_TransformDirection direction = KRVS_None;
  bool input_switch = true;
  bool output_switch = true;

  // The same transform with KRVS_Forward and KRVS_Inverse swapped (KRVS_None stays).
  ChannelsTransform inverted() const;
};

class ChannelsHolder {
 public:
  // A buffer of width x height floats (host never touches it) for every channel whose scaled size is
  // not zero and whose active flag is 1. Channel indices above 3 throw std::out_of_range.
  static std::shared_ptr<ChannelsHolder> Make(cl_command_queue command_queue, const ChannelsDesc& desc,
                                              const ChannelFlags& active);

  virtual std::uint64_t get_width(std::size_t channel) const = 0;
  virtual std::uint64_t get_height(std::size_t channel) const = 0;
  virtual math::float2 get_scale(std::size_t channel) const = 0;
  virtual const ChannelsDesc& get_desc() const = 0;
  // Empty when the channel is not active.
  virtual std::shared_ptr<MemoryHolder> get_channel(std::size_t channel) = 0;
  virtual std::shared_ptr<const MemoryHolder> get_channel(std::size_t channel) const = 0;
  virtual std::size_t get_channels_count() const = 0;
  virtual ~ChannelsHolder() = default;
};

class ChannelsInput : public Kernel {
 public:
  ChannelsInput(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                const ChannelsTransform& transform, const ChannelScales& scales, const ChannelFlags& active,
                bool wait_until_completed = false, const std::string& library_path = {});

  using Kernel::process;
  // Makes the holder on first use, then one dispatch per channel that has a buffer.
  void process() override;
  // Keeps the holder when the new source has the same size, else drops it.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  // The input has no destination; the argument is ignored.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  virtual void set_transform(const ChannelsTransform& transform);
  virtual const ChannelsTransform& get_transform() const;

  // Empty before the first process().
  std::shared_ptr<ChannelsHolder> get_channels() const { return holder_; }
  const ChannelsDesc& get_desc() const { return desc_; }
  const ChannelFlags& get_active() const { return active_; }

 private:
  ChannelsDesc desc_;
  ChannelFlags active_;
  std::shared_ptr<ChannelsHolder> holder_;
  ChannelsTransform transform_;
};

class ChannelsOutput : public Kernel {
 public:
  ChannelsOutput(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& destination,
                 const std::shared_ptr<ChannelsHolder>& channels, const ChannelsTransform& transform,
                 bool wait_until_completed = false, const std::string& library_path = {});

  using Kernel::process;
  // One dispatch per channel with a buffer; each writes its channel into the destination and keeps
  // the other channels, so channels without a buffer keep the destination's contents.
  void process() override;
  // The output has no source; the argument is ignored.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  virtual void set_transform(const ChannelsTransform& transform);
  virtual void set_channels(const std::shared_ptr<ChannelsHolder>& channels);
  virtual const ChannelsTransform& get_transform() const;

 private:
  std::shared_ptr<ChannelsHolder> holder_;
  ChannelsTransform transform_;
};

}  // namespace korvesta
