#pragma once

// Runs the film filter of a State from one texture into another on a queue.

#include <CL/cl.h>

#include <memory>
#include <mutex>

#include "korvesta/framework/pipeline/Film.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {
class TextureHolder;
}  // namespace korvesta

namespace korvesta::ofx {

// The film filter one effect instance keeps between its renders. A render that finds it in use
// (another render of the instance runs at the same time) builds a filter of its own for the frame.
struct FilmSlot {
  std::mutex mutex;
  processor::KeptFilm film;
};

// The texture a film filter rendered into. When it shares memory with the grain pass of the slot's
// filter, `slot` holds the slot's mutex, so that no other render runs that filter before the frame
// is read out of the texture; drop `texture`, then `slot`, when the frame is read.
struct FilmOutput {
  std::shared_ptr<TextureHolder> texture;
  std::unique_lock<std::mutex> slot;
};

// Runs the film filter of `state` from `source` into a texture of the source's description: with a
// slot, the slot's filter when it is free (into memory of its grain pass where it can), else a
// filter built for this call (into a texture of the frame pool). Throws std::runtime_error or
// texture::memory_exception; a kept filter is dropped when its frame fails. With `refill`, the
// filter may overwrite `source` to spare a frame of working memory (FusedRun.h).
FilmOutput run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                           FilmSlot* slot = nullptr, const processor::SourceRefill& refill = {});

}  // namespace korvesta::ofx
