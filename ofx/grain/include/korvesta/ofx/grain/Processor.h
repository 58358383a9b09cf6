#pragma once

// One render of one effect instance: fetches the host's source and output images, chooses an OpenCL
// command queue (the host's when it renders with OpenCL, else one from the device pool), uploads the
// whole source image into a texture, runs the film filter into a second texture and downloads the
// render window's part of the result into the output image. On a pooled queue the film filter is
// the instance's kept one (its passes and working textures survive from frame to frame); on the
// host's queue it is built for the render. The film filter always sees the whole
// frame, so its geometry (grain placement, softening, every size-dependent pass) is the frame's, and
// a render window, strips of a frame or a second render give the same pixels as one whole render.
// A render window smaller than the frame keeps the frame's result in the instance (KeptFrame.h), and
// the frame's later windows are read out of it. Failures leave as exceptions for the render entry:
// OFX::Exception::Suite with the status to report, korvesta::texture::memory_exception, or
// std::runtime_error.

#include <CL/cl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/ofx/grain/FilmRun.h"
#include "korvesta/ofx/grain/HostImage.h"
#include "korvesta/ofx/grain/KeptFrame.h"
#include "ofxs/Processing.h"

namespace korvesta {
class Rgba2Texture;
class TextureHolder;
}  // namespace korvesta

namespace korvesta::ofx {

class Interaction;

// A queue taken from the device pool, given back when this goes, whatever is thrown.
class PooledQueue {
 public:
  PooledQueue() = default;
  explicit PooledQueue(cl_command_queue queue) : queue_(queue) {}
  ~PooledQueue();
  PooledQueue(const PooledQueue&) = delete;
  PooledQueue& operator=(const PooledQueue&) = delete;
  cl_command_queue get() const { return queue_; }

 private:
  cl_command_queue queue_ = nullptr;
};

// The next of `count` devices in turn (0 when there are none): the counter's value before the call,
// modulo the count. Renders of every instance share one counter.
std::size_t take_turn(std::atomic<std::uint32_t>& counter, std::size_t count);

// A texture-memory warning is posted only when the last one is at least this many whole seconds
// old; every failing frame still fails with kOfxStatErrMemory.
inline constexpr long long texture_warning_interval_seconds = 6;

class Processor : public OFX::ImageProcessor {
 public:
  Processor(Interaction& instance, State state);
  ~Processor() override;

  // Fetches both images at the render time, checks them and chooses the queue: the host's when it
  // renders with OpenCL, else (when `pooled_queue`) one from the pool. Throws.
  void setup(OFX::Clip* source_clip, OFX::Clip* output_clip, const OFX::RenderArguments& args,
             bool pooled_queue = true);

  // The instance's change count read before its State was assembled; part of the kept frame's key.
  void set_change_count(std::uint64_t count) { change_count_ = count; }

  // Upload, film filter, download, or the download only, out of the instance's kept frame. Throws.
  void process() override;

  // Writes the source into the output over the region, without any GPU work for host memory.
  void copy_source();

  cl_command_queue command_queue() const { return queue_; }
  bool device_buffer() const { return device_buffer_; }

 private:
  void preProcess() override;
  void processImagesOpenCL() override;
  void postProcess() override;
  // Posts the warning when the throttle allows.
  void warn_texture_memory(const char* text);
  // Writes the render window's part of `result` (a texture of the whole frame) into the output.
  void download(const std::shared_ptr<TextureHolder>& result);
  // Keeps the frame's result for the frame's other windows.
  void keep_frame(const std::shared_ptr<TextureHolder>& result);
  FrameKey frame_key() const;

  Interaction& instance_;
  bool wait_ = false;
  State state_;
  HostImage source_;
  HostImage output_;
  // What is uploaded (the whole source image) and what is written (the render window's part).
  OfxRectI frame_{};
  OfxRectI region_{};
  double time_ = 0.0;
  std::array<double, 2> render_scale_{1.0, 1.0};
  std::uint64_t change_count_ = 0;
  // Set while this render keeps its frame for the frame's other windows.
  std::optional<FrameKey> keep_key_;
  std::unique_ptr<Rgba2Texture> upload_;
  // Whether the upload read the host's source image itself (no staging copy of it), which stays
  // there for the whole render: then the film filter may have its texels written again.
  bool upload_reads_source_ = false;
  // The film filter's output of the frame, held until postProcess has read it.
  FilmOutput film_output_;
  std::unique_ptr<PooledQueue> pooled_;
  cl_command_queue queue_ = nullptr;
  bool device_buffer_ = false;
  bool filter_ran_ = false;
  bool filter_failed_ = false;
  std::string filter_error_;
  const std::string upload_kernel_ = "kernel_buffer_to_texture";
  const std::string download_kernel_ = "kernel_texture_to_buffer";
};

}  // namespace korvesta::ofx
