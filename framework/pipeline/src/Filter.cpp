/*
 * Runs a list of kernels and nested filters in the order they were added, feeding the output of
 * each enabled item to the next. Intermediate results alternate between two textures, or between
 * the destination and one scratch texture when working in place. The final image is copied to the
 * destination unless the last item already wrote it there. The working textures are dropped at the
 * end of a run, while the source and destination stay set until they are replaced or released.
 */
#include "korvesta/framework/pipeline/Filter.h"

#include <stdexcept>

#include "korvesta/gpu/FramePool.h"
#include "korvesta/gpu/Kernel.h"
#include "korvesta/gpu/Texture.h"

namespace korvesta {

namespace {

// Memory flags of the intermediate textures: textures the host never touches.
constexpr std::uint32_t device_only_memory = 8;

}  // namespace

Filter::Filter(cl_command_queue command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl(std::make_shared<impl::FilterImlp>()) {
  impl->command_queue = command_queue;
  impl->source = source;
  impl->destination = destination;
  impl->wait_until_completed = wait_until_completed;
  impl->library_path = library_path;
}

Filter::~Filter() = default;

void Filter::process() { process(false); }

void Filter::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool in_place) {
  set_source(source);
  set_destination(destination);
  process(in_place);
}

// A null source makes this a no-op. An empty list needs no destination, but a list with items
// throws without one, even if all of them are disabled.
void Filter::process(bool in_place) {
  const auto source = impl->source;
  const auto destination = impl->destination;
  if (!source) {
    return;
  }
  auto copy = [&](const std::shared_ptr<TextureHolder>& from) {
    std::make_shared<PassKernel>(impl->command_queue, from, destination, impl->wait_until_completed,
                                 impl->library_path)
        ->process();
  };
  if (impl->items.empty()) {
    if (destination && source != destination) {
      copy(source);
    }
    return;
  }
  if (!destination) {
    throw std::runtime_error("Filter[" + get_name() + "]: no destination texture to process into");
  }

  const auto source_desc = source->get_desc();
  const auto destination_desc = destination->get_desc();
  auto working = destination_desc;
  // Outside in-place mode the items work at the smaller of the two lengths: with an 8 MB source
  // and a 32 MB destination, the working textures take the source's description.
  if (!in_place && source->get_length() < destination->get_length()) {
    working = source_desc;
  }
  auto make_texture = [&](const char* role) {
    working.label = "Filter[" + get_name() + "] " + role + " texture";
    working.mem_flags = device_only_memory;
    return pooled_textures ? frame_pool::texture(impl->command_queue, working)
                           : TextureHolder::Make(impl->command_queue, working);
  };

  auto& slots = impl->ping_pong;
  // Two holders can wrap the same image, so the memory is compared as well as the pointers. A null
  // matches nothing.
  const auto same_image = [](const std::shared_ptr<TextureHolder>& a, const std::shared_ptr<TextureHolder>& b) {
    return a && b && (a == b || a->get_memory() == b->get_memory());
  };
  // Counted before the loop, because in place the first output already depends on how many items
  // are still to come.
  std::int64_t enabled = 0;
  for (const auto& item : impl->items) {
    enabled += item->enabled ? 1 : 0;
  }
  // In place the items alternate between the destination and one scratch texture, so that no item
  // writes the image it reads and the last one writes the destination; when the source is the
  // destination and an odd number of items run, the result lands in the scratch and is copied.
  std::int64_t in_place_phase = 0;
  if (in_place) {
    slots = {destination, nullptr};
    // With source and destination the same and three items, the phase of 1 gives scratch,
    // destination, scratch, then the copy. Without it the first item would write the image it
    // reads. Two items need no phase: scratch, then destination.
    in_place_phase = (enabled % 2 == 1 && same_image(source, destination)) ? 1 : 0;
  } else if (!slots[0] || !(slots[0]->get_desc() == working)) {
    slots[0] = make_texture("ping");
  }

  const auto count = static_cast<std::int64_t>(impl->items.size());
  std::int64_t run = 0;
  bool copy_cancelled = false;
  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> output;
  for (const auto& item : impl->items) {
    if (!item->enabled) {
      continue;
    }
    if (in_place) {
      const bool to_destination = (enabled - 1 - run + in_place_phase) % 2 == 0;
      // Made on first use: a single item with a separate source writes straight to the destination
      // and needs no scratch.
      if (!to_destination && !slots[1]) {
        slots[1] = make_texture("ping");
      }
      output = to_destination ? destination : slots[1];
    } else {
      output = slots[static_cast<std::size_t>(run % 2)];
      // The last item may write the destination itself if the descriptions match and it does not
      // read that image, which saves the copy. The count includes disabled items, so a list with
      // one of them ends in the copy instead.
      if (run == count - 1 && destination_desc == source_desc && !same_image(input, destination)) {
        output = destination;
        copy_cancelled = true;
      } else if (!output || !(output->get_desc() == working) || same_image(input, output)) {
        // The second item that runs finds slot 1 empty and gets its texture here; the third goes
        // back to slot 0, which its input no longer occupies.
        slots[1] = make_texture("pong");
        output = slots[1];
      }
    }
    if (item->kernel) {
      item->kernel->process(input, output);
    } else if (item->filter) {
      // The item's in_place flag takes effect only for nested filters; a kernel just gets its two
      // textures.
      item->filter->process(input, output, item->in_place);
    }
    input = output;
    ++run;
  }

  const bool ran = run > 0;
  // Covers results left in a working texture, such as the odd in-place case above. If no item ran,
  // the source is copied instead, so disabling everything still delivers the image.
  if (!copy_cancelled && ran && !same_image(input, destination)) {
    copy(input);
  } else if (!ran && !same_image(source, destination)) {
    copy(source);
  }
  // In place the first slot holds the destination, which is the caller's; pooled textures go back.
  slots = {nullptr, nullptr};
}

const std::shared_ptr<TextureHolder>& Filter::get_source() const { return impl->source; }
const std::shared_ptr<TextureHolder>& Filter::get_destination() const { return impl->destination; }
void Filter::set_source(const std::shared_ptr<TextureHolder>& source) { impl->source = source; }
void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) { impl->destination = destination; }

// Lets go of the textures held here and, through nested filters, further down. Disabled items are
// included, since they may still hold textures from an earlier run.
void Filter::release_textures() {
  set_source(nullptr);
  set_destination(nullptr);
  for (const auto& item : impl->items) {
    if (item->kernel) {
      item->kernel->set_source(nullptr);
      item->kernel->set_destination(nullptr);
    } else if (item->filter) {
      item->filter->release_textures();
    }
  }
}

// The order of the calls is the order of the run and sets the indices for set_enable(). Returning
// the filter lets calls be chained.
Filter& Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool in_place) {
  impl->items.push_back(std::make_shared<impl::Item>(impl::Item{kernel, nullptr, enabled, in_place}));
  return *this;
}

Filter& Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool in_place) {
  impl->items.push_back(std::make_shared<impl::Item>(impl::Item{nullptr, filter, enabled, in_place}));
  return *this;
}

// The index counts all items, nested filters and disabled ones included. Out of range, nothing
// changes and the result is false.
bool Filter::set_enable(std::int32_t index, bool enabled) {
  if (index < 0 || static_cast<std::size_t>(index) >= impl->items.size()) {
    return false;
  }
  impl->items[static_cast<std::size_t>(index)]->enabled = enabled;
  return true;
}

// Stops at the first match, so a kernel added twice is switched only at its first place. Nested
// filters are not searched.
bool Filter::set_enable(const std::shared_ptr<Kernel>& kernel, bool enabled) {
  for (const auto& item : impl->items) {
    if (item->kernel && item->kernel == kernel) {
      item->enabled = enabled;
      return true;
    }
  }
  return false;
}

std::string Filter::get_name() const { return name.empty() ? std::string("korvesta::Filter") : name; }

cl_command_queue Filter::get_command_queue() const { return impl->command_queue; }

std::size_t Filter::item_count() const { return impl->items.size(); }

// A nested filter gives no value even when it is disabled, because its kind is checked first; the
// fused run then declines the chain. An empty list is a different answer: there are only kernels
// and none is enabled, which the fused run treats as a copy.
std::optional<std::vector<std::shared_ptr<Kernel>>> Filter::enabled_kernels() const {
  std::vector<std::shared_ptr<Kernel>> kernels;
  for (const auto& item : impl->items) {
    if (!item->kernel) return std::nullopt;
    if (item->enabled) kernels.push_back(item->kernel);
  }
  return kernels;
}

}  // namespace korvesta
