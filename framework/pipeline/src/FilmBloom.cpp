#include "korvesta/framework/pipeline/FilmBloom.h"

#include "korvesta/framework/pipeline/EdgesDetector.h"
#include "korvesta/framework/pipeline/Halation.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/BlendKernel.h"
#include "korvesta/gpu/FastBlur.h"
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
      options_(options),
      brightness_kernel_(std::make_shared<Kernel>(command_queue, "kernel_glowBrightness", nullptr, nullptr,
                                                  wait_until_completed, library_path)),
      inverse_blend_kernel_(std::make_shared<Kernel>(command_queue, "kernel_glowBlendInverseMask", nullptr, nullptr,
                                                     wait_until_completed, library_path)) {
  brightness_kernel_->set_setup_functor([this](CommandEncoder& encoder) { encoder.set(brightness_level(), 2); });
  inverse_blend_kernel_->set_setup_functor([this](CommandEncoder& encoder) { encoder.set(*inverse_texture_, 2); });
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

float FilmBloomEmitterKernel::brightness_level() const { return options_.brightness * brightness_level_per_amplify; }

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
  encoder.set(options_.threshold_level, 2);
  encoder.set(options_.falloff, 3);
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

  Kernel::process();
  FilmBloomInverseMask(queue, options_.inverse_radius, destination, inverse_texture_).process();
  // The fast blur passes through a work texture of its own.
  FastBlur diffusion(queue, destination, destination, options_.diffusion_size, wait, library);
  diffusion.set_size_limit(soft_blur_size_limit);
  diffusion.process();
  // The two kernels after the blur read only the texel they write; still no launch reads and writes
  // one image, so they pass through a scratch texture and back.
  PingPong textures(destination, destination);
  brightness_kernel_->process(textures.input(), textures.output());
  textures.advance();
  inverse_blend_kernel_->process(textures.input(), textures.output());
  textures.advance();
  textures.finish();
  brightness_kernel_->set_source(nullptr);
  brightness_kernel_->set_destination(nullptr);
  inverse_blend_kernel_->set_source(nullptr);
  inverse_blend_kernel_->set_destination(nullptr);
}

// FilmBloomKernel

FilmBloomKernel::FilmBloomKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, {}, KRVS_BoxAverage, wait_until_completed, library_path),
      state_(state),
      final_destination_(destination),
      mask_blender_(std::make_shared<Kernel>(command_queue, "kernel_glowMaskBlender", nullptr, nullptr,
                                             wait_until_completed, library_path)),
      blender_(std::make_shared<Kernel>(command_queue, "kernel_glowBlender", nullptr, nullptr, wait_until_completed,
                                        library_path)) {
  mask_blender_->set_setup_functor([this](CommandEncoder& encoder) { encoder.set(*edges_, 2); });
  blender_->set_setup_functor([this](CommandEncoder& encoder) {
    const states::Bloom& bloom = state_.bloom_options;
    encoder.set(*get_source(), 2);
    encoder.set(*emitted_, 3);
    encoder.set(bloom.mask_view.mode, 4);
    encoder.set(bloom.lights_mask_level.remap_value(), 5);
    encoder.set(bloom.impact.remap_value(), 6);
    encoder.set(bloom.saturation.remap_value(), 7);
    encoder.set(overscan_texture_ ? *overscan_texture_ : *no_mask_, 8);
  });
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
  for (const auto& kernel : {mask_blender_, blender_}) {
    kernel->set_source(nullptr);
    kernel->set_destination(nullptr);
  }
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
  impl::prepare_glow_texture(queue, image_, image_desc);
  impl::prepare_glow_texture(queue, blurred_, glow_desc);
  impl::prepare_glow_texture(queue, edges_, image_desc);
  impl::prepare_glow_texture(queue, emitted_, glow_desc);
  Kernel::set_destination(image_);

  // 2. Box-average down: source -> W0.
  Kernel::process();

  // The radii are pixels of the working copy of the whole frame at full size (see states::Frame).
  const float to_working = state_.frame.working_pixels(1.0f, bloom.basic_size, source->get_height());

  // 3. Edges: W0 -> W2.
  const states::EdgesMask& edges = bloom.edges_mask;
  EdgesDetector(queue,
                EdgesDetector::Options{edges.details_radius.remap_value(), edges.edge_radius * to_working,
                                       edges.edge_width * to_working, edges.edge_strength, to_working,
                                       soft_blur_size_limit},
                image_, edges_, wait, library)
      .process();

  // 4. Emitted glow: W0 -> W3.
  FilmBloomEmitterKernel::Options emitter = FilmBloomEmitterKernel::make_options(bloom);
  emitter.diffusion_size *= to_working;
  emitter.inverse_radius *= to_working;
  FilmBloomEmitterKernel(queue, emitter, image_, emitted_, wait, library).process();

  // 5. Edge-weighted glow: W3 -> W0.
  mask_blender_->process(emitted_, image_);

  // 6. Wide blur: W0 -> W1.
  FastBlur(queue, image_, blurred_, bloom.diffusion_radius() * to_working, wait, library).process();

  // 7. Lay the glow over the full-size image: W1 -> final destination.
  if (!overscan_texture_ && !no_mask_) {
    no_mask_ = make_white_mask(queue, "glow no-mask placeholder");
  }
  blender_->process(blurred_, final_destination_);
}

}  // namespace korvesta
