#pragma once

// The plug-in's view of the per-user container: the one user object of the process and the
// container folder the binary cache and the support log live in.

#include <memory>
#include <string>

namespace korvesta::platform {
class User;
}  // namespace korvesta::platform

namespace korvesta::ofx {

// The user object for the container named `identifier`, profile storages read-only and preferences
// writable; null (and logged) when the container cannot be had.
std::shared_ptr<platform::User> make_user(const std::string& identifier);

// The user's container folder; without a user, the folder a container named `identifier` has.
std::string container_path(const std::shared_ptr<platform::User>& user, const std::string& identifier);

}  // namespace korvesta::ofx
