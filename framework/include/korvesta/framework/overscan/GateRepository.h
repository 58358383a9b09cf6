#pragma once

// The process-wide collection of the film gates, keyed by the FNV-1a hash of the gate id.
// Read-only once built: any number of threads may look gates up without a lock.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvesta/framework/overscan/GateTable.h"

namespace korvesta {

namespace impl {

struct gate_repo_impl {
  // Gate keys in table order.
  std::vector<std::size_t> keys;
  std::map<std::size_t, std::shared_ptr<const OverscanBundleDefinition>> gates;
};

}  // namespace impl

// A shared handle: copies share one body.
class GateRepository {
 public:
  // Builds the body and fills it from the gate table.
  GateRepository();

  // Refills the body from the gate table.
  void reload();

  // The gate stored under key, or empty. Never changes the repository.
  std::shared_ptr<const OverscanBundleDefinition> get(std::size_t key) const;

  // Without tags every key in table order. Otherwise, for each gate in order, its key once per
  // requested tag that the gate carries.
  std::vector<std::size_t> get_list(const std::vector<int>& tags = {}) const;

 private:
  std::shared_ptr<impl::gate_repo_impl> impl_;
};

// The process-wide repository, built on first use.
const GateRepository& gate_repository();

// Key of a gate id.
std::size_t gate_key(const std::string& id);

// The gate with this id (compared exactly), or empty.
std::shared_ptr<const OverscanBundleDefinition> find_gate(const std::string& id);

// Key of the default gate, "film_gates_academy_super_35mm_137".
std::size_t default_gate_key();

// The gate's first shape whose id equals shape_id byte for byte. Throws std::runtime_error with
// "Gate <id> not found: " when the gate has no such shape.
const PatchBundleDefinition& find_gate_shape(const OverscanBundleDefinition& gate, const std::string& shape_id);

}  // namespace korvesta
