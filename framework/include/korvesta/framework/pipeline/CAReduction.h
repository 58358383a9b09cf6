#pragma once

// CAReductionKernel: the input tool's purple defringe. On a copy of the frame downscaled to at most
// `basic_size` lines it finds edges next to bright areas, turns them into a fringe mask and averages
// the Lab chroma; then, at full size, it replaces the frame's chroma by the averaged chroma inside
// the mask and keeps the lightness. With amount 0 the mask is empty and the frame passes through the
// Lab round trip (clamped to [0, 1]).
//
// SaturationAverage is the chroma-averaging line pass, run along x and then y by the morphology
// driver ("kernel_saturation_average").

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/MorphKernel.h"

namespace korvesta {

class SaturationAverage : public MorphKernel {
 public:
  // The mean Lab chroma over 2 x size + 1 texels per line pass, `step` times (iterations).
  SaturationAverage(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, std::uint64_t size, std::uint64_t step,
                    bool wait_until_completed = false, const std::string& library_path = {});

  using MorphKernel::process;
  // The morphology driver's passes (along x into a half-float work texture, then along y), each as
  // a conversion of its input to Lab into a buffer and the chroma mean over that buffer: the result
  // of "kernel_saturation_average" without converting every tap to Lab again.
  void process() override;

  // Tiles of 8 x 8 texels of the destination (tiles_x x tiles_y bytes, row by row), non-zero where a
  // texel is read in the end; a texel is then read where it lies at most one texel from a marked
  // tile. With one iteration over a source of the destination's size the passes make only what
  // those texels need; the other texels keep what the destination held. Empty: every texel.
  void set_needed_tiles(const std::shared_ptr<MemoryHolder>& tiles, std::int32_t tiles_x, std::int32_t tiles_y);

 private:
  // reach: the texels each way around a texel within which a marked tile makes the Lab buffer
  // (lab_reach) or the output (output_reach) of that texel needed.
  void line_pass(const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& output,
                 std::int32_t step_x, std::int32_t step_y, std::array<std::int32_t, 2> lab_reach,
                 std::array<std::int32_t, 2> output_reach, bool with_tiles);

  std::shared_ptr<MemoryHolder> tiles_;
  std::int32_t tiles_x_ = 0;
  std::int32_t tiles_y_ = 0;
};

class CAReductionKernel : public ResampleKernel {
 public:
  CAReductionKernel(cl_command_queue command_queue, const State& state,
                    const std::shared_ptr<TextureHolder>& source = {},
                    const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                    const std::string& library_path = {});
  ~CAReductionKernel() override;

  using Kernel::process;
  // Throws std::runtime_error without a source or a destination.
  void process() override;
  // The pass's own destination (the base kernel's destination is the downscaled working image).
  std::shared_ptr<TextureHolder> get_destination() const override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // The analysis size of a source: min(basic_size / height, 1) of its width and height, truncated,
  // at least 1 x 1. A basic size that is not a positive number analyses at full size.
  static std::pair<std::uint64_t, std::uint64_t> working_size(std::uint64_t width, std::uint64_t height,
                                                              float basic_size);

 private:
  void prepare_working_textures(const TextureHolder& source);
  // The reduction of a source as large as the destination: the mask as a plane of weights, then
  // two pixels a work item ("kernel_ca_reduction_pairs").
  void reduce_in_pairs(const TextureHolder& source, const std::shared_ptr<MemoryHolder>& weights);

  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> image_;       // W0: the downscaled image, later its averaged chroma
  std::shared_ptr<TextureHolder> highlights_;  // W1: the blurred image
  std::shared_ptr<TextureHolder> edges_;       // W2: the edges
  std::shared_ptr<TextureHolder> mask_;        // the fringe mask made from the edges
  std::shared_ptr<Kernel> overlay_kernel_;
  std::shared_ptr<Kernel> reduction_kernel_;
};

}  // namespace korvesta
