#include "korvesta/base/Hash.h"
#include "korvesta/framework/state/Input.h"

namespace korvesta::states {

// Self-assignment takes the same path: it too leaves the hash of the id, never a stale one.
CLutFile& CLutFile::operator=(const CLutFile& other) {
  id = other.id;
  is_exist = other.is_exist;
  normalize = other.normalize;
  id_hash = fnv1a64(id);
  local_path = other.local_path;
  cache_dir_path = other.cache_dir_path;
  storage_dir_path = other.storage_dir_path;
  return *this;
}

void CLutFile::set(const std::string& new_id, const std::string& new_local_path) {
  set_id(new_id);
  local_path = new_local_path;
}

void CLutFile::set_id(const std::string& new_id) {
  id = new_id;
  id_hash = fnv1a64(id);
}

}  // namespace korvesta::states
