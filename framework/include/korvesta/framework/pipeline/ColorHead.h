#pragma once

// ColorHeadKernel: the colour head of an enlarger ("kernel_color_head"). Yellow, magenta and cyan
// filter amounts shift the colours, the input's lightness can be held, shadows, midtones and
// highlights are toned separately (split toning), and the result is laid over the input by the
// blend mode and opacity, only inside the overscan mask when one is set.
//
// Without a mask the pass binds a 1 x 1 placeholder, which the kernel ignores; it is made by the
// first process() that needs it (setup only binds: it runs under the GPU lock).

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class ColorHeadKernel : public Kernel {
 public:
  ColorHeadKernel(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~ColorHeadKernel() override;

  void set_state(const State& state);

  // The overscan pass's mask (empty: no mask). A texture of width or height 1 is ignored.
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

  using Kernel::process;
  // One launch of ceil(width / 8) x height work items, each colouring eight texels of a row.
  void process() override;
  // 2 mask, 3 yellow, 4 magenta, 5 cyan, 6 compensation (1), 7 preserve exposure, 8 to 10 the
  // shadows, midtones and highlights tones (0 while toning is off), 11 opacity, 12 blend mode
  // (KRVS_Color with preserve_density, else KRVS_Normal).
  void setup(CommandEncoder& encoder) override;

  const State& get_state() const { return state_; }

 private:
  State state_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<TextureHolder> placeholder_mask_;
};

}  // namespace korvesta
