/*
 * Indexes the built-in gate table by a hash of each gate's id and answers lookups by key, id or
 * tag. The table is loaded in the constructor, and the shared repository is const, so later
 * lookups just read it.
 */
#include "korvesta/framework/overscan/GateRepository.h"

#include <stdexcept>

#include "korvesta/base/Error.h"
#include "korvesta/base/Hash.h"

namespace korvesta {

GateRepository::GateRepository() : impl_(std::make_shared<impl::gate_repo_impl>()) { reload(); }

// The key list preserves the table's order for get_list(). Gates handed out earlier stay valid
// after a reload, because their holders share ownership.
void GateRepository::reload() {
  impl_->keys.clear();
  impl_->gates.clear();
  for (const OverscanBundleDefinition& gate : film_gates_table()) {
    const std::size_t key = gate_key(gate.id);
    impl_->gates[key] = std::make_shared<const OverscanBundleDefinition>(gate);
    impl_->keys.push_back(key);
  }
}

std::shared_ptr<const OverscanBundleDefinition> GateRepository::get(std::size_t key) const {
  const auto found = impl_->gates.find(key);
  if (found == impl_->gates.end()) {
    return {};
  }
  return found->second;
}

std::vector<std::size_t> GateRepository::get_list(const std::vector<int>& tags) const {
  // No tags means no filter.
  if (tags.empty()) {
    return impl_->keys;
  }
  std::vector<std::size_t> result;
  for (const std::size_t key : impl_->keys) {
    const auto gate = get(key);
    if (!gate) {
      continue;
    }
    for (const int tag : tags) {
      for (const int carried : gate->tags) {
        if (carried == tag) {
          result.push_back(key);
          break;
        }
      }
    }
  }
  return result;
}

const GateRepository& gate_repository() {
  static const GateRepository repository;
  return repository;
}

// Depends on the text alone, so an id gives the same key in each run.
std::size_t gate_key(const std::string& id) { return fnv1a64(id); }

std::shared_ptr<const OverscanBundleDefinition> find_gate(const std::string& id) {
  return gate_repository().get(gate_key(id));
}

// Must match an id in the gate table, or get() returns empty for the default.
std::size_t default_gate_key() { return gate_key("film_gates_academy_super_35mm_137"); }

// Throws on an unknown id instead of returning a fallback. The reference points into `gate`, so
// the caller must keep that gate alive while using it.
const PatchBundleDefinition& find_gate_shape(const OverscanBundleDefinition& gate, const std::string& shape_id) {
  for (const PatchBundleDefinition& shape : gate.shapes) {
    if (shape.state.id == shape_id) {
      return shape;
    }
  }
  const Error error(make_error_code(ErrorCode::not_found), error_message("Gate %s not found: ", shape_id.c_str()));
  throw std::runtime_error(error.get_message());
}

}  // namespace korvesta
