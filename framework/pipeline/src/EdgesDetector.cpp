#include "korvesta/framework/pipeline/EdgesDetector.h"

#include <stdexcept>

#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

EdgesDetector::EdgesDetector(cl_command_queue command_queue, const Options& options,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed, library_path),
      options_(options) {}

EdgesDetector::~EdgesDetector() = default;

// Fewer details soften the image more before differentiating: radius 1 at details 1, 16 at 0.
float EdgesDetector::details_blur_radius(const Options& options) {
  return ((1.0f - options.details) * 15.0f + 1.0f) * options.pixel_scale;
}

void EdgesDetector::process() {
  const auto destination = get_destination();
  if (!get_source() || !destination) {
    throw std::runtime_error("EdgesDetector: source and destination textures are required");
  }
  ResampleKernel(get_command_queue(), process_edges(), destination, KRVS_Bilinear, get_wait_completed(),
                 get_library_path())
      .process();
}

std::shared_ptr<TextureHolder> EdgesDetector::process_edges() {
  const auto source = get_source();
  if (!source) {
    throw std::runtime_error("EdgesDetector: a source texture is required");
  }
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  TextureDesc edges_desc = source->get_desc();
  edges_desc.pixel_format = static_cast<TextureDesc::PixelFormat>(intermediate_pixel_format());
  const bool pooled = options_.pooled_working_objects;
  const auto make_texture = [&](const TextureDesc& desc) {
    return pooled ? frame_pool::working_texture(queue, desc) : TextureHolder::Make(queue, desc);
  };
  const auto edges = make_texture(edges_desc);

  FastBlur blur(queue, source, {}, details_blur_radius(options_), wait, library);
  blur.set_size_limit(options_.details_size_limit);
  blur.set_pooled_working_objects(pooled);
  {
    // A blur at a reduced resolution stays there: the luma kernel samples it at the source's size
    // as the scale back would have. At full resolution it goes into a float texture.
    std::shared_ptr<TextureHolder> blurred;
    if (blur.get_options().downscale > 1.0f) {
      blurred = blur.process_reduced(source);
    } else {
      TextureDesc blurred_desc;
      blurred_desc.width = source->get_width();
      blurred_desc.height = source->get_height();
      blurred_desc.pixel_format = TextureDesc::float32;
      blurred_desc.type = TextureDesc::texture_2d;
      blurred = make_texture(blurred_desc);
      blur.process(source, blurred);
    }

    // Only the blurred image's luma enters the derivatives: it is read once into a buffer, whose
    // plain loads cost far less than the nine filtered image reads per texel.
    const auto width = static_cast<std::int32_t>(source->get_width());
    const auto height = static_cast<std::int32_t>(source->get_height());
    const std::uint64_t luma_bytes = source->get_width() * source->get_height() * sizeof(float);
    const auto luma = pooled ? frame_pool::working_buffer(queue, luma_bytes)
                             : MemoryHolder::Make(queue, nullptr, luma_bytes, MemoryHolder::host_no_access);
    Function(queue, "kernel_edges_luma", wait, library).execute([&](CommandEncoder& encoder) {
      encoder.set(*blurred, 0);
      encoder.set(*luma, 1);
      encoder.set(width, 2);
      encoder.set(height, 3);
      return CommandEncoder::Size{source->get_width(), source->get_height(), 1};
    });
    Function(queue, "kernel_derivative_edges_luma", wait, library).execute([&](CommandEncoder& encoder) {
      encoder.set(*luma, 0);
      encoder.set(width, 1);
      encoder.set(height, 2);
      encoder.set(*edges, 3);
      encoder.set(options_.edge_width, 4);
      encoder.set(options_.edge_strength, 5);
      // Four texels of a row a work item.
      return CommandEncoder::Size{(edges->get_width() + 3) / 4, edges->get_height(), 1};
    });
  }

  blur.set_radius(options_.edge_radius);
  blur.process(edges, edges);
  return edges;
}

}  // namespace korvesta
