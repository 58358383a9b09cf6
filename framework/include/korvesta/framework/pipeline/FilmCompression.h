#pragma once

// FilmCompression: the film's highlight roll-off ("kernel_korvesta_film_compression"). Bright areas
// are pushed through a power curve toward a white point and blended back by a bell-shaped highlights
// weight, keeping the colours (normal blend) or only the lightness (luminosity blend) by the colour
// density. The output alpha is 1.

#include <memory>
#include <string>

#include "korvesta/framework/pipeline/PointwisePass.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class FilmCompression : public Kernel, public PointwisePass {
 public:
  FilmCompression(cl_command_queue command_queue, const State& state,
                  const std::shared_ptr<TextureHolder>& source = {},
                  const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                  const std::string& library_path = {});
  ~FilmCompression() override;

  // Copies the State's film_compression record.
  void set_state(const State& state);

  // 2 highlights tone (remapped impact), 3 highlights threshold (remapped range), 4 white point
  // (value / 100), 5 preserve saturation (remapped colour density).
  void setup(CommandEncoder& encoder) override;
  // The pass as a stage of a pointwise chain, with the values setup binds.
  bool append_to(PointwiseChainKernel& chain) const override;

  const states::FilmCompression& get_record() const { return record_; }

 private:
  states::FilmCompression record_;
};

}  // namespace korvesta
