/*
 * Feeds the remapped temperature and tint of a state to the white balance kernel, either as
 * arguments of its own launch or as a step of a pointwise chain.
 */
#include "korvesta/framework/pipeline/WhiteBalance.h"

#include "korvesta/framework/pipeline/PointwiseChain.h"

namespace korvesta {

WBKernel::WBKernel(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_white_balance", source, destination, wait_until_completed, library_path),
      state_(state) {}

WBKernel::~WBKernel() = default;

void WBKernel::setup(CommandEncoder& encoder) {
  const auto& wb = state_.input.wb;
  encoder.set(wb.temperature.remap_value(), 2);
  encoder.set(wb.tint.remap_value(), 3);
}

// Must pass the same remapped values in the same order as setup(), or the chained and separate
// runs would differ. The chain's answer is returned unchanged.
bool WBKernel::append_to(PointwiseChainKernel& chain) const {
  const auto& wb = state_.input.wb;
  return chain.add_white_balance(wb.temperature.remap_value(), wb.tint.remap_value());
}

}  // namespace korvesta
