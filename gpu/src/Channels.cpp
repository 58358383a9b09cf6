/*
 * Splits an image into one float buffer per channel and merges such buffers back into an image,
 * with an optional per-channel transform on either way. ChannelsInput owns a holder that it
 * creates on the first process() and drops when the source size changes; ChannelsOutput works on a
 * holder given to it. Both run one launch per channel and skip a channel whose buffer is null,
 * which is how inactive or empty channels are expressed.
 */
#include "korvesta/gpu/Channels.h"

#include <cmath>
#include <stdexcept>

#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// The index is unsigned, so this one comparison guards the fixed arrays of four.
void check_channel(std::size_t channel) {
  if (channel > 3) {
    throw std::out_of_range("channel index out of range: " + std::to_string(channel));
  }
}

// Rounds down, so a width of 1921 at scale 0.5 gives 960. Zero, negative and NaN products all fail
// the comparison and give 0, which keeps them away from the cast to unsigned.
std::uint64_t scaled(std::uint64_t size, float scale) {
  const double value = std::floor(static_cast<double>(size) * static_cast<double>(scale));
  return value > 0.0 ? static_cast<std::uint64_t>(value) : 0;
}

class ChannelsHolderImpl final : public ChannelsHolder {
 public:
  ChannelsHolderImpl(cl_command_queue command_queue, const ChannelsDesc& desc, const ChannelFlags& active)
      : desc_(desc), active_(active) {
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint64_t w = desc_.channel_width(i);
      const std::uint64_t h = desc_.channel_height(i);
      // Only a flag of exactly 1 makes a channel active. A skipped channel keeps a null pointer,
      // which the split and merge passes test for.
      if (w == 0 || h == 0 || active_[i] != 1) continue;
      // One float per sample: a 1920 x 1080 channel at full scale takes 8294400 bytes. The host
      // has no access, so the contents are reachable only through device commands.
      channels_[i] = MemoryHolder::Make(command_queue, nullptr, w * h * sizeof(float), MemoryHolder::host_no_access);
    }
  }

  // Sizes come from the description, so an inactive channel without a buffer still reports its
  // scaled extent.
  std::uint64_t get_width(std::size_t channel) const override {
    check_channel(channel);
    return desc_.channel_width(channel);
  }
  std::uint64_t get_height(std::size_t channel) const override {
    check_channel(channel);
    return desc_.channel_height(channel);
  }
  math::float2 get_scale(std::size_t channel) const override {
    check_channel(channel);
    return desc_.scale[channel];
  }
  const ChannelsDesc& get_desc() const override { return desc_; }
  std::shared_ptr<MemoryHolder> get_channel(std::size_t channel) override {
    check_channel(channel);
    return channels_[channel];
  }
  std::shared_ptr<const MemoryHolder> get_channel(std::size_t channel) const override {
    check_channel(channel);
    return channels_[channel];
  }
  // Counts the slots, not the buffers, so a caller looping to this count must still test each
  // pointer for null.
  std::size_t get_channels_count() const override { return 4; }

 private:
  ChannelsDesc desc_;
  ChannelFlags active_;
  std::array<std::shared_ptr<MemoryHolder>, 4> channels_;
};

// A curve applies only when the switch for this direction of travel and the channel's own flag are
// both on. The kernel gets 1 or 0, whatever nonzero value the flag has.
std::uint32_t curve_enabled(const ChannelsTransform& transform, std::size_t channel, bool switch_on) {
  return switch_on && transform.enabled[channel] != 0 ? 1u : 0u;
}

}  // namespace

std::uint64_t ChannelsDesc::channel_width(std::size_t channel) const {
  check_channel(channel);
  return scaled(width, scale[channel](0));
}

std::uint64_t ChannelsDesc::channel_height(std::size_t channel) const {
  check_channel(channel);
  return scaled(height, scale[channel](1));
}

// Returns a copy with forward and inverse swapped. Any other direction stays as it is, and slopes,
// offsets and flags are carried over unchanged.
ChannelsTransform ChannelsTransform::inverted() const {
  ChannelsTransform result = *this;
  if (direction == KRVS_Forward) {
    result.direction = KRVS_Inverse;
  } else if (direction == KRVS_Inverse) {
    result.direction = KRVS_Forward;
  }
  return result;
}

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(cl_command_queue command_queue, const ChannelsDesc& desc,
                                                     const ChannelFlags& active) {
  return std::make_shared<ChannelsHolderImpl>(command_queue, desc, active);
}

ChannelsInput::ChannelsInput(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                             const ChannelsTransform& transform, const ChannelScales& scales,
                             const ChannelFlags& active, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "image_to_one_channel", source, nullptr, wait_until_completed, library_path),
      active_(active),
      transform_(transform) {
  desc_.scale = scales;
  // Without a source the extent keeps its initial value until set_source() supplies one.
  if (source) {
    desc_.width = source->get_width();
    desc_.height = source->get_height();
  }
}

void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
  Kernel::set_source(source);
  const std::uint64_t width = source ? source->get_width() : 0;
  const std::uint64_t height = source ? source->get_height() : 0;
  desc_.width = width;
  desc_.height = height;
  // Buffers are sized from the source, so a new size drops them and the next process() makes new
  // ones. A source of the same size reuses them, and their old contents are overwritten. Callers
  // that still share the old holder keep it alive.
  if (holder_ && (holder_->get_desc().width != width || holder_->get_desc().height != height)) {
    holder_.reset();
  }
}

// Ignored on purpose of the design: the output goes to the channel buffers, not to a texture.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {}

void ChannelsInput::set_transform(const ChannelsTransform& transform) { transform_ = transform; }

const ChannelsTransform& ChannelsInput::get_transform() const { return transform_; }

void ChannelsInput::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  if (!source) {
    throw std::runtime_error("ChannelsInput: no source texture to split");
  }
  // Made here rather than in the constructor, so the buffers take the extent of the source set
  // most recently.
  if (!holder_) {
    holder_ = ChannelsHolder::Make(get_command_queue(), desc_, active_);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const std::shared_ptr<MemoryHolder> channel = holder_->get_channel(i);
    if (!channel) continue;
    const auto width = static_cast<std::int32_t>(holder_->get_width(i));
    const auto height = static_cast<std::int32_t>(holder_->get_height(i));
    // The launch covers the channel's scaled extent, one work item per sample written, while the
    // source may be larger or smaller.
    execute([&](CommandEncoder& encoder) {
      encoder.set(*source, 0);
      encoder.set(*channel, 1);
      encoder.set(width, 2);
      encoder.set(height, 3);
      encoder.set(static_cast<std::int32_t>(i), 4);
      encoder.set(transform_.slope(i), 5);
      encoder.set(transform_.offset(i), 6);
      // Splitting obeys input_switch, whereas merging obeys output_switch, so one transform can
      // enable its curve on just one of the two ways.
      encoder.set(curve_enabled(transform_, i, transform_.input_switch), 7);
      encoder.set(static_cast<std::int32_t>(transform_.direction), 8);
      encoder.set(static_cast<std::int32_t>(transform_.type), 9);
      return CommandEncoder::Size{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 1};
    });
  }
}

ChannelsOutput::ChannelsOutput(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& channels, const ChannelsTransform& transform,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "one_channel_to_image", nullptr, destination, wait_until_completed, library_path),
      holder_(channels),
      transform_(transform) {}

// Ignored, because the input is the channel holder; set_channels() replaces it.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {}

void ChannelsOutput::set_transform(const ChannelsTransform& transform) { transform_ = transform; }

void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& channels) { holder_ = channels; }

const ChannelsTransform& ChannelsOutput::get_transform() const { return transform_; }

// Merges the channels one after another into the same destination, so the passes must run in order
// and each must see the result of the one before.
void ChannelsOutput::process() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination || !holder_) {
    throw std::runtime_error("ChannelsOutput: no destination texture or no channels to merge");
  }
  // Each pass reads a snapshot of the destination and writes the destination: one image is never
  // bound as both the read and the write argument of one launch.
  std::shared_ptr<TextureHolder> snapshot;
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {static_cast<std::size_t>(destination->get_width()),
                                 static_cast<std::size_t>(destination->get_height()), 1};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::shared_ptr<MemoryHolder> channel = holder_->get_channel(i);
    if (!channel) continue;
    if (!snapshot) {
      // Made once, at the first channel that has a buffer, and reused by later passes; with no
      // such channel nothing is allocated.
      snapshot = TextureHolder::Make(get_command_queue(), destination->get_desc());
    }
    // Copied again for each pass, because the previous one changed the destination. With a single
    // copy up front, the pass for channel 1 would read texels that lack what channel 0 had
    // written.
    const cl_int status = clEnqueueCopyImage(get_command_queue(), destination->get_memory(),
                                             snapshot->get_memory(), origin, origin, region, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      throw std::runtime_error("ChannelsOutput: unable to copy the destination, error code: " +
                               std::to_string(status));
    }
    const auto width = static_cast<std::int32_t>(holder_->get_width(i));
    const auto height = static_cast<std::int32_t>(holder_->get_height(i));
    execute([&](CommandEncoder& encoder) {
      encoder.set(*snapshot, 0);
      encoder.set(*destination, 1);
      encoder.set(*channel, 2);
      encoder.set(width, 3);
      encoder.set(height, 4);
      encoder.set(static_cast<std::int32_t>(i), 5);
      encoder.set(transform_.slope(i), 6);
      encoder.set(transform_.offset(i), 7);
      encoder.set(curve_enabled(transform_, i, transform_.output_switch), 8);
      encoder.set(static_cast<std::int32_t>(transform_.direction), 9);
      encoder.set(static_cast<std::int32_t>(transform_.type), 10);
      // The launch covers the whole destination even when the channel is smaller, which is why the
      // channel's own width and height are passed as arguments. At scale 0.5, a 960 x 540 channel
      // serves a 1920 x 1080 image.
      return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
    });
  }
}

}  // namespace korvesta
