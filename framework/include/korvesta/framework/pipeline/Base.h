#pragma once

// processor::Base: the first chain of the film filter, the film look. Which passes exist and in
// which order is decided at construction from the `include` flags of the State's records; which of
// them run from its `enabled` flags, in update(). For a State that includes every record the order
// is: input transform, source boost, camera profile, chromatic-aberration reduction, white balance,
// film compression, halation-and-bloom mixer (or halation, or bloom), vignette, overscan, film
// grain, scan grain, film print, film normalize, film profile, print profile, cineon transform,
// film expand, blur, colour head, film damage, film saturation, output transform.
//
// The film-damage pass is not part of this build: when its record is included, the chain leaves it
// out and logs one line. While the overscan pass runs, it applies the vignette inside the gate and
// the vignette pass stays off.

#include <CL/cl.h>

#include <memory>
#include <string>

#include "korvesta/framework/pipeline/Chain.h"
#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {

class OverscanMask;
class StreamTransform;
class SourceBoost;
class FilmCompression;
class CameraProfileKernel;
class CAReductionKernel;
class WBKernel;
class FilmGrainKernel;
class ScanGrainKernel;
class HalationKernel;
class FilmBloomKernel;
class HalationBloomMixer;
class FilmNormalizeKernel;
class FilmProfileKernel;
class FilmPrintProfileKernel;
class FilmExpandKernel;
class BlurKernel;
class FilmSaturationKernel;
class FilmPrintKernel;
class ColorHeadKernel;
class VignetteKernel;
class OverscanKernel;
class FilmDamageKernel;

namespace processor {

// The print stage's log space, "cineon_print_log" / "Cineon Film Log": no curve, identity matrices,
// the cineon tables (forward 7, inverse 8). Made on first use, shared by every render.
const KRVS_StreamSpace& cineon_print_log_space();

class Base : public Chain {
 public:
  struct Passes {
    std::shared_ptr<StreamTransform> input_transform;
    std::shared_ptr<StreamTransform> output_transform;
    std::shared_ptr<StreamTransform> cineon_transform;
    std::shared_ptr<SourceBoost> source_boost_kernel;
    std::shared_ptr<FilmCompression> film_compression_kernel;
    std::shared_ptr<CameraProfileKernel> camera_profile_kernel;
    std::shared_ptr<CAReductionKernel> ca_reduction_kernel;
    std::shared_ptr<WBKernel> white_balance_kernel;
    std::shared_ptr<FilmGrainKernel> film_grain_kernel;
    std::shared_ptr<ScanGrainKernel> scan_grain_kernel;
    std::shared_ptr<HalationKernel> halation_kernel;
    std::shared_ptr<FilmBloomKernel> bloom_kernel;
    std::shared_ptr<HalationBloomMixer> halation_bloom_mixer;
    std::shared_ptr<FilmNormalizeKernel> film_normalize_kernel;
    std::shared_ptr<FilmProfileKernel> film_profile_kernel;
    std::shared_ptr<FilmPrintProfileKernel> print_profile_kernel;
    std::shared_ptr<FilmExpandKernel> film_expand_kernel;
    std::shared_ptr<BlurKernel> blur_kernel;
    std::shared_ptr<FilmSaturationKernel> film_saturation_kernel;
    std::shared_ptr<FilmPrintKernel> film_print_kernel;
    std::shared_ptr<ColorHeadKernel> color_head_kernel;
    std::shared_ptr<VignetteKernel> vignette_kernel;
    std::shared_ptr<OverscanKernel> overscan_kernel;
    std::shared_ptr<FilmDamageKernel> film_damage_kernel;
  };

  // `reserved` has no effect.
  Base(cl_command_queue command_queue, const State& state, bool reserved,
       const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
       bool wait_until_completed, const std::string& library_path);
  ~Base() override;

  // Pushes the State into the passes and sets every item's enabled flag.
  void update(const State& state);
  // The chain run. The glow passes sit before the overscan pass but mask with its gate: when one of
  // them runs with the overscan on, the overscan pass first publishes this frame's mask, so that a
  // frame never takes the gate of the frame rendered before it.
  void process(bool in_place) override;
  // That first publication alone, from `source`; nothing unless a glow runs with the overscan on.
  void publish_frame_mask(const std::shared_ptr<TextureHolder>& source);
  // The mask the masked passes use while the overscan pass is off.
  void set_external_mask(const std::shared_ptr<TextureHolder>& mask) { external_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_external_mask() const { return external_mask_; }

  // Registers the listeners that hand a newly published overscan mask to the mixer, halation,
  // bloom, film grain and colour head passes that exist. The overscan pass calls them.
  void attach_overscan_mask(OverscanMask& publisher);

  const Passes& passes() const { return passes_; }

 private:
  Passes passes_;
  std::shared_ptr<TextureHolder> external_mask_;
  bool overscan_on_ = false;
  bool glows_on_ = false;
};

}  // namespace processor
}  // namespace korvesta
