#pragma once

// FusedRun: how the film filter runs its base and post chains as one sequence of launches. It lays
// the enabled passes of both chains out on the textures the nested chains would use (the film's
// source, its working texture, a second working texture when the destination differs from the
// source, the destination), then runs each stretch of neighbouring pointwise passes (PointwisePass)
// as one PointwiseChainKernel launch from the stretch's first input to its last output. A stretch
// only grows over a texture that has the size of the texture after it and holds four float or half
// channels, so every pass sees the values it would see through the textures it skips (rounded to
// half where that texture is half). Every other pass, and a pass alone in its stretch, runs as
// its own kernel on the same textures as before.
//
// The working textures are made only when a launch uses them and are kept for the next frame
// while their description stays.
//
// Given a SourceRefill, a run may also write its source once the launch that reads it as its
// input has run, where that spares a working texture (a frame of memory): a later read of the
// source, the output blend's, then reads the source's texels written again into a free working
// texture. Such a run leaves the source overwritten, unless it fails: then the source gets its
// texels back.

#include <CL/cl.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvesta {
class Filter;
class Kernel;
class PassKernel;
class PointwiseChainKernel;
class TextureHolder;
}  // namespace korvesta

namespace korvesta::processor {

// Writes the film source's texels again into a texture of the source's size and format.
using SourceRefill = std::function<void(const TextureHolder& texture)>;

class FusedRun {
 public:
  FusedRun(cl_command_queue command_queue, bool wait_until_completed, const std::string& library_path);
  ~FusedRun();

  // Runs `base` then `post` from `source` into `destination` (both given). False, with nothing
  // run, when a chain holds an item that is not a kernel. With `refill`, the run may overwrite
  // the source (see above).
  bool run(const Filter& base, const Filter& post, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const SourceRefill& refill = {});

  // The passes of each launch of the last run, in order (copies of a chain without enabled passes
  // count as passes): {2} when two passes ran as one launch.
  const std::vector<std::size_t>& last_launches() const { return last_launches_; }

 private:
  cl_command_queue command_queue_;
  bool wait_until_completed_;
  std::string library_path_;
  std::vector<std::shared_ptr<PointwiseChainKernel>> chains_;
  std::shared_ptr<PassKernel> copy_;
  std::vector<std::size_t> last_launches_;
};

}  // namespace korvesta::processor
