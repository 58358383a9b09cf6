#pragma once

// processor::Film: the whole per-frame pipeline. It holds the base chain (the film look) and the post
// chain (output blend, gate weave, monitor views) and runs the first, then the second, both nested
// in place. Built from a State (an effect instance keeps one through KeptFilm below and updates it
// with each frame's State):
//
//   processor::Film film(queue, state, false, {}, {}, {}, {}, default_wait_until_completed, {});
//   film.set_source(source);            // also the image the output blend mixes back in
//   film.set_destination(destination);
//   film.process();
//
// Errors of the passes (GPU program, texture memory) leave the constructor or process unchanged.

#include <CL/cl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Filter.h"
#include "korvesta/framework/pipeline/FusedRun.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {
struct TextureDesc;
}  // namespace korvesta

namespace korvesta::processor {

class Base;
class Post;

// The wait flag the render entry passes: launches are queued, the final copy to the host waits.
inline constexpr bool default_wait_until_completed = false;

class Film : public Filter {
 public:
  // `reserved` and `reserved_text` have no effect.
  Film(cl_command_queue command_queue, const State& state, bool reserved,
       const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
       const std::shared_ptr<TextureHolder>& external_mask, const std::string& reserved_text,
       bool wait_until_completed, const std::string& library_path);
  ~Film() override;

  // The base chain's update, then the post chain's.
  void update(const State& state);
  // Sets the source and, when the post chain blends, the output blend's blend source.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  using Filter::process;
  // Not in place, both chains run as one sequence of launches in which neighbouring pointwise
  // passes share one launch (FusedRun.h); the pixels are those of the nested chains run one pass
  // at a time, which is what runs in place or with fusing switched off.
  void process(bool in_place) override;
  // On by default; tests switch it off to compare with the passes run one by one.
  void set_fuse_pointwise_passes(bool fuse) { fuse_pointwise_ = fuse; }
  // How the fused run writes the source's texels again, which lets it overwrite the source to
  // spare a working texture (FusedRun.h); empty (the default) keeps the source as it is.
  void set_source_refill(SourceRefill refill) { source_refill_ = std::move(refill); }
  // The number of passes in each launch of the last fused run (empty after an unfused one).
  std::vector<std::size_t> last_launches() const;

  const std::shared_ptr<Base>& get_base() const { return base_; }
  const std::shared_ptr<Post>& get_post() const { return post_; }

  // A destination texture of `desc` for the next frame that shares memory with the film grain
  // pass's working memory (which the frame is done with before the post chain writes the
  // destination), or null when the grain pass does not run or keeps no shared memory. The caller
  // reads the frame out of it before the filter runs again.
  std::shared_ptr<TextureHolder> output_texture(const TextureDesc& desc);

 private:
  std::shared_ptr<Base> base_;
  std::shared_ptr<Post> post_;
  bool fuse_pointwise_ = true;
  std::unique_ptr<FusedRun> fused_run_;
  SourceRefill source_refill_;
  bool last_run_fused_ = false;
};

// What the chains of a film filter are built from, beyond what update() pushes into the passes:
// every record's include flag and the grain canvas. Two States of one shape build the same passes.
struct FilmShape {
  std::array<bool, 23> includes{};
  float canvas_width = 0.0f;
  float canvas_height = 0.0f;
  bool operator==(const FilmShape&) const = default;
};
FilmShape film_shape(const State& state);

// The film filter of one effect instance, kept from one frame to the next so that its passes, their
// kernels and their working textures (the grain texture above all) are made once. get() answers the
// kept filter, updated with the frame's State, while the queue and the State's shape stay the same,
// and builds a new one (dropping the old one first) otherwise. A kept filter renders what a new one
// built from the same State renders. Not thread-safe: one render at a time uses it.
class KeptFilm {
 public:
  KeptFilm();
  ~KeptFilm();
  KeptFilm(const KeptFilm&) = delete;
  KeptFilm& operator=(const KeptFilm&) = delete;

  // Throws what the filter's constructor or update throws; nothing is kept then.
  Film& get(cl_command_queue command_queue, const State& state);
  // Drops the kept filter (after a failed frame, whose passes may hold half-made textures).
  void reset();

 private:
  cl_command_queue queue_ = nullptr;
  FilmShape shape_;
  std::unique_ptr<Film> film_;
};

}  // namespace korvesta::processor
