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

// With a slot, the slot's filter when it is free; else a filter built for this call. Throws
// std::runtime_error or texture::memory_exception; a kept filter is dropped when its frame fails.
void run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, FilmSlot* slot = nullptr);

}  // namespace korvesta::ofx
