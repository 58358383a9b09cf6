#include "korvesta/ofx/grain/Processor.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/gpu/DeviceCache.h"
#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/RgbaStream.h"
#include "korvesta/gpu/Texture.h"
#include "korvesta/ofx/grain/FilmRun.h"
#include "korvesta/ofx/grain/Interaction.h"

namespace korvesta::ofx {

namespace {

// Unsigned, so that it wraps to 0 after 2^32 renders instead of turning into a negative index.
std::atomic<std::uint32_t> device_counter{0};
std::atomic<long long> last_texture_warning{0};

constexpr std::uint64_t rgba_float_bytes = 16;

// The devices renders use: the GPU devices, else the CPU devices. Built on the first render that
// needs a pooled queue; without any OpenCL platform there are none (and the next render asks again).
std::vector<clHelper::Device*> render_devices() {
  try {
    static const std::vector<clHelper::Device*> devices = get_gpu_device_cache().get_compute_device_list();
    return devices;
  } catch (const std::exception& e) {
    OFX::Log::error(true, "Processing error: %s", e.what());
  }
  return {};
}

// Where a transfer reads or writes: host memory at the region's first pixel, the host's OpenCL
// buffer itself when the region is the whole image, else a tight staging buffer. Host rows that do
// not start on float boundaries go through tight host rows, copied bytewise.
struct TransferBuffer {
  float* pointer = nullptr;
  std::int64_t row_bytes = 0;
  std::shared_ptr<MemoryHolder> stage;
  std::vector<float> host_stage;
};

// Copies the region's rows bytewise between a host image and tight rows.
enum class RowCopy { from_image, into_image };
void copy_host_rows(const HostImage& image, const OfxRectI& region, float* tight, RowCopy direction) {
  const std::size_t row = static_cast<std::size_t>(rect_width(region)) * rgba_float_bytes;
  auto* rows = reinterpret_cast<unsigned char*>(tight);
  for (int y = region.y1; y < region.y2; ++y) {
    unsigned char* packed = rows + static_cast<std::size_t>(y - region.y1) * row;
    if (direction == RowCopy::from_image) {
      std::memcpy(packed, image.pixel(region.x1, y), row);
    } else {
      std::memcpy(image.pixel(region.x1, y), packed, row);
    }
  }
}

bool covers(const HostImage& image, const OfxRectI& region) {
  return region.x1 == image.bounds.x1 && region.y1 == image.bounds.y1 && region.x2 == image.bounds.x2 &&
         region.y2 == image.bounds.y2;
}

TransferBuffer transfer_buffer(cl_command_queue queue, const HostImage& image, const OfxRectI& region,
                               bool device_buffer) {
  TransferBuffer buffer;
  if (!device_buffer) {
    if (!image.float_aligned()) {
      buffer.host_stage.resize(static_cast<std::size_t>(rect_width(region)) * rect_height(region) * 4);
      buffer.pointer = buffer.host_stage.data();
      return buffer;
    }
    buffer.pointer = reinterpret_cast<float*>(image.pixel(region.x1, region.y1));
    buffer.row_bytes = image.row_bytes;
    return buffer;
  }
  if (covers(image, region)) {
    buffer.pointer = static_cast<float*>(image.data());
    buffer.row_bytes = image.row_bytes;
    return buffer;
  }
  buffer.stage = frame_pool::buffer(
      queue, static_cast<std::uint64_t>(rect_width(region)) * rect_height(region) * rgba_float_bytes);
  buffer.pointer = reinterpret_cast<float*>(buffer.stage->get_memory());
  return buffer;
}

}  // namespace

std::size_t take_turn(std::atomic<std::uint32_t>& counter, std::size_t count) {
  return count == 0 ? 0 : static_cast<std::size_t>(counter.fetch_add(1)) % count;
}

PooledQueue::~PooledQueue() {
  if (queue_ != nullptr) {
    get_gpu_device_cache().return_command_queue(queue_);
  }
}

Processor::Processor(Interaction& instance, State state)
    : OFX::ImageProcessor(instance), instance_(instance), state_(std::move(state)) {}

Processor::~Processor() = default;

void Processor::setup(OFX::Clip* source_clip, OFX::Clip* output_clip, const OFX::RenderArguments& args,
                      bool pooled_queue) {
  setGPURenderArgs(args);
  setRenderWindow(args.renderWindow);
  // The images are host memory unless the host renders with OpenCL, whoever provides the queue.
  device_buffer_ = args.isEnabledOpenCLRender;
  if (source_clip != nullptr) {
    source_ = HostImage(source_clip->fetchImage(args.time));
  }
  if (output_clip != nullptr) {
    output_ = HostImage(output_clip->fetchImage(args.time));
  }
  if (const auto problem =
          check_render_images(facts_of(source_, device_buffer_), facts_of(output_, device_buffer_))) {
    OFX::Log::error(true, "Processing error: %s", problem->message.c_str());
    throw OFX::Exception::Suite(problem->status);
  }
  setDstImg(output_.image.get());
  frame_ = source_.bounds;
  region_ = intersect(intersect(source_.bounds, output_.bounds), args.renderWindow);

  if (args.isEnabledOpenCLRender) {
    queue_ = static_cast<cl_command_queue>(args.pOpenCLCmdQ);
    if (queue_ == nullptr) {
      throw std::runtime_error("the host enabled OpenCL rendering without a command queue");
    }
    instance_.context_user().use(queue_);
    return;
  }
  if (!pooled_queue) {
    return;
  }
  const auto devices = render_devices();
  if (!devices.empty()) {
    const std::size_t index = take_turn(device_counter, devices.size());
    pooled_ = std::make_unique<PooledQueue>(get_gpu_device_cache().get_command_queue(devices[index]->get_id()));
    queue_ = pooled_->get();
  }
  if (queue_ != nullptr) {
    instance_.context_user().use(queue_);
  }
  if (queue_ == nullptr) {
    const char* text = "GPU processing mode should be enabled with OpenCL";
    OFX::Log::error(true, "Processing error: %s", text);
    throw std::runtime_error(text);
  }
}

void Processor::copy_source() { copy_region(source_, output_, region_, device_buffer_, queue_); }

void Processor::warn_texture_memory(const char* text) {
  const long long now = static_cast<long long>(std::time(nullptr));
  long long last = last_texture_warning.load();
  while (now - last >= texture_warning_interval_seconds) {
    if (last_texture_warning.compare_exchange_weak(last, now)) {
      instance_.sendMessage(OFX::Message::eMessageWarning, text, text);
      return;
    }
  }
}

void Processor::preProcess() {
  TransferBuffer from = transfer_buffer(queue_, source_, frame_, device_buffer_);
  if (!from.host_stage.empty()) {
    copy_host_rows(source_, frame_, from.host_stage.data(), RowCopy::from_image);
  }
  if (from.stage) {
    copy_buffer_rect(queue_, static_cast<cl_mem>(source_.data()), frame_.x1 - source_.bounds.x1,
                     frame_.y1 - source_.bounds.y1, source_.row_bytes, from.stage->get_memory(), 0, 0,
                     rect_width(frame_) * static_cast<int>(rgba_float_bytes), rect_width(frame_),
                     rect_height(frame_));
  }
  upload_ = std::make_unique<Rgba2Texture>(queue_, from.pointer, rect_width(frame_), rect_height(frame_),
                                           device_buffer_, state_.input.precision_half, upload_kernel_, false, "",
                                           from.row_bytes);
  if (!upload_->get_texture()) {
    throw std::runtime_error("the source image could not be uploaded");
  }
}

void Processor::processImagesOpenCL() {
  if (!state_.enabled) {
    return;
  }
  try {
    // The host's own queue may not outlive the render; only filters on pooled queues are kept.
    film_output_ = run_film_filter(queue_, state_, upload_->get_texture(), pooled_ ? &instance_.film_slot() : nullptr);
    filter_ran_ = true;
  } catch (const texture::memory_exception& e) {
    OFX::Log::error(true, "Processing [processImagesCUDA] error: TEXTURE MEMORY ERROR %s", e.what());
    warn_texture_memory(e.what());
    throw OFX::Exception::Suite(kOfxStatErrMemory);
  } catch (const std::exception& e) {
    // The output still receives the unprocessed source; the render then fails with this text, which
    // the render entry reports to the host (once).
    OFX::Log::error(true, "Processing error: %s", e.what());
    filter_error_ = e.what();
    filter_failed_ = true;
  }
}

void Processor::postProcess() {
  // Texture row 0 is the frame's bottom row, as in the host's images: the render window is read
  // straight out of the frame's texture into the host's rows.
  const std::shared_ptr<TextureHolder> result =
      filter_ran_ && film_output_.texture ? film_output_.texture : upload_->get_texture();
  TransferBuffer to = transfer_buffer(queue_, output_, region_, device_buffer_);
  RgbaFromTexture(queue_, to.pointer, result, device_buffer_, state_.input.precision_half, download_kernel_, wait_,
                  "", to.row_bytes, static_cast<std::uint64_t>(rect_width(region_)),
                  static_cast<std::uint64_t>(rect_height(region_)), static_cast<std::uint64_t>(region_.x1 - frame_.x1),
                  static_cast<std::uint64_t>(region_.y1 - frame_.y1));
  if (!to.host_stage.empty()) {
    copy_host_rows(output_, region_, to.host_stage.data(), RowCopy::into_image);
  }
  if (to.stage) {
    copy_buffer_rect(queue_, to.stage->get_memory(), 0, 0, rect_width(region_) * static_cast<int>(rgba_float_bytes),
                     static_cast<cl_mem>(output_.data()), region_.x1 - output_.bounds.x1,
                     region_.y1 - output_.bounds.y1, output_.row_bytes, rect_width(region_), rect_height(region_));
  }
  upload_.reset();
  // The frame is read: the texture goes, then the hold on the instance's film filter.
  film_output_ = {};
}

void Processor::process() {
  if (is_empty(region_)) {
    return;
  }
  try {
    preProcess();
    processImagesOpenCL();
    postProcess();
  } catch (const texture::memory_exception& e) {
    OFX::Log::error(true, "Processing [process] error: TEXTURE MEMORY ERROR %s", e.what());
    warn_texture_memory(e.what());
    throw OFX::Exception::Suite(kOfxStatErrMemory);
  }
  if (filter_failed_) {
    throw std::runtime_error(filter_error_);
  }
}

}  // namespace korvesta::ofx
