#include "korvesta/ofx/grain/FilmRun.h"

#include "korvesta/framework/pipeline/Film.h"

namespace korvesta::ofx {

void run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
  processor::Film film(queue, state, false, nullptr, nullptr, nullptr, "", processor::default_wait_until_completed,
                       "");
  film.set_source(source);
  film.set_destination(destination);
  film.process();
}

}  // namespace korvesta::ofx
