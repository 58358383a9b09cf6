#include "korvesta/framework/pipeline/Film.h"

#include "korvesta/framework/pipeline/Base.h"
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
  add(std::static_pointer_cast<Filter>(base_), true, true);
  add(std::static_pointer_cast<Filter>(post_), true, true);
  base_->set_external_mask(external_mask);
  update(state);
}

Film::~Film() = default;

void Film::update(const State& state) {
  base_->update(state);
  post_->update(state);
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  if (post_ && post_->passes().output_blend) {
    post_->passes().output_blend->set_blend_source(source);
  }
}

}  // namespace korvesta::processor
