#pragma once

// OverscanKernel: the pass that shows the picture as a scanned frame of film. It shrinks and shifts
// the picture into the picture area of the selected gate, applies the vignette inside that area,
// lays the gate frame and its perforation strips over it and publishes the perforation mask through
// its OverscanMask part (set_mask, then each listener once, in order). When the overscan is off, the
// gate is unknown or no gate layer can be made, it runs the vignette alone (when enabled) or copies,
// and publishes nothing: the consumers keep the earlier mask.
//
// Horizontal film is worked on a quarter turn and turned back, so the output keeps the frame's
// orientation and the strips lie along the top and bottom edges.

#include <memory>
#include <optional>
#include <string>

#include "korvesta/framework/overscan/OverscanMask.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

struct OverscanBundleDefinition;

// Where the pass puts the picture: zoom about the frame centre, then its centre moved to
// (0.5 + x, 0.5 + y) of the frame. `work` is the frame worked on (turned for horizontal film),
// `picture` the gate's picture area.
struct OverscanPlacement {
  float x = 0.0f;
  float y = 0.0f;
  float zoom = 1.0f;
  // The user's offsets as applied (exchanged for horizontal film).
  float offset_x = 0.0f;
  float offset_y = 0.0f;
};
OverscanPlacement overscan_placement(const OverscanBundleDefinition& gate, const states::Overscan& overscan,
                                     const TextureDesc& work, const TextureDesc& picture);

class OverscanKernel : public PassKernel, public OverscanMask {
 public:
  // Origin and size of the part of the full frame that the source shows, as fractions of the frame.
  struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
  };

  OverscanKernel(cl_command_queue command_queue, const State& state,
                 const std::shared_ptr<TextureHolder>& source = {},
                 const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                 const std::string& library_path = {});
  ~OverscanKernel() override;

  void set_state(const State& state);
  const State& get_state() const { return state_; }

  using PassKernel::process;
  void process() override;
  // The pass over a source that shows only `viewport` of the frame (none: the whole frame).
  void process_viewport(const std::optional<Viewport>& viewport);
  // Publishes the mask the pass would publish over `source` (of the frame's size), without drawing
  // the picture: the mask depends on the gate, the frame and the size only. Writes no destination
  // and keeps no texture of the source. The gate layer and the mask it made are kept for the next
  // pass only: a pass under the same settings over a frame of that size draws the picture with them
  // instead of assembling the layer again; any next pass lets them go.
  void publish_mask(const std::shared_ptr<TextureHolder>& source);

 private:
  // What publish_mask made for the pass that follows it.
  struct Published {
    std::uint64_t generation = 0;
    TextureDesc work;  // the working texture's description the layer was fitted to
    std::shared_ptr<TextureHolder> layer;
    std::shared_ptr<TextureHolder> mask;
  };

  void fallback();
  // The pass; without `picture` only the mask is made and published.
  void run(const std::optional<Viewport>& viewport, bool picture);

  State state_;
  std::uint64_t generation_ = 0;  // counts set_state calls
  std::optional<Published> published_;
};

}  // namespace korvesta
