#pragma once

// ProfileSource: where the profile passes find the loaded profile of a LUT file. The profile caches
// implement it (loading the LUT file, building and keeping the profile); the passes ask the
// process-wide source. Without a source, or when the source has no profile for a file, a pass
// copies its input unchanged.

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "korvesta/base/shared/StreamSpace.h"

namespace korvesta {

class CameraProfile;
class FilmProfile;

class ProfileSource {
 public:
  // The loaded profile of the LUT file at `lut_path`, or empty when the file is missing, unreadable
  // or fails to load (the source logs why). Asking again with the same arguments answers the same
  // profile. `space_mode` is 2 for every caller of the pipeline.
  virtual std::shared_ptr<CameraProfile> get_camera_profile(cl_command_queue command_queue,
                                                            const std::string& lut_path,
                                                            const std::string& cache_dir,
                                                            const KRVS_StreamSpace& space,
                                                            std::int32_t space_mode) = 0;
  virtual std::shared_ptr<FilmProfile> get_film_profile(cl_command_queue command_queue, const std::string& lut_path,
                                                        const std::string& cache_dir, const KRVS_StreamSpace& space,
                                                        std::int32_t space_mode) = 0;
  virtual ~ProfileSource() = default;
};

// The process-wide source the profile passes ask; empty until one is set. Safe to call from any
// thread: the getter answers a shared reference that stays valid while it is held.
std::shared_ptr<ProfileSource> profile_source();
// Replaces the process-wide source (empty to remove it). Passes built afterwards, and passes that
// load again, use the new one.
void set_profile_source(std::shared_ptr<ProfileSource> source);

}  // namespace korvesta
