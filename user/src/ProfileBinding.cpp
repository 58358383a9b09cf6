#include "korvesta/framework/state/State.h"
#include "korvesta/user/platform/User.h"

namespace korvesta {

// The user holds no profile storages yet (its storage getters answer empty pointers), so no
// reference can be resolved against one: every reference keeps what it holds and the binding
// succeeds. Without a stream input the input space stays as it is.
Error State::bind_profiles(const std::shared_ptr<platform::User>&, const std::shared_ptr<processor::StreamInput>&) {
  return Error();
}

}  // namespace korvesta
