#pragma once

// The settings of every tool for one frame: one plain record per tool, copied by value. A render
// works on its own copy; the pipeline builds a tool's passes only while its record's `include` flag
// is set.

#include <cstdint>
#include <memory>

#include "korvesta/base/Error.h"
#include "korvesta/framework/state/FilmDamage.h"
#include "korvesta/framework/state/Film.h"
#include "korvesta/framework/state/Frame.h"
#include "korvesta/framework/state/Input.h"
#include "korvesta/framework/state/Look.h"
#include "korvesta/framework/state/Options.h"
#include "korvesta/framework/state/Overscan.h"

namespace korvesta {

namespace platform {
class User;
namespace film {
struct ProfileInfo;
}  // namespace film
}  // namespace platform
namespace processor {
class StreamInput;
}  // namespace processor

struct State {
  // The whole effect.
  bool enabled = true;
  states::Input input;
  states::FilmProfile film;
  states::FilmCompression film_compression;
  states::Expand expand;
  states::Print print_options;
  states::Grain grain_options;
  states::Halation halation_options;
  states::Bloom bloom_options;
  states::Vignette vignette_options;
  states::FilmDamage film_damage;
  states::FilmBreath film_breath;
  states::Overscan overscan;
  states::GateWeave gate_weave;
  // Never written out.
  states::Blur blur;
  // Never written out.
  states::ColorChecker color_checker;
  states::Output output;
  states::Export export_options;
  // The frame being rendered. Never written out.
  states::Frame frame;

  // Completes the film, print-media and camera profile references (and the flags that go with the
  // chosen print target and camera profile) from the user's profile storages, in place; the stream
  // input, when given, supplies the input stream space. Defined with the user storages.
  Error bind_profiles(const std::shared_ptr<platform::User>& user,
                      const std::shared_ptr<processor::StreamInput>& stream_input);
  // Each binds one reference: the print media from the print targets, the film profile from the
  // film storage, the camera profile from the camera storage (only while the input space is the
  // camera space). A failed film or camera lookup returns the storage's error and leaves the
  // reference with the new id but no file (empty local path, is_exist false).
  Error bind_print_profile(const std::string& id, const std::shared_ptr<platform::User>& user);
  Error bind_film_profile(const std::string& id, const std::shared_ptr<platform::User>& user);
  // The film profile from a description the caller has already read (null: `id` names no stored
  // profile, 602), without a database lookup: what a render binds with.
  Error bind_film_profile(const std::string& id, const platform::film::ProfileInfo* description,
                          const std::shared_ptr<platform::User>& user);
  Error bind_camera_profile(const std::string& id, const std::shared_ptr<platform::User>& user,
                            const std::shared_ptr<processor::StreamInput>& stream_input);
};

// Document encoder: the records in the document's order (bloom before halation; film compression,
// film damage and overscan last, each gated on the version); blur and the colour chart are left out.
void save(states::JsonArchive& archive, const State& state, std::uint32_t version);

}  // namespace korvesta

// The version registrations need the complete record types.
#include "korvesta/framework/state/ClassVersions.h"
