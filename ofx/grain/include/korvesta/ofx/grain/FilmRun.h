#pragma once

// Runs the film filter of a State from one texture into another on a queue.

#include <CL/cl.h>

#include <memory>

#include "korvesta/framework/state/State.h"

namespace korvesta {
class TextureHolder;
}  // namespace korvesta

namespace korvesta::ofx {

// Throws std::runtime_error or texture::memory_exception.
void run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination);

}  // namespace korvesta::ofx
