/*
 * Runs the film look as two chained filters, the base chain and then the post chain, and can keep
 * the built filter from frame to frame. Film::process() first offers the frame to a fused run that
 * spans both chains and falls back to running them one after the other. KeptFilm decides between
 * updating the existing Film and building a new one by comparing the command queue and a
 * FilmShape, a summary of the include flags and grain canvas size.
 */
#include "korvesta/framework/pipeline/Film.h"

#include "korvesta/framework/pipeline/FilmGrain.h"
#include "korvesta/framework/pipeline/Base.h"
#include "korvesta/framework/pipeline/FusedRun.h"
#include "korvesta/framework/pipeline/OutputBlend.h"
#include "korvesta/framework/pipeline/Post.h"

namespace korvesta::processor {

Film::Film(cl_command_queue command_queue, const State& state, bool reserved,
           const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
           const std::shared_ptr<TextureHolder>& external_mask, const std::string& reserved_text,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  base_ = std::make_shared<Base>(command_queue, state, reserved, source, destination, wait_until_completed,
                                 library_path);
  post_ = std::make_shared<Post>(command_queue, state, source, source, destination, reserved_text,
                                 wait_until_completed, library_path);
  name = "Film Filter";
  // The texture between the chains comes from the frame pool: a filter kept between frames (or the
  // filter of another instance on the queue) takes the one the last frame gave back.
  pooled_textures = true;
  add(std::static_pointer_cast<Filter>(base_), true, true);
  add(std::static_pointer_cast<Filter>(post_), true, true);
  base_->set_external_mask(external_mask);
  fused_run_ = std::make_unique<FusedRun>(command_queue, wait_until_completed, library_path);
  // Comes last because update() dereferences both chains.
  update(state);
}

Film::~Film() = default;

void Film::update(const State& state) {
  base_->update(state);
  post_->update(state);
}

// The output blend mixes with the picture that entered the whole film, not with the base chain's
// result, so it must be told of a new source separately.
void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  if (post_ && post_->passes().output_blend) {
    post_->passes().output_blend->set_blend_source(source);
  }
}

// Null means the grain pass is absent or does not run for the current state, and so has no texture
// to offer.
std::shared_ptr<TextureHolder> Film::output_texture(const TextureDesc& desc) {
  const auto& grain = base_->passes().film_grain_kernel;
  return grain && base_->runs(grain) ? grain->output_texture(desc) : nullptr;
}

void Film::process(bool in_place) {
  // Cleared before any work, so a run that throws is not reported as fused by last_launches().
  last_run_fused_ = false;
  const auto& source = get_source();
  const auto& destination = get_destination();
  if (!in_place && fuse_pointwise_ && source && destination) {
    // The fused run lays the passes out itself, so the base chain's own run is not there to give
    // the glows this frame's gate first.
    base_->publish_frame_mask(source);
    // A false result means the frame still has to be made, and the ordinary chain below makes it.
    last_run_fused_ = fused_run_->run(*base_, *post_, source, destination, source_refill_);
    if (last_run_fused_) return;
  }
  Filter::process(in_place);
}

// Empty after an ordinary run.
std::vector<std::size_t> Film::last_launches() const {
  return last_run_fused_ && fused_run_ ? fused_run_->last_launches() : std::vector<std::size_t>{};
}

// Holds what makes KeptFilm rebuild. Switching halation on changes a flag and so the shape, while
// a new strength alone leaves it equal and goes through update(). The flags are compared by
// position, so their order just has to stay the same for both sides.
FilmShape film_shape(const State& state) {
  const auto& input = state.input;
  const auto& print = state.print_options;
  const auto& output = state.output;
  // Sanitized first, so raw sizes that come out equal do not force a rebuild.
  const states::CanvasSize canvas = sanitized_canvas(state.grain_options.canvas_size);
  return FilmShape{{input.include,
                    input.camera.include,
                    input.ca_reduction.include,
                    input.developer.include,
                    state.film.include,
                    state.film_compression.include,
                    state.expand.include,
                    print.include,
                    print.print_media.include,
                    print.color_head.include,
                    state.grain_options.include,
                    state.halation_options.include,
                    state.bloom_options.include,
                    state.vignette_options.include,
                    state.film_damage.include,
                    state.film_breath.include,
                    state.overscan.include,
                    state.gate_weave.include,
                    state.blur.include,
                    state.color_checker.include,
                    output.include,
                    output.false_colors.include,
                    output.clipping_colors.include},
                   canvas.width,
                   canvas.height};
}

KeptFilm::KeptFilm() = default;
KeptFilm::~KeptFilm() = default;

// The reference holds until a later get() rebuilds or reset() is called. A new Film has no
// textures, so the caller sets source and destination before processing.
Film& KeptFilm::get(cl_command_queue command_queue, const State& state) {
  const FilmShape shape = film_shape(state);
  if (film_ && queue_ == command_queue && shape_ == shape) {
    try {
      film_->update(state);
    } catch (...) {
      // update() may have changed the base chain and thrown in the post chain. The half-updated
      // filter is dropped, and the next get() builds a fresh one.
      reset();
      throw;
    }
    return *film_;
  }
  // The old filter's textures go before the new filter makes its own.
  reset();
  film_ = std::make_unique<Film>(command_queue, state, false, nullptr, nullptr, nullptr, "",
                                 default_wait_until_completed, "");
  // The key is stored after construction succeeds; if the constructor throws, film_ stays null and
  // the next call builds again.
  queue_ = command_queue;
  shape_ = shape;
  return *film_;
}

void KeptFilm::reset() {
  film_.reset();
  queue_ = nullptr;
  shape_ = FilmShape{};
}

}  // namespace korvesta::processor
