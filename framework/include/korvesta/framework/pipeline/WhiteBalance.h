#pragma once

// WBKernel: the white-balance pass of the input stage ("kernel_white_balance"). Shifts the white
// point by the input record's temperature and tint (both mapped to [-0.8, 0.8]) through a von Kries
// scaling in LMS; the result is clamped to [0, 1].

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class WBKernel : public Kernel, public PointwisePass {
 public:
  WBKernel(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source = {},
           const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
           const std::string& library_path = {});
  ~WBKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // Binds 2 temperature, 3 tint (mapped values).
  void setup(CommandEncoder& encoder) override;
  // The white balance as a stage of a pointwise chain, with the values setup binds.
  bool append_to(PointwiseChainKernel& chain) const override;

 private:
  State state_;
};

}  // namespace korvesta
