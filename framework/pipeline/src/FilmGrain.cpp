#include "korvesta/framework/pipeline/FilmGrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "korvesta/base/FrameRandom.h"
#include "korvesta/framework/pipeline/OpticalResolution.h"
#include "korvesta/framework/state/Settings.h"
#include "korvesta/gpu/Command.h"
#include "korvesta/gpu/CommandEncoder.h"
#include "korvesta/gpu/FastBlur.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Range of the generator's raw scale value: beyond it the noise lattice degenerates (below) or the
// clusters smear over several output pixels (above).
constexpr float generator_scale_min = 0.5f;
constexpr float generator_scale_max = 1.4f;

// Cluster sizes the generator divides by; the grain record's range.
constexpr float cluster_size_min = 0.4f;
constexpr float cluster_size_max = 3.0f;

// Softening strength per film type: negative film resolves less than positive film.
constexpr float negative_softening = 1.6f;
constexpr float positive_softening = 1.2f;

// Grain texels one generator work item renders (side by side in vector lanes; the kernel's
// KRVS_FILM_GRAIN_TEXELS_PER_ITEM).
constexpr std::uint64_t texels_per_item = 16;

// Output pixels one resampler work item lays the grain on: eight of a row (the kernel's
// KRVS_FILM_GRAIN_PIXELS_PER_ITEM).
constexpr std::uint64_t pixels_per_item = 8;
// The bands of a frame start at multiples of 16 rows.
constexpr std::uint64_t band_alignment = 16;

// Memory flags of the grain texture: a texture the host never touches.
constexpr std::uint32_t device_only_memory = 8;

// Bytes of the softening's buffer of a width x height frame: RGBA halves or floats.
std::uint64_t softening_buffer_bytes(std::uint64_t width, std::uint64_t height, bool halves) {
  return width * height * 4 * (halves ? sizeof(std::uint16_t) : sizeof(float));
}

bool positive_finite(float value) { return std::isfinite(value) && value > 0.0f; }

// The layout of a grain buffer holding every texel of a width x height grain texture.
GrainLayout whole_grain_texture(std::uint64_t width, std::uint64_t height) {
  GrainLayout layout;
  layout.size = {width, height};
  layout.extent = layout.size;
  return layout;
}

// Output rows of one kernel_film_grain_soften_block work item (four pixels wide), and the most taps
// a side it convolves (the kernel's KRVS_FILM_GRAIN_SOFTEN_ROWS and KRVS_FILM_GRAIN_SOFTEN_HALF_MAX).
constexpr std::uint64_t softening_block_width = 4;
constexpr std::uint64_t softening_block_rows = 2;
constexpr std::int32_t softening_block_half_max = 4;

// OpticalResolution's softening for radii (r, r, r, 0) between textures of one size, on whole RGBA
// texels: the per-channel split and merge of the general path cost more than the convolution itself
// at UHD. The colour channels get the weights of deresolution_weights, alpha is kept. The source
// goes into a buffer, then into the destination by blocks that keep their row sums in the work
// item, or, with more taps than a block item takes, through a second buffer of row sums.
void soften_texels(cl_command_queue command_queue, float radius, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path, GrainWorkStorage* storage) {
  const auto weights = trimmed_blur_weights(quadratic_blur_weights(radius));
  const auto taps = static_cast<std::int32_t>(weights.size());
  const std::uint64_t width = source->get_width();
  const std::uint64_t height = source->get_height();
  const bool by_blocks = taps / 2 <= softening_block_half_max;
  // A half-float source goes into the block's buffer as its halves, which convert back to the very
  // floats its reads give: half the memory of float texels.
  const bool halves = by_blocks && source->get_desc().pixel_format == TextureDesc::half_float;
  const std::uint64_t bytes = softening_buffer_bytes(width, height, halves);
  GrainWorkStorage call_storage;
  GrainWorkStorage& buffers = storage ? *storage : call_storage;
  const auto weight_buffer = buffers.values(command_queue, weights);
  buffers.reserve_buffers(command_queue, by_blocks ? 1 : 2, bytes);
  const auto texels = buffers.buffer(command_queue, 0, bytes);
  const CommandEncoder::Size size{width, height, 1};

  Function(command_queue, halves ? "kernel_film_grain_soften_load_half" : "kernel_film_grain_soften_load",
           wait_until_completed, library_path)
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*source, 0);
        encoder.set(*texels, 1);
        return size;
      });
  if (by_blocks) {
    Function(command_queue, halves ? "kernel_film_grain_soften_block_half" : "kernel_film_grain_soften_block",
             wait_until_completed, library_path)
        .execute([&](CommandEncoder& encoder) {
          encoder.set(*texels, 0);
          encoder.set(*destination, 1);
          encoder.set(*weight_buffer, 2);
          encoder.set(taps, 3);
          return CommandEncoder::Size{(width + softening_block_width - 1) / softening_block_width,
                                      (height + softening_block_rows - 1) / softening_block_rows, 1};
        });
    return;
  }
  const auto rows = buffers.buffer(command_queue, 1, bytes);
  Function(command_queue, "kernel_film_grain_soften_rows", wait_until_completed, library_path)
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*texels, 0);
        encoder.set(*rows, 1);
        encoder.set(static_cast<std::int32_t>(width), 2);
        encoder.set(static_cast<std::int32_t>(height), 3);
        encoder.set(*weight_buffer, 4);
        encoder.set(taps, 5);
        return size;
      });
  Function(command_queue, "kernel_film_grain_soften_columns", wait_until_completed, library_path)
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*rows, 0);
        encoder.set(*destination, 1);
        encoder.set(*weight_buffer, 2);
        encoder.set(taps, 3);
        return size;
      });
}

}  // namespace

float grain_option_curve(const states::RangedOption& option) {
  const float n = option.normalized();
  return 0.2f + 0.68f * n + 0.12f * n * n;
}

states::CanvasSize sanitized_canvas(const states::CanvasSize& canvas) {
  const states::CanvasSize defaults;
  return {positive_finite(canvas.width) ? canvas.width : defaults.width,
          positive_finite(canvas.height) ? canvas.height : defaults.height};
}

float sanitized_cluster_size(float cluster_size) {
  if (std::isnan(cluster_size)) {
    return states::Grain{}.cluster_size;
  }
  return std::clamp(cluster_size, cluster_size_min, cluster_size_max);
}

float rotation_in_one_turn(float rotation) {
  if (!std::isfinite(rotation)) {
    return 0.0f;
  }
  return static_cast<float>(std::remainder(static_cast<double>(rotation), 2.0 * std::numbers::pi));
}

float grain_size_compensation(const states::CanvasSize& canvas, float width, float height) {
  const float by_width = canvas.width / width;
  const float by_height = canvas.height / height;
  if (std::isnan(by_width)) {
    return by_height;
  }
  return std::max(by_width, by_height);
}

float film_grain_softening_radius(const states::Grain& grain, const states::CanvasSize& canvas, float width,
                                  float height) {
  const float n_amount = grain.amount.normalized();
  const float n_scale = states::RangedOption{grain.scale.value, grain.scale.min, grain.scale.max}.normalized();
  const float resolution = grain.resolution_factor.remap_value();
  const float e = grain_size_compensation(canvas, width, height);
  const float k = grain.resolution_type == states::FilmType::positive ? positive_softening : negative_softening;
  return std::max(0.0f, n_scale * resolution / e) * k * (0.3f * n_amount * n_amount + 0.7f * n_amount + 0.05f);
}

GrainTextureSize film_grain_texture_size(const states::CanvasSize& canvas, std::uint64_t width,
                                         std::uint64_t height, std::uint64_t max_width, std::uint64_t max_height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float e = grain_size_compensation(canvas, w, h);
  const float grain_width = std::min(w * e, static_cast<float>(max_width));
  const float grain_height = std::min(h * e, static_cast<float>(max_height));
  // A texture needs at least one texel, whatever the ratios gave.
  return {std::max<std::uint64_t>(1, static_cast<std::uint64_t>(grain_width)),
          std::max<std::uint64_t>(1, static_cast<std::uint64_t>(grain_height))};
}

namespace {

// The resampler's box centres of a frame's columns (or rows): the grain texel of every position
// over the span, times the step, in single precision and in this order for every pixel (the kernels
// read them instead of forming them, where the compiler's reordering would round some the other way).
std::vector<std::int32_t> resampler_centers(std::uint64_t frame_length, std::uint64_t grain_length, float scale) {
  const float span = static_cast<float>(std::max<std::uint64_t>(frame_length, 2) - 1);
  const float step = static_cast<float>(grain_length) / scale;
  std::vector<std::int32_t> result(std::max<std::uint64_t>(frame_length, 1));
  for (std::uint64_t i = 0; i < frame_length; ++i) {
    result[i] = static_cast<std::int32_t>(static_cast<float>(i) / span * step);
  }
  return result;
}

}  // namespace

GrainLayout film_grain_layout(const GrainTextureSize& size, std::uint64_t frame_width, std::uint64_t frame_height,
                              float resample_scale) {
  auto layout = whole_grain_texture(size.width, size.height);
  if (!(resample_scale >= 1.0f) || !std::isfinite(resample_scale) || frame_width == 0 || frame_height == 0) {
    return layout;
  }
  // The boxes' centres reach (size / scale) at the last pixel; two texels of margin cover the box's
  // far side and the rounding of the centre.
  const auto reach = [&](std::uint64_t length) {
    const auto last = static_cast<std::uint64_t>(std::ceil(static_cast<double>(length) / resample_scale));
    return std::min(length, last + 2);
  };
  layout.extent = {reach(size.width), reach(size.height)};
  const std::uint64_t box_texels = 9 * frame_width * frame_height;
  if (box_texels < layout.extent.width * layout.extent.height) {
    layout.extent = {3 * frame_width, 3 * frame_height};
    layout.boxes = true;
    // The boxes' centres are those the resampler reads around.
    layout.columns = resampler_centers(frame_width, size.width, resample_scale);
    layout.rows = resampler_centers(frame_height, size.height, resample_scale);
  }
  return layout;
}

std::vector<GrainBand> film_grain_bands(const GrainLayout& layout, std::uint64_t frame_height, float resample_scale,
                                        std::uint64_t budget_bytes) {
  const std::uint64_t rows = layout.extent.height;
  const std::uint64_t row_bytes = layout.extent.width * 3 * sizeof(std::uint16_t);
  if (frame_height == 0 || rows == 0) {
    return {};
  }
  const std::uint64_t whole = rows * row_bytes;
  const std::uint64_t blocks = (frame_height + band_alignment - 1) / band_alignment;
  const std::uint64_t wanted = budget_bytes == 0 ? blocks : (whole + budget_bytes - 1) / budget_bytes;
  const std::uint64_t count = std::clamp<std::uint64_t>(wanted, 1, blocks);
  if (count == 1) {
    return {GrainBand{0, frame_height, 0, rows}};
  }
  // The resampler's box centre of a frame row in single precision, as the kernel forms it.
  const float span = static_cast<float>(std::max<std::uint64_t>(frame_height, 2) - 1);
  const float step = static_cast<float>(layout.size.height) / resample_scale;
  const auto center = [&](std::uint64_t row) -> std::int64_t {
    if (layout.boxes) {
      return static_cast<std::int64_t>(3 * row + 1);
    }
    return static_cast<std::int64_t>(static_cast<float>(row) * (1.0f / span) * step);
  };
  const std::uint64_t per_band = (frame_height + count - 1) / count;
  const std::uint64_t band_rows = (per_band + band_alignment - 1) / band_alignment * band_alignment;
  std::vector<GrainBand> result;
  for (std::uint64_t first = 0; first < frame_height; first += band_rows) {
    const std::uint64_t end = std::min(frame_height, first + band_rows);
    // The box reaches one row either side of its centre; two rows more cover the rounding of the
    // centres.
    const std::int64_t low = std::max<std::int64_t>(0, center(first) - 3);
    const std::int64_t high = std::min<std::int64_t>(static_cast<std::int64_t>(rows) - 1, center(end - 1) + 3);
    const auto from = static_cast<std::uint64_t>(std::min<std::int64_t>(low, high));
    result.push_back(GrainBand{first, end, from, static_cast<std::uint64_t>(high) - from + 1});
  }
  return result;
}

std::int32_t grain_texture_pixel_format() {
  const auto format = static_cast<std::int32_t>(intermediate_pixel_format());
  if (format == TextureDesc::half_float || format == TextureDesc::float32) {
    return format;
  }
  return TextureDesc::half_float;
}

namespace {

// Alignment of the shared block and of the buffers in it: whole pages, which every device's base
// address alignment divides.
constexpr std::uint64_t block_alignment = 4096;

std::uint64_t aligned_up(std::uint64_t bytes) { return (bytes + block_alignment - 1) / block_alignment * block_alignment; }

// Where softening buffer `slot` of `bytes` bytes starts in the shared block.
std::uint64_t slot_offset(std::size_t slot, std::uint64_t bytes) { return slot * aligned_up(bytes); }

// The slots of the half-float grain and of the source's lumas: the softening is over before the grain
// is laid, so the grain takes the block from its start and the lumas follow it.
constexpr std::size_t grain_slot = 2;
constexpr std::size_t luma_slot = 3;

std::uint64_t texture_bytes(const TextureDesc& desc) {
  return desc.width * desc.height * std::max<std::uint64_t>(desc.depth, 1) * desc.channels *
         TextureDesc::bytes_per_channel(desc.pixel_format);
}

bool cpu_device(cl_command_queue queue) {
  cl_device_id device = nullptr;
  cl_device_type type = 0;
  return clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr) == CL_SUCCESS &&
         clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) == CL_SUCCESS &&
         (type & CL_DEVICE_TYPE_CPU) != 0;
}

// Half-float grain in a buffer: three halves a texel, the colour channels (its alpha is always 1).
std::uint64_t half_grain_bytes(std::uint64_t width, std::uint64_t height) {
  return width * height * 3 * sizeof(std::uint16_t);
}

// Buffers of resampler_centers() of a frame's columns and rows.
struct ResamplerCenters {
  std::shared_ptr<MemoryHolder> columns;
  std::shared_ptr<MemoryHolder> rows;
};

ResamplerCenters resampler_center_buffers(cl_command_queue queue, std::uint64_t width, std::uint64_t height,
                                          std::uint64_t grain_width, std::uint64_t grain_height, float scale) {
  const auto columns = resampler_centers(width, grain_width, scale);
  const auto rows = resampler_centers(height, grain_height, scale);
  return {MemoryHolder::Make(queue, columns.data(), columns.size() * sizeof(std::int32_t)),
          MemoryHolder::Make(queue, rows.data(), rows.size() * sizeof(std::int32_t))};
}

// The grain texture of a frame laid at `frame`'s size.
TextureDesc grain_texture_desc(const states::CanvasSize& canvas, const TextureDesc& frame,
                               const CommandEncoder::Size& limits) {
  const auto size = film_grain_texture_size(canvas, frame.width, frame.height, limits.width, limits.height);
  auto desc = frame;
  desc.width = size.width;
  desc.height = size.height;
  desc.depth = 1;
  desc.type = TextureDesc::texture_2d;
  desc.pixel_format = static_cast<TextureDesc::PixelFormat>(grain_texture_pixel_format());
  desc.mem_flags = device_only_memory;
  desc.label = "FilmGrain grain texture";
  return desc;
}

// The share of the shared block that a frame's half-float grain buffer may take: what the frame's
// softening buffer or the film filter's output texture (made on the block) take of it anyway, less
// the source's lumas that follow the grain, and at least 48 MiB, so that small frames render their
// grain in few bands (every band is one more generator and resampler launch to wait for).
std::uint64_t grain_budget(const TextureDesc& frame) {
  const std::uint64_t held = std::max(
      softening_buffer_bytes(frame.width, frame.height, frame.pixel_format == TextureDesc::half_float),
      texture_bytes(frame));
  const std::uint64_t lumas = frame.width * frame.height * sizeof(float);
  return std::max<std::uint64_t>(held > lumas ? held - lumas : 0, std::uint64_t{48} << 20);
}

// The half-float grain of a frame laid at `laid`'s size: the texels its boxes read and the bands they
// are rendered in, within the budget of the frame `frame` it is laid for.
struct HalfGrainPlan {
  GrainLayout layout;
  std::vector<GrainBand> bands;
  std::uint64_t band_bytes = 0;
};

HalfGrainPlan half_grain_plan(const states::CanvasSize& canvas, std::uint64_t laid_width, std::uint64_t laid_height,
                              const CommandEncoder::Size& limits, float resample_scale, const TextureDesc& frame) {
  HalfGrainPlan plan;
  const auto size = film_grain_texture_size(canvas, laid_width, laid_height, limits.width, limits.height);
  plan.layout = film_grain_layout(size, laid_width, laid_height, resample_scale);
  plan.bands = film_grain_bands(plan.layout, laid_height, resample_scale, grain_budget(frame));
  for (const auto& band : plan.bands) {
    plan.band_bytes = std::max(plan.band_bytes, half_grain_bytes(plan.layout.extent.width, band.buffer_rows));
  }
  return plan;
}

// What a frame of `frame` needs of the shared block: its grain (laid at `factor` times the frame's
// size, band by band with the source's lumas after it where the grain is a half-float buffer) or its
// first softening buffer, whichever is larger. A frame that softens through row sums grows the block
// once more.
std::uint64_t working_bytes(const states::CanvasSize& canvas, TextureDesc frame, std::uint32_t factor,
                            const CommandEncoder::Size& limits, float resample_scale) {
  const std::uint64_t softening =
      softening_buffer_bytes(frame.width, frame.height, frame.pixel_format == TextureDesc::half_float);
  const std::uint64_t lumas = frame.width * frame.height * sizeof(float);
  TextureDesc laid = frame;
  laid.width *= factor;
  laid.height *= factor;
  const TextureDesc grain = grain_texture_desc(canvas, laid, limits);
  if (grain.pixel_format != TextureDesc::half_float) {
    // A grain texture: its generator reads the lumas from the source itself.
    return std::max(softening, texture_bytes(grain));
  }
  const auto plan = half_grain_plan(canvas, laid.width, laid.height, limits, resample_scale, frame);
  return std::max(softening, aligned_up(plan.band_bytes) + lumas);
}

}  // namespace

bool GrainWorkStorage::bind(cl_command_queue queue) {
  cl_context context = nullptr;
  cl_command_queue_properties properties = 0;
  const bool known =
      clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) == CL_SUCCESS &&
      clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr) == CL_SUCCESS;
  const bool keeps = known && (properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) == 0;
  if (queue != queue_ || context != context_ || keeps != keeps_) {
    *this = GrainWorkStorage{};
    queue_ = queue;
    context_ = context;
    keeps_ = keeps;
    // On a GPU the block would be host memory that the kernels reach over the bus.
    shares_ = keeps && cpu_device(queue);
  }
  return keeps_;
}

bool GrainWorkStorage::shares_memory(cl_command_queue queue) { return bind(queue) && shares_; }

const std::shared_ptr<void>& GrainWorkStorage::block_for(cl_command_queue, std::uint64_t bytes) {
  if (block_ && block_bytes_ >= bytes) {
    return block_;
  }
  // The views keep the old block until OpenCL is done with them; this storage lets go of it first.
  texture_.reset();
  for (auto& kept : buffers_) kept.reset();
  block_.reset();
  block_bytes_ = 0;
  const std::uint64_t length = aligned_up(bytes);
  void* memory = std::aligned_alloc(block_alignment, length);
  if (memory == nullptr) {
    throw texture::memory_exception("the grain pass's working memory (" + std::to_string(length) +
                                    " bytes) could not be allocated");
  }
  block_ = std::shared_ptr<void>(memory, std::free);
  block_bytes_ = length;
  return block_;
}

std::shared_ptr<TextureHolder> GrainWorkStorage::block_texture(cl_command_queue queue, const TextureDesc& desc,
                                                               std::uint64_t bytes) {
  if (!shares_memory(queue)) {
    return nullptr;
  }
  return TextureHolder::MakeOnHostMemory(queue, desc, block_for(queue, std::max(bytes, texture_bytes(desc))));
}

void GrainWorkStorage::reserve(cl_command_queue queue, std::uint64_t bytes) {
  if (shares_memory(queue)) {
    block_for(queue, bytes);
  }
}

void GrainWorkStorage::reserve_buffers(cl_command_queue queue, std::size_t count, std::uint64_t bytes) {
  if (count > 0) {
    reserve(queue, slot_offset(count - 1, bytes) + bytes);
  }
}

std::shared_ptr<TextureHolder> GrainWorkStorage::texture(cl_command_queue queue, const TextureDesc& desc) {
  if (!bind(queue)) {
    return TextureHolder::Make(queue, desc);
  }
  if (!texture_ || !(texture_desc_ == desc)) {
    // The old texture goes first: the two need not fit in memory together.
    texture_.reset();
    texture_ = shares_ ? TextureHolder::MakeOnHostMemory(queue, desc, block_for(queue, texture_bytes(desc)))
                       : TextureHolder::Make(queue, desc);
    texture_desc_ = desc;
  }
  return texture_;
}

std::shared_ptr<MemoryHolder> GrainWorkStorage::buffer(cl_command_queue queue, std::size_t slot,
                                                       std::uint64_t bytes) {
  if (!bind(queue) || slot >= buffer_slots) {
    return MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::host_no_access);
  }
  auto& kept = buffers_[slot];
  std::uint64_t offset = slot_offset(slot, bytes);
  if (slot == grain_slot) {
    offset = 0;
  } else if (slot == luma_slot) {
    offset = buffers_[grain_slot] ? aligned_up(buffers_[grain_slot]->get_length()) : 0;
  }
  if (!kept || kept->get_length() != bytes || (shares_ && buffer_offsets_[slot] != offset)) {
    kept.reset();
    buffer_offsets_[slot] = offset;
    if (shares_) {
      const auto& block = block_for(queue, offset + bytes);
      kept = MemoryHolder::MakeOnHostMemory(
          queue, std::shared_ptr<void>(block, static_cast<unsigned char*>(block.get()) + offset), bytes);
    } else {
      kept = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::host_no_access);
    }
  }
  return kept;
}

std::shared_ptr<MemoryHolder> GrainWorkStorage::values(cl_command_queue queue, const std::vector<float>& values) {
  if (!bind(queue)) {
    return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float));
  }
  if (!values_buffer_ || values != values_) {
    values_buffer_ = MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float));
    values_ = values;
  }
  return values_buffer_;
}

void soften_for_grain(cl_command_queue command_queue, states::FilmType film_type, float radius,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      bool wait_until_completed, const std::string& library_path, GrainWorkStorage* storage) {
  if (film_type == states::FilmType::positive) {
    auto blur = std::make_shared<FastBlur>(command_queue, nullptr, nullptr, radius, wait_until_completed, library_path);
    blur->process(source, destination);
    return;
  }
  if (deresolution_is_identity(radius)) {
    // One non-zero weight: the softened image is the source itself.
    if (source != destination) {
      std::make_shared<PassKernel>(command_queue, source, destination, wait_until_completed, library_path)->process();
    }
    return;
  }
  if (source->get_width() == destination->get_width() && source->get_height() == destination->get_height() &&
      source->get_depth() <= 1) {
    soften_texels(command_queue, radius, source, destination, wait_until_completed, library_path, storage);
    return;
  }
  ChannelsTransform transform;
  transform.direction = KRVS_None;
  auto softening = std::make_shared<OpticalResolution>(command_queue, radius, transform, KRVS_ADDRESS_CLAMP,
                                                       wait_until_completed, library_path);
  softening->process(source, destination);
}

std::uint32_t grain_supersampling(float render_scale, std::uint64_t width, std::uint64_t height,
                                  std::uint64_t max_width, std::uint64_t max_height) {
  constexpr float most = 8.0f;
  if (!(render_scale > 0.0f) || render_scale >= 1.0f || width == 0 || height == 0) {
    return 1;
  }
  auto factor = static_cast<std::uint64_t>(std::min(std::round(1.0f / render_scale), most));
  while (factor > 1 && (width * factor > max_width || height * factor > max_height)) {
    --factor;
  }
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, factor));
}

void lay_grain_at_frame_scale(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& destination,
                              std::uint32_t factor, bool wait_until_completed, const std::string& library_path,
                              const std::function<void(const std::shared_ptr<TextureHolder>&)>& lay) {
  if (factor <= 1) {
    lay(destination);
    return;
  }
  auto desc = destination->get_desc();
  desc.width *= factor;
  desc.height *= factor;
  desc.depth = 1;
  desc.mem_flags = device_only_memory;
  desc.label = "grain at frame scale";
  const auto enlarged = TextureHolder::Make(command_queue, desc);
  const auto resample = [&](const char* kernel, const std::shared_ptr<TextureHolder>& from,
                            const std::shared_ptr<TextureHolder>& to) {
    Function(command_queue, kernel, wait_until_completed, library_path).execute([&](CommandEncoder& encoder) {
      encoder.set(*from, 0);
      encoder.set(*to, 1);
      encoder.set(static_cast<std::int32_t>(factor), 2);
      return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
  };
  resample("kernel_film_grain_supersample", destination, enlarged);
  lay(enlarged);
  resample("kernel_film_grain_subsample", enlarged, destination);
}

void lay_over_row_snapshots(
    cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& frame, std::uint64_t first_row,
    std::uint64_t end_row,
    const std::function<void(const TextureHolder& snapshot, std::uint64_t first, std::uint64_t end)>& lay) {
  // Under 2 MiB of a 3840-px half-float frame.
  constexpr std::uint64_t run_rows = 64;
  end_row = std::min<std::uint64_t>(end_row, frame->get_height());
  if (end_row <= first_row || frame->get_width() == 0) {
    return;
  }
  auto desc = frame->get_desc();
  desc.height = std::min(run_rows, end_row - first_row);
  desc.depth = 1;
  desc.mem_flags = device_only_memory;
  desc.label = "grain pass row snapshot";
  const auto snapshot = TextureHolder::Make(command_queue, desc);
  for (std::uint64_t first = first_row; first < end_row; first += desc.height) {
    const std::uint64_t end = std::min(first + desc.height, end_row);
    const std::size_t from[3] = {0, static_cast<std::size_t>(first), 0};
    const std::size_t to[3] = {0, 0, 0};
    const std::size_t region[3] = {static_cast<std::size_t>(frame->get_width()), static_cast<std::size_t>(end - first),
                                   1};
    const cl_int status =
        clEnqueueCopyImage(command_queue, frame->get_memory(), snapshot->get_memory(), from, to, region, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      throw std::runtime_error("the grain pass could not copy the frame's rows, error code: " + std::to_string(status));
    }
    lay(*snapshot, first, end);
  }
}

// FilmGrainGenerator

FilmGrainGenerator::Options FilmGrainGenerator::make_options(const states::Grain& grain) {
  Options options;
  options.is_clustered = 1;
  options.cluster_size = sanitized_cluster_size(grain.cluster_size);
  options.scale = std::clamp(grain.scale.value, generator_scale_min, generator_scale_max);
  if (std::isnan(options.scale)) {
    options.scale = 1.0f;
  }
  options.colored = 1;
  options.color = grain.is_colored ? grain.color.normalized() : 1.0f;
  options.rotation = grain.rotation;
  options.eight_bit = false;
  return options;
}

FilmGrainGenerator::FilmGrainGenerator(cl_command_queue command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, options.eight_bit ? "kernel_film_grain_generator_8bit" : "kernel_film_grain_generator",
             source, destination, wait_until_completed, library_path),
      options_(options) {}

FilmGrainGenerator::~FilmGrainGenerator() = default;

void FilmGrainGenerator::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!destination) {
    Kernel::process();
    return;
  }
  execute([&](CommandEncoder& encoder) {
    if (source) {
      encoder.set(*source, 0);
    }
    encoder.set(*destination, source ? 1 : 0);
    setup(encoder);
    return CommandEncoder::Size{(destination->get_width() + texels_per_item - 1) / texels_per_item,
                                destination->get_height(), 1};
  });
}

void FilmGrainGenerator::process_into(const std::shared_ptr<MemoryHolder>& grain, std::uint64_t width,
                                      std::uint64_t height) {
  process_into(grain, whole_grain_texture(width, height));
}

void FilmGrainGenerator::process_into(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout,
                                      GrainWorkStorage* storage) {
  process_into(grain, layout, GrainBand{0, 0, 0, layout.extent.height}, storage);
}

void FilmGrainGenerator::process_into(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout,
                                      const GrainBand& band, GrainWorkStorage* storage) {
  const auto source = get_source();
  if (!source || !grain || layout.extent.width == 0 || layout.extent.height == 0 || band.buffer_rows == 0) {
    return;
  }
  // The source's lumas, which the generator interpolates: made for the first band, kept for the others.
  GrainWorkStorage call_storage;
  const auto lumas = (storage ? *storage : call_storage)
                         .buffer(get_command_queue(), 3, source->get_width() * source->get_height() * sizeof(float));
  if (band.buffer_first == 0 || storage == nullptr) {
    Function(get_command_queue(), "kernel_film_grain_lumas", get_wait_completed(), get_library_path())
        .execute([&](CommandEncoder& encoder) {
          encoder.set(*source, 0);
          encoder.set(*lumas, 1);
          return CommandEncoder::Size{source->get_width(), source->get_height(), 1};
        });
  }
  // Without boxes the centres are not read; a one-element buffer stands in.
  const std::vector<std::int32_t> none{0};
  const auto& columns = layout.boxes ? layout.columns : none;
  const auto& rows = layout.boxes ? layout.rows : none;
  const auto column_buffer = MemoryHolder::Make(get_command_queue(), columns.data(), columns.size() * sizeof(std::int32_t));
  const auto row_buffer = MemoryHolder::Make(get_command_queue(), rows.data(), rows.size() * sizeof(std::int32_t));
  Function(get_command_queue(), "kernel_film_grain_generator_half", get_wait_completed(), get_library_path())
      .execute([&](CommandEncoder& encoder) {
        encoder.set(*source, 0);
        encoder.set(*lumas, 1);
        encoder.set(*grain, 2);
        encoder.set(static_cast<std::int32_t>(layout.size.width), 3);
        encoder.set(static_cast<std::int32_t>(layout.size.height), 4);
        encoder.set(static_cast<std::int32_t>(layout.extent.width), 5);
        encoder.set(static_cast<std::int32_t>(layout.extent.height), 6);
        encoder.set(static_cast<std::int32_t>(layout.boxes ? 1 : 0), 7);
        encoder.set(*column_buffer, 8);
        encoder.set(*row_buffer, 9);
        encoder.set(options_.is_clustered, 10);
        encoder.set(options_.cluster_size, 11);
        encoder.set(options_.scale, 12);
        encoder.set(options_.colored, 13);
        encoder.set(options_.color, 14);
        encoder.set(rotation_in_one_turn(options_.rotation), 15);
        encoder.set(options_.timer, 16);
        encoder.set(static_cast<std::int32_t>(band.buffer_first), 17);
        encoder.set(static_cast<std::int32_t>(band.buffer_rows), 18);
        return CommandEncoder::Size{(layout.extent.width + texels_per_item - 1) / texels_per_item, band.buffer_rows, 1};
      });
}

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
  encoder.set(options_.is_clustered, 2);
  encoder.set(options_.cluster_size, 3);
  encoder.set(options_.scale, 4);
  encoder.set(options_.colored, 5);
  encoder.set(options_.color, 6);
  encoder.set(rotation_in_one_turn(options_.rotation), 7);
  encoder.set(options_.timer, 8);
}

// impl::FilmGrainKernelImpl

namespace impl {

FilmGrainKernelImpl::Arguments FilmGrainKernelImpl::make_arguments(const states::Grain& grain) {
  return {grain.scale.remap_value(), grain_option_curve(grain.amount), grain_option_curve(grain.shadows),
          grain_option_curve(grain.midtones), grain_option_curve(grain.highlights)};
}

FilmGrainKernelImpl::FilmGrainKernelImpl(cl_command_queue command_queue, const State& state, bool eight_bit,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         const std::shared_ptr<TextureHolder>& grain_texture,
                                         const std::shared_ptr<TextureHolder>& overscan_mask,
                                         bool wait_until_completed, const std::string& library_path)
    : korvesta::Kernel(command_queue, eight_bit ? "kernel_film_grain_resampler_8bit" : "kernel_film_grain_resampler", source,
             destination, wait_until_completed, library_path),
      arguments_(make_arguments(state.grain_options)),
      grain_texture_(grain_texture),
      overscan_mask_(overscan_mask) {}

FilmGrainKernelImpl::~FilmGrainKernelImpl() = default;

void FilmGrainKernelImpl::process() {
  const auto destination = get_destination();
  if (!destination || !grain_texture_) {
    return;
  }
  ensure_mask();
  const auto centers =
      resampler_center_buffers(get_command_queue(), destination->get_width(), destination->get_height(),
                               grain_texture_->get_width(), grain_texture_->get_height(), arguments_.scale);
  lay_over_row_snapshots(get_command_queue(), destination, 0, destination->get_height(),
                         [&](const TextureHolder& snapshot, std::uint64_t first, std::uint64_t end) {
                           execute([&](CommandEncoder& encoder) {
                             setup(encoder);
                             bind_arguments(encoder, snapshot);
                             encoder.set(static_cast<std::int32_t>(first), 9);
                             encoder.set(static_cast<std::int32_t>(end), 10);
                             encoder.set(static_cast<std::int32_t>(first), 11);
                             encoder.set(*centers.columns, 12);
                             encoder.set(*centers.rows, 13);
                             return CommandEncoder::Size{
                                 (destination->get_width() + pixels_per_item - 1) / pixels_per_item, end - first, 1};
                           });
                         });
}

void FilmGrainKernelImpl::ensure_mask() {
  if (overscan_mask_) {
    return;
  }
  // A 1 x 1 mask means "no mask" to the kernel; its contents are never read.
  const auto destination = get_destination();
  auto desc = (get_source() ? get_source() : destination)->get_desc();
  desc.width = 1;
  desc.height = 1;
  desc.depth = 1;
  desc.label = "FilmGrain no-mask placeholder";
  overscan_mask_ = TextureHolder::Make(get_command_queue(), desc);
}

void FilmGrainKernelImpl::process_from(const std::shared_ptr<MemoryHolder>& grain, std::uint64_t grain_width,
                                       std::uint64_t grain_height) {
  process_from(grain, whole_grain_texture(grain_width, grain_height));
}

void FilmGrainKernelImpl::process_from(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout) {
  const auto destination = get_destination();
  if (destination) {
    process_from(grain, layout, GrainBand{0, destination->get_height(), 0, layout.extent.height});
  }
}

void FilmGrainKernelImpl::process_from(const std::shared_ptr<MemoryHolder>& grain, const GrainLayout& layout,
                                       const GrainBand& band) {
  const auto destination = get_destination();
  if (!destination || !grain || layout.extent.width == 0 || layout.extent.height == 0 || band.buffer_rows == 0 ||
      band.end_row <= band.first_row) {
    return;
  }
  ensure_mask();
  // A boxes layout places every pixel's box itself: one centre stands in for the others.
  const auto centers =
      layout.boxes ? resampler_center_buffers(get_command_queue(), 1, 1, 1, 1, 1.0f)
                   : resampler_center_buffers(get_command_queue(), destination->get_width(), destination->get_height(),
                                              layout.size.width, layout.size.height, arguments_.scale);
  Function resampler(get_command_queue(), "kernel_film_grain_resampler_half", get_wait_completed(), get_library_path());
  lay_over_row_snapshots(get_command_queue(), destination, band.first_row, band.end_row,
                         [&](const TextureHolder& snapshot, std::uint64_t first, std::uint64_t end) {
    resampler.execute([&](CommandEncoder& encoder) {
        bind_arguments(encoder, snapshot);
        encoder.set(*grain, 2);
        encoder.set(static_cast<std::int32_t>(layout.size.width), 9);
        encoder.set(static_cast<std::int32_t>(layout.size.height), 10);
        encoder.set(static_cast<std::int32_t>(layout.extent.width), 11);
        encoder.set(static_cast<std::int32_t>(layout.extent.height), 12);
        encoder.set(static_cast<std::int32_t>(layout.boxes ? 1 : 0), 13);
        encoder.set(static_cast<std::int32_t>(first), 14);
        encoder.set(static_cast<std::int32_t>(end), 15);
        encoder.set(static_cast<std::int32_t>(band.buffer_first), 16);
        encoder.set(static_cast<std::int32_t>(band.buffer_rows), 17);
        encoder.set(static_cast<std::int32_t>(first), 18);
        encoder.set(*centers.columns, 19);
        encoder.set(*centers.rows, 20);
        return CommandEncoder::Size{(destination->get_width() + pixels_per_item - 1) / pixels_per_item, end - first, 1};
      });
  });
}

void FilmGrainKernelImpl::setup(CommandEncoder& encoder) { encoder.set(*grain_texture_, 2); }

void FilmGrainKernelImpl::bind_arguments(CommandEncoder& encoder, const TextureHolder& snapshot) {
  const auto destination = get_destination();
  encoder.set(snapshot, 0);
  encoder.set(*destination, 1);
  encoder.set(arguments_.scale, 3);
  encoder.set(arguments_.amount, 4);
  encoder.set(arguments_.shadows, 5);
  encoder.set(arguments_.midtones, 6);
  encoder.set(arguments_.highlights, 7);
  encoder.set(*overscan_mask_, 8);
}

}  // namespace impl

// FilmGrainKernel

FilmGrainKernel::FilmGrainKernel(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_pass", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_(sanitized_canvas(state.grain_options.canvas_size)) {
  set_state(state);
}

FilmGrainKernel::~FilmGrainKernel() = default;

void FilmGrainKernel::set_state(const State& state) {
  state_ = state;
  generator_options_ = FilmGrainGenerator::make_options(state_.grain_options);
}

void FilmGrainKernel::set_overscan_texture(const std::shared_ptr<TextureHolder>& texture) {
  overscan_texture_ = texture;
}

void FilmGrainKernel::setup(CommandEncoder&) {}

std::shared_ptr<TextureHolder> FilmGrainKernel::output_texture(const TextureDesc& desc) {
  const std::lock_guard lock(storage_mutex_);
  const auto queue = get_command_queue();
  const auto limits = get_max_texture_size(1);
  const std::uint32_t factor =
      grain_supersampling(state_.frame.render_scale, desc.width, desc.height, limits.width, limits.height);
  return storage_.block_texture(
      queue, desc,
      working_bytes(canvas_, desc, factor, limits, impl::FilmGrainKernelImpl::make_arguments(state_.grain_options).scale));
}

void FilmGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) {
    return;
  }
  const std::lock_guard lock(storage_mutex_);
  const auto queue = get_command_queue();
  const bool wait = get_wait_completed();
  const auto& library = get_library_path();
  const auto& grain = state_.grain_options;

  const auto limits = get_max_texture_size(1);
  const std::uint32_t factor = grain_supersampling(state_.frame.render_scale, destination->get_width(),
                                                   destination->get_height(), limits.width, limits.height);
  const auto grain_desc = [&](const TextureDesc& frame) { return grain_texture_desc(canvas_, frame, limits); };
  const float resample_scale = impl::FilmGrainKernelImpl::make_arguments(grain).scale;
  storage_.reserve(queue, working_bytes(canvas_, destination->get_desc(), factor, limits, resample_scale));

  const float radius = film_grain_softening_radius(grain, canvas_, static_cast<float>(destination->get_width()),
                                                   static_cast<float>(destination->get_height()));
  if (radius > 0.0f) {
    soften_for_grain(queue, grain.resolution_type, radius, source, destination, wait, library, &storage_);
  } else if (source != destination) {
    // Nothing to soften: the resampler lays the grain over the destination, which receives the source
    // as it is.
    std::make_shared<PassKernel>(queue, source, destination, wait, library)->process();
  }

  lay_grain_at_frame_scale(queue, destination, factor, wait, library, [&](const std::shared_ptr<TextureHolder>& frame) {
    const auto desc = grain_desc(frame->get_desc());

    auto options = generator_options_;
    options.eight_bit = desc.pixel_format == TextureDesc::uint8;
    options.timer = frame_timer(state_.frame.seed, state_.frame.time, RandomStream::film_grain);

    if (desc.pixel_format == TextureDesc::half_float) {
      // Half-float grain goes through a buffer: the kernels convert on their own loads and stores.
      // Only the texels the resampler's boxes read.
      // Band by band, so that the buffer holds a band's rows at a time.
      const auto plan = half_grain_plan(canvas_, frame->get_width(), frame->get_height(), limits, resample_scale,
                                        destination->get_desc());
      const auto grain_buffer = storage_.buffer(queue, 2, plan.band_bytes);
      const auto generator = std::make_shared<FilmGrainGenerator>(queue, options, source, nullptr, wait, library);
      const auto resampler = std::make_shared<impl::FilmGrainKernelImpl>(queue, state_, false, frame, frame, nullptr,
                                                                         overscan_texture_, wait, library);
      for (const auto& band : plan.bands) {
        generator->process_into(grain_buffer, plan.layout, band, &storage_);
        resampler->process_from(grain_buffer, plan.layout, band);
      }
      return;
    }
    const auto grain_texture = storage_.texture(queue, desc);
    std::make_shared<FilmGrainGenerator>(queue, options, source, grain_texture, wait, library)->process();
    std::make_shared<impl::FilmGrainKernelImpl>(queue, state_, options.eight_bit, frame, frame, grain_texture,
                                                overscan_texture_, wait, library)
        ->process();
  });
}

}  // namespace korvesta
