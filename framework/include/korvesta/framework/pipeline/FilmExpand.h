#pragma once

// FilmExpandKernel: stretches the tonal range between the expand record's black and white points
// to [0, 1], blended over the input in normal or luminosity mode ("kernel_film_expand"). Black and
// white points that meet give a hard threshold at the black point, never a division by zero.

#include <memory>
#include <string>

#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"

namespace korvesta {

class FilmExpandKernel : public Kernel {
 public:
  FilmExpandKernel(cl_command_queue command_queue, const State& state,
                   const std::shared_ptr<TextureHolder>& source = {},
                   const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
                   const std::string& library_path = {});
  ~FilmExpandKernel() override;

  void set_state(const State& state);

  // 2 black point (blacks / 100), 3 white point (whites / 100), 4 impact, 5 mode as a
  // KRVS_BlendingMode (normal 0, luma 1 = luminosity).
  void setup(CommandEncoder& encoder) override;

  const State& get_state() const { return state_; }

 private:
  State state_;
};

}  // namespace korvesta
