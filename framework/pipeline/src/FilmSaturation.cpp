/*
 * Runs the film saturation pass, either as a launch of its own or as a stage of a pointwise chain.
 * Both ways read the saturation from the state last set.
 */
#include "korvesta/framework/pipeline/FilmSaturation.h"

#include "korvesta/framework/pipeline/PointwiseChain.h"

namespace korvesta {

namespace {

// The share of the input colour in the base the input is laid over: 0, the plain grey.
constexpr float grey_level = 0.0f;

}  // namespace

FilmSaturationKernel::FilmSaturationKernel(cl_command_queue command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::set_state(const State& state) { state_ = state; }

// Arguments 2 and 3 carry the same two values as append_to(); change them together, or the image
// would depend on whether the pass was fused.
void FilmSaturationKernel::setup(CommandEncoder& encoder) {
  encoder.set(grey_level, 2);
  encoder.set(state_.print_options.saturation.remap_value(), 3);
}

// The chain's answer is handed back, so a caller can tell when the pass was not taken and has to
// run alone.
bool FilmSaturationKernel::append_to(PointwiseChainKernel& chain) const {
  return chain.add_film_saturation(grey_level, state_.print_options.saturation.remap_value());
}

}  // namespace korvesta
