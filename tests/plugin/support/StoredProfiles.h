#pragma once
// Profiles the plug-in tests store in a user container of their own: real storages, real LUT files.

#include <filesystem>
#include <memory>
#include <string>

#include "korvesta/user/platform/User.h"
#include "korvesta/user/profiles/ProfileStorage.h"
#include "support/LookProfiles.h"
#include "support/XmpFixtures.h"

namespace plugin_test {

// A published film or print profile record whose LUT file lies at `local_path` in the container.
inline korvesta::platform::film::ProfileInfo stored_profile(const std::string& id, const std::string& caption,
                                                            const std::string& local_path) {
  korvesta::platform::film::ProfileInfo info;
  info.id = id;
  info.caption = caption;
  info.is_published = true;
  info.revision = 1;
  info.local_path = local_path;
  return info;
}

// Writes the LUT file of `info` into `user`'s container, one that turns every pixel into `colour`.
inline void write_flat_lut(const korvesta::platform::User& user, const korvesta::platform::film::ProfileInfo& info,
                           korvesta::test::Rgb8 colour) {
  const std::filesystem::path file = user.get_container_path() + info.local_path;
  std::filesystem::create_directories(file.parent_path());
  korvesta::test::write_xmp_file(
      file.string(),
      {"mlut",
       {{"nsid", info.id}},
       {korvesta::test::flat_lut_png(colour), korvesta::test::flat_lut_png(colour), korvesta::test::flat_lut_png(colour)}});
}

}  // namespace plugin_test
