/*
 * Blends the source with a second texture at the opacity held in the state, either as a launch of
 * its own through setup() or as one stage of a PointwiseChainKernel through append_to().
 */
#include "korvesta/framework/pipeline/OutputBlend.h"

#include "korvesta/framework/pipeline/PointwiseChain.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

OutputBlendKernel::OutputBlendKernel(cl_command_queue command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& blend_source,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_output_blend", source, destination, wait_until_completed, library_path),
      state_(state),
      blend_source_(blend_source) {}

OutputBlendKernel::~OutputBlendKernel() = default;

float OutputBlendKernel::opacity() const { return state_.output.opacity.remap_value(false); }

void OutputBlendKernel::setup(CommandEncoder& encoder) {
  // Without a blend source the source itself takes the slot, so argument 2 is bound in either
  // case.
  const auto& blend_source = blend_source_ ? blend_source_ : get_source();
  encoder.set(*blend_source, 2);
  encoder.set(opacity(), 3);
}

// A false result means the chain is unchanged, so the caller still has to run this kernel by
// itself.
bool OutputBlendKernel::append_to(PointwiseChainKernel& chain) const {
  return blend_source_ && chain.add_output_blend(blend_source_, opacity());
}

}  // namespace korvesta
