/*
 * Keeps a name and an enabled flag for the kernels of a chain, next to what the base class holds.
 * infos_ and kernels_ are parallel, so an index found by kernel in one is used in the other, and
 * both must grow together.
 */
#include "korvesta/framework/pipeline/Chain.h"

#include "korvesta/gpu/Kernel.h"

namespace korvesta::processor {

std::vector<std::string> Chain::item_names() const {
  std::vector<std::string> names;
  names.reserve(infos_.size());
  for (const auto& info : infos_) names.push_back(info.name);
  return names;
}

bool Chain::runs(const std::shared_ptr<Kernel>& kernel) const {
  for (std::size_t i = 0; i < kernels_.size(); ++i) {
    // If a kernel was added twice, its first entry decides; a null or unknown kernel gives false.
    if (kernel && kernels_[i] == kernel) return infos_[i].enabled;
  }
  return false;
}

void Chain::add_item(const std::string& item_name, const std::shared_ptr<Kernel>& kernel, bool enabled,
                     bool in_place) {
  if (!kernel) return;
  add(kernel, enabled, in_place);
  infos_.push_back({item_name, enabled});
  kernels_.push_back(kernel);
}

void Chain::enable(const std::shared_ptr<Kernel>& kernel, bool enabled) {
  if (!kernel) return;
  set_enable(kernel, enabled);
  for (std::size_t i = 0; i < kernels_.size(); ++i) {
    if (kernels_[i] == kernel) {
      infos_[i].enabled = enabled;
      return;
    }
  }
}

}  // namespace korvesta::processor
