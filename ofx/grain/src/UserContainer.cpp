/*
 * Opens a user container and finds its folder, letting callers carry on without a user when
 * opening fails.
 */
#include "korvesta/ofx/grain/UserContainer.h"

#include <exception>

#include "korvesta/base/Log.h"
#include "korvesta/user/platform/User.h"

namespace korvesta::ofx {

std::shared_ptr<platform::User> make_user(const std::string& identifier) {
  try {
    return std::make_shared<platform::User>(identifier, platform::User::plugin_flags);
  } catch (const std::exception& e) {
    plugin_log_error(true, "The user container %s could not be opened: %s", identifier.c_str(), e.what());
  }
  return nullptr;
}

// Accepts the null that make_user returns after a failure; the folder then comes from the
// identifier alone.
std::string container_path(const std::shared_ptr<platform::User>& user, const std::string& identifier) {
  return user ? user->get_container_path() : platform::container_folder(identifier);
}

}  // namespace korvesta::ofx
