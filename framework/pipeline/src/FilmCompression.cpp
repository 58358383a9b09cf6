/*
 * Feeds four film compression settings to the GPU, either as arguments of its own kernel or as a
 * step appended to a pointwise chain, both reading the record last taken from the state.
 */
#include "korvesta/framework/pipeline/FilmCompression.h"

#include "korvesta/framework/pipeline/PointwiseChain.h"

namespace korvesta {

FilmCompression::FilmCompression(cl_command_queue command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_korvesta_film_compression", source, destination, wait_until_completed,
             library_path),
      record_(state.film_compression) {}

FilmCompression::~FilmCompression() = default;

void FilmCompression::set_state(const State& state) { record_ = state.film_compression; }

// Slots must match the OpenCL kernel's parameter order; this method fills 2 to 5 only.
void FilmCompression::setup(CommandEncoder& encoder) {
  // The white point is stored in percent of the white level.
  encoder.set(record_.impact.remap_value(), 2);
  encoder.set(record_.range.remap_value(), 3);
  // A stored 150 is bound as 1.5, without the remap_value() the other three go through.
  encoder.set(record_.white_point.value / 100.0f, 4);
  encoder.set(record_.color_density.remap_value(), 5);
}

// Keep these values and their conversions in step with setup(), or the chained and standalone
// paths get different inputs.
bool FilmCompression::append_to(PointwiseChainKernel& chain) const {
  return chain.add_film_compression(record_.impact.remap_value(), record_.range.remap_value(),
                                    record_.white_point.value / 100.0f, record_.color_density.remap_value());
}

}  // namespace korvesta
