#pragma once

// BlurKernel: the per-channel blur of the blur record. Each colour channel is blurred by its own
// radius with FastBlur (channels that share a radius share one blur), then "kernel_blur_channels"
// takes red, green and blue from their blurred copies and alpha, unblurred, from the source. A radius is given in pixels of the
// full frame at render scale 1, so a proxy render blurs its smaller frame alike.

#include <array>
#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class BlurKernel : public Kernel {
 public:
  BlurKernel(cl_command_queue command_queue, const State& state, const std::shared_ptr<TextureHolder>& source = {},
             const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
             const std::string& library_path = {});
  ~BlurKernel() override;

  void set_state(const State& state);

  // The red, green and blue radii in pixels of the rendered image.
  std::array<float, 3> pixel_radii() const;

  using Kernel::process;
  void process() override;
  // 2, 3, 4: the blurred copies that give red, green and blue.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::array<std::shared_ptr<TextureHolder>, 3> blurred_;
};

}  // namespace korvesta
