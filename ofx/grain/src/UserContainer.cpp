#include "korvesta/ofx/grain/UserContainer.h"

#include <sys/stat.h>

#include <cerrno>

#include "korvesta/user/platform/User.h"

namespace korvesta::ofx {

std::shared_ptr<platform::User> make_user(const std::string& identifier) {
  return std::make_shared<platform::User>(identifier, platform::User::plugin_flags);
}

std::string container_path(const std::shared_ptr<platform::User>& user, const std::string& identifier) {
  if (user) {
    return user->get_container_path();
  }
  return platform::container_base_folder() + "/korvesta/" + identifier;
}

bool create_private_folders(const std::string& path) {
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      slash = path.size();
    }
    const std::string partial = path.substr(0, slash);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    start = slash + 1;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace korvesta::ofx
