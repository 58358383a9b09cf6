#include "korvesta/ofx/grain/FilmRun.h"

#include <stdexcept>
#include <string>

#include "korvesta/gpu/Texture.h"

#if __has_include("korvesta/framework/pipeline/Film.h")
#include "korvesta/framework/pipeline/Film.h"
#define KORVESTA_HAVE_FILM_FILTER 1
#endif

namespace korvesta::ofx {

void run_film_filter(cl_command_queue queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
#ifdef KORVESTA_HAVE_FILM_FILTER
  auto film = std::make_shared<processor::Film>(queue, state, false, nullptr, nullptr, nullptr, "",
                                                processor::default_wait_until_completed, "");
  film->set_source(source);
  film->set_destination(destination);
  film->process();
#else
  (void)state;
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {static_cast<std::size_t>(source->get_width()),
                                 static_cast<std::size_t>(source->get_height()), 1};
  const cl_int status =
      clEnqueueCopyImage(queue, source->get_memory(), destination->get_memory(), origin, origin, region, 0, nullptr,
                         nullptr);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("texture copy failed: error " + std::to_string(status));
  }
#endif
}

}  // namespace korvesta::ofx
