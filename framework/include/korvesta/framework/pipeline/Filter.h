#pragma once

// Filter: the ordered chain the render pipeline runs on. Items are kernels or nested filters, run
// one after the other from the source to the destination texture. Not in place, items alternate
// between two intermediate textures (ping, then pong) so that each reads what the previous one
// wrote; the last item writes the destination directly when every item is enabled and source and
// destination descriptions match, otherwise a final pass copies the last output into the
// destination. In place, every item writes the destination (the first reads the source) and
// nothing is copied unless no item ran. Disabled items are skipped.
//
// A filter is built by one render, configured (add, set_enable, textures) and run on the calling
// thread. Errors of kernels and texture creation pass through process unchanged.

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvesta {

class Kernel;
class TextureHolder;
class Filter;

namespace impl {

struct Item {
  std::shared_ptr<Kernel> kernel;
  std::shared_ptr<Filter> filter;
  bool enabled = true;
  // Passed to a nested filter's process; stored and unused for a kernel item.
  bool in_place = false;
};

struct FilterImlp {
  cl_command_queue command_queue = nullptr;
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  bool wait_until_completed = false;
  std::string library_path;
  std::vector<std::shared_ptr<Item>> items;
  // Slot 0 the ping texture, slot 1 the pong texture.
  std::array<std::shared_ptr<TextureHolder>, 2> ping_pong;
};

}  // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
 public:
  Filter(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source = {},
         const std::shared_ptr<TextureHolder>& destination = {}, bool wait_until_completed = false,
         const std::string& library_path = {});
  virtual ~Filter();

  // process(false).
  virtual void process();
  // set_source, set_destination, process(in_place), through the virtual slots.
  virtual void process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                       bool in_place);
  // The chain run. Returns at once without a source. With items but no destination it throws
  // std::runtime_error.
  virtual void process(bool in_place);
  virtual const std::shared_ptr<TextureHolder>& get_source() const;
  virtual const std::shared_ptr<TextureHolder>& get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

  // Drops the references a run left behind to the images it was given: the source and destination of
  // this filter and of every item, nested filters included. A filter kept from frame to frame calls
  // it after each frame, so that the frame's images do not outlive it.
  void release_textures();

  // Append one item; answer the filter itself so that calls chain.
  Filter& add(const std::shared_ptr<Kernel>& kernel, bool enabled = true, bool in_place = false);
  Filter& add(const std::shared_ptr<Filter>& filter, bool enabled = true, bool in_place = false);

  // False, changing nothing, for an index outside the items.
  bool set_enable(std::int32_t index, bool enabled);
  // The first kernel item that is this very kernel; false when none is.
  bool set_enable(const std::shared_ptr<Kernel>& kernel, bool enabled);

  // The name, or "korvesta::Filter" when it is empty.
  std::string get_name() const;
  cl_command_queue get_command_queue() const;
  std::size_t item_count() const;
  // The kernels of the enabled items in order; nothing when an item is a nested filter.
  std::optional<std::vector<std::shared_ptr<Kernel>>> enabled_kernels() const;

 protected:
  std::string name;
  // When set, the intermediate textures of a run that is not in place come from the frame pool and
  // go back to it when the run ends: a filter run frame after frame reuses them without holding
  // them between frames, and filters on one queue share them. Otherwise they are made per run.
  bool pooled_textures = false;

 private:
  std::shared_ptr<impl::FilterImlp> impl;
};

}  // namespace korvesta
