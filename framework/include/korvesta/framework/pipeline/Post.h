#pragma once

// processor::Post: the second chain of the film filter, run on the finished film look. In order:
// the output blend (mixes the unprocessed image back in by the output opacity), the gate weave,
// then the two monitor views, false colours and clipping colours, wrapped in an input and an output
// colour transform of their own so that they see the image in the pipeline's working colours, and
// last the colour checker's reference chart over the whole frame.
// Built, updated once and run once per render call.

#include <CL/cl.h>

#include <memory>
#include <string>

#include "korvesta/framework/pipeline/Chain.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {

class OutputBlendKernel;
class GateWeaveKernel;
class StreamTransform;
class FalseColorsKernel;
class ClippingColorsKernel;
class ColorCheckerKernel;

namespace processor {

class Post : public Chain {
 public:
  struct Passes {
    std::shared_ptr<OutputBlendKernel> output_blend;
    std::shared_ptr<GateWeaveKernel> gate_weave;
    std::shared_ptr<StreamTransform> input_transform;
    std::shared_ptr<StreamTransform> output_transform;
    std::shared_ptr<FalseColorsKernel> false_colors;
    std::shared_ptr<ClippingColorsKernel> clipping_colors;
    std::shared_ptr<ColorCheckerKernel> color_checker;
  };

  // `blend_source` is the image the output blend mixes back in; `reserved_text` has no effect.
  Post(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
       const std::string& reserved_text, bool wait_until_completed, const std::string& library_path);
  ~Post() override;

  // Pushes the State into the passes and sets their enabled flags. The colour transforms run while
  // either monitor view is on.
  void update(const State& state);

  const Passes& passes() const { return passes_; }

 private:
  Passes passes_;
};

}  // namespace processor
}  // namespace korvesta
