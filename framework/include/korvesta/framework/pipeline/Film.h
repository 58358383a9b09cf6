#pragma once

// processor::Film: the whole per-frame pipeline. It holds the base chain (the film look) and the post
// chain (output blend, gate weave, monitor views) and runs the first, then the second, both nested
// in place. Built anew for every render call from that call's State:
//
//   processor::Film film(queue, state, false, {}, {}, {}, {}, default_wait_until_completed, {});
//   film.set_source(source);            // also the image the output blend mixes back in
//   film.set_destination(destination);
//   film.process();
//
// Errors of the passes (GPU program, texture memory) leave the constructor or process unchanged.

#include <CL/cl.h>

#include <memory>
#include <string>

#include "korvesta/framework/pipeline/Filter.h"
#include "korvesta/framework/state/State.h"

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

  const std::shared_ptr<Base>& get_base() const { return base_; }
  const std::shared_ptr<Post>& get_post() const { return post_; }

 private:
  std::shared_ptr<Base> base_;
  std::shared_ptr<Post> post_;
};

}  // namespace korvesta::processor
