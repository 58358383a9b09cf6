#include "korvesta/ofx/grain/FilmRun.h"

namespace korvesta::ofx {

namespace {

void run(processor::Film& film, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination) {
  film.set_source(source);
  film.set_destination(destination);
  film.process();
}

}  // namespace

void run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, FilmSlot* slot) {
  std::unique_lock<std::mutex> lock;
  if (slot != nullptr) {
    lock = std::unique_lock(slot->mutex, std::try_to_lock);
  }
  if (!lock.owns_lock()) {
    processor::Film film(queue, state, false, nullptr, nullptr, nullptr, "", processor::default_wait_until_completed,
                         "");
    run(film, source, destination);
    return;
  }
  processor::Film& film = slot->film.get(queue, state);
  try {
    run(film, source, destination);
  } catch (...) {
    slot->film.reset();
    throw;
  }
  film.release_textures();
}

}  // namespace korvesta::ofx
