#pragma once

// FilmSaturationKernel: the print stage's saturation ("kernel_film_saturation"). The input is laid
// over its YCbCr grey by the remapped saturation: 1 keeps the colour, 0 gives the grey, in between
// grey + saturation^2 (input - grey). The output alpha is 1.

#include <memory>
#include <string>

#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class FilmSaturationKernel : public Kernel, public PointwisePass {
 public:
  FilmSaturationKernel(cl_command_queue command_queue, const State& state,
                       const std::shared_ptr<TextureHolder>& source = {},
                       const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                       const std::string& library_path = {});
  ~FilmSaturationKernel() override;

  void set_state(const State& state);

  // 2 level (0: the base is the grey), 3 remapped print_options.saturation.
  void setup(CommandEncoder& encoder) override;
  // The pass as a stage of a pointwise chain, with the values setup binds.
  bool append_to(PointwiseChainKernel& chain) const override;

  const State& get_state() const { return state_; }

 private:
  State state_;
};

}  // namespace korvesta
