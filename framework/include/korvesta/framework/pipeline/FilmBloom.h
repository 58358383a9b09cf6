#pragma once

// FilmBloomKernel: a soft glow that spreads from the light areas of the picture. At a reduced
// working size the image is box-averaged down (its own launch), its edges are found
// (EdgesDetector), a glow is emitted from the parts above a brightness threshold
// (FilmBloomEmitterKernel, which dims the glow by a widely blurred inverse of itself,
// FilmBloomInverseMask), weighted by the edges ("kernel_glowEdgesMaskBlender", which resamples the
// detector's edges itself) and blurred widely (FastBlur); the last kernel adds it to the full-size
// image ("kernel_glowBlenderBufferRow8": the blender over the images read into buffers), sampling the
// wide blur at its reduced resolution.
//
// The kernel's own destination is the working texture; get_destination / set_destination answer
// and replace the final destination.

#include <memory>
#include <string>

#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class FastBlur;
class MemoryHolder;

// The emitter's threshold level: (1 - (value - min) / (max - min)) x 0.5 + 0.5, so the threshold
// runs from 1 at the lowest setting to 0.5 at the highest; 0.6 at the default 80 of 0 .. 100. A
// range without extent answers 1 (nothing above the threshold but white).
float bloom_option_factor(const states::Thresholds& thresholds);

// "kernel_glowReveresedEdges" (inverted), then a FastBlur of `radius` on the destination in place.
class FilmBloomInverseMask : public Kernel {
 public:
  FilmBloomInverseMask(cl_command_queue command_queue, float radius, const std::shared_ptr<TextureHolder>& source = {},
                       const std::shared_ptr<TextureHolder>& destination = {});
  ~FilmBloomInverseMask() override;

  using Kernel::process;
  void process() override;
  // The same mask left at the blur's reduced resolution, which it returns (the destination holds the
  // unblurred inverse): sampled at the destination's size it is what process() leaves there. Empty
  // without a source or a destination.
  std::shared_ptr<TextureHolder> process_reduced();
  // Binds is_inverse = true.
  void setup(CommandEncoder& encoder) override;

  float get_radius() const { return radius_; }

 private:
  float radius_;
};

class FilmBloomEmitterKernel : public Kernel {
 public:
  struct Options {
    float threshold_level = 0.0f;
    float diffusion_size = 0.0f;
    float brightness = 0.0f;
    float inverse_radius = 0.0f;
    float falloff = 0.0f;
  };

  // threshold level = bloom_option_factor(thresholds); diffusion size = the record's diffusion size;
  // brightness = remapped brightness_amplify; inverse radius = inverse_mask.edge_radius x diffusion
  // size; falloff remapped. 0.6 / 8.4 / 0.55 / 268.8 / 0.3 at the defaults.
  static Options make_options(const states::Bloom& bloom);

  // "kernel_glowUpperThreshold"; the brightness and inverse-mask kernels are made here too.
  FilmBloomEmitterKernel(cl_command_queue command_queue, const Options& options,
                         const std::shared_ptr<TextureHolder>& source = {},
                         const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                         const std::string& library_path = {});
  ~FilmBloomEmitterKernel() override;

  using Kernel::process;
  // Threshold S -> D; inverse mask D -> inverse texture; FastBlur of the diffusion size on D;
  // brightness 2^(brightness x 2.5) on D; D times the luma of the inverse texture. The blurs stay at
  // their reduced resolutions and one last kernel ("kernel_glowBrightnessInverseMask") samples
  // both at D's size. When both blurs reduce by more than 2, their bilinear reductions threshold
  // (and invert) the texels of S they read ("kernel_glowUpperThresholdReduced"), and the threshold
  // and the inverse mask at D's size are not made. Nothing happens without a source or a destination.
  void process() override;
  // Whether process() reads its source through the texels alone (set_source_texels): both blurs
  // work at a reduced resolution, and their reductions threshold the texels they read.
  static bool reads_source_texels_only(const Options& options);
  // Binds upper = threshold level, falloff.
  void setup(CommandEncoder& encoder) override;

  const Options& get_options() const { return options_; }
  // Made from the source's description, remade when that description changes.
  std::shared_ptr<TextureHolder> get_inverse_texture() const { return inverse_texture_; }
  // The brightness kernel's level: brightness x 2.5 (1.375 at the defaults, a gain of about 2.594).
  float brightness_level() const;
  // The source's texels as four floats each, row by row, when the caller holds them already (the
  // reductions read them instead of loading the source); empty loads the source when needed.
  void set_source_texels(const std::shared_ptr<MemoryHolder>& texels) { source_texels_ = texels; }
  // A buffer of four floats for each texel of the destination that the last pass also fills with
  // the texels it writes, as the destination holds them (rounded to half floats when
  // `half_texels`), for the passes that read the emitted glow again; empty writes the image alone.
  // Without `write_destination` the last pass fills the buffer alone and leaves the destination's
  // texels as they were.
  void set_destination_texels(const std::shared_ptr<MemoryHolder>& texels, bool half_texels,
                              bool write_destination = true) {
    destination_texels_ = texels;
    half_destination_texels_ = half_texels;
    write_destination_ = write_destination;
  }

 private:
  // The blur of the thresholded source (inverted when `inverse` is set) left at the blur's work size,
  // the reduction from the source's texels made by one kernel that thresholds the texels it reads.
  std::shared_ptr<TextureHolder> threshold_reduced(FastBlur& blur, const MemoryHolder& texels, bool inverse);

  Options options_;
  std::shared_ptr<TextureHolder> inverse_texture_;
  std::shared_ptr<MemoryHolder> source_texels_;
  std::shared_ptr<MemoryHolder> destination_texels_;
  bool half_destination_texels_ = false;
  bool write_destination_ = true;
};

class FilmBloomKernel : public ResampleKernel, public OverscanMask {
 public:
  FilmBloomKernel(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~FilmBloomKernel() override;

  // Copies the State (the film chain calls it on every update).
  void set_state(const State& state);
  // The overscan mask the blender multiplies the glow by; empty means no mask.
  void set_overscan_texture(const std::shared_ptr<TextureHolder>& texture);

  using Kernel::process;
  // The steps above. Nothing happens without a source or a final destination. The working textures
  // W0 (image; later the edge-weighted glow, at the wide blur's reduced size when it has one), W1 (blurred glow, at the blur's reduced resolution
  // when the final destination has the working size), W2 (edges, as the detector leaves them), W3
  // (emitted glow) are made per call and dropped at its end, also when a step throws.
  void process() override;
  // The final destination.
  std::shared_ptr<TextureHolder> get_destination() const override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  // Stores the final destination; the Kernel's own destination stays the working texture W0.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  const State& get_state() const { return state_; }
  std::shared_ptr<TextureHolder> get_overscan_texture() const { return overscan_texture_; }
  // With `half_colours` the blender rounds the glow's colours to half floats before it adds the
  // image (outside the mask view), as a half-float texture of the glow alone would have held them.
  void set_half_colours(bool half_colours) { half_colours_ = half_colours; }

 private:
  void drop_working_textures();
  // The box average of the resample kernel, from the source read once into a buffer
  // ("kernel_glowLoad", "kernel_glowBoxAverageKeepRow8"); answers the destination's texels, four
  // floats each, for the passes that read it again, and leaves the source's in `source_texels`.
  // Without `write_destination` the texels alone are made, for passes that read no other.
  std::shared_ptr<MemoryHolder> box_average(TextureHolder& source, TextureHolder& destination,
                                            std::shared_ptr<MemoryHolder>& source_texels, bool write_destination);

  State state_;
  std::shared_ptr<TextureHolder> final_destination_;
  std::shared_ptr<TextureHolder> image_;
  std::shared_ptr<TextureHolder> blurred_;
  std::shared_ptr<TextureHolder> edges_;
  std::shared_ptr<TextureHolder> emitted_;
  std::shared_ptr<TextureHolder> overscan_texture_;
  // The 1 x 1 "no mask" texture, made by the first process() without an overscan mask.
  std::shared_ptr<TextureHolder> no_mask_;
  std::shared_ptr<Kernel> mask_blender_;
  bool half_colours_ = false;
};

}  // namespace korvesta
