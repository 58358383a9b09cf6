#pragma once

// The last whole frame an instance rendered for a render window smaller than the frame, so that a
// host that asks for a frame tile by tile (or strip by strip) pays for one film-filter run, not one
// per tile. The film filter always renders the whole frame; the later windows of the same frame are
// read out of the kept result.
//
// The frame is kept under a key of everything its pixels follow from: the render time and scale,
// the State that rendered it (its document and the instance's change count, which also covers what
// the document leaves out), the seed, the frame's bounds, the precision, the queue whose context
// holds the texture and a digest of the source window's pixels. A window whose key differs renders
// again and replaces the kept frame. At most one frame per instance: the kept frame goes when a
// render of another frame starts, when the host asks for a whole frame (it will not ask for the
// tiles of that one) and on PurgeCaches. Whole-frame renders keep nothing.

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "korvesta/framework/state/State.h"

namespace korvesta {
class TextureHolder;
}  // namespace korvesta

namespace korvesta::ofx {

struct HostImage;

struct FrameKey {
  double time = 0.0;
  std::array<double, 2> render_scale{1.0, 1.0};
  std::uint32_t seed = 0;
  std::uint64_t changes = 0;
  std::string state_document;
  std::uint64_t source_digest = 0;
  // The source's bounds in pixels: x1, y1, x2, y2.
  std::array<int, 4> frame{};
  bool half = false;
  cl_command_queue queue = nullptr;

  bool operator==(const FrameKey&) const = default;
};

// The State's settings document (every record the document holds, at its current class versions).
std::string state_document(const State& state);

// 64-bit digest of the pixels of `image` inside `region` (which lies inside its bounds): host memory
// read row by row; for an OpenCL buffer (`device_buffer`) the rows are read back on `queue` first.
// Throws std::runtime_error when an OpenCL read fails.
std::uint64_t pixel_digest(const HostImage& image, int x1, int y1, int x2, int y2, bool device_buffer,
                           cl_command_queue queue);

class KeptFrame {
 public:
  // The kept frame's texture when its key is `key`, else null (and the kept frame, of another frame,
  // is dropped, so that the render that follows never holds two frames).
  std::shared_ptr<TextureHolder> find(const FrameKey& key);
  void keep(FrameKey key, std::shared_ptr<TextureHolder> texture);
  void drop();

 private:
  std::mutex mutex_;
  FrameKey key_;
  std::shared_ptr<TextureHolder> texture_;
};

}  // namespace korvesta::ofx
