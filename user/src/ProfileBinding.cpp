/*
 * Resolves the film, print and camera profile ids held in a State to LUT files and sets the flags
 * that depend on them. bind_profiles runs the three bindings in that order and stops at the first
 * error; without a user it changes nothing. Film and camera ids are looked up in the user's
 * storages, print ids in a copy of the shared print target list. The bindings write straight into
 * the State, so what was bound before an error stays bound.
 */
#include "korvesta/base/File.h"
#include "korvesta/framework/pipeline/StreamInput.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/user/PrintTargets.h"
#include "korvesta/user/platform/User.h"
#include "korvesta/user/profiles/ProfileStorage.h"

namespace korvesta {

namespace states {

void CLutFile::set_profile(const platform::ProfileInfo& profile) { set(profile.id, profile.local_path); }

}  // namespace states

namespace {

// A reference whose profile could not be looked up names no file: keeping the previous profile's
// local path under the new id would render and export the wrong LUT.
void forget_file(states::CLutFile& profile) {
  profile.local_path.clear();
  profile.is_exist = false;
}

}  // namespace

Error State::bind_print_profile(const std::string& id, const std::shared_ptr<platform::User>& user) {
  states::CLutFile& profile = print_options.print_media.profile;
  profile.set_id(id);
  // find returns a pointer into this copy, so the copy must live until copy_flags has run. A
  // concurrent replace of the shared list can't affect it.
  const PrintTargetList targets = print_targets().copy();
  const auto copy_flags = [this](const PrintTarget& target) {
    film.compensate_paper = target.compensate_paper;
    film.profile.normalize = target.normalize;
    print_options.cineon_print_space = target.cineon_print_space;
  };
  if (!print_options.enabled) {
    // With printing off the id is kept but not looked up, and the flags come from the first
    // target. For the list that reload builds this is linear: compensate_paper false, normalize
    // true, cineon_print_space false.
    if (!targets.empty()) {
      copy_flags(targets[0]);
    }
    return Error();
  }
  const PrintTarget* target = targets.find(id);
  if (!target) {
    profile.is_exist = false;
    return Error();
  }
  if (target->no_lut || target->lut_file.empty()) {
    // The id parameter can refer to profile.id itself, as in the call from bind_profiles, and this
    // reset overwrites it; the id is therefore taken from the target.
    profile = states::CLutFile();
    profile.set_id(target->id);
  } else {
    profile.set_cache_dir(user ? user->get_print_luts_cache_path() : std::string());
    profile.set_storage_dir(target->in_container && user ? user->get_container_path() : std::string());
    profile.set(target->id, target->lut_file);
    profile.is_exist = true;
  }
  copy_flags(*target);
  return Error();
}

Error State::bind_film_profile(const std::string& id, const std::shared_ptr<platform::User>& user) {
  const auto& storage = user ? user->get_film_storage() : nullptr;
  if (!storage) {
    return bind_film_profile(id, nullptr, user);
  }
  const auto description = storage->get(id, -1);
  if (!description) {
    // Run for its effect only: it sets the id and folders and clears the old file. The storage's
    // own error is returned instead of the general not_found.
    static_cast<void>(bind_film_profile(id, nullptr, user));
    return description.error();
  }
  return bind_film_profile(id, &*description, user);
}

Error State::bind_film_profile(const std::string& id, const platform::film::ProfileInfo* description,
                               const std::shared_ptr<platform::User>& user) {
  states::CLutFile& profile = film.profile;
  profile.set_id(id);
  if (!user) {
    return Error();  // nothing to resolve against: the reference keeps what it holds
  }
  profile.set_cache_dir(user->get_film_luts_cache_path());
  profile.set_storage_dir(user->get_container_path());
  if (description == nullptr) {
    forget_file(profile);
    return Error(ErrorCode::not_found, "Film profile has not been found...");
  }
  profile.set_profile(*description);
  profile.is_exist = !file_exists(profile.get_path(), access_read);
  return Error();
}

Error State::bind_camera_profile(const std::string& id, const std::shared_ptr<platform::User>& user,
                                 const std::shared_ptr<processor::StreamInput>& stream_input) {
  states::CLutFile& profile = input.camera.profile;
  profile.set_id(id);
  if (input.space.type == KRVS_Camera) {
    if (!user) {
      return Error();
    }
    profile.set_cache_dir(user->get_camera_luts_cache_path());
    profile.set_storage_dir(user->get_container_path());
    const auto& storage = user->get_camera_storage();
    auto description = storage ? storage->get(id, -1)
                               : expected<platform::camera::ProfileInfo>(make_unexpected(
                                     Error(ErrorCode::not_found, "Camera profile has not been found...")));
    if (!description) {
      // Leaving here keeps input.camera.enabled and film.compression_enabled unchanged; they
      // switch only after a successful lookup.
      forget_file(profile);
      return description.error();
    }
    profile.set_profile(*description);
    input.camera.enabled = true;
    profile.is_exist = !file_exists(profile.get_path(), access_read);
    film.compression_enabled = false;
    return Error();
  }
  // For other space types no profile is looked up: the whole input.space is taken afresh from the
  // stream input by its id, or kept when there is no stream input.
  if (stream_input) {
    input.space = stream_input->get_stream(static_cast<std::size_t>(stream_input->find_by_id(input.space.id)));
  }
  return Error();
}

Error State::bind_profiles(const std::shared_ptr<platform::User>& user,
                           const std::shared_ptr<processor::StreamInput>& stream_input) {
  if (!user) {
    return Error();  // no storages to resolve against: every reference keeps what it holds
  }
  try {
    if (Error error = bind_film_profile(film.profile.id, user)) {
      return error;
    }
    if (Error error = bind_print_profile(print_options.print_media.profile.id, user)) {
      return error;
    }
    if (Error error = bind_camera_profile(input.camera.profile.id, user, stream_input)) {
      return error;
    }
  } catch (const std::exception& e) {
    return Error(ErrorCode::exception, e.what());
  }
  return Error();
}

}  // namespace korvesta
