/*
 * Finds the .ofx.bundle folder this code was loaded from by asking the dynamic loader for the
 * binary's path and walking up it, with a fixed install path as the fallback.
 */
#include "korvesta/ofx/grain/Bundle.h"

#include <dlfcn.h>

#include "korvesta/ofx/grain/Identity.h"

namespace korvesta::ofx {

std::string bundle_of_binary(const std::string& binary_path) {
  static constexpr std::string_view suffix = ".ofx.bundle";
  std::size_t end = binary_path.size();
  // A leading slash sets end to 0, which stops the loop before end - 1 could wrap around.
  while (end > 0) {
    const std::size_t slash = binary_path.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view part = std::string_view(binary_path).substr(start, end - start);
    // The strict size test rejects a folder named only ".ofx.bundle";
    // "/a/X.ofx.bundle/Contents/b.ofx" gives "/a/X.ofx.bundle".
    if (part.size() > suffix.size() && part.substr(part.size() - suffix.size()) == suffix) {
      return binary_path.substr(0, end);
    }
    if (slash == std::string::npos) {
      break;
    }
    end = slash;
  }
  return {};
}

std::string get_bundle_path() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&get_bundle_path), &info) != 0 && info.dli_fname != nullptr) {
    std::string bundle = bundle_of_binary(info.dli_fname);
    if (!bundle.empty()) {
      return bundle;
    }
  }
  return std::string("/usr/OFX/Plugins/") + identity::bundle_name + ".ofx.bundle";
}

}  // namespace korvesta::ofx
