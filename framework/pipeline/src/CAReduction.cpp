#include "korvesta/framework/pipeline/CAReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "korvesta/framework/pipeline/EdgesDetector.h"
#include "korvesta/gpu/Channels.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/gpu/UnaryKernel.h"

namespace korvesta {

namespace {

// The highlight blur works on 2^(12.75 x - 1): bright texels dominate the blurred image, so the
// overlay sees where light spills over an edge.
ChannelsTransform highlight_transform() {
  ChannelsTransform transform;
  transform.type = KRVS_log_linear;
  transform.slope = {12.75f, 12.75f, 12.75f, 0.0f};
  transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
  transform.enabled = {1, 1, 1, 0};
  transform.direction = KRVS_Forward;
  transform.input_switch = true;
  transform.output_switch = true;
  return transform;
}

// Options of the edge analysis on the downscaled image.
constexpr EdgesDetector::Options edge_options = {1.0f, 2.0f, 3.0f, 4.0f, 1.0f};
// The fringe mask reaches one texel further than the edges.
constexpr std::uint64_t mask_dilation = 1;
// The side of the square tiles of the working images in which the weights are marked (as in the
// kernels).
constexpr std::int32_t weight_tile = 8;

}  // namespace

SaturationAverage::SaturationAverage(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, std::uint64_t size,
                                     std::uint64_t step, bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, step, wait_until_completed,
                  library_path) {}

void SaturationAverage::set_needed_tiles(const std::shared_ptr<MemoryHolder>& tiles, std::int32_t tiles_x,
                                         std::int32_t tiles_y) {
  tiles_ = tiles;
  tiles_x_ = tiles_x;
  tiles_y_ = tiles_y;
}

void SaturationAverage::process() {
  if (get_iterations() == 0) return;
  std::shared_ptr<TextureHolder> input = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!input || !destination) {
    throw std::runtime_error("Morphology kernel needs a source and a destination: " + get_name());
  }
  TextureDesc work_desc = destination->get_desc();
  work_desc.pixel_format = TextureDesc::half_float;
  work_desc.mem_flags = TextureDesc::device_only;
  const std::shared_ptr<TextureHolder> work = TextureHolder::Make(get_command_queue(), work_desc);
  const bool with_tiles = tiles_ && get_iterations() == 1 && input->get_width() == destination->get_width() &&
                          input->get_height() == destination->get_height();
  // Read backwards from the texels the destination must hold (one texel around a marked tile): the
  // second pass's Lab reaches `size` rows further, the first pass's output as far, and its Lab
  // `size` columns further still.
  const auto taps = static_cast<std::int32_t>(std::min<std::uint64_t>(get_size(), 1u << 20));
  for (std::uint64_t i = 0; i < get_iterations(); ++i) {
    line_pass(input, work, 1, 0, {1 + taps, 1 + taps}, {1, 1 + taps}, with_tiles);
    line_pass(work, destination, 0, 1, {1, 1 + taps}, {1, 1}, with_tiles);
    input = destination;
  }
}

void SaturationAverage::line_pass(const std::shared_ptr<TextureHolder>& input,
                                  const std::shared_ptr<TextureHolder>& output, std::int32_t step_x,
                                  std::int32_t step_y, std::array<std::int32_t, 2> lab_reach,
                                  std::array<std::int32_t, 2> output_reach, bool with_tiles) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const auto width = static_cast<std::int32_t>(input->get_width());
  const auto height = static_cast<std::int32_t>(input->get_height());
  const std::shared_ptr<MemoryHolder> lab = MemoryHolder::Make(
      queue, nullptr, input->get_width() * input->get_height() * 4 * sizeof(float), MemoryHolder::host_no_access);
  // Without tiles the kernels take a byte they never read and a tile count of 0.
  const std::shared_ptr<MemoryHolder> tiles =
      with_tiles ? tiles_ : MemoryHolder::Make(queue, nullptr, 1, MemoryHolder::host_no_access);
  const std::int32_t tiles_x = with_tiles ? tiles_x_ : 0;
  const std::int32_t tiles_y = with_tiles ? tiles_y_ : 0;
  Function(queue, "kernel_saturation_lab", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*input, 0);
    encoder.set(*lab, 1);
    encoder.set(width, 2);
    encoder.set(height, 3);
    encoder.set(*tiles, 4);
    encoder.set(tiles_x, 5);
    encoder.set(tiles_y, 6);
    encoder.set(lab_reach.data(), sizeof(lab_reach), 7);
    // Two texels of a row a work item.
    return CommandEncoder::Size{(input->get_width() + 1) / 2, input->get_height(), 1};
  });
  const std::array<std::int32_t, 2> step = {step_x, step_y};
  Function(queue, "kernel_saturation_average_lab", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*lab, 0);
    encoder.set(width, 1);
    encoder.set(height, 2);
    encoder.set(*output, 3);
    // The kernel declares an int; the low 32 bits are passed.
    encoder.set(static_cast<std::uint32_t>(get_size()), 4);
    encoder.set(step.data(), sizeof(step), 5);
    encoder.set(*tiles, 6);
    encoder.set(tiles_x, 7);
    encoder.set(tiles_y, 8);
    encoder.set(output_reach.data(), sizeof(output_reach), 9);
    return CommandEncoder::Size{(output->get_width() + 1) / 2, output->get_height(), 1};
  });
}

CAReductionKernel::CAReductionKernel(cl_command_queue command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : ResampleKernel(command_queue, source, {}, KRVS_Bilinear, wait_until_completed, library_path),
      state_(state),
      destination_(destination) {
  if (source) {
    prepare_working_textures(*source);
  }
  overlay_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source, mask_,
                                             wait_until_completed, library_path);
  overlay_kernel_->set_setup_functor([this](CommandEncoder& encoder) {
    const auto& ca = state_.input.ca_reduction;
    encoder.set(*edges_, 2);
    encoder.set(*highlights_, 3);
    encoder.set(ca.amount.remap_value(), 4);
    encoder.set(ca.details.remap_value() * 0.25f, 5);
  });
  reduction_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                               wait_until_completed, library_path);
  reduction_kernel_->set_setup_functor([this](CommandEncoder& encoder) {
    encoder.set(*mask_, 2);
    encoder.set(*image_, 3);
  });
}

CAReductionKernel::~CAReductionKernel() = default;

std::shared_ptr<TextureHolder> CAReductionKernel::get_destination() const { return destination_; }

void CAReductionKernel::set_source(const std::shared_ptr<TextureHolder>& source) {
  ResampleKernel::set_source(source);
  if (!source && overlay_kernel_) {
    overlay_kernel_->set_source(nullptr);
    reduction_kernel_->set_source(nullptr);
  }
}

void CAReductionKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  destination_ = destination;
  if (!destination && reduction_kernel_) {
    reduction_kernel_->set_destination(nullptr);
  }
}

std::pair<std::uint64_t, std::uint64_t> CAReductionKernel::working_size(std::uint64_t width, std::uint64_t height,
                                                                        float basic_size) {
  double scale = static_cast<double>(basic_size) / static_cast<double>(height);
  if (!(scale > 0.0) || std::isnan(scale)) {
    scale = 1.0;
  }
  scale = std::min(scale, 1.0);
  const auto w = static_cast<std::uint64_t>(static_cast<double>(width) * scale);
  const auto h = static_cast<std::uint64_t>(static_cast<double>(height) * scale);
  return {std::max<std::uint64_t>(w, 1), std::max<std::uint64_t>(h, 1)};
}

void CAReductionKernel::prepare_working_textures(const TextureHolder& source) {
  TextureDesc desc = source.get_desc();
  const auto [width, height] = working_size(desc.width, desc.height, state_.input.ca_reduction.basic_size);
  desc.width = width;
  desc.height = height;
  const cl_command_queue queue = get_command_queue();
  for (auto* texture : {&image_, &highlights_, &edges_, &mask_}) {
    if (!*texture || (*texture)->get_width() != width || (*texture)->get_height() != height) {
      *texture = TextureHolder::Make(queue, desc);
    }
  }
}

void CAReductionKernel::process() {
  const auto source = get_source();
  if (!source || !destination_) {
    throw std::runtime_error("CAReductionKernel: source and destination textures are required");
  }
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const auto& ca = state_.input.ca_reduction;
  // The user range is 0 to 6; a preset outside it must not give negative radii or sizes.
  const float details = std::max(0.0f, ca.details.remap_value());

  prepare_working_textures(*source);
  // The radii and windows are pixels of the working copy of the whole frame at full size (see
  // states::Frame).
  const float to_working = state_.frame.working_pixels(1.0f, ca.basic_size, source->get_height());

  // The downscaled image.
  ResampleKernel::set_destination(image_);
  ResampleKernel::process();

  if (details > 0.0f) {
    GaussianBlur(queue, image_, highlights_, details * to_working, highlight_transform(), KRVS_ADDRESS_CLAMP, 0.001f,
                 wait, library)
        .process();
  } else {
    // A blur of radius 0 has no weights and would leave the new texture's undefined contents.
    PassKernel(queue, image_, highlights_, wait, library).process();
  }

  EdgesDetector::Options edges = edge_options;
  edges.edge_radius *= to_working;
  edges.edge_width *= to_working;
  edges.pixel_scale = to_working;
  EdgesDetector(queue, edges, image_, edges_, wait, library).process();

  // The overlay reads the edges at the texel it writes, so it writes the mask into a texture of its
  // own: no launch reads and writes one image.
  overlay_kernel_->process(image_, mask_);

  // A dilation by one texel of a mask in float or half texels, for a reduction at the source's size,
  // is made by the weights kernel as it reads the mask; otherwise by the morphology driver.
  const std::uint64_t dilation = states::Frame::whole_pixels(mask_dilation, to_working);
  const auto mask_format = mask_->get_desc().pixel_format;
  const bool in_pairs =
      source->get_width() == destination_->get_width() && source->get_height() == destination_->get_height();
  const std::int32_t dilate_in_weights =
      in_pairs && dilation == 1 && (mask_format == TextureDesc::float32 || mask_format == TextureDesc::half_float);
  if (dilate_in_weights == 0) {
    DilateKernel(queue, mask_, mask_, dilation, 1, false, {}).process();
  }

  // The mask's weights as a plane, and the tiles of it that carry a weight: the average is made
  // only around them, the only texels the reduction reads it at.
  const auto mask_width = static_cast<std::int32_t>(mask_->get_width());
  const auto mask_height = static_cast<std::int32_t>(mask_->get_height());
  const std::int32_t tiles_x = (mask_width + weight_tile - 1) / weight_tile;
  const std::int32_t tiles_y = (mask_height + weight_tile - 1) / weight_tile;
  const std::shared_ptr<MemoryHolder> weights = MemoryHolder::Make(
      queue, nullptr, mask_->get_width() * mask_->get_height() * sizeof(float), MemoryHolder::host_no_access);
  const std::shared_ptr<MemoryHolder> tiles = MemoryHolder::Make(
      queue, nullptr, static_cast<std::size_t>(tiles_x) * static_cast<std::size_t>(tiles_y),
      MemoryHolder::host_no_access);
  Function(queue, "kernel_ca_reduction_weights", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(*mask_, 0);
    encoder.set(*weights, 1);
    encoder.set(mask_width, 2);
    encoder.set(mask_height, 3);
    encoder.set(*tiles, 4);
    encoder.set(dilate_in_weights, 5);
    return CommandEncoder::Size{static_cast<std::uint64_t>(tiles_x), static_cast<std::uint64_t>(tiles_y), 1};
  });

  const auto average_size =
      states::Frame::whole_pixels(static_cast<std::uint64_t>(std::ceil(details * 0.5f) + 1.0f), to_working);
  SaturationAverage average(queue, image_, image_, average_size, 1, wait, library);
  average.set_needed_tiles(tiles, tiles_x, tiles_y);
  average.process();

  if (in_pairs) {
    reduce_in_pairs(*source, weights);
  } else {
    reduction_kernel_->process(source, destination_);
  }

  // Made again on the next frame; the inner kernels hold no texture of this frame either.
  for (const auto& kernel : {overlay_kernel_, reduction_kernel_}) {
    kernel->set_source(nullptr);
    kernel->set_destination(nullptr);
  }
  image_.reset();
  highlights_.reset();
  edges_.reset();
  mask_.reset();
  ResampleKernel::set_destination({});
}

void CAReductionKernel::reduce_in_pairs(const TextureHolder& source, const std::shared_ptr<MemoryHolder>& weights) {
  const cl_command_queue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const auto mask_width = static_cast<std::int32_t>(mask_->get_width());
  const auto mask_height = static_cast<std::int32_t>(mask_->get_height());
  Function(queue, "kernel_ca_reduction_pairs", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(source, 0);
    encoder.set(*destination_, 1);
    encoder.set(*weights, 2);
    encoder.set(mask_width, 3);
    encoder.set(mask_height, 4);
    encoder.set(*image_, 5);
    return CommandEncoder::Size{(destination_->get_width() + 1) / 2, destination_->get_height(), 1};
  });
}

}  // namespace korvesta
