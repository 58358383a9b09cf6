/*
 * Runs the colour head kernel on the GPU with settings read from the print options of a copied
 * State. process() first sees to it that a mask texture exists, then launches over blocks of eight
 * texels along each row. Within that launch setup() binds the mask and the print values as
 * arguments 2 to 12, after source and destination at 0 and 1. A new state or mask therefore takes
 * effect at the next process().
 */
#include "korvesta/framework/pipeline/ColorHead.h"

#include "korvesta/base/shared/BlendingMode.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Weight of the Lab lightness hold: always applied in full.
constexpr float exposure_compensation = 1.0f;

// Texels of a row one work item colours (KRVS_COLOR_HEAD_TEXELS of color_head.cl).
constexpr std::uint64_t texels_per_item = 8;

}  // namespace

ColorHeadKernel::ColorHeadKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_color_head", source, destination, wait_until_completed, library_path),
      state_(state) {}

ColorHeadKernel::~ColorHeadKernel() = default;

void ColorHeadKernel::set_state(const State& state) { state_ = state; }

void ColorHeadKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }

void ColorHeadKernel::process() {
  // setup() dereferences one of the two masks, so one must exist before the launch. The
  // placeholder is kept and serves again if a real mask is later taken away.
  if (!overscan_mask_ && !placeholder_mask_) {
    // One texel of the source's kind: the kernel reads only its size.
    TextureDesc desc;
    if (const auto source = get_source()) {
      desc = source->get_desc();
    }
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    desc.type = TextureDesc::texture_2d;
    desc.label = "ColorHeadKernel placeholder mask";
    placeholder_mask_ = TextureHolder::Make(get_command_queue(), desc);
  }
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) {
    Kernel::process();
    return;
  }
  execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*destination, 1);
    setup(encoder);
    // Rounded up so a partial block gets its own item: 1921 texels give (1921 + 7) / 8 = 241
    // items, where plain division would give 240 and leave out the last column.
    return CommandEncoder::Size{(destination->get_width() + texels_per_item - 1) / texels_per_item,
                                destination->get_height(), 1};
  });
}

void ColorHeadKernel::setup(CommandEncoder& encoder) {
  const states::Print& print = state_.print_options;
  const states::ColorHead& head = print.color_head;
  // Disabled toning reaches the kernel as three zero amounts, with no flag of its own.
  const float toning = print.toning.enabled ? 1.0f : 0.0f;
  encoder.set(overscan_mask_ ? *overscan_mask_ : *placeholder_mask_, 2);
  encoder.set(head.yellow.remap_value(), 3);
  encoder.set(head.magenta.remap_value(), 4);
  encoder.set(head.cyan.remap_value(), 5);
  encoder.set(exposure_compensation, 6);
  encoder.set(head.preserve_exposure.remap_value(), 7);
  encoder.set(print.toning.shadows.remap_value() * toning, 8);
  encoder.set(print.toning.midtones.remap_value() * toning, 9);
  encoder.set(print.toning.highlights.remap_value() * toning, 10);
  encoder.set(head.blending.opacity.remap_value(), 11);
  encoder.set(static_cast<std::int32_t>(head.preserve_density ? KRVS_Color : KRVS_Normal), 12);
}

}  // namespace korvesta
