#pragma once

// OutputBlendKernel: the first pass of the post chain. Mixes the unprocessed image (the blend source)
// back into the processed film look by the output opacity: 100 shows the full effect, 0 the untouched
// source. The alpha is always the blend source's.

#include <CL/cl.h>

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class OutputBlendKernel : public Kernel, public PointwisePass {
 public:
  OutputBlendKernel(cl_command_queue command_queue, const State& state,
                    const std::shared_ptr<TextureHolder>& blend_source,
                    const std::shared_ptr<TextureHolder>& source = {},
                    const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                    const std::string& library_path = {});
  ~OutputBlendKernel() override;

  void set_state(const State& state) { state_ = state; }
  void set_blend_source(const std::shared_ptr<TextureHolder>& blend_source) { blend_source_ = blend_source; }
  const std::shared_ptr<TextureHolder>& get_blend_source() const { return blend_source_; }

  // The output opacity as a factor: the stored value / 100, not clamped.
  float opacity() const;

  // Binds the blend source (2) and the opacity (3). Without a blend source the processed image
  // stands in for it, so the pass copies its input instead of reading an unbound image.
  void setup(CommandEncoder& encoder) override;
  // The blend as a stage of a pointwise chain; false without a blend source (the pass would then
  // mix its own input, which a chain does not keep).
  bool append_to(PointwiseChainKernel& chain) const override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> blend_source_;
};

}  // namespace korvesta
