#pragma once

// GateWeaveKernel: the unsteadiness of film in a projector gate. The time-curve holder writes this
// frame's scale, shift and angle into the gate-weave record; the pass applies them: each frame is
// scaled, rotated about its centre and shifted. The weave reads a copy of the source, so source and
// destination may be one texture. The destination first receives the source itself, so pixels the
// moved frame leaves uncovered show the unmoved frame, never undefined memory.

#include <CL/cl.h>

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class GateWeaveKernel : public Kernel {
 public:
  GateWeaveKernel(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~GateWeaveKernel() override;

  void set_state(const State& state) { state_ = state; }

  using Kernel::process;
  // Launches "kernel_gate_weave" from the source into the destination; a source that is the
  // destination, or of another size, is first copied into a scratch texture of the destination's
  // size, which the launch reads instead.
  void process() override;

 private:
  State state_;
};

}  // namespace korvesta
