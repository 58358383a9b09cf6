#pragma once

// OverscanAssembler: for one frame, the gate layer that the overscan pass lays over the picture: a
// gate frame cut into its four border pieces and the two perforation strips of the frame, taken from
// the process-wide gate cache and drawn into one texture, with the perforation mask beside it.

#include <memory>

#include "korvesta/framework/overscan/GateTable.h"
#include "korvesta/base/shared/OverscanParams.h"
#include "korvesta/framework/state/Frame.h"
#include "korvesta/framework/state/Overscan.h"

namespace korvesta {

class GateCache;
class TextureHolder;

// The argument record the assembler launches with: the strip sides of the gate (exchanged for a
// flipped film, both off with the perforation mode OFF), the exposure plus the gate's offset, and
// where the mirrored right strip starts.
overscan_params_t overscan_assembly_params(const OverscanBundleDefinition& gate, const states::Overscan& overscan,
                                           std::uint64_t right_strip_width, std::uint64_t frame_width);

class OverscanAssembler {
 public:
  struct GateLayer {
    std::shared_ptr<TextureHolder> texture;
    std::shared_ptr<TextureHolder> mask;
  };

  // `texture` gives the queue and the target size; `frame` picks the images.
  OverscanAssembler(const std::shared_ptr<TextureHolder>& texture,
                    const std::shared_ptr<const OverscanBundleDefinition>& gate, const states::Overscan& overscan,
                    const states::Frame& frame);

  // Empty when a frame piece or a strip is missing (a gate image that cannot be made, a render too
  // small for the pieces).
  std::shared_ptr<GateLayer> assemble() const;
  // The same on another cache (tests).
  std::shared_ptr<GateLayer> assemble(GateCache& cache) const;

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::shared_ptr<const OverscanBundleDefinition> gate_;
  states::Overscan overscan_;
  states::Frame frame_;
};

}  // namespace korvesta
