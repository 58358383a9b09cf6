#include "korvesta/framework/pipeline/FilmBloom.h"

#include <algorithm>
#include <cstdint>

#include "korvesta/framework/pipeline/EdgesDetector.h"
#include "korvesta/framework/pipeline/Halation.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/BlendKernel.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// The brightness kernel doubles the glow per unit of level; 2.5 units per unit of the amplify
// setting give a gain of about 2.6 at its default.
constexpr float brightness_level_per_amplify = 2.5f;

// Size limit of the blurs that soften before a derivative or spread the emitted glow (FastBlur's
// own is 17): sizes above it blur at half resolution or below, a quarter of the work, and the
// glow looks the same.
constexpr float soft_blur_size_limit = 4.0f;

TextureDesc::PixelFormat working_pixel_format() {
  return static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());
}

// Bytes of `texels` texels of four floats.
std::uint64_t float_texel_bytes(std::uint64_t texels) { return texels * 4 * sizeof(float); }

// Working objects come from the frame pool, which keeps them for the next frame (no page faults on
// first touch). Textures of the frame's own size are the frame's objects, which other passes of the
// frame share; the reduced copies and every buffer of texels are its working objects, which leave
// the frame size the pool keeps for as it is and never push the frame's objects out. Every user
// overwrites all of them.
std::shared_ptr<MemoryHolder> texel_buffer(cl_command_queue queue, std::uint64_t texels) {
  return frame_pool::working_buffer(queue, float_texel_bytes(texels));
}

std::shared_ptr<TextureHolder> frame_texture(cl_command_queue queue, const TextureDesc& desc,
                                             std::uint64_t frame_texels) {
  return desc.width * desc.height == frame_texels ? frame_pool::texture(queue, desc)
                                                  : frame_pool::working_texture(queue, desc);
}

// Work items along a row of `width` texels for the kernels that take eight texels of a row each.
std::uint64_t row_items(std::uint64_t width) { return (width + 7) / 8; }

// The texels of an image as four floats each, row by row ("kernel_glowLoad").
std::shared_ptr<MemoryHolder> load_float_texels(cl_command_queue queue, const TextureHolder& texture, bool wait,
                                                const std::string& library) {
  const auto width = static_cast<std::int32_t>(texture.get_width());
  const auto height = static_cast<std::int32_t>(texture.get_height());
  auto texels = texel_buffer(queue, texture.get_width() * texture.get_height());
  Function(queue, "kernel_glowLoad", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(texture, 0);
    encoder.set(*texels, 1);
    encoder.set(width, 2);
    encoder.set(height, 3);
    return CommandEncoder::Size{texture.get_width(), texture.get_height(), 1};
  });
  return texels;
}

}  // namespace

float bloom_option_factor(const states::Thresholds& thresholds) {
  const float extent = thresholds.max - thresholds.min;
  const float t = extent == 0.0f ? 0.0f : (thresholds.upper_value - thresholds.min) / extent;
  return (1.0f - t) * 0.5f + 0.5f;
}

// FilmBloomInverseMask

FilmBloomInverseMask::FilmBloomInverseMask(cl_command_queue command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination)
    : Kernel(command_queue, "kernel_glowReveresedEdges", source, destination), radius_(radius) {}

FilmBloomInverseMask::~FilmBloomInverseMask() = default;

void FilmBloomInverseMask::process() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!get_source() || !destination) {
    return;
  }
  Kernel::process();
  // The fast blur passes through a work texture of its own, so it may read and write one texture.
  FastBlur(get_command_queue(), destination, destination, radius_, get_wait_completed(), get_library_path())
      .process();
}

std::shared_ptr<TextureHolder> FilmBloomInverseMask::process_reduced() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!get_source() || !destination) {
    return nullptr;
  }
  Kernel::process();
  return FastBlur(get_command_queue(), destination, destination, radius_, get_wait_completed(), get_library_path())
      .process_reduced(destination);
}

void FilmBloomInverseMask::setup(CommandEncoder& encoder) { encoder.set(true, 2); }

// FilmBloomEmitterKernel

FilmBloomEmitterKernel::Options FilmBloomEmitterKernel::make_options(const states::Bloom& bloom) {
  const float diffusion_size = bloom.bloom.diffusion_size();
  return {bloom_option_factor(bloom.bloom.thresholds), diffusion_size, bloom.bloom.brightness_amplify.remap_value(),
          bloom.bloom.inverse_mask.edge_radius * diffusion_size, bloom.falloff.remap_value()};
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(cl_command_queue command_queue, const Options& options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_glowUpperThreshold", source, destination, wait_until_completed, library_path),
      options_(options) {}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

float FilmBloomEmitterKernel::brightness_level() const { return options_.brightness * brightness_level_per_amplify; }

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
  encoder.set(options_.threshold_level, 2);
  encoder.set(options_.falloff, 3);
}

std::shared_ptr<TextureHolder> FilmBloomEmitterKernel::threshold_reduced(FastBlur& blur, const MemoryHolder& texels,
                                                                         bool inverse) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  FastBlur::Options options = blur.get_options();
  TextureDesc work = get_destination()->get_desc();
  work.width = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(work.width / static_cast<double>(options.downscale)));
  work.height =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(work.height / static_cast<double>(options.downscale)));
  work.pixel_format = TextureDesc::half_float;
  work.mem_flags = TextureDesc::device_only;
  const std::shared_ptr<TextureHolder> reduced = frame_pool::working_texture(queue, work);
  const TextureHolder& source = *get_source();
  Function(queue, "kernel_glowUpperThresholdReducedRow8", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(texels, 0);
    encoder.set(static_cast<std::int32_t>(source.get_width()), 1);
    encoder.set(static_cast<std::int32_t>(source.get_height()), 2);
    encoder.set(*reduced, 3);
    encoder.set(options_.threshold_level, 4);
    encoder.set(options_.falloff, 5);
    encoder.set(inverse, 6);
    // FastBlur reduces by more than 2 with the bilinear resample, by up to 2 with the pass kernel.
    encoder.set(options.downscale <= 2.0f, 7);
    return CommandEncoder::Size{row_items(reduced->get_width()), reduced->get_height(), 1};
  });
  options.downscale = 1.0f;
  blur.fast_process(reduced, reduced, options);
  return reduced;
}

bool FilmBloomEmitterKernel::reads_source_texels_only(const Options& options) {
  // The blurs of process(): the diffusion under the soft size limit, the inverse mask's under the
  // default one.
  return FastBlur::make_weights(options.diffusion_size, FastBlur::gaussian, soft_blur_size_limit).downscale > 1.0f &&
         FastBlur::make_weights(options.inverse_radius, FastBlur::gaussian).downscale > 1.0f;
}

void FilmBloomEmitterKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) {
    return;
  }
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  if (!inverse_texture_ || !(inverse_texture_->get_desc() == source->get_desc())) {
    inverse_texture_ = TextureHolder::Make(queue, source->get_desc());
  }

  // Both blurs stay at their reduced resolutions: the last kernel samples them at D's size as the
  // scale back would have, and applies the brightness and the inverse mask in the same pass.
  FastBlur diffusion(queue, destination, destination, options_.diffusion_size, wait, library);
  diffusion.set_size_limit(soft_blur_size_limit);
  diffusion.set_pooled_working_objects(true);
  FastBlur inverse_blur(queue, destination, destination, options_.inverse_radius, wait, library);
  inverse_blur.set_pooled_working_objects(true);
  std::shared_ptr<TextureHolder> inverse;
  std::shared_ptr<TextureHolder> diffused;
  if (reads_source_texels_only(options_)) {
    // Both blurs start with a reduction of the thresholded image: the threshold (and its inversion)
    // is applied to the texels each reduction reads, and the thresholded image at D's size is never
    // made.
    const std::shared_ptr<MemoryHolder> texels =
        source_texels_ ? source_texels_ : load_float_texels(queue, *source, wait, library);
    diffused = threshold_reduced(diffusion, *texels, false);
    inverse = threshold_reduced(inverse_blur, *texels, true);
  } else {
    Kernel::process();
    inverse = FilmBloomInverseMask(queue, options_.inverse_radius, destination, inverse_texture_).process_reduced();
    diffused = diffusion.process_reduced(destination);
  }
  const auto diffused_texels = load_float_texels(queue, *diffused, wait, library);
  const auto inverse_texels = load_float_texels(queue, *inverse, wait, library);
  // The form that keeps its texels takes eight texels of a row a work item.
  const char* last =
      destination_texels_ ? "kernel_glowBrightnessInverseMaskKeepRow8" : "kernel_glowBrightnessInverseMask";
  Function(queue, last, wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*diffused_texels, 0);
    encoder.set(static_cast<std::int32_t>(diffused->get_width()), 1);
    encoder.set(static_cast<std::int32_t>(diffused->get_height()), 2);
    encoder.set(*destination, 3);
    encoder.set(brightness_level(), 4);
    encoder.set(*inverse_texels, 5);
    encoder.set(static_cast<std::int32_t>(inverse->get_width()), 6);
    encoder.set(static_cast<std::int32_t>(inverse->get_height()), 7);
    if (destination_texels_) {
      encoder.set(*destination_texels_, 8);
      encoder.set(half_destination_texels_, 9);
      encoder.set(write_destination_, 10);
      return CommandEncoder::Size{row_items(destination->get_width()), destination->get_height(), 1};
    }
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

// FilmBloomKernel

FilmBloomKernel::FilmBloomKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, {}, KRVS_BoxAverage, wait_until_completed, library_path),
      state_(state),
      final_destination_(destination),
      mask_blender_(std::make_shared<Kernel>(command_queue, "kernel_glowEdgesMaskBlender", nullptr, nullptr,
                                             wait_until_completed, library_path)) {
  mask_blender_->set_setup_functor([this](CommandEncoder& encoder) { encoder.set(*edges_, 2); });
}

FilmBloomKernel::~FilmBloomKernel() = default;

void FilmBloomKernel::set_state(const State& state) { state_ = state; }

void FilmBloomKernel::set_overscan_texture(const std::shared_ptr<TextureHolder>& texture) {
  overscan_texture_ = texture;
}

std::shared_ptr<TextureHolder> FilmBloomKernel::get_destination() const { return final_destination_; }

void FilmBloomKernel::set_source(const std::shared_ptr<TextureHolder>& source) { Kernel::set_source(source); }

void FilmBloomKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  final_destination_ = destination;
}

void FilmBloomKernel::drop_working_textures() {
  image_.reset();
  blurred_.reset();
  edges_.reset();
  emitted_.reset();
  Kernel::set_destination(nullptr);
  mask_blender_->set_source(nullptr);
  mask_blender_->set_destination(nullptr);
}

std::shared_ptr<MemoryHolder> FilmBloomKernel::box_average(TextureHolder& source, TextureHolder& destination,
                                                           std::shared_ptr<MemoryHolder>& source_texels,
                                                           bool write_destination) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  source_texels = load_float_texels(queue, source, wait, library);
  const auto& texels = source_texels;
  auto kept = texel_buffer(queue, destination.get_width() * destination.get_height());
  Function(queue, "kernel_glowBoxAverageKeepRow8", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*texels, 0);
    encoder.set(static_cast<std::int32_t>(source.get_width()), 1);
    encoder.set(static_cast<std::int32_t>(source.get_height()), 2);
    encoder.set(destination, 3);
    encoder.set(*kept, 4);
    encoder.set(write_destination, 5);
    return CommandEncoder::Size{row_items(destination.get_width()), destination.get_height(), 1};
  });
  return kept;
}

void FilmBloomKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  if (!source || !final_destination_) {
    drop_working_textures();
    return;
  }
  // The working textures never outlive this call, also when a step throws.
  struct Drop {
    FilmBloomKernel* kernel;
    ~Drop() { kernel->drop_working_textures(); }
  } drop{this};

  const states::Bloom& bloom = state_.bloom_options;
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  // 1. Working textures: the image and its edges keep the source's format, the glows the
  // intermediate one.
  const GlowWorkingSize size = glow_working_size(bloom.basic_size, source->get_width(), source->get_height());
  const TextureDesc image_desc = impl::glow_working_desc(*source, size, source->get_pixel_format());
  const TextureDesc glow_desc = impl::glow_working_desc(*source, size, working_pixel_format());
  const std::uint64_t frame_texels = source->get_width() * source->get_height();
  image_ = frame_texture(queue, image_desc, frame_texels);
  emitted_ = frame_texture(queue, glow_desc, frame_texels);
  Kernel::set_destination(image_);

  // The radii are pixels of the working copy of the whole frame at full size (see states::Frame).
  const float to_working = state_.frame.working_pixels(1.0f, bloom.basic_size, source->get_height());

  // The wide blur of steps 5 and 6, and its reduced size when it has one.
  const float wide_radius = bloom.diffusion_radius() * to_working;
  const float wide_downscale = FastBlur::make_weights(wide_radius, FastBlur::gaussian).downscale;
  TextureDesc reduced_desc = glow_desc;
  reduced_desc.width = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(glow_desc.width / wide_downscale));
  reduced_desc.height = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(glow_desc.height / wide_downscale));
  reduced_desc.pixel_format = TextureDesc::half_float;
  // With a reduced wide blur and a final destination of the working size, only the buffer passes
  // read the emitted glow: W3 itself is never written.
  const bool glow_texels_only = wide_downscale > 1.0f &&
                                (reduced_desc.width != glow_desc.width || reduced_desc.height != glow_desc.height) &&
                                glow_desc.width == final_destination_->get_width() &&
                                glow_desc.height == final_destination_->get_height();

  // The options of the edges (step 3) and of the emitter (step 4), which tell step 2 whether W0 is
  // read at its size. When the details blur that precedes the derivative blurs at a reduced
  // resolution, the edges are found in a box-averaged copy of half W0's size: the blurred image holds
  // nothing finer, so they lose nothing there and cost a quarter, and they are found as a proxy of
  // half the size finds them. The mask blender reads them through the resample's bilinear filter at
  // W0's size.
  const states::EdgesMask& edges = bloom.edges_mask;
  EdgesDetector::Options edges_options{edges.details_radius.remap_value(), edges.edge_radius * to_working,
                                       edges.edge_width * to_working,      edges.edge_strength,
                                       to_working,                         soft_blur_size_limit};
  edges_options.pooled_working_objects = true;
  const bool half_size_edges =
      FastBlur::make_weights(EdgesDetector::details_blur_radius(edges_options), FastBlur::gaussian, soft_blur_size_limit)
          .downscale > 1.0f &&
      image_->get_width() >= 2 && image_->get_height() >= 2;
  FilmBloomEmitterKernel::Options emitter = FilmBloomEmitterKernel::make_options(bloom);
  emitter.diffusion_size *= to_working;
  emitter.inverse_radius *= to_working;

  // 2. Box-average down: source -> W0, the resample kernel's filter over a buffer. The buffer
  // blender reads the source's texels again. W0 itself is written only when a pass reads it: the
  // edges of W0 at its own size, or an emitter that thresholds W0 at its size.
  std::shared_ptr<MemoryHolder> source_texels;
  const bool write_image = !half_size_edges || !FilmBloomEmitterKernel::reads_source_texels_only(emitter);
  std::shared_ptr<MemoryHolder> image_texels = box_average(*source, *image_, source_texels, write_image);

  // 3. Edges of W0, or of its half-size copy.
  std::shared_ptr<TextureHolder> edges_source = image_;
  if (half_size_edges) {
    TextureDesc half = image_desc;
    half.width /= 2;
    half.height /= 2;
    half.pixel_format = working_pixel_format();
    edges_source = frame_pool::working_texture(queue, half);
    // The resample's box average, from W0's texels.
    Function(queue, "kernel_glowBoxAverageRow8", wait, library).execute([&](CommandEncoder& encoder) {
      encoder.set(*image_texels, 0);
      encoder.set(static_cast<std::int32_t>(image_->get_width()), 1);
      encoder.set(static_cast<std::int32_t>(image_->get_height()), 2);
      encoder.set(*edges_source, 3);
      return CommandEncoder::Size{row_items(edges_source->get_width()), edges_source->get_height(), 1};
    });
    edges_options.edge_radius *= 0.5f;
    edges_options.edge_width *= 0.5f;
    edges_options.pixel_scale *= 0.5f;
  }
  edges_ = EdgesDetector(queue, edges_options, edges_source, {}, wait, library).process_edges();
  edges_source.reset();

  // 4. Emitted glow: W0 -> W3.
  FilmBloomEmitterKernel emitter_kernel(queue, emitter, image_, emitted_, wait, library);
  emitter_kernel.set_source_texels(image_texels);
  // The passes after the emitter read its glow from a buffer; W3 itself only the edge weighting at
  // the working size reads.
  const std::shared_ptr<MemoryHolder> emitted_texels =
      texel_buffer(queue, emitted_->get_width() * emitted_->get_height());
  emitter_kernel.set_destination_texels(emitted_texels, emitted_->get_pixel_format() == TextureDesc::half_float,
                                        wide_downscale <= 1.0f);
  emitter_kernel.process();
  image_texels.reset();

  // 5. and 6. Edge-weighted glow (W3 -> W0) and its wide blur. When the blur works at a reduced
  // size, the edge weighting writes the reduction straight away, and the blur runs there.
  if (wide_downscale > 1.0f) {
    image_ = frame_pool::working_texture(queue, reduced_desc);
    const auto edges_texels = load_float_texels(queue, *edges_, wait, library);
    Function(queue, "kernel_glowEdgesMaskReducedRow8", wait, library).execute([&](CommandEncoder& encoder) {
      encoder.set(*emitted_texels, 0);
      encoder.set(static_cast<std::int32_t>(emitted_->get_width()), 1);
      encoder.set(static_cast<std::int32_t>(emitted_->get_height()), 2);
      encoder.set(*image_, 3);
      encoder.set(*edges_texels, 4);
      encoder.set(static_cast<std::int32_t>(edges_->get_width()), 5);
      encoder.set(static_cast<std::int32_t>(edges_->get_height()), 6);
      return CommandEncoder::Size{row_items(image_->get_width()), image_->get_height(), 1};
    });
    // A radius divided by the downscale has the reduced size's weights and needs no further reduction.
    FastBlur wide(queue, image_, {}, wide_radius / wide_downscale, wait, library);
    wide.set_pooled_working_objects(true);
    blurred_ = wide.process_reduced(image_);
  } else {
    mask_blender_->process(emitted_, image_);
    FastBlur wide(queue, image_, {}, wide_radius, wait, library);
    wide.set_pooled_working_objects(true);
    blurred_ = wide.process_reduced(image_);
  }

  // 7. The blurred glow is left at its reduced resolution when the blender's destination has the
  // working size: the blender samples it there as the scale back would have. Otherwise it is scaled
  // back to the working size first, so that the blender's own resample starts from the same image.
  const auto same_size = [](const TextureHolder& a, const TextureHolder& b) {
    return a.get_width() == b.get_width() && a.get_height() == b.get_height();
  };
  const bool reduced_glow = glow_texels_only || !same_size(*blurred_, *emitted_);
  if (reduced_glow && !same_size(*emitted_, *final_destination_)) {
    const std::shared_ptr<TextureHolder> working = frame_texture(queue, glow_desc, frame_texels);
    ResampleKernel(queue, blurred_, working, KRVS_Bilinear, wait, library).process();
    blurred_ = working;
  }

  // Lay the glow over the full-size image: W1 -> final destination.
  if (!overscan_texture_ && !no_mask_) {
    no_mask_ = make_white_mask(queue, "glow no-mask placeholder");
  }
  // The glow, the source and the emitted glow are filtered from buffers at the destination's size,
  // as the blender over the images ("kernel_glowBlender") samples them.
  const auto glow_texels = load_float_texels(queue, *blurred_, wait, library);
  const states::Bloom& options = state_.bloom_options;
  Function(queue, "kernel_glowBlenderBufferRow8", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*glow_texels, 0);
    encoder.set(static_cast<std::int32_t>(blurred_->get_width()), 1);
    encoder.set(static_cast<std::int32_t>(blurred_->get_height()), 2);
    encoder.set(*final_destination_, 3);
    encoder.set(*source_texels, 4);
    encoder.set(static_cast<std::int32_t>(source->get_width()), 5);
    encoder.set(static_cast<std::int32_t>(source->get_height()), 6);
    encoder.set(*emitted_texels, 7);
    encoder.set(static_cast<std::int32_t>(emitted_->get_width()), 8);
    encoder.set(static_cast<std::int32_t>(emitted_->get_height()), 9);
    encoder.set(options.mask_view.mode, 10);
    encoder.set(options.lights_mask_level.remap_value(), 11);
    encoder.set(options.impact.remap_value(), 12);
    encoder.set(options.saturation.remap_value(), 13);
    encoder.set(overscan_texture_ ? *overscan_texture_ : *no_mask_, 14);
    encoder.set(half_colours_, 15);
    return CommandEncoder::Size{row_items(final_destination_->get_width()), final_destination_->get_height(), 1};
  });
}

}  // namespace korvesta
