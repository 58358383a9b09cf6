#pragma once

// Chain: a Filter that remembers a name and the enabled flag of each kernel item, so that the film
// filter's chains can answer which passes they hold and which of them run (diagnostics, tests).

#include <memory>
#include <string>
#include <vector>

#include "korvesta/framework/pipeline/Filter.h"

namespace korvesta::processor {

class Chain : public Filter {
 public:
  struct ItemInfo {
    std::string name;
    bool enabled = true;
    bool operator==(const ItemInfo&) const = default;
  };

  using Filter::Filter;

  // The items in chain order.
  const std::vector<ItemInfo>& items() const { return infos_; }
  // The names of the items in chain order.
  std::vector<std::string> item_names() const;
  // Whether `kernel` is an item of the chain and runs.
  bool runs(const std::shared_ptr<Kernel>& kernel) const;

 protected:
  // Appends the kernel under `item_name`; a missing kernel is not added.
  void add_item(const std::string& item_name, const std::shared_ptr<Kernel>& kernel, bool enabled, bool in_place);
  // Sets the enabled flag of an existing item; a missing kernel is skipped.
  void enable(const std::shared_ptr<Kernel>& kernel, bool enabled);

 private:
  std::vector<ItemInfo> infos_;
  std::vector<std::shared_ptr<Kernel>> kernels_;
};

}  // namespace korvesta::processor
