#pragma once

// OverscanMask: the interface through which the overscan pass publishes the perforation mask of
// the frame it framed, mixed into a pass as its second base after the Kernel base. The mask is 1 on
// the film and falls to 0 inside the perforation holes; consumers multiply their effect by it and
// treat a texture of width or height 1 or less as no mask.
//
// Publication is the publisher's two-step protocol: set_mask(new_mask), then every listener once,
// in insertion order, on the same thread. set_mask itself calls no listener. A listener takes no
// arguments; it reads get_mask() of the publisher and copies the handle into its own kernel.
// Copies of an OverscanMask share one body. No locking: everything runs on the render thread of
// the chain.
//
// Header only: the pass classes of several libraries inherit it.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korvesta {

class TextureHolder;

namespace impl {

struct OverscanMaskImpl {
  // Empty until the first publication.
  std::shared_ptr<TextureHolder> mask;
  // Kept in insertion order, never removed.
  std::vector<std::function<void()>> listeners;
};

}  // namespace impl

class OverscanMask {
 public:
  using Listener = std::function<void()>;

  OverscanMask() : mask_impl_(std::make_shared<impl::OverscanMaskImpl>()) {}

  virtual void set_mask(const std::shared_ptr<TextureHolder>& mask) { mask_impl_->mask = mask; }
  virtual std::shared_ptr<TextureHolder>& get_mask() { return mask_impl_->mask; }
  virtual void add_mask_listener(const Listener& listener) { mask_impl_->listeners.push_back(listener); }
  virtual std::vector<Listener>& get_mask_listeners() { return mask_impl_->listeners; }
  virtual ~OverscanMask() = default;

 private:
  std::shared_ptr<impl::OverscanMaskImpl> mask_impl_;
};

}  // namespace korvesta
