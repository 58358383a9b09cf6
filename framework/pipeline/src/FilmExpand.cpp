#include "korvesta/framework/pipeline/FilmExpand.h"

#include "korvesta/base/shared/BlendingMode.h"

namespace korvesta {

FilmExpandKernel::FilmExpandKernel(cl_command_queue command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, "kernel_film_expand", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::set_state(const State& state) { state_ = state; }

void FilmExpandKernel::setup(CommandEncoder& encoder) {
  const states::Expand& expand = state_.expand;
  // Black and white points are stored in percent of the white level. The colour modes are the
  // blend modes of the same number: normal 0 is KRVS_Normal, luma 1 is KRVS_Luminosity.
  encoder.set(expand.blacks.value / 100.0f, 2);
  encoder.set(expand.whites.value / 100.0f, 3);
  encoder.set(expand.value.impact, 4);
  encoder.set(static_cast<std::int32_t>(expand.value.mode), 5);
}

}  // namespace korvesta
