#include "korvesta/framework/pipeline/Halation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "korvesta/base/shared/EdgeMode.h"
#include "korvesta/base/shared/TransformDirection.h"
#include "korvesta/base/shared/TransformType.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/MorphKernel.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/UnaryKernel.h"

namespace korvesta {

namespace {

// Share of the global diffusion in the red radius: the scattering inside the base spreads the
// whole glow by about three quarters of its amount.
constexpr float global_diffusion_share = 0.7734f;

// Tail level of the Gaussian: the glow's faint skirt is the visible part of halation, so the
// kernels are cut far out.
constexpr float blur_accuracy = 1e-8f;

// The log encodings of the two blurs: the first, steep one keeps the glow tight around strong
// highlights, the second, flatter one spreads its skirt. Red and green only; blue is not blurred.
ChannelsTransform glow_transform(float red_slope, float green_slope, float blue_slope) {
  ChannelsTransform transform;
  transform.type = KRVS_log_linear;
  transform.slope = {red_slope, green_slope, blue_slope, 0.0f};
  transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
  transform.enabled = {1, 1, 0, 0};
  transform.direction = KRVS_Forward;
  transform.input_switch = true;
  transform.output_switch = true;
  return transform;
}

ChannelsTransform tight_transform(float power) {
  return glow_transform(6.35f * (power + 1.0f), 4.35f * (power + 1.0f), 4.0f);
}

ChannelsTransform wide_transform() { return glow_transform(3.35f, 2.35f, 1.0f); }

TextureDesc::PixelFormat working_pixel_format() {
  return static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());
}

}  // namespace

GlowWorkingSize glow_working_size(float basic_size, std::uint64_t width, std::uint64_t height) {
  float s = basic_size / static_cast<float>(height);
  if (std::isnan(s)) {
    s = 1.0f;
  }
  s = std::min(s, 1.0f);
  const auto scaled = [s](std::uint64_t extent) {
    const float value = static_cast<float>(extent) * s;
    return value >= 1.0f ? static_cast<std::uint64_t>(value) : std::uint64_t{1};
  };
  return {scaled(width), scaled(height)};
}

HalationRadii halation_radii(const states::Halation& halation, float working_height) {
  const float local = halation.local_diffusion.remap_value();
  const float smoothness = halation.smoothness.remap_value();
  const float global = halation.global_diffusion.remap_value();
  // A basic size that is not a positive number (a broken preset) leaves the radii unscaled rather
  // than infinite.
  float scale = working_height / halation.basic_size;
  if (!std::isfinite(scale) || !(halation.basic_size > 0.0f)) {
    scale = 1.0f;
  }
  const float red = local * (smoothness / 3.0f + 1.0f) * scale + global * global_diffusion_share;
  return {red, red * halation.hue.remap_value()};
}

HalationRadii halation_wide_radii(const states::Halation& halation, float working_height) {
  const HalationRadii radii = halation_radii(halation, working_height);
  const float factor = halation.power.remap_value() + 1.0f;
  return {radii.red * factor, radii.green * factor};
}

std::uint64_t halation_dilation_size(const states::Halation& halation) {
  const float size = std::floor((1.0f - halation.exposure.high.remap_value()) * 3.0f) + 4.0f;
  return std::isfinite(size) && size > 0.0f ? static_cast<std::uint64_t>(size) : 0;
}

float halation_scattering_amp(const states::Halation& halation) {
  return 1.0f / (halation.power.remap_value() - halation.power.out_min + 1.0f);
}

namespace impl {

TextureDesc glow_working_desc(const TextureHolder& source, const GlowWorkingSize& size,
                              TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source.get_desc();
  desc.width = size.width;
  desc.height = size.height;
  desc.depth = 1;
  desc.type = TextureDesc::texture_2d;
  desc.pixel_format = pixel_format;
  desc.mem_flags = TextureDesc::device_only;
  return desc;
}

void prepare_glow_texture(cl_command_queue command_queue, std::shared_ptr<TextureHolder>& texture,
                          const TextureDesc& desc) {
  if (!texture || texture->get_width() != desc.width || texture->get_height() != desc.height) {
    texture = TextureHolder::Make(command_queue, desc);
  }
}

}  // namespace impl

HalationKernel::HalationKernel(cl_command_queue command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : ResampleKernel(command_queue, source, {}, KRVS_Bilinear, wait_until_completed, library_path),
      state_(state),
      final_destination_(destination),
      layer_kernel_(std::make_shared<Kernel>(command_queue, "kernel_halation_layer", nullptr, nullptr,
                                             wait_until_completed, library_path)),
      mask_kernel_(std::make_shared<Kernel>(command_queue, "kernel_halation_mask", nullptr, nullptr,
                                            wait_until_completed, library_path)),
      contrast_kernel_(std::make_shared<Kernel>(command_queue, "kernel_halation_contrast", nullptr, nullptr,
                                                wait_until_completed, library_path)),
      blend_(std::make_shared<BlendKernel>(command_queue, nullptr, nullptr, nullptr, nullptr, 0.0f, KRVS_Normal,
                                           KRVS_Bicubic)) {
  Kernel::set_destination(resampled_);

  const auto bind_exposure = [this](CommandEncoder& encoder) {
    const states::ExposureThreshold& exposure = state_.halation_options.exposure;
    encoder.set(exposure.low.remap_value(), 2);
    encoder.set(exposure.high.remap_value(), 3);
  };
  mask_kernel_->set_setup_functor(bind_exposure);
  contrast_kernel_->set_setup_functor(bind_exposure);

  layer_kernel_->set_setup_functor([this](CommandEncoder& encoder) {
    const states::Halation& halation = state_.halation_options;
    encoder.set(*resampled_, 2);
    encoder.set(*halation_, 3);
    encoder.set(*mask_, 4);
    encoder.set(halation.mask_view.mode, 5);
    encoder.set(halation.opacity.remap_value(), 6);
    encoder.set(halation.exposure.threshold.remap_value(), 7);
    encoder.set(halation.exposure.low.remap_value(), 8);
    encoder.set(halation.exposure.high.remap_value(), 9);
    encoder.set(halation.global_diffusion.remap_value(), 10);
    encoder.set(halation_scattering_amp(halation), 11);
    encoder.set(halation.blue_compensation.remap_value(), 12);
    encoder.set(halation.power.remap_value(), 13);
    encoder.set(*layer_mask(), 14);
  });
}

HalationKernel::~HalationKernel() = default;

void HalationKernel::set_state(const State& state) { state_ = state; }

void HalationKernel::set_overscan_texture(const std::shared_ptr<TextureHolder>& texture) {
  overscan_texture_ = texture;
}

std::shared_ptr<TextureHolder> HalationKernel::get_destination() const { return final_destination_; }

void HalationKernel::set_source(const std::shared_ptr<TextureHolder>& source) { Kernel::set_source(source); }

void HalationKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  final_destination_ = destination;
}

const std::shared_ptr<TextureHolder>& HalationKernel::layer_mask() {
  return overscan_texture_ ? overscan_texture_ : no_mask_;
}

void HalationKernel::drop_working_textures() {
  resampled_.reset();
  mask_.reset();
  halation_.reset();
  eroded_.reset();
  Kernel::set_destination(nullptr);
  // The sub-kernels keep the textures of their last launch; release them too.
  for (const auto& kernel : {layer_kernel_, mask_kernel_, contrast_kernel_}) {
    kernel->set_source(nullptr);
    kernel->set_destination(nullptr);
  }
  blend_->set_source(nullptr);
  blend_->set_destination(nullptr);
  blend_->set_overlay(nullptr);
}

void HalationKernel::dilated_mask(const std::shared_ptr<TextureHolder>& source, std::uint64_t dilation) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const states::ExposureThreshold& exposure = state_.halation_options.exposure;
  const std::uint64_t width = mask_->get_width();
  const std::uint64_t height = mask_->get_height();
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  const auto size = static_cast<std::int32_t>(std::min<std::uint64_t>(dilation, std::max(width, height)));
  const CommandEncoder::Size grid{width, height, 1};
  // The row dilation takes eight texels of a row per work item.
  const CommandEncoder::Size row_grid{(width + 7) / 8, height, 1};
  // Four half floats a texel.
  const std::uint64_t bytes = width * height * 4 * 2;
  const auto mask = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::host_no_access);
  Function(queue, "kernel_halation_mask_lines", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(*mask, 1);
    encoder.set(w, 2);
    encoder.set(h, 3);
    encoder.set(exposure.low.remap_value(), 4);
    encoder.set(exposure.high.remap_value(), 5);
    return grid;
  });
  const auto rows = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::host_no_access);
  Function(queue, "kernel_halation_dilate_rows", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*mask, 0);
    encoder.set(*rows, 1);
    encoder.set(w, 2);
    encoder.set(h, 3);
    encoder.set(size, 4);
    return row_grid;
  });
  Function(queue, "kernel_halation_dilate_columns", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*rows, 0);
    encoder.set(*mask_, 1);
    encoder.set(w, 2);
    encoder.set(h, 3);
    encoder.set(size, 4);
    return grid;
  });
}

HalationKernel::Plan HalationKernel::plan(const TextureHolder& source) const {
  const states::Halation& halation = state_.halation_options;
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  // The radii and sizes are pixels of the working copy of the whole frame at full size (see
  // states::Frame); the erosion's one texel stays one texel.
  Plan plan;
  plan.size = glow_working_size(halation.basic_size, source.get_width(), source.get_height());
  plan.to_working = state_.frame.working_pixels(1.0f, halation.basic_size, source.get_height());
  const float to_working = plan.to_working;
  // The working copy's height for the whole frame at full size.
  const float full_working_height = static_cast<float>(plan.size.height) / to_working;
  const auto to_image = [to_working](HalationRadii radii) {
    return HalationRadii{radii.red * to_working, radii.green * to_working};
  };
  plan.radii = to_image(halation_radii(halation, full_working_height));
  plan.wide = to_image(halation_wide_radii(halation, full_working_height));
  plan.full_size = plan.size.width == source.get_width() && plan.size.height == source.get_height();

  // Both blurs run on channel planes when all their channels are blurred at the working size: the
  // mask and the glow then stay in buffers from their first launch to the layer kernel. Otherwise
  // (a radius of 0, or one large enough to be blurred at a reduced size) the blurs run on textures.
  plan.tight_blur = std::make_shared<GaussianBlur>(
      queue, nullptr, nullptr, std::array<float, 4>{plan.radii.red, plan.radii.green, plan.radii.red, plan.radii.green},
      tight_transform(halation.power.remap_value()), KRVS_ADDRESS_CLAMP, blur_accuracy, wait, library);
  plan.wide_blur = std::make_shared<GaussianBlur>(
      queue, nullptr, nullptr, std::array<float, 4>{plan.wide.red, plan.wide.green, 0.0f, 0.0f}, wide_transform(),
      KRVS_ADDRESS_CLAMP, blur_accuracy, wait, library);
  const GaussianBlur& tight_blur = *plan.tight_blur;
  const GaussianBlur& wide_blur = *plan.wide_blur;
  plan.on_planes = planes_enabled_ && tight_blur.full_size_passes() && wide_blur.full_size_passes() &&
                   tight_blur.is_active(0) && tight_blur.is_active(1) && tight_blur.is_active(2) &&
                   tight_blur.is_active(3) && wide_blur.is_active(0) && wide_blur.is_active(1);
  return plan;
}

bool HalationKernel::lays_half_colours(const TextureHolder& source) const {
  const Plan frame = plan(source);
  return frame.on_planes && frame.full_size;
}

void HalationKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  if (!source || !final_destination_) {
    drop_working_textures();
    return;
  }
  // The working textures never outlive this call, also when a step throws.
  struct Drop {
    HalationKernel* kernel;
    ~Drop() { kernel->drop_working_textures(); }
  } drop{this};

  const states::Halation& halation = state_.halation_options;
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  const Plan frame = plan(*source);
  const GlowWorkingSize size = frame.size;
  const float to_working = frame.to_working;
  const std::uint64_t erosion = states::Frame::whole_pixels(1, to_working);
  const HalationRadii radii = frame.radii;
  const HalationRadii wide = frame.wide;
  const float power = halation.power.remap_value();
  const float smoothness = halation.smoothness.remap_value();
  const bool smoothed = smoothness != 0.0f;
  const bool full_size = frame.full_size;
  const bool on_planes = frame.on_planes;
  const GaussianBlur& tight_blur = *frame.tight_blur;
  const GaussianBlur& wide_blur = *frame.wide_blur;

  // On planes, without softening and at the source's own size, the first buffer launch resamples
  // the source itself: the resampled copy is read there only. (Below that size the resampling
  // keeps its own launch, whose rounding the downscaled pixels follow more closely.)
  const bool resample_in_seed = on_planes && !smoothed && full_size;

  // 1. Working textures. On planes at the full size, the glow and the mask need none.
  const TextureDesc desc = impl::glow_working_desc(*source, size, working_pixel_format());
  if (!resample_in_seed) {
    impl::prepare_glow_texture(queue, resampled_, desc);
  }
  if (!on_planes || !full_size) {
    impl::prepare_glow_texture(queue, mask_, desc);
  }
  if (!on_planes || !full_size || smoothed) {
    impl::prepare_glow_texture(queue, halation_, desc);
  }
  // The eroded copy serves the smoothing only.
  if (smoothed) {
    impl::prepare_glow_texture(queue, eroded_, desc);
  }
  Kernel::set_destination(resampled_);

  // 2. Downscale: source -> Tr.
  if (!resample_in_seed) {
    Kernel::process();
  }

  // 3, 4. Soften Tr by its eroded copy, into a texture of its own that then stands for Tr. At
  // smoothness 0 the blend gives its base back, and Tg is written anew before it is read: the
  // erosion and the blend are skipped.
  if (smoothed) {
    ErodeKernel(queue, resampled_, halation_, erosion, 1, wait, library).process();
    blend_->set_opacity(smoothness);
    blend_->set_overlay(halation_);
    blend_->process(resampled_, eroded_);
    std::swap(resampled_, eroded_);
  }

  const std::uint64_t dilation = states::Frame::whole_pixels(halation_dilation_size(halation), to_working);
  std::optional<GlowPlanes> planes;
  if (on_planes) {
    // 5 - 11 on buffers.
    planes = glow_planes(source, size, dilation, resample_in_seed, tight_blur, wide_blur);
  } else {
    // 5, 6. Bright-area mask, widened.
    dilated_mask(source, dilation);

    // 7, 8. Blur the mask (the blur reads its whole input into channel buffers before writing).
    GaussianBlur blur(queue, mask_, mask_, std::array<float, 4>{radii.red, radii.green, 0.0f, 0.0f},
                      tight_transform(power), KRVS_ADDRESS_CLAMP, blur_accuracy, wait, library);
    blur.process();

    // 9, 10, 11. The contrast-boosted glow, blurred tight, then wide.
    contrast_kernel_->process(resampled_, halation_);
    blur.process(halation_, halation_);
    blur.set_channels_transform(wide_transform());
    blur.set_radius({wide.red, wide.green, 0.0f, 0.0f});
    blur.process(halation_, halation_);
  }

  // 12, 13. Erode Tr, then lay it over the source at the working size. At smoothness 0 the blend
  // is the source resampled to that size, whatever the overlay holds, so Tr is not eroded and the
  // overlay is the source itself (finite wherever the source is); and when the working size is the
  // source's, that resampling reads the source texel for texel, so the layer kernel reads the
  // source itself.
  if (smoothed) {
    ErodeKernel(queue, resampled_, eroded_, erosion, 1, wait, library).process();
  }
  if (smoothed || !full_size) {
    blend_->set_opacity(smoothness);
    blend_->set_overlay(smoothed ? eroded_ : source);
    blend_->process(source, resampled_);
  } else {
    resampled_ = source;
  }

  // 14. Layer the glow over the full-size image.
  if (!overscan_texture_ && !no_mask_) {
    no_mask_ = make_white_mask(queue, "glow no-mask placeholder");
  }
  if (planes && full_size) {
    layer_planes(source, *planes);
    return;
  }
  if (planes) {
    planes_out(*planes, size);
  }
  layer_kernel_->process(source, final_destination_);
}

HalationKernel::GlowPlanes HalationKernel::glow_planes(const std::shared_ptr<TextureHolder>& source,
                                                       const GlowWorkingSize& size, std::uint64_t dilation,
                                                       bool resample, const GaussianBlur& tight,
                                                       const GaussianBlur& wide) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const states::ExposureThreshold& exposure = state_.halation_options.exposure;
  const std::uint64_t width = size.width;
  const std::uint64_t height = size.height;
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  const auto window = static_cast<std::int32_t>(std::min<std::uint64_t>(dilation, std::max(width, height)));
  // The seed, row and column dilation and recode launches take eight texels of a row per work item.
  const CommandEncoder::Size row_grid{(width + 7) / 8, height, 1};
  const ChannelsTransform& tight_curve = tight.get_channels_transform();
  const ChannelsTransform& wide_curve = wide.get_channels_transform();
  // Four half floats a texel for the mask, one for the glow's blue, four float planes.
  const std::uint64_t texels = width * height;
  const std::uint64_t plane_bytes = texels * 4 * sizeof(float);
  // The two plane buffers have the size of a frame of RGBA floats when the working size is the
  // source's: the frame pool then hands the next frame the same memory, without page faults. (At a
  // reduced size they would make the pool drop what it keeps for the frame.)
  const bool pooled = width == source->get_width() && height == source->get_height();
  const auto plane_buffer = [&] {
    return pooled ? frame_pool::buffer(queue, plane_bytes)
                  : MemoryHolder::Make(queue, nullptr, plane_bytes, MemoryHolder::host_no_access);
  };
  GlowPlanes planes{nullptr, plane_buffer(), MemoryHolder::Make(queue, nullptr, texels * 4 * 2, MemoryHolder::host_no_access),
                    MemoryHolder::Make(queue, nullptr, texels * 2, MemoryHolder::host_no_access)};
  // The row maxima (four half floats a texel) are read before the blur's scratch planes are
  // written: they take the scratch buffer's first half.
  const auto scratch = plane_buffer();
  const auto& lines = scratch;

  Function(queue, "kernel_halation_seed", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*source, 0);
    encoder.set(resample ? *source : *resampled_, 1);
    encoder.set(resample, 2);
    encoder.set(*planes.mask, 3);
    encoder.set(*planes.planes, 4);
    encoder.set(*planes.blue, 5);
    encoder.set(w, 6);
    encoder.set(h, 7);
    encoder.set(exposure.low.remap_value(), 8);
    encoder.set(exposure.high.remap_value(), 9);
    encoder.set(tight_curve.slope, 10);
    encoder.set(tight_curve.offset, 11);
    return row_grid;
  });
  Function(queue, "kernel_halation_dilate_rows", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*planes.mask, 0);
    encoder.set(*lines, 1);
    encoder.set(w, 2);
    encoder.set(h, 3);
    encoder.set(window, 4);
    return row_grid;
  });
  Function(queue, "kernel_halation_dilate_planes", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*lines, 0);
    encoder.set(*planes.mask, 1);
    encoder.set(*planes.planes, 2);
    encoder.set(w, 3);
    encoder.set(h, 4);
    encoder.set(window, 5);
    encoder.set(tight_curve.slope, 6);
    encoder.set(tight_curve.offset, 7);
    return row_grid;
  });
  tight.blur_planes(*planes.planes, *scratch, width, height);
  // The glow moves to the second buffer, which the wide blur then runs on (its planes 2 and 3 are
  // not read); the mask stays in planes 2 and 3 of the first.
  Function(queue, "kernel_halation_recode", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*planes.planes, 0);
    encoder.set(*scratch, 1);
    encoder.set(w, 2);
    encoder.set(h, 3);
    encoder.set(tight_curve.slope, 4);
    encoder.set(wide_curve.slope, 5);
    encoder.set(tight_curve.offset, 6);
    return row_grid;
  });
  wide.blur_planes(*scratch, *planes.planes, width, height);
  planes.glow = scratch;
  planes.tight = tight_curve.slope;
  planes.wide = wide_curve.slope;
  planes.offset = tight_curve.offset;
  return planes;
}

void HalationKernel::layer_planes(const std::shared_ptr<TextureHolder>& source, const GlowPlanes& planes) {
  const states::Halation& halation = state_.halation_options;
  Function(get_command_queue(), "kernel_halation_layer_planes", get_wait_completed(), get_library_path())
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*source, 0);
        encoder.set(*final_destination_, 1);
        encoder.set(*resampled_, 2);
        encoder.set(resampled_ == source, 3);
        encoder.set(*planes.glow, 4);
        encoder.set(*planes.planes, 5);
        encoder.set(*planes.mask, 6);
        encoder.set(*planes.blue, 7);
        encoder.set(halation.mask_view.mode, 8);
        encoder.set(halation.opacity.remap_value(), 9);
        encoder.set(halation.global_diffusion.remap_value(), 10);
        encoder.set(halation_scattering_amp(halation), 11);
        encoder.set(halation.blue_compensation.remap_value(), 12);
        encoder.set(*layer_mask(), 13);
        encoder.set(planes.tight, 14);
        encoder.set(planes.wide, 15);
        encoder.set(planes.offset, 16);
        encoder.set(half_colours_ && final_destination_->get_pixel_format() != TextureDesc::half_float, 17);
        // A work item lays eight texels of a row.
        return CommandEncoder::Size{(final_destination_->get_width() + 7) / 8, final_destination_->get_height(), 1};
      });
}

void HalationKernel::planes_out(const GlowPlanes& planes, const GlowWorkingSize& size) {
  Function(get_command_queue(), "kernel_halation_planes_out", get_wait_completed(), get_library_path())
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*planes.glow, 0);
        encoder.set(*planes.planes, 1);
        encoder.set(*planes.mask, 2);
        encoder.set(*planes.blue, 3);
        encoder.set(*halation_, 4);
        encoder.set(*mask_, 5);
        encoder.set(static_cast<std::int32_t>(size.width), 6);
        encoder.set(static_cast<std::int32_t>(size.height), 7);
        encoder.set(planes.tight, 8);
        encoder.set(planes.wide, 9);
        encoder.set(planes.offset, 10);
        return CommandEncoder::Size{size.width, size.height, 1};
      });
}

}  // namespace korvesta
