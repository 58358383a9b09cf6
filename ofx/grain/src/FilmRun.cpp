#include "korvesta/ofx/grain/FilmRun.h"

#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta::ofx {

namespace {

void run(processor::Film& film, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, const processor::SourceRefill& refill) {
  film.set_source(source);
  film.set_destination(destination);
  // The refill reaches the caller's upload, which lives only for this render.
  film.set_source_refill(refill);
  try {
    film.process();
  } catch (...) {
    film.set_source_refill({});
    throw;
  }
  film.set_source_refill({});
}

// The film filter writes every texel of its destination, so a reused texture of the last frame of
// this size serves as well as a new one.
std::shared_ptr<TextureHolder> pooled_destination(cl_command_queue queue, const std::shared_ptr<TextureHolder>& source) {
  return frame_pool::texture(queue, source->get_desc());
}

}  // namespace

FilmOutput run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                           FilmSlot* slot, const processor::SourceRefill& refill) {
  FilmOutput output;
  if (slot != nullptr) {
    output.slot = std::unique_lock(slot->mutex, std::try_to_lock);
  }
  if (!output.slot.owns_lock()) {
    processor::Film film(queue, state, false, nullptr, nullptr, nullptr, "", processor::default_wait_until_completed,
                         "");
    output.texture = pooled_destination(queue, source);
    run(film, source, output.texture, refill);
    return output;
  }
  processor::Film& film = slot->film.get(queue, state);
  try {
    output.texture = film.output_texture(source->get_desc());
    const bool shares = output.texture != nullptr;
    if (!shares) {
      output.texture = pooled_destination(queue, source);
    }
    run(film, source, output.texture, refill);
    film.release_textures();
    if (!shares) {
      output.slot = {};
    }
  } catch (...) {
    slot->film.reset();
    throw;
  }
  return output;
}

}  // namespace korvesta::ofx
