#include "korvesta/ofx/grain/Processor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvesta/base/Log.h"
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

std::string describe_device(const clHelper::Device& device) {
  const std::uint32_t kind_bits = device.get_kind();
  const char* kind = kind_bits == clHelper::kind_gpu ? "GPU" : kind_bits == clHelper::kind_cpu ? "CPU" : "other";
  return "'" + device.name + "' (" + kind + ", platform '" + device.platform_name + "')";
}

// Says once which devices the renders use and why, for whoever reads the log to report a problem.
void log_device_choice(const std::vector<clHelper::Device*>& chosen, const std::vector<clHelper::Device*>& found) {
  if (chosen.empty()) {
    return;
  }
  std::string names;
  for (const clHelper::Device* device : chosen) {
    names += (names.empty() ? "" : ", ") + describe_device(*device);
  }
  if (found.size() == 1) {
    plugin_log_info("OpenCL: rendering on %s, the only OpenCL device", names.c_str());
    return;
  }
  plugin_log_info("OpenCL: rendering on %s%s; of %u devices found, GPU devices are used, CPU devices only "
                  "when there is no GPU device",
                  names.c_str(), chosen.size() > 1 ? " in turn, frame by frame" : "",
                  static_cast<unsigned>(found.size()));
  for (const clHelper::Device* device : found) {
    if (std::find(chosen.begin(), chosen.end(), device) == chosen.end()) {
      plugin_log_info("OpenCL: not rendering on %s", describe_device(*device).c_str());
    }
  }
}

// Says once that the host's own queue renders, and on which device.
void log_host_queue_device(cl_command_queue queue) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) {
    return;
  }
  cl_device_id device = nullptr;
  char name[256] = {};
  if (clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr) != CL_SUCCESS ||
      clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr) != CL_SUCCESS) {
    plugin_log_info("%s", "OpenCL: rendering on the host's command queue");
    return;
  }
  plugin_log_info("OpenCL: rendering on the host's command queue, device '%s'", name);
}

// The devices renders use: the GPU devices, else the CPU devices. Built on the first render that
// needs a pooled queue; without any OpenCL platform there are none (and the next render asks again).
std::vector<clHelper::Device*> render_devices() {
  try {
    static const std::vector<clHelper::Device*> devices = [] {
      gpu_device_cache& cache = get_gpu_device_cache();
      std::vector<clHelper::Device*> chosen = cache.get_compute_device_list();
      log_device_choice(chosen, cache.get_device_list());
      return chosen;
    }();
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

bool same_rect(const OfxRectI& a, const OfxRectI& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool covers(const HostImage& image, const OfxRectI& region) { return same_rect(image.bounds, region); }

// Whether `outer` holds all of `inner`.
bool contains(const OfxRectI& outer, const OfxRectI& inner) {
  return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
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
  time_ = args.time;
  render_scale_ = {args.renderScale.x, args.renderScale.y};
  // The plug-in asks for the source's whole region of definition; a host that still hands over
  // less gets a render of what it gave, whose geometry is that of the part.
  const OfxRectI whole = source_.image ? source_.image->getRegionOfDefinition() : OfxRectI{};
  if (!is_empty(whole) && !contains(source_.bounds, whole) && instance_.first_cropped_source()) {
    plugin_log_info("Render: the host handed over the source's %d,%d,%d,%d only, not its whole frame "
                    "%d,%d,%d,%d: the frame is rendered from the part it gave",
                    source_.bounds.x1, source_.bounds.y1, source_.bounds.x2, source_.bounds.y2, whole.x1, whole.y1,
                    whole.x2, whole.y2);
  }

  if (args.isEnabledOpenCLRender) {
    queue_ = static_cast<cl_command_queue>(args.pOpenCLCmdQ);
    if (queue_ == nullptr) {
      throw std::runtime_error("the host enabled OpenCL rendering without a command queue");
    }
    log_host_queue_device(queue_);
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
  upload_reads_source_ = from.host_stage.empty() && !from.stage;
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
    // The source's texels can be converted again from the host's image, so the filter may use the
    // uploaded texture as working memory once it has read it. A staging copy of the image goes
    // when the upload is done: texels uploaded from one cannot be written again.
    processor::SourceRefill refill;
    if (upload_reads_source_ && upload_->can_rewrite()) {
      refill = [upload = upload_.get()](const TextureHolder& texture) {
        if (!upload->rewrite(texture)) {
          throw std::runtime_error("the source image could not be written again into a working texture");
        }
      };
    }
    film_output_ = run_film_filter(queue_, state_, upload_->get_texture(), pooled_ ? &instance_.film_slot() : nullptr,
                                   refill);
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

void Processor::download(const std::shared_ptr<TextureHolder>& result) {
  // Texture row 0 is the frame's bottom row, as in the host's images: the render window is read
  // straight out of the frame's texture into the host's rows.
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
}

FrameKey Processor::frame_key() const {
  FrameKey key;
  key.time = time_;
  key.render_scale = render_scale_;
  key.seed = state_.frame.seed;
  key.changes = change_count_;
  key.state_document = state_document(state_);
  key.source_digest = pixel_digest(source_, frame_.x1, frame_.y1, frame_.x2, frame_.y2, device_buffer_, queue_);
  key.frame = {frame_.x1, frame_.y1, frame_.x2, frame_.y2};
  key.half = state_.input.precision_half;
  key.queue = queue_;
  return key;
}

void Processor::keep_frame(const std::shared_ptr<TextureHolder>& result) {
  std::shared_ptr<TextureHolder> kept = result;
  if (film_output_.slot.owns_lock()) {
    // The result is memory of the kept filter's grain pass, which the next frame overwrites: the
    // kept frame is a copy of it. When there is no room for the copy, only the savings of the
    // frame's later windows are lost: they render the frame again.
    try {
      kept = frame_pool::texture(queue_, result->get_desc());
    } catch (const texture::memory_exception& e) {
      plugin_log_error(true, "Render: the frame could not be kept: %s", e.what());
      return;
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t size[3] = {static_cast<std::size_t>(result->get_width()),
                                 static_cast<std::size_t>(result->get_height()), 1};
    const cl_int status =
        clEnqueueCopyImage(queue_, result->get_memory(), kept->get_memory(), origin, origin, size, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      plugin_log_error(true, "Render: the frame could not be kept (OpenCL error %d)", status);
      return;
    }
  }
  instance_.kept_frame().keep(std::move(*keep_key_), std::move(kept));
  plugin_log_info("Render: frame %g rendered whole for the window %d,%d,%d,%d and kept for its other windows", time_,
                  region_.x1, region_.y1, region_.x2, region_.y2);
}

void Processor::postProcess() {
  const std::shared_ptr<TextureHolder> result =
      filter_ran_ && film_output_.texture ? film_output_.texture : upload_->get_texture();
  download(result);
  if (keep_key_ && filter_ran_ && !filter_failed_) {
    keep_frame(result);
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
    // A window smaller than the frame on a pooled queue is one tile of the frame: the host asks for
    // the frame's other tiles next. A whole frame keeps nothing.
    KeptFrame& kept = instance_.kept_frame();
    if (!pooled_ || !state_.enabled || same_rect(region_, frame_)) {
      kept.drop();
    } else {
      FrameKey key = frame_key();
      if (const std::shared_ptr<TextureHolder> frame = kept.find(key)) {
        download(frame);
        return;
      }
      keep_key_ = std::move(key);
    }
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
