// cereal's JSON archive first: it sets RapidJSON's writer flags (NaN and infinities as bare tokens)
// and makes RapidJSON's assertions throw, which every RapidJSON user of the program must see alike.
#include <cereal/archives/json.hpp>

#include "korvesta/user/StateJson.h"

#include <exception>
#include <sstream>
#include <string>
#include <utility>

#include "korvesta/user/platform/User.h"

namespace korvesta {

Error write_state_json(const State& state, std::ostream& out, const std::shared_ptr<platform::User>& user) {
  std::string document;
  try {
    std::ostringstream buffer;
    {
      // cereal's default options: 324 decimal places, so every float shows its exact stored value,
      // and an indent of four spaces.
      cereal::JSONOutputArchive archive(buffer, cereal::JSONOutputArchive::Options());
      // Copy-constructed: an assignment would recompute each profile reference's id hash from its id.
      State copy(state);
      // The reader gets the copy as the binding left it, also when the binding failed.
      static_cast<void>(copy.bind_profiles(user, nullptr));
      archive(cereal::make_nvp("state", copy));
    }  // the archive closes the root object
    document = std::move(buffer).str();
  } catch (const std::exception& exception) {
    return Error(make_error_code(ErrorCode::exception), exception.what());
  }

  // A stream that throws on failure is reported like one that only sets its state.
  bool written = false;
  try {
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    out.flush();
    written = static_cast<bool>(out);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    return Error(make_error_code(ErrorCode::file_error),
                 error_message("The settings document could not be written: the output stream failed"));
  }
  return Error();
}

}  // namespace korvesta
